/*
 * Checks the two ways of printing a QR code: the commands that let the printer draw it, compared
 * byte by byte, and the image drawn by the program. The image is converted to a PBM file and read
 * back with the external program zbarimg, so the round-trip test needs it installed. A last test
 * checks the white margin and the centring dot by dot.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "impresora/ticket.hpp"

using namespace zoq;

namespace {

// La imagen GS v 0 como PBM, para que zbarimg la lea como la leería un escáner.
std::string qr_leer_con_zbar(const std::vector<std::uint8_t>& pieza) {
  // Width in bytes and height in dots are stored low byte first, and the dots start at byte 8. PBM
  // P4 also packs eight dots per byte with 1 as black, so the data is copied as it is.
  const int B = pieza[4] | pieza[5] << 8, W = pieza[6] | pieza[7] << 8;
  const auto ruta = std::filesystem::temp_directory_path() / ("zoq-qr-" + std::to_string(::getpid()) + ".pbm");
  {
    // The inner block closes the file, so its contents are written out before zbarimg opens it.
    std::ofstream f(ruta, std::ios::binary);
    f << "P4\n" << B * 8 << " " << W << "\n";
    f.write(reinterpret_cast<const char*>(pieza.data() + 8), static_cast<std::streamsize>(pieza.size() - 8));
  }
  std::string salida;
  if (FILE* p = ::popen(("zbarimg --quiet --raw " + ruta.string() + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(ruta);
  while (!salida.empty() && salida.back() == '\n') salida.pop_back();
  // Stays empty if zbarimg could not run or found no code, and the comparison with the URL then
  // fails.
  return salida;
}

}  // namespace

TEST(QrDelComprobante, ComandosNativosConSuLargo) {
  const std::string texto(300, 'a');
  auto q = qr_comandos_armar(texto, qr_modulo(58));
  ASSERT_TRUE(q);
  // The last command announces its length as 0x2F 0x01, low byte first: 303, the 300 letters plus
  // the three bytes 0x31 0x50 0x30. Byte 16 is the module size, 4 for 58 mm paper and 6 for 80 mm.
  const std::vector<std::uint8_t> cabeza = {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00, 0x1D, 0x28,
                                            0x6B, 0x03, 0x00, 0x31, 0x43, 0x04, 0x1D, 0x28, 0x6B, 0x03, 0x00,
                                            0x31, 0x45, 0x31, 0x1D, 0x28, 0x6B, 0x2F, 0x01, 0x31, 0x50, 0x30};
  EXPECT_EQ(std::vector<std::uint8_t>(q->begin(), q->begin() + 33), cabeza);
  EXPECT_EQ(q->size(), 33 + 300 + 8u);
  EXPECT_EQ((*qr_comandos_armar("x", qr_modulo(80)))[16], 6);
  EXPECT_TRUE(qr_comandos_armar(std::string(2331, 'a'), 6));
  EXPECT_FALSE(qr_comandos_armar(std::string(2332, 'a'), 6));
  EXPECT_FALSE(qr_comandos_armar("", 6));
  // Una letra con tilde viaja en UTF-8, no en la página de códigos.
  auto acento = qr_comandos_armar("ñ", 6);
  // The eight bytes of the final command follow the text, so the two before them are the letter.
  EXPECT_EQ(std::vector<std::uint8_t>(acento->end() - 10, acento->end() - 8), (std::vector<std::uint8_t>{0xC3, 0xB1}));
}

TEST(QrDelComprobante, LaImagenSeLeeDeVueltaConUnEscaner) {
  const std::string url = "https://comprobantes.example.com/qr/?p=eyJ2ZXIiOjEsImZlY2hhIjoiMjAyNi0wMy0xNCJ9";
  for (std::uint8_t modulo : {std::uint8_t{4}, std::uint8_t{6}}) {
    auto q = qr_imagen_armar(url, modulo);
    ASSERT_TRUE(q);
    EXPECT_EQ(std::vector<std::uint8_t>(q->begin(), q->begin() + 4), (std::vector<std::uint8_t>{0x1D, 0x76, 0x30, 0x00}));
    EXPECT_EQ(qr_leer_con_zbar(*q), url);
  }
  EXPECT_FALSE(qr_imagen_armar("", 4));
}

TEST(QrDelComprobante, VersionUnoACuatroPuntosDejaLaZonaBlanca) {
  auto q = qr_imagen_armar("1", 4);  // 21 módulos
  ASSERT_TRUE(q);
  // The 21 modules take 84 dots, and 8 white dots on each side make 100. That needs 12.5 bytes per
  // row, rounded up to 13. Both sizes fit in their low byte, so the high ones are not read.
  const int B = (*q)[4], W = (*q)[6];
  EXPECT_EQ(W, 100);
  EXPECT_EQ(B, 13);
  const auto* datos = q->data() + 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < B; ++x) EXPECT_EQ(datos[y * B + x], 0) << y;
  // El primer punto negro de la fila 8 está en el punto 2 + 8 = 10.
  EXPECT_EQ(datos[8 * B + 1], 0x3F);
  EXPECT_EQ(datos[8 * B] , 0);
}
