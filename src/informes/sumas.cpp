// Las sumas de las ventas de un rango: de las sumas por hora que guarda cada registro y
// anulación, con las puntas del rango contadas venta por venta; o todas venta por venta
// cuando las sumas no alcanzan para dar lo mismo.
#include <ctime>

#include <fmt/format.h>

#include "base/hora.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "informes/informes.hpp"

namespace zoq {
namespace {

using namespace std::chrono;

constexpr std::string_view SQL_CERRADAS = R"(
  SELECT COUNT(*), COALESCE(SUM(total_cents), 0),
         COALESCE(SUM(descuento_cents), 0), COALESCE(SUM(descuento_medios_cents), 0),
         COALESCE(SUM(recargo_cents), 0), COALESCE(SUM(recargo_medios_cents), 0)
  FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
)";
// Las anuladas de verdad: la contrafila que deja la anulación no es una venta anulada.
constexpr std::string_view SQL_ANULADAS = R"(
  SELECT COUNT(*), COALESCE(SUM(total_cents), 0) FROM ventas
  WHERE estado = 'anulada' AND anula_a_venta_id IS NULL AND fecha >= ?1 AND fecha < ?2
)";
// Las dos columnas por separado: su suma en SQL pasaría a real al desbordar.
constexpr std::string_view SQL_DEVOLUCIONES = R"(
  SELECT COALESCE(SUM(i.neto_cents), 0), COALESCE(SUM(i.iva_cents), 0)
  FROM venta_items i JOIN ventas v ON v.id = i.venta_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2 AND i.cantidad_mili < 0
)";
constexpr std::string_view SQL_FECHAS_Y_TOTALES = R"(
  SELECT fecha, total_cents FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
)";
constexpr std::string_view SQL_HAY_RARAS =
    "SELECT EXISTS (SELECT 1 FROM ventas_con_fecha_rara WHERE fecha >= ?1 AND fecha < ?2)";
constexpr std::string_view SQL_HORAS = R"(
  SELECT hora, cerradas, total_cents, descuento_cents, descuento_medios_cents, recargo_cents,
         recargo_medios_cents, anuladas, anuladas_cents, devuelto_neto_cents, devuelto_iva_cents
  FROM sumas_por_hora WHERE hora >= ?1 AND hora < ?2
)";

ErrorZoq fecha_ilegible(const std::string& fecha) {
  error_anotar("fecha de venta ilegible «" + fecha + "»: no es AAAA-MM-DDTHH:MM:SS[.f]Z en UTC");
  return error_nuevo(CodigoDeError::Interno, "No se pudo leer la fecha de una venta.");
}

Resultado<void> acumular(std::int64_t& a, std::int64_t b) {
  a = TRY(importe_sumar(a, b));
  return {};
}

Resultado<void> acumular(AcumuladoDeVentas& a, const AcumuladoDeVentas& b) {
  TRY(acumular(a.ventas, b.ventas));
  return acumular(a.totalCents, b.totalCents);
}

template <class K>
Resultado<void> acumular(std::map<K, AcumuladoDeVentas>& a, const std::map<K, AcumuladoDeVentas>& b) {
  for (const auto& [k, v] : b) TRY(acumular(a[k], v));
  return {};
}

Resultado<void> acumular(SumasDeVentas& a, const SumasDeVentas& b) {
  TRY(acumular(a.cerradas, b.cerradas));
  TRY(acumular(a.totalCents, b.totalCents));
  TRY(acumular(a.descuentoCents, b.descuentoCents));
  TRY(acumular(a.descuentoMediosCents, b.descuentoMediosCents));
  TRY(acumular(a.recargoCents, b.recargoCents));
  TRY(acumular(a.recargoMediosCents, b.recargoMediosCents));
  TRY(acumular(a.anuladas, b.anuladas));
  TRY(acumular(a.anuladasCents, b.anuladasCents));
  TRY(acumular(a.devueltoNetoCents, b.devueltoNetoCents));
  TRY(acumular(a.devueltoIvaCents, b.devueltoIvaCents));
  TRY(acumular(a.porDia, b.porDia));
  return acumular(a.porHora, b.porHora);
}

