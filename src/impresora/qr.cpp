// El QR del comprobante: con los comandos propios de la impresora (GS ( k) o dibujado acá
// como imagen de puntos (GS v 0) para las que no los tienen. El texto va en sus bytes
// UTF-8, nunca en la página de códigos del ticket.
#include <qrcodegen.hpp>

#include "impresora/ticket.hpp"

namespace zoq {

// La capacidad en bytes de la versión 40 con corrección M.
inline constexpr std::size_t QR_BYTES_MAXIMO = 2331;

std::uint8_t qr_modulo(std::uint8_t anchoMm) { return anchoMm >= 59 ? 6 : 4; }

std::optional<std::vector<std::uint8_t>> qr_comandos_armar(std::string_view texto, std::uint8_t modulo) {
  const std::size_t L = texto.size();
  if (L < 1 || L > QR_BYTES_MAXIMO) return std::nullopt;
  std::vector<std::uint8_t> b = {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00,
                                 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, modulo,
                                 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31};
  const std::size_t p = L + 3;
  bytes_agregar(b, {0x1D, 0x28, 0x6B, static_cast<std::uint8_t>(p & 0xFF), static_cast<std::uint8_t>(p >> 8),
                    0x31, 0x50, 0x30});
  b.insert(b.end(), texto.begin(), texto.end());
  bytes_agregar(b, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
  return b;
}

std::optional<std::vector<std::uint8_t>> qr_imagen_armar(std::string_view texto, std::uint8_t modulo) {
  if (texto.empty()) return std::nullopt;
  std::optional<qrcodegen::QrCode> qr;
  try {
    // Los segmentos salen de los bytes: un NUL adentro no corta el texto.
    const std::vector<std::uint8_t> datos(texto.begin(), texto.end());
    const std::string c(texto);
    auto segmentos = c.find('\0') == std::string::npos
                         ? qrcodegen::QrSegment::makeSegments(c.c_str())
                         : std::vector<qrcodegen::QrSegment>{qrcodegen::QrSegment::makeBytes(datos)};
    qr = qrcodegen::QrCode::encodeSegments(segmentos, qrcodegen::QrCode::Ecc::MEDIUM);
  } catch (const std::exception&) {
    return std::nullopt;  // no entra en la versión 40
  }
  const int n = qr->getSize();
  const int s = modulo;
  const int W = (n + 4) * s;
  const int B = (W + 7) / 8;
  const int o = (8 * B - W) / 2;
  std::vector<std::uint8_t> r = {0x1D, 0x76, 0x30, 0x00,
                                 static_cast<std::uint8_t>(B & 0xFF), static_cast<std::uint8_t>(B >> 8),
                                 static_cast<std::uint8_t>(W & 0xFF), static_cast<std::uint8_t>(W >> 8)};
  const std::size_t inicio = r.size();
  r.resize(inicio + static_cast<std::size_t>(W) * static_cast<std::size_t>(B), 0);
  // División hacia menos infinito: a la izquierda del desplazamiento la columna es negativa.
  auto piso = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  for (int y = 0; y < W; ++y) {
    const int my = y / s - 2;
    if (my < 0 || my >= n) continue;
    for (int x = 0; x < 8 * B; ++x) {
      const int mx = piso(x - o, s) - 2;
      if (mx >= 0 && mx < n && qr->getModule(mx, my))
        r[inicio + static_cast<std::size_t>(y * B + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return r;
}

}  // namespace zoq
