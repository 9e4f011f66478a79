// La decodificación de los argumentos de cada comando, por el despachador, sobre una base
// temporal. El primer octeto elige el comando de la tabla; el resto es el objeto de
// argumentos. Un comando contesta su resultado, un ErrorZoq o un rechazo: nunca se cae
// (la caída vuelve como "el comando … se cayó", que acá es un hallazgo).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/caja.hpp"

namespace {
zoq::fuzz::CajaDeFuzzing* caja = nullptr;
std::vector<std::string_view> comandos;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  caja = new zoq::fuzz::CajaDeFuzzing();
  for (auto c : zoq::comandos_conocidos())
    if (!zoq::fuzz::COMANDOS_DE_AFUERA.contains(c)) comandos.push_back(c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo == 0) return -1;
  const std::string nombre(comandos[datos[0] % comandos.size()]);
  auto argumentos = zoq::json_estricto(std::string_view(reinterpret_cast<const char*>(datos + 1), largo - 1));
  if (!argumentos || !argumentos->is_object()) return -1;
  caja->reiniciar();
  auto r = caja->llamar(nombre, std::move(*argumentos));
  if (auto* rechazo = std::get_if<zoq::Rechazo>(&r); rechazo && rechazo->texto.ends_with("se cayó")) {
    std::fprintf(stderr, "%s: %s\n", nombre.c_str(), rechazo->texto.c_str());
    std::abort();
  }
  return 0;
}