// Una hora UTC "AAAA-MM-DDTHH" cae entera en una sola hora local si el huso la corre en
// horas justas y no cambia adentro; entonces todas sus ventas tienen el día y la hora
// locales de su comienzo, los mismos que daría momento_local_leer a cada una.
std::optional<MomentoLocal> hora_local_entera(const std::string& hora) {
  const auto inicio = hora_leer(hora + ":00:00Z");
  if (!inicio) return std::nullopt;
  const std::time_t t = system_clock::to_time_t(*inicio);
  const std::time_t fin = t + 3599;
  std::tm a{}, b{};
  if (!localtime_r(&t, &a) || !localtime_r(&fin, &b)) return std::nullopt;
  if (a.tm_min != 0 || a.tm_sec != 0 || a.tm_hour != b.tm_hour || a.tm_mday != b.tm_mday) return std::nullopt;
  return MomentoLocal{fmt::format("{:04}-{:02}-{:02}", a.tm_year + 1900, a.tm_mon + 1, a.tm_mday), a.tm_hour};
}

std::optional<std::string> hora_siguiente(const std::string& hora) {
  const auto inicio = hora_leer(hora + ":00:00Z");
  if (!inicio) return std::nullopt;
  return hora_texto(*inicio + hours{1}).substr(0, 13);
}

// Las sumas de lo guardado por hora, o ninguna si no dan exactamente lo mismo que contar
// venta por venta: una venta de fecha rara en el rango, una suma que se fue de 64 bits, un
// huso que no corre en horas justas (si se pide por día o por hora) o cualquier falla, que
// el recorrido entero volverá a encontrar y contar como corresponde.
std::optional<SumasDeVentas> ventas_sumadas_leer(Conexion& c, const LimitesUtc& l, PedidoDeSumas pedido) {
  const auto tramos = horas_enteras_buscar(c, l);
  if (!tramos) return std::nullopt;
  const bool por_momento = pedido.porDia || pedido.porHora;

  SumasDeVentas r;
  auto st = c.preparar(SQL_HORAS);
  if (!st) return std::nullopt;
  st->con(tramos->desde, tramos->hasta);
  while (true) {
    auto hay = st->paso();
    if (!hay) return std::nullopt;
    if (!*hay) break;
    for (int i = 1; i <= 10; ++i)
      if (!st->es_entero(i)) return std::nullopt;
    SumasDeVentas h;
    h.cerradas = st->entero(1);
    h.totalCents = st->entero(2);
    h.descuentoCents = st->entero(3);
    h.descuentoMediosCents = st->entero(4);
    h.recargoCents = st->entero(5);
    h.recargoMediosCents = st->entero(6);
    h.anuladas = st->entero(7);
    h.anuladasCents = st->entero(8);
    h.devueltoNetoCents = st->entero(9);
    h.devueltoIvaCents = st->entero(10);
    if (por_momento && h.cerradas != 0) {
      const auto local = hora_local_entera(st->texto(0));
      if (!local) return std::nullopt;
      const AcumuladoDeVentas a{h.cerradas, h.totalCents};
      if (pedido.porDia) h.porDia[local->dia] = a;
      if (pedido.porHora) h.porHora[local->hora] = a;
    }
    if (!acumular(r, h)) return std::nullopt;
  }
  for (const auto& p : tramos->puntas) {
    auto s = ventas_sumar_directo(c, p, pedido);
    if (!s || !acumular(r, *s)) return std::nullopt;
  }
  return r;
}

}  // namespace

