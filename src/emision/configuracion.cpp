// El evento de cada área de ajustes que cambió: lo que quedó guardado, para la cuenta.
#include "base/config.hpp"
#include "emision/emision.hpp"

namespace zoq {

void config_emitir_evento(Conexion& c, std::string_view area, const nlohmann::json& valor) {
  const std::string k = "config." + std::string(area);
  if (valor.is_object()) {
    evento_emitir(c, k, valor);
    return;
  }
  evento_emitir(c, k, nlohmann::json{{"valor", valor}});
}

void sincronizacion_emitir_config(Conexion& c, bool clientes, bool proveedores, bool receptor) {
  // Los aportes al catálogo tienen su propia clave; si no se puede leer, van apagados.
  auto aportes = config_leer(c, CLAVE_CATALOGO_APORTES);
  const bool aportes_de_catalogo = aportes && *aportes && **aportes == "1";
  config_emitir_evento(c, "sincronizacion",
                       nlohmann::json{{"aportesDeCatalogo", aportes_de_catalogo},
                                      {"clientes", clientes},
                                      {"proveedores", proveedores},
                                      {"receptor", receptor}});
}

}  // namespace zoq
