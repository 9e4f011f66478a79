// La sincronización de fichas con la cuenta: clientes, proveedores y la cuenta corriente
// de los proveedores, subidos y bajados. Una corrida hace un dominio entero: para
// clientes sube los que cambiaron en la caja y baja los que cambiaron en la cuenta; para
// proveedores, lo mismo y después sus movimientos, subida y bajada.
//
// Una corrida se hace desde el paso de la tarea de sincronización (cuando la cuenta avisó
// el área o toca la pasada) o desde el comando sincronizar_fichas_ahora. Dos corridas del
// mismo dominio nunca se pisan: las dos esperan el mismo candado del dominio, que cubre
// la corrida entera. La conexión de la base se toma sólo para cada lectura, cada lote,
// cada paso de una página y cada cursor, nunca durante un pedido a la cuenta; antes de
// escribir lo que trajo un pedido se revisa que la caja siga vinculada como la misma caja.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "sincronizacion_fichas/registros.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Las tres llaves. Una está prendida salvo que su clave guarde exactamente "0": una clave
// que falta, "", "1", "00" o " 0" la dejan prendida. `clientes` y `proveedores` gobiernan
// sólo el paso de la tarea; `receptor`, la corrección del receptor de un comprobante.
struct ConfigSincronizacionFichas {
  bool clientes = true;
  bool proveedores = true;
  bool receptor = true;
  static constexpr std::string_view nombre_registro = "ConfigSincronizacionFichas";
  bool operator==(const ConfigSincronizacionFichas&) const = default;
};
// Como argumento: las tres claves, booleanas; las demás se ignoran.
void from_json(const json& j, ConfigSincronizacionFichas& c);
void to_json(JsonOrdenado& j, const ConfigSincronizacionFichas& c);

Resultado<ConfigSincronizacionFichas> sincronizacion_fichas_config_leer(Conexion& c);

// Una ficha que la cuenta no tomó, o un movimiento de la cuenta que la caja no tomó (con el
// nombre de su proveedor): el nombre tal como está en la caja y por qué.
struct RechazoDeFicha {
  std::string nombre;
  std::string motivo;
  bool operator==(const RechazoDeFicha&) const = default;
};
// Lo que hizo una corrida; los contadores no pasan de su máximo.
struct ResumenDeFichas {
  std::vector<RechazoDeFicha> rechazadas;
  std::uint32_t subidas = 0;
  std::uint32_t bajadas = 0;
  std::uint32_t movimientosSubidos = 0;
  std::uint32_t movimientosBajados = 0;
};
// subidas, bajadas, movimientosSubidos, movimientosBajados y rechazadas, en ese orden.
void to_json(JsonOrdenado& j, const ResumenDeFichas& r);

// Sin documento que identifique: número vacío, tipo 99 (consumidor final) o un número de
// sólo ceros. Un blanco cuenta como carácter: " 0" es un documento.
bool ficha_sin_documento(std::int64_t doc_tipo, std::string_view doc_nro);

// Una corrida del dominio; `incluir_sin_documento` en false deja afuera de las subidas
// las fichas sin documento. El error de la primera etapa que falla es el de la corrida, y
// lo que confirmaron los lotes y páginas anteriores queda.
Resultado<ResumenDeFichas> fichas_sincronizar(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                              DominioDeFichas dominio, bool incluir_sin_documento);

// El paso de la tarea: con la llave del dominio apagada no hace nada; si no, corre sin las
// fichas sin documento y anota la falla. true sólo cuando la corrida terminó en
// modo_prueba (la caja dejó de estar vinculada como esa caja): la tarea corta su vuelta.
bool fichas_paso_ejecutar(ServicioDeVinculacion& s, EstadoCompartido& estado, DominioDeFichas dominio);
// Pone los pasos de clientes y proveedores en la tarea de sincronización.
void fichas_pasos_instalar(Sincronizacion& sincronizacion);


// Comandos.
Resultado<ConfigSincronizacionFichas> sincronizacion_fichas_ver(EstadoCompartido& estado);
Resultado<ConfigSincronizacionFichas> sincronizacion_fichas_guardar(EstadoCompartido& estado,
                                                                    const ConfigSincronizacionFichas& datos);
// `dominio` exactamente "clientes" o "proveedores".
Resultado<ResumenDeFichas> sincronizar_fichas_ahora(EstadoCompartido& estado, ServicioDeVinculacion& s,
                                                    std::string_view dominio);

}  // namespace zoq
