/*
 * Checks the text functions behind the ticket: conversion to the printer's one-byte code page,
 * replacement of control characters, wrapping, two-column lines, and the format of documents and
 * dates. Widths are counted in characters, not UTF-8 bytes, which is why many cases use accented
 * letters. Values that a formatter does not recognise mostly come back unchanged.
 */
#include <gtest/gtest.h>

#include "base/texto.hpp"
#include "impresora/ticket.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

using namespace zoq;

namespace {
std::vector<std::uint8_t> b(std::initializer_list<int> v) {
  std::vector<std::uint8_t> r;
  for (int x : v) r.push_back(static_cast<std::uint8_t>(x));
  return r;
}
}  // namespace

TEST(PaginaDeCodigos, LetrasDelCastellanoYLoQueNoEstaEnLaTabla) {
  EXPECT_EQ(texto_a_pc437("Ñandú"), b({0xA5, 0x61, 0x6E, 0x64, 0xA3}));
  EXPECT_EQ(texto_a_pc437("€"), b({0x3F}));
  EXPECT_EQ(texto_a_pc437("Camión"), b({'C', 'a', 'm', 'i', 0xA2, 'n'}));
  // A capital Á has no place in the table and falls back to a plain A; the letters in the next
  // check have no such replacement and become question marks.
  EXPECT_EQ(texto_a_pc437("¿Á°"), b({0xA8, 'A', 0xF8}));
  EXPECT_EQ(texto_a_pc437("È’ã"), b({'?', '?', '?'}));
  EXPECT_EQ(texto_a_pc437("“–”"), b({'"', '-', '"'}));
}

TEST(PaginaDeCodigos, LosCaracteresDeControlNoLleganALaImpresora) {
  // Un nombre con ESC d y GS V cortaría el papel; sale como texto inofensivo.
  EXPECT_EQ(texto_a_pc437("A\x1B" "d\x01\x1DV\x7F"), b({'A', '?', 'd', '?', '?', 'V', '?'}));
  // Line breaks and tabs are replaced as well, so a text cannot start a new line by itself.
  EXPECT_EQ(texto_sin_controles("a\nb\tc\x1B"), "a?b?c?");
  std::vector<std::uint8_t> bytes;
  std::string vista;
  // The length is given by hand because the text contains a zero byte, where a plain literal would
  // end. The 13 bytes include two for the final letter, which reaches the printer as one.
  trabajo_agregar_renglon(bytes, vista, std::string_view("Kiosco\x1Bp\x00\x19 Ñ", 13));
  EXPECT_EQ(bytes, b({'K', 'i', 'o', 's', 'c', 'o', '?', 'p', '?', '?', ' ', 0xA5, 0x0A}));
  EXPECT_EQ(vista, "Kiosco?p?? Ñ\n");
}

