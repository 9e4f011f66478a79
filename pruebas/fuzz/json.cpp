// El lector estricto de JSON: cualquier texto da un valor o un rechazo con su motivo, y lo
// que acepta se puede copiar, comparar y volver a escribir (lo que hacen la consola y el
// puente con cada pedido) sin desbordar nada.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  std::string error;
  auto leido = zoq::json_estricto(texto, &error);
  if (!leido) {
    if (error.empty()) std::abort();
    return 0;
  }
  const zoq::json copia = *leido;
  if (!(copia == *leido)) std::abort();
  const std::string escrito = copia.dump(-1, ' ', false, zoq::json::error_handler_t::replace);
  // Lo escrito vuelve a leerse: el tope de profundidad y las claves únicas se conservan.
  if (!zoq::json_estricto(escrito)) std::abort();
  return 0;
}
