// Los medios de pago de la caja: las seis clases fijas (MedioPago), de las que depende
// todo lo demás (sólo el efectivo da vuelto y cuenta en el cajón), y la lista de medios
// configurados que el comercio arma, ordena y apaga, nunca borra: los pagos viejos siguen
// apuntando a su medio. Siempre queda al menos un medio activo y uno de efectivo activo.
//
// Las lecturas corren sobre la conexión de quien llama; los comandos que cambian la lista
// escriben el cambio, su renglón de bitácora, la marca de configuración sin informar y el
// evento "config.medios_pago" en una sola transacción.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class MedioPago { Efectivo, TarjetaDebito, TarjetaCredito, Transferencia, Qr, Otro };
inline constexpr int CANTIDAD_DE_MEDIOS = 6;

// "efectivo", "tarjeta_debito", … : la forma en la base y en JSON.
std::string_view medio_pago_texto(MedioPago medio);
// Comparación exacta; cualquier otro texto da ninguno.
std::optional<MedioPago> medio_pago_leer(std::string_view texto);
// "Efectivo", "Tarjeta de débito", …: el nombre de la clase cuando un pago no trae el suyo.
std::string_view medio_pago_etiqueta(MedioPago medio);
// Para los registros que llegan de afuera: uno de los seis textos, o falla de decodificación.
MedioPago medio_pago_decodificar(const json& v);

inline constexpr std::int64_t DESCUENTO_MAXIMO_DE_MEDIO_BP = 5000;

struct MedioConfigurado {
  std::string id;
  std::string nombre;
  MedioPago tipo = MedioPago::Efectivo;
  bool activo = true;
  std::int64_t orden = 0;
  std::int64_t descuentoBp = 0;
  bool operator==(const MedioConfigurado&) const = default;
};
// id, nombre, tipo, activo, orden, descuentoBp, en ese orden.
void to_json(JsonOrdenado& j, const MedioConfigurado& m);

// Ordenados por orden y nombre; con false, sólo los activos.
Resultado<std::vector<MedioConfigurado>> medios_pago_leer(Conexion& conexion, bool incluir_inactivos);
// Activo o no; sin fila, no_encontrado "Ese medio de pago ya no está en la caja.".
Resultado<MedioConfigurado> medio_pago_cargar(Conexion& conexion, const std::string& id);

// El nombre recortado; vacío o de más de 30 caracteres, validacion en `campo`.
Resultado<std::string> medio_pago_validar_nombre(std::string_view campo, std::string_view nombre);
// 0 a 5000 bp.
Resultado<void> medio_pago_validar_descuento(std::string_view campo, std::int64_t descuento_bp);

struct NuevoMedioPago {
  std::string nombre;
  MedioPago tipo = MedioPago::Efectivo;
  std::int64_t descuentoBp = 0;
  static constexpr std::string_view nombre_registro = "NuevoMedioPago";
};
void from_json(const json& j, NuevoMedioPago& m);

// Lo ausente o null conserva el valor actual.
struct CambioMedioPago {
  std::optional<std::string> nombre;
  std::optional<bool> activo;
  std::optional<std::int64_t> descuentoBp;
  static constexpr std::string_view nombre_registro = "CambioMedioPago";
};
void from_json(const json& j, CambioMedioPago& c);

// El evento "config.medios_pago" con la lista entera; nunca falla.
void medios_pago_emitir_config(Conexion& conexion);

// Comandos.
Resultado<std::vector<MedioConfigurado>> medios_pago_listar(EstadoCompartido& estado,
                                                            bool incluir_inactivos);
Resultado<MedioConfigurado> medio_pago_crear(EstadoCompartido& estado, const NuevoMedioPago& datos);
Resultado<MedioConfigurado> medio_pago_editar(EstadoCompartido& estado, const std::string& id,
                                              const CambioMedioPago& datos);
Resultado<std::vector<MedioConfigurado>> medio_pago_reordenar(EstadoCompartido& estado,
                                                              const std::vector<std::string>& ids);
// Los nombres de los medios a los que una migración les sacó el recargo, o una lista vacía.
Resultado<std::vector<std::string>> medios_pago_aviso_recargos(EstadoCompartido& estado);
Resultado<void> medios_pago_aviso_recargos_cerrar(EstadoCompartido& estado);

}  // namespace zoq
