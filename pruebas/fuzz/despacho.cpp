// La decodificación de los argumentos de cada comando, por el despachador, sobre una base
// temporal. La entrada es una lista JSON de llamadas [["comando", {argumentos}], …]: el
// nombre va por texto (no por su lugar en la tabla), así una semilla sigue nombrando el
// mismo comando cuando la tabla crece, y unas pocas llamadas seguidas llegan a lo que pide
// un estado previo (un turno abierto, un producto cargado). Un comando contesta su
// resultado, un ErrorZoq o un rechazo: nunca se cae (la caída vuelve como "el comando …
// se cayó", que acá es un hallazgo).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/caja.hpp"

namespace {
zoq::fuzz::CajaDeFuzzing* caja = nullptr;
std::set<std::string, std::less<>> comandos;
// Más llamadas por entrada sólo alargan cada corrida sin llegar a otro código.
constexpr std::size_t MAXIMO_DE_LLAMADAS = 4;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  caja = new zoq::fuzz::CajaDeFuzzing();
  for (auto c : zoq::comandos_conocidos())
    if (!zoq::fuzz::COMANDOS_DE_AFUERA.contains(c)) comandos.emplace(c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  auto llamadas = zoq::json_estricto(std::string_view(reinterpret_cast<const char*>(datos), largo));
  if (!llamadas || !llamadas->is_array() || llamadas->empty() || llamadas->size() > MAXIMO_DE_LLAMADAS)
    return -1;
  for (const auto& l : *llamadas)
    if (!l.is_array() || l.size() != 2 || !l[0].is_string() || !l[1].is_object() ||
        !comandos.contains(l[0].get_ref<const std::string&>()))
      return -1;
  caja->reiniciar();
  for (auto& l : *llamadas) {
    const std::string nombre = l[0].get<std::string>();
    auto r = caja->llamar(nombre, std::move(l[1]));
    if (auto* rechazo = std::get_if<zoq::Rechazo>(&r); rechazo && rechazo->texto.ends_with("se cayó")) {
      std::fprintf(stderr, "%s: %s\n", nombre.c_str(), rechazo->texto.c_str());
      std::abort();
    }
  }
  return 0;
}
