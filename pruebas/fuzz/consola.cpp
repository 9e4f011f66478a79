// La consola: líneas cualesquiera entran y cada línea no vacía tiene exactamente una
// contestación, un objeto JSON con su id y uno de ok, error o rechazo.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "fuzz/caja.hpp"
#include "lib/consola.hpp"

namespace {
zoq::fuzz::CajaDeFuzzing* caja = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  caja = new zoq::fuzz::CajaDeFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  std::size_t lineas = 0;
  std::istringstream recorrer{std::string(texto)};
  for (std::string l; std::getline(recorrer, l);) {
    if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Una línea que nombra un comando de afuera no entra (ver fuzz/caja.hpp). Se mira el
    // nombre ya leído: escrito con escapes \u no aparece como texto en la línea.
    if (auto pedido = zoq::json_estricto(l); pedido && pedido->is_object()) {
      auto c = pedido->find("comando");
      if (c != pedido->end() && c->is_string() &&
          zoq::fuzz::COMANDOS_DE_AFUERA.contains(c->get_ref<const std::string&>()))
        return -1;
    }
    ++lineas;
  }
  caja->reiniciar();
  std::istringstream entrada{std::string(texto)};
  std::ostringstream salida;
  if (zoq::consola_correr(caja->servicios, entrada, salida) != 0) std::abort();
  std::istringstream respuestas(salida.str());
  std::size_t contestadas = 0;
  for (std::string l; std::getline(respuestas, l); ++contestadas) {
    auto r = zoq::json::parse(l, nullptr, false);
    if (r.is_discarded() || !r.is_object() || !r.contains("id") || r.size() != 2 ||
        !(r.contains("ok") || r.contains("error") || r.contains("rechazo")))
      std::abort();
  }
  if (contestadas != lineas) std::abort();
  return 0;
}
