// La bajada del stock de la cuenta por páginas: el saldo de allá más lo que la caja movió
// y todavía no subió, con la posición guardada en cada página.
#include "sincronizacion/stock_de_la_cuenta.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/config.hpp"
#include "comando/comando.hpp"
#include "cuenta/cuenta.hpp"
#include "emision/emision.hpp"
#include "sincronizacion/productos_y_stock.hpp"
#include "error/anotar.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

using R = ResultadoDeStock;

struct SaldoDeLaCuenta {
  std::string productoId;
  std::optional<std::string> localId;
  std::int64_t saldoMili = 0;
  std::string actualizadoAt;
  static constexpr std::string_view nombre_registro = "SaldoDeLaCuenta";
};
void from_json(const json& j, SaldoDeLaCuenta& s) {
  s.productoId = campo_requerido<std::string>(j, "productoId");
  s.localId = campo_opcional<std::string>(j, "localId");
  s.saldoMili = campo_requerido<std::int64_t>(j, "saldoMili");
  s.actualizadoAt = campo_requerido<std::string>(j, "actualizadoAt");
}

struct PaginaDeStock {
  std::vector<SaldoDeLaCuenta> saldos;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
  static constexpr std::string_view nombre_registro = "PaginaDeStock";
  static constexpr std::array<std::string_view, 3> claves_en_orden = {"saldos", "siguienteCursor", "hasta"};
};
void from_json(const json& j, PaginaDeStock& p) {
  p.saldos = campo_requerido<std::vector<SaldoDeLaCuenta>>(j, "saldos");
  p.siguienteCursor = campo_opcional<std::string>(j, "siguienteCursor");
  p.hasta = campo_opcional<std::string>(j, "hasta");
}

constexpr std::string_view SQL_PRODUCTO_POR_ID = "SELECT id FROM productos WHERE id = ?1";
constexpr std::string_view SQL_PRODUCTO_POR_ID_DE_LA_CUENTA = "SELECT id FROM productos WHERE brasvolen_producto_id = ?1";
constexpr std::string_view SQL_CONTROLA_STOCK = "SELECT controla_stock FROM productos WHERE id = ?1";
// Los orígenes que sube la subida de movimientos de stock; los demás movimientos (ventas,
// devoluciones, anulaciones) llegan a la cuenta con las ventas y se cuentan abajo.
#define ZOQ_FILA_SIN_ENVIAR "c.enviado_at IS NULL AND c.rechazada_at IS NULL AND c.organizacion_id = ?2"
constexpr std::string_view SQL_MOVIMIENTOS_SIN_SUBIR =
    "SELECT COALESCE(SUM(m.cantidad_mili), 0)\n"
    "FROM cola_sync c JOIN movimientos_stock m ON m.id = c.entidad_id\n"
    "WHERE c.entidad = 'movimiento_stock' AND " ZOQ_FILA_SIN_ENVIAR "\n"
    "AND m.producto_id = ?1 AND m.origen IN " ZOQ_ORIGENES_DE_STOCK_SUBIDOS;
constexpr std::string_view SQL_VENTAS_SIN_SUBIR =
    "SELECT COALESCE(SUM(-i.cantidad_mili), 0)\n"
    "FROM venta_items i JOIN ventas v ON v.id = i.venta_id\n"
    "WHERE i.producto_id = ?1\n"
    "AND v.es_prueba = 0 AND v.previa_a_vincular = 0\n"
    "AND (v.estado = 'cerrada' OR v.anula_a_venta_id IS NOT NULL)\n"
    "AND v.id IN (SELECT c.entidad_id FROM cola_sync c\n"
    "WHERE c.entidad = 'venta' AND " ZOQ_FILA_SIN_ENVIAR ")";
#undef ZOQ_FILA_SIN_ENVIAR
constexpr std::string_view SQL_STOCK_PONER =
    "UPDATE productos SET stock_mili = ?1\nWHERE id = ?2 AND controla_stock = 1 AND stock_mili <> ?1";

