// Lo que la persona le pide a la sincronización: sincronizar ya, subir las ventas de antes
// de vincular y reintentar las rechazadas.
#include "sincronizacion/pedidos.hpp"

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "catalogo_ar/aportes.hpp"
#include "emision/emision.hpp"
#include "base/espejo_vinculacion.hpp"
#include "comando/comando.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_VENTAS_DE_PRACTICA = "SELECT id FROM ventas WHERE es_prueba = 1 ORDER BY numero_local";
constexpr std::string_view SQL_VENTA_REAL = "UPDATE ventas SET es_prueba = 0, previa_a_vincular = 1 WHERE id = ?1";
constexpr std::string_view SQL_ITEMS_REALES = "UPDATE venta_items SET es_prueba = 0 WHERE venta_id = ?1";
constexpr std::string_view SQL_PAGOS_REALES = "UPDATE venta_pagos SET es_prueba = 0 WHERE venta_id = ?1";
constexpr std::string_view SQL_RECHAZADAS_REINTENTAR =
    "UPDATE cola_sync SET rechazada_at = NULL, intentos = 0, proximo_intento_at = NULL\n"
    "WHERE entidad IN (?1, ?2, ?3) AND organizacion_id = ?4 AND enviado_at IS NULL\n"
    "AND rechazada_at IS NOT NULL";

// Sin objeto registrado (antes del arranque, en pruebas sueltas) no hay tarea que despertar.
void vuelta_forzada_pedir() {
  if (auto* y = sincronizacion_del_proceso()) y->ahora();
}

}  // namespace

Resultado<void> sincronizacion_ahora(EstadoCompartido& estado) {
  TRY(comando_leer(estado, SIN_PERMISO,
                   [](Contexto& x) { return cuenta_vinculada_exigir(x.conexion, "sincronizacion_ahora"); }));
  vuelta_forzada_pedir();
  return {};
}

Resultado<std::int64_t> ventas_previas_subir(EstadoCompartido& estado) {
  // La cuenta vinculada se revisa primero adentro de la transacción: si falta, se deshace
  // sin haber escrito nada.
  auto n = TRY(comando_escribir(estado, "ventas_previas_subir", [](Contexto& x) -> Resultado<std::int64_t> {
    auto& c = x.conexion;
    TRY(cuenta_vinculada_exigir(c, "ventas_previas_subir"));
    std::vector<std::string> ids;
    {
      auto st = TRY(c.preparar(SQL_VENTAS_DE_PRACTICA));
      while (TRY(st.paso())) ids.push_back(st.texto(0));
    }
    for (const auto& id : ids) {
      TRY(c.ejecutar(SQL_VENTA_REAL, id));
      TRY(c.ejecutar(SQL_ITEMS_REALES, id));
      TRY(c.ejecutar(SQL_PAGOS_REALES, id));
      TRY(encolar(c, "venta", id, "alta", false));
    }
    return static_cast<std::int64_t>(ids.size());
  }));
  if (n > 0) vuelta_forzada_pedir();
  return n;
}

Resultado<EstadoVinculacion> sincronizacion_reintentar_rechazadas(EstadoCompartido& estado,
                                                                  const ServicioDeVinculacion& s) {
  TRY(comando_escribir(estado, "sincronizacion_reintentar_rechazadas", [](Contexto& x) -> Resultado<void> {
    auto& c = x.conexion;
    TRY(cuenta_vinculada_exigir(c, "sincronizacion_reintentar_rechazadas"));
    // Sin organización el parámetro queda nulo y no toca ninguna fila.
    auto organizacion = TRY(organizacion_de_la_cola_leer(c));
    return c.ejecutar(SQL_RECHAZADAS_REINTENTAR, "venta", "turno", "movimiento_caja", organizacion);
  }));
  // Las filas ya quedaron listas aunque el estado no se pueda armar.
  auto armado = vinculacion_estado_armar(s, *conexion_tomar(estado));
  if (!armado) return armado;
  vuelta_forzada_pedir();
  return armado;
}

}  // namespace zoq
