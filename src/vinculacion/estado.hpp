// El estado del vínculo que ve la interfaz: la caja, la sucursal y la organización
// vinculadas, lo pendiente de subir y lo rechazado. Se cuenta de nuevo en cada pedido, con
// la conexión que ya tomó quien llama.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/espejo_vinculacion.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "fiscal/datos_fiscales.hpp"

namespace zoq {

class ServicioDeVinculacion;

struct VentaRechazada {
  std::string ventaId;
  std::int64_t numeroLocal = 0;
  std::string fecha;
  std::string motivo;
  bool operator==(const VentaRechazada&) const = default;
};

inline constexpr std::string_view MOTIVO_DE_RECHAZO_POR_OMISION = "Brasvolen no aceptó esta venta.";
inline constexpr std::size_t VENTAS_RECHAZADAS_TOPE = 20;

struct EstadoVinculacion {
  bool vinculada = false;
  std::optional<CajaVinculada> caja;
  std::optional<SucursalVinculada> sucursal;
  std::optional<OrganizacionVinculada> organizacion;
  std::optional<AdminVinculacion> admin;
  std::optional<std::string> vinculadaAt;
  std::optional<std::string> ultimoContactoAt;
  std::optional<bool> ultimaSincronizacionOk;
  std::int64_t productosSinSubir = 0;
  std::int64_t ventasPendientes = 0;
  std::vector<VentaRechazada> ventasRechazadas;
  std::int64_t ventasDeOtraCuenta = 0;
  std::optional<std::string> ultimaSincronizacionAt;
  std::optional<ResumenFiscal> datosFiscales;
  std::int64_t facturasPendientes = 0;
  std::int64_t facturasConProblema = 0;
  std::int64_t turnosYMovimientosPendientes = 0;
  bool requiereActualizar = false;
  bool operator==(const EstadoVinculacion&) const = default;
};
// Las 18 claves siempre, en orden, con null donde falta el valor.
JsonOrdenado estado_vinculacion_serializar(const EstadoVinculacion& estado);
inline void to_json(JsonOrdenado& j, const EstadoVinculacion& e) { j = estado_vinculacion_serializar(e); }

// Se arma de nuevo en cada pedido; `requiereActualizar` queda en false.
Resultado<EstadoVinculacion> estado_vinculacion_calcular(Conexion& c,
                                                         std::optional<bool> resultado_del_canal);

// El estado del vínculo para la interfaz; siempre un registro, también sin vínculo.
Resultado<EstadoVinculacion> vinculacion_estado_armar(const ServicioDeVinculacion& s, Conexion& c);

}  // namespace zoq
