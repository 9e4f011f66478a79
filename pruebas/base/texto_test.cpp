/*
 * Pins the exact strings that the text helpers produce, and which inputs the date reader accepts.
 * The tests share no state; those driven by a table stream the row's input or expected text when
 * they fail, so the broken row can be found. Numbers go in as scaled integers and come out with a
 * decimal comma, except in the plain decimal form, which uses a point. The clock and the id
 * generator give a new value on each call, so they are checked by shape.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <regex>

#include "base/texto.hpp"
#include "error/instante.hpp"

using namespace zoq;
using namespace std::chrono;

namespace {
// Its magnitude is one more than MAXIMO, so negating it as int64 overflows. Rows that use it catch
// a formatter that strips the sign that way.
constexpr std::int64_t MINIMO = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAXIMO = std::numeric_limits<std::int64_t>::max();

struct CasoEntero {
  std::int64_t entrada;
  const char* salida;
};
}  // namespace

// The backslash is escaped along with % and _, otherwise one in the search text would be read as
// the start of an escape. Empty text gives %%, which matches any text. SQLite honours these
// escapes only if the query names the backslash in an ESCAPE clause.
TEST(Texto, PatronLikeEscapaBarraPorcientoYGuionBajo) {
  const std::pair<const char*, const char*> casos[] = {
      {"50%_a\\b", "%50\\%\\_a\\\\b%"}, {"50%", "%50\\%%"}, {"a_b\\c", "%a\\_b\\\\c%"},
      {"", "%%"}, {"\\", "%\\\\%"}, {"coca", "%coca%"}};
  for (auto [texto, patron] : casos) EXPECT_EQ(like_patron_armar(texto), patron) << texto;
}

// Input is in hundredths and both decimals stay: 100000 gives 1.000,00. The minus goes before the
// currency sign.
TEST(Texto, Importes) {
  const CasoEntero casos[] = {
      {0, "$ 0,00"},
      {5, "$ 0,05"},
      {99, "$ 0,99"},
      {100, "$ 1,00"},
      {99999, "$ 999,99"},
      {100000, "$ 1.000,00"},
      {123456, "$ 1.234,56"},
      {100000000, "$ 1.000.000,00"},
      {-1, "-$ 0,01"},
      {-150, "-$ 1,50"},
      {MAXIMO, "$ 92.233.720.368.547.758,07"},
      {MINIMO, "-$ 92.233.720.368.547.758,08"},
  };
  for (const auto& c : casos) EXPECT_EQ(importe_formatear(c.entrada), c.salida) << c.entrada;
}

// Input is in thousandths and trailing zeros drop: 1250 gives 1,25 and 2000 gives 2. Thousands are
// not grouped, so 12345000 gives 12345.
TEST(Texto, Cantidades) {
  const CasoEntero casos[] = {
      {0, "0"},
      {2000, "2"},
      {-3000, "-3"},
      {1500, "1,5"},
      {1250, "1,25"},
      {1010, "1,01"},
      {1, "0,001"},
      {-500, "-0,5"},
      {12345, "12,345"},
      {12345000, "12345"},
      {MINIMO, "-9223372036854775,808"},
  };
  for (const auto& c : casos) EXPECT_EQ(cantidad_formatear(c.entrada), c.salida) << c.entrada;
}

TEST(Texto, MilesAgrupados) {
  for (auto [n, texto] : {std::pair<std::uint64_t, const char*>{1234567, "1.234.567"}, {999, "999"},
                          {1000, "1.000"}, {0, "0"}, {UINT64_MAX, "18.446.744.073.709.551.615"}})
    EXPECT_EQ(agrupar_miles(n), texto) << n;
}

// Input is in hundredths of a percent: 1050 gives 10,5 % and 5 gives 0,05 %. Thousands are not
// grouped here either.
TEST(Texto, Porcentajes) {
  const CasoEntero casos[] = {
      {0, "0 %"},
      {2100, "21 %"},
      {2700, "27 %"},
      {1050, "10,5 %"},
      {50, "0,5 %"},
      {1055, "10,55 %"},
      {105, "1,05 %"},
      {5, "0,05 %"},
      {1, "0,01 %"},
      {1025, "10,25 %"},
      {100000, "1000 %"},
      {-1050, "-10,5 %"},
      {MINIMO, "-92233720368547758,08 %"},
  };
  for (const auto& c : casos) EXPECT_EQ(porcentaje_formatear(c.entrada), c.salida) << c.entrada;
}

// The fraction is padded to the digit count before trailing zeros drop, so with two digits 5 gives
// .05 and 50 gives .5. The sign travels apart because a whole part of 0 cannot carry it, as in
// -0.05.
TEST(Texto, DecimalesPlanos) {
  struct Caso {
    const char* signo;
    std::uint64_t entero, fraccion;
    int digitos;
    const char* salida;
  };
  const Caso casos[] = {
      {"-", 12, 50, 2, "-12.5"},
      {"", 12, 0, 2, "12"},
      {"-", 0, 5, 2, "-0.05"},
      {"", 12, 10, 2, "12.1"},
      {"", 0, 1, 3, "0.001"},
      {"", 0, 5, 3, "0.005"},
      {"-", 92233720368547758, 8, 2, "-92233720368547758.08"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(decimal_formatear(c.signo, c.entero, c.fraccion, c.digitos), c.salida) << c.salida;

  // La partición de un valor con signo tiene que dar lo mismo que hacerla a mano.
  const struct {
    std::int64_t valor;
    int digitos;
    const char* salida;
  } valores[] = {
      {-1250, 2, "-12.5"}, {1200, 2, "12"},   {-5, 2, "-0.05"},
      {1210, 2, "12.1"},   {1, 3, "0.001"},   {-1500, 3, "-1.5"},
      {MINIMO, 2, "-92233720368547758.08"},   {MINIMO, 3, "-9223372036854775.808"},
  };
  for (const auto& v : valores)
    EXPECT_EQ(decimal_formatear(v.valor, v.digitos), v.salida) << v.valor;
}

// The whole text must match, so a trailing space or a time part is rejected. Century years are
// leap only when divisible by 400: 2000 passes, 1900 fails.
TEST(Texto, FechaLeer) {
  struct Caso {
    const char* texto;
    bool valida;
  };
  const Caso casos[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"2000-02-29", true},
      {"1900-02-29", false}, {"2024-12-31", true},  {"2024-02-30", false},
      {"2024-13-01", false}, {"2024-00-10", false}, {"2024-01-00", false},
      {"2024-01-15 ", false}, {"2024-01-15T00:00", false}, {" 2024-01-15", false},
      {"2024-1-15", false},  {"24-01-15", false},   {"", false},
      {"2024/01/15", false}, {"2024-0a-15", false},
  };
  for (const auto& c : casos) EXPECT_EQ(fecha_leer(c.texto).has_value(), c.valida) << c.texto;
  EXPECT_EQ(fecha_leer("2024-02-29"), year{2024} / February / 29);
}

TEST(Texto, HoraSiempreConTresDecimales) {
  auto exacta = sys_days{year{2024} / March / 5} + hours{7} + minutes{8} + seconds{9};
  EXPECT_EQ(hora_texto(exacta), "2024-03-05T07:08:09.000Z");
  // Microseconds are truncated, not rounded: 45999 gives .045, not .046.
  EXPECT_EQ(hora_texto(exacta + microseconds{45999}), "2024-03-05T07:08:09.045Z");
  EXPECT_EQ(hora_texto(sys_days{year{1970} / January / 1}), "1970-01-01T00:00:00.000Z");

  const std::regex forma(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  EXPECT_TRUE(std::regex_match(ahora_texto(), forma)) << ahora_texto();
  EXPECT_GT(ahora_en_ms(), 1'700'000'000'000);
}

TEST(Texto, IdNuevoEsUuidVersion4) {
  const std::regex forma("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = id_nuevo();
  EXPECT_TRUE(std::regex_match(a, forma)) << a;
  EXPECT_NE(a, id_nuevo());
}