TEST(TextoDelTicket, CentrarPartirYDosColumnas) {
  // The spare 29 columns are halved and rounded down to 14, and nothing is added on the right. A
  // text wider than the line is cut.
  EXPECT_EQ(texto_centrar("abc", 32), std::string(14, ' ') + "abc");
  EXPECT_EQ(texto_centrar(std::string(40, 'x'), 32), std::string(32, 'x'));
  EXPECT_EQ(texto_partir_en_renglones("uno dos tres", 7), (std::vector<std::string>{"uno dos", "tres"}));
  // A word longer than the line starts on a line of its own and is cut into pieces of 8, 8 and 4.
  EXPECT_EQ(texto_partir_en_renglones("ab " + std::string(20, 'x'), 8),
            (std::vector<std::string>{"ab", "xxxxxxxx", "xxxxxxxx", "xxxx"}));
  EXPECT_TRUE(texto_partir_en_renglones(" \t\n ", 8).empty());
  EXPECT_EQ(texto_partir_en_renglones("ñandú  ñandú", 5), (std::vector<std::string>{"ñandú", "ñandú"}));
  // A word that fills its last piece exactly must not leave an empty line before the next word.
  EXPECT_EQ(texto_partir_en_renglones("a bb " + std::string(16, 'x') + " c d", 8),
            (std::vector<std::string>{"a bb", "xxxxxxxx", "xxxxxxxx", "c d"}));
  EXPECT_EQ(texto_partir_en_renglones("ab cd", 0), std::vector<std::string>{});
  // Una palabra de 300 000 letras de dos bytes: 9 375 renglones justos, sin perder ninguna.
  std::string larga;
  for (int i = 0; i < 300000; ++i) larga += "ñ";
  const auto partida = texto_partir_en_renglones("Calle " + larga, 32);
  ASSERT_EQ(partida.size(), 9376u);
  EXPECT_EQ(partida.front(), "Calle");
  std::string juntas;
  for (std::size_t i = 1; i < partida.size(); ++i) {
    // 64 bytes are 32 two-byte letters: cutting by bytes would give half the letters per line.
    EXPECT_EQ(partida[i].size(), 64u) << i;
    juntas += partida[i];
  }
  EXPECT_EQ(juntas, larga);

  const std::string d40(40, '9'), d42(42, '9');
  // The right column is kept whole and the label gives way. Forty digits in 42 columns leave room
  // for one letter and a space; with 42 digits one letter still stays and the line comes out 43
  // wide.
  EXPECT_EQ(renglon_dos_columnas_armar("Etiqueta", d40, 42), "E " + d40);
  EXPECT_EQ(renglon_dos_columnas_armar("Etiqueta", d42, 42), "E" + d42);
  EXPECT_EQ(renglon_dos_columnas_armar("", "$ 1,00", 10), "    $ 1,00");
  EXPECT_EQ(renglon_dos_columnas_armar("Café", "$ 1,00", 12), "Café  $ 1,00");

  const auto l = renglones_dos_columnas_armar("Otros Impuestos Nacionales Indirectos", "$ 1.234,56", 32);
  // The label is wrapped and the amount goes on its last line: 10 letters, 12 spaces and 10
  // characters of amount fill the 32 columns.
  EXPECT_EQ(l, (std::vector<std::string>{"Otros Impuestos Nacionales", "Indirectos" + std::string(12, ' ') + "$ 1.234,56"}));
  EXPECT_EQ(renglones_dos_columnas_armar("  IVA Contenido ", "$ 0,00", 32),
            (std::vector<std::string>{"IVA Contenido" + std::string(13, ' ') + "$ 0,00"}));
}

TEST(TextoDelTicket, DocumentosCondicionesYFechas) {
  // Eleven digits are split 2-8-1 for CUIT and CUIL, while a DNI is printed as it comes. A number
  // made up of zeros, or blank, gives no line at all.
  EXPECT_EQ(documento_renglon_armar(80, " 20123456786 "), "CUIT 20-12345678-6");
  EXPECT_EQ(documento_renglon_armar(86, "20123456786"), "CUIL 20-12345678-6");
  EXPECT_EQ(documento_renglon_armar(96, "20123456786"), "DNI 20123456786");
  EXPECT_EQ(documento_renglon_armar(99, "123"), "Doc. 123");
  EXPECT_EQ(documento_renglon_armar(80, "00000000"), std::nullopt);
  EXPECT_EQ(documento_renglon_armar(80, "  "), std::nullopt);
  EXPECT_EQ(condicion_iva_etiqueta("responsable_inscripto"), "IVA RESPONSABLE INSCRITO");
  EXPECT_EQ(condicion_iva_etiqueta("otra_cosa"), "otra_cosa");
  EXPECT_EQ(fecha_formatear("2026-03-14"), "14/03/2026");
  EXPECT_EQ(fecha_formatear("14/03/2026"), "14/03/2026");
  // Buenos Aires es UTC−3 (las pruebas corren con esa zona).
  EXPECT_EQ(fecha_hora_formatear("2026-03-14T15:30:45.123Z"), "14/03/2026 12:30");
  EXPECT_EQ(fecha_hora_formatear("ayer"), "ayer");
  EXPECT_EQ(lineas_de_ajuste(std::string("\r\n  Kiosco Tito  \r\n\n Calle 1\n")),
            (std::vector<std::string>{"Kiosco Tito", "Calle 1"}));
  // The limit counts lines with text: the blank ones are skipped without using it up, so both
  // expected lines appear and the third is dropped.
  EXPECT_EQ(lineas_de_ajuste(std::string("\n Kiosco Tito \n\n Calle 1\nCABA\n"), 2),
            (std::vector<std::string>{"Kiosco Tito", "Calle 1"}));
}