Resultado<SumasDeVentas> ventas_sumar_directo(Conexion& c, const LimitesUtc& l, PedidoDeSumas pedido) {
  SumasDeVentas r;
  {
    auto st = TRY(c.preparar(SQL_CERRADAS));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    r.cerradas = st.entero(0);
    r.totalCents = TRY(suma_leer(st, 1));
    r.descuentoCents = TRY(suma_leer(st, 2));
    r.descuentoMediosCents = TRY(suma_leer(st, 3));
    r.recargoCents = TRY(suma_leer(st, 4));
    r.recargoMediosCents = TRY(suma_leer(st, 5));
  }
  {
    auto st = TRY(c.preparar(SQL_ANULADAS));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    r.anuladas = st.entero(0);
    r.anuladasCents = TRY(suma_leer(st, 1));
  }
  {
    auto st = TRY(c.preparar(SQL_DEVOLUCIONES));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    r.devueltoNetoCents = TRY(suma_leer(st, 0));
    r.devueltoIvaCents = TRY(suma_leer(st, 1));
  }
  if (!pedido.porDia && !pedido.porHora) return r;
  // Una fila por venta cerrada; sólo queda una entrada por día o por hora en memoria.
  auto st = TRY(c.preparar(SQL_FECHAS_Y_TOTALES));
  st.con(l.desde, l.hasta);
  while (TRY(st.paso())) {
    auto fecha = st.texto(0);
    auto momento = momento_local_leer(fecha);
    if (!momento) return fallo(fecha_ilegible(fecha));
    const AcumuladoDeVentas una{1, st.entero(1)};
    if (pedido.porDia) TRY(acumular(r.porDia[momento->dia], una));
    if (pedido.porHora) TRY(acumular(r.porHora[momento->hora], una));
  }
  return r;
}

Resultado<SumasDeVentas> ventas_sumar(Conexion& c, const LimitesUtc& l, PedidoDeSumas pedido) {
  // Las sumas y las puntas tienen que ver la misma base: una venta registrada entre una
  // lectura y otra no puede contarse dos veces ni faltar.
  auto lectura = TRY(lectura_unica(c));
  if (auto r = ventas_sumadas_leer(c, l, pedido)) return *std::move(r);
  return ventas_sumar_directo(c, l, pedido);
}

Resultado<bool> ventas_de_fecha_rara_hay(Conexion& c, const std::string& desde, const std::string& hasta) {
  return TRY(c.entero(SQL_HAY_RARAS, desde, hasta)) != 0;
}

std::optional<HorasEnteras> horas_enteras_buscar(Conexion& c, const LimitesUtc& l) {
  auto hay_raras = ventas_de_fecha_rara_hay(c, l.desde, l.hasta);
  if (!hay_raras || *hay_raras || l.desde.size() != 24 || l.hasta.size() != 24) return std::nullopt;
  const std::string primera = l.desde.substr(0, 13), ultima = l.hasta.substr(0, 13);
  // La primera hora está entera adentro si el rango empieza justo con ella ("…:00:00.000Z");
  // la de hasta nunca lo está. Las horas de 13 caracteres sirven de límite: toda fecha de
  // esa hora las sigue y queda antes de la siguiente.
  HorasEnteras r{primera, ultima, {}};
  const bool empieza_justo = l.desde == primera + ":00:00.000Z";
  if (!empieza_justo) {
    const auto despues = hora_siguiente(primera);
    if (!despues) return std::nullopt;
    r.desde = *despues;
    r.puntas.push_back({l.desde, std::min(*despues, l.hasta)});
  }
  if (r.desde > r.hasta) r.hasta = r.desde;
  // La punta de hasta, salvo que la primera ya llegue hasta él (el rango no sale de su hora).
  if (empieza_justo || ultima != primera) r.puntas.push_back({ultima, l.hasta});
  return r;
}

Resultado<std::optional<Transaccion>> lectura_unica(Conexion& c) {
  if (!c.en_autocommit()) return std::optional<Transaccion>{};
  return std::optional<Transaccion>{TRY(Transaccion::empezar(c, "BEGIN"))};
}

}  // namespace zoq