// El saldo de la cuenta más lo pendiente, sin dar la vuelta en los bordes de 64 bits.
std::int64_t saldo_con_pendientes(std::int64_t saldo, std::int64_t movimientos, std::int64_t ventas) {
  const __int128 total = static_cast<__int128>(saldo) + movimientos + ventas;
  if (total > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (total < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(total);
}

struct Aplicada {
  std::int64_t cambiados = 0;
  std::int64_t salteados = 0;
};

Resultado<Aplicada> saldos_aplicar(Conexion& c, const std::vector<SaldoDeLaCuenta>& saldos,
                                   const std::string& organizacion) {
  Aplicada a;
  for (const auto& s : saldos) {
    std::optional<std::string> id;
    if (s.localId && !s.localId->empty()) id = TRY(c.texto_opcional(SQL_PRODUCTO_POR_ID, *s.localId));
    if (!id) id = TRY(c.texto_opcional(SQL_PRODUCTO_POR_ID_DE_LA_CUENTA, s.productoId));
    if (!id || TRY(c.entero(SQL_CONTROLA_STOCK, *id)) == 0) {
      ++a.salteados;
      continue;
    }
    const auto movimientos = TRY(c.entero(SQL_MOVIMIENTOS_SIN_SUBIR, *id, organizacion));
    const auto ventas = TRY(c.entero(SQL_VENTAS_SIN_SUBIR, *id, organizacion));
    TRY(c.ejecutar(SQL_STOCK_PONER, saldo_con_pendientes(s.saldoMili, movimientos, ventas), *id));
    if (c.cambios() > 0) ++a.cambiados;
  }
  return a;
}

enum class Pagina { Siguiente, Terminada, Detenida, Fallida };

// La página, la versión o la posición, todo en una transacción.
Pagina pagina_guardar(ServicioDeVinculacion& s, EstadoCompartido& estado, const DatosDeLaBoveda& vinculo,
                      const PaginaDeStock& pagina, const BajadaEnCurso& siguiente, bool ultima, bool& cambio) {
  auto c = conexion_tomar(estado);
  auto vinculada = organizacion_vinculada_comprobar(s, *c, vinculo.espejo.caja.id);
  if (!vinculada) {
    error_anotar("no se guardó el stock: " + vinculada.error().mensaje);
    return Pagina::Fallida;
  }
  if (!*vinculada) return Pagina::Detenida;
  auto aplicada = tarea_escribir(*c, [&](Conexion&) -> Resultado<Aplicada> {
    auto a = TRY(saldos_aplicar(*c, pagina.saldos, vinculo.espejo.organizacion.id));
    if (a.salteados > 0)
      error_anotar(fmt::format("el stock de la cuenta trajo {} saldos de productos que la caja no tiene o no "
                               "controlan stock",
                               a.salteados));
    if (ultima) {
      if (siguiente.hasta) TRY(config_guardar(*c, CLAVE_STOCK_VERSION, *siguiente.hasta));
      TRY(config_borrar(*c, CLAVE_STOCK_BAJADA_EN_CURSO));
    } else {
      TRY(config_guardar(*c, CLAVE_STOCK_BAJADA_EN_CURSO, bajada_en_curso_serializar(siguiente)));
    }
    return a;
  });
  if (!aplicada) {
    error_anotar("no se guardó el stock: " + aplicada.error().mensaje);
    return Pagina::Fallida;
  }
  if (aplicada->cambiados > 0) cambio = true;
  return ultima ? Pagina::Terminada : Pagina::Siguiente;
}

struct Posicion {
  std::optional<std::string> desde;
  std::optional<BajadaEnCurso> en_curso;
};

// Una posición guardada que no se lee cuenta como ninguna; una falla de la base, como una
// bajada desde el principio.
Posicion posicion_leer(EstadoCompartido& estado) {
  auto c = conexion_tomar(estado);
  auto en_curso = config_leer(*c, CLAVE_STOCK_BAJADA_EN_CURSO);
  auto version = en_curso ? config_leer(*c, CLAVE_STOCK_VERSION) : en_curso;
  if (!en_curso || !version) {
    error_anotar("no se leyó la versión del stock: " + (en_curso ? version : en_curso).error().mensaje);
    return {};
  }
  Posicion p{*version, std::nullopt};
  if (*en_curso)
    if (auto leida = bajada_en_curso_leer(**en_curso)) p.en_curso = std::move(*leida);
  return p;
}

ResultadoDeStock stock_correr(ServicioDeVinculacion& s, EstadoCompartido& estado, bool& cambio) {
  using Bajada = ServicioDeVinculacion::Bajada;
  s.ultima_bajada_fijar(Bajada::Stock, s.reloj().ahora());
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return R::Detenida;
  auto posicion = posicion_leer(estado);
  const auto base = fmt::format("{}/cajas/{}/stock", s.urls().gateway, componente_url_codificar(vinculo->espejo.caja.id));
  std::optional<std::string> cursor, hasta;
  if (posicion.en_curso) {
    cursor = posicion.en_curso->cursor;
    hasta = posicion.en_curso->hasta;
  }
  for (int paginas = 0; paginas < PAGINAS_DE_STOCK_POR_CORRIDA; ++paginas) {
    auto r = pedido_enviar(s, {.url = consulta_de_pagina_armar(base, posicion.desde, cursor),
                               .clave = vinculo->clave,
                               .etag = std::nullopt,
                               .protocolo = std::nullopt,
                               .cuerpo = std::nullopt});
    if (!r) {
      error_anotar("no se bajó el stock: no se llegó: " + r.error());
      return R::Fallida;
    }
    if (std::holds_alternative<ClaveRechazada>(*r)) {
      auto revocada = clave_rechazada_atender(s, estado, vinculo->clave);
      if (!revocada) return R::Detenida;
      return *revocada ? R::Revocada : R::Fallida;
    }
    auto* o = std::get_if<Otra>(&*r);
    if (o && o->estado == 400 && cursor) {
      error_anotar("no se bajó el stock: 400 con el cursor guardado, se descarta: " + o->mensaje.value_or(""));
      auto c = conexion_tomar(estado);
      if (auto b = config_borrar(*c, CLAVE_STOCK_BAJADA_EN_CURSO); !b)
        error_anotar("no se descartó el cursor: " + b.error().mensaje);
      return R::Fallida;
    }
    if (o && o->estado == 403) {
      error_anotar("no se bajó el stock: 403 " + o->mensaje.value_or(""));
      return R::Rechazada;
    }
    auto* d = std::get_if<Datos>(&*r);
    if (!d) {
      error_anotar("no se bajó el stock: contestó " + respuesta_describir(*r));
      return R::Fallida;
    }
    PaginaDeStock pagina;
    try {
      pagina = valor_decodificar<PaginaDeStock>(d->valor);
    } catch (const ErrorDeDecodificacion& e) {
      error_anotar(fmt::format("no se bajó el stock: {}", e.what()));
      return R::Fallida;
    }
    if (pagina.hasta) hasta = pagina.hasta;
    const bool ultima = !pagina.siguienteCursor || pagina.siguienteCursor->empty();
    BajadaEnCurso siguiente{ultima ? std::string() : *pagina.siguienteCursor, hasta};
    switch (pagina_guardar(s, estado, *vinculo, pagina, siguiente, ultima, cambio)) {
      case Pagina::Detenida: return R::Detenida;
      case Pagina::Fallida: return R::Fallida;
      case Pagina::Terminada: return cambio ? R::ConCambios : R::SinCambios;
      case Pagina::Siguiente: cursor = siguiente.cursor; break;
    }
  }
  // Quedan páginas: la próxima pasada sigue ya, sin esperar su intervalo.
  s.ultima_bajada_fijar(Bajada::Stock, std::nullopt);
  return cambio ? R::ConCambios : R::SinCambios;
}

}  // namespace

ResultadoDeStock stock_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  bool cambio = false;
  auto r = stock_correr(s, estado, cambio);
  if (cambio) interfaz_avisar("vinculacion-cambio");
  return r;
}

}  // namespace zoq
