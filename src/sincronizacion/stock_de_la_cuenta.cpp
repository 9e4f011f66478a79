// La bajada del stock de la cuenta por páginas: el saldo de allá más lo que la caja movió
// y todavía no subió, de a pasos, con la posición guardada con el último de cada página.
#include "sincronizacion/stock_de_la_cuenta.hpp"

#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/config.hpp"
#include "cuenta/cuenta.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"
#include "sincronizacion/productos_y_stock.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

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
// Lo que la caja movió y todavía no subió, por producto: los movimientos de los orígenes que
// sube la subida de movimientos de stock (los demás, ventas, devoluciones y anulaciones,
// llegan a la cuenta con las ventas y se cuentan en la segunda). Cada suma recorre la cola
// sin subir entera: se lee una vez por paso, en su transacción, y no una vez por saldo (con
// 10 000 ventas sin subir una página tenía la base tomada 20 s).
#define ZOQ_FILA_SIN_ENVIAR "c.enviado_at IS NULL AND c.rechazada_at IS NULL AND c.organizacion_id = ?1"
constexpr std::string_view SQL_MOVIMIENTOS_SIN_SUBIR =
    "SELECT m.producto_id, COALESCE(SUM(m.cantidad_mili), 0)\n"
    "FROM cola_sync c JOIN movimientos_stock m ON m.id = c.entidad_id\n"
    "WHERE c.entidad = 'movimiento_stock' AND " ZOQ_FILA_SIN_ENVIAR "\n"
    "AND m.origen IN " ZOQ_ORIGENES_DE_STOCK_SUBIDOS "\n"
    "GROUP BY m.producto_id";
constexpr std::string_view SQL_VENTAS_SIN_SUBIR =
    "SELECT i.producto_id, COALESCE(SUM(-i.cantidad_mili), 0)\n"
    "FROM venta_items i JOIN ventas v ON v.id = i.venta_id\n"
    "WHERE i.producto_id IS NOT NULL\n"
    "AND v.es_prueba = 0 AND v.previa_a_vincular = 0\n"
    "AND (v.estado = 'cerrada' OR v.anula_a_venta_id IS NOT NULL)\n"
    "AND v.id IN (SELECT c.entidad_id FROM cola_sync c\n"
    "WHERE c.entidad = 'venta' AND " ZOQ_FILA_SIN_ENVIAR ")\n"
    "GROUP BY i.producto_id";
#undef ZOQ_FILA_SIN_ENVIAR
constexpr std::string_view SQL_STOCK_PONER =
    "UPDATE productos SET stock_mili = ?1\nWHERE id = ?2 AND controla_stock = 1 AND stock_mili <> ?1";

// El saldo de la cuenta más lo pendiente, exacto en 128 bits; ninguno si no entra en 64.
// Nunca se satura: un stock topado se vería como uno de verdad.
std::optional<std::int64_t> saldo_con_pendientes(std::int64_t saldo, std::int64_t movimientos,
                                                 std::int64_t ventas) {
  const __int128 total = static_cast<__int128>(saldo) + movimientos + ventas;
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return static_cast<std::int64_t>(total);
}

void saldo_no_bajado_anotar(const SaldoDeLaCuenta& s, std::string_view motivo) {
  error_anotar(fmt::format("el stock del producto {} de la cuenta no se bajó: {}", s.productoId, motivo));
}

struct Pendiente {
  std::int64_t movimientos = 0;
  std::int64_t ventas = 0;
};
using Pendientes = std::unordered_map<std::string, Pendiente>;

Resultado<Pendientes> pendientes_leer(Conexion& c, const std::string& organizacion) {
  Pendientes r;
  for (auto [sql, suma] : {std::pair{SQL_MOVIMIENTOS_SIN_SUBIR, &Pendiente::movimientos},
                           std::pair{SQL_VENTAS_SIN_SUBIR, &Pendiente::ventas}}) {
    auto st = TRY(c.preparar(sql));
    st.con(organizacion);
    while (TRY(st.paso())) r[st.texto(0)].*suma = st.entero(1);
  }
  return r;
}

struct Aplicada {
  std::int64_t cambiados = 0;
  std::int64_t salteados = 0;
};

// Los saldos [desde, hasta) de la página, en la transacción de su paso: lo pendiente se lee
// en la misma, así una venta confirmada entre dos pasos cuenta una sola vez.
Resultado<Aplicada> saldos_aplicar(Conexion& c, const std::vector<SaldoDeLaCuenta>& saldos, std::size_t desde,
                                   std::size_t hasta, const std::string& organizacion) {
  Aplicada a;
  std::optional<Pendientes> pendientes;
  for (auto i = desde; i < hasta; ++i) {
    const auto& s = saldos[i];
    std::optional<std::string> id;
    if (s.localId && !s.localId->empty()) id = TRY(c.texto_opcional(SQL_PRODUCTO_POR_ID, *s.localId));
    if (!id) id = TRY(c.texto_opcional(SQL_PRODUCTO_POR_ID_DE_LA_CUENTA, s.productoId));
    if (!id || TRY(c.entero(SQL_CONTROLA_STOCK, *id)) == 0) {
      ++a.salteados;
      continue;
    }
    // Un saldo que ningún comercio tiene no se guarda: con él cada venta del producto se
    // rechazaría, o se mostraría como stock.
    if (!cantidad_entra(s.saldoMili)) {
      saldo_no_bajado_anotar(s, fmt::format("vino con un saldo de {} milésimas, más allá de {}", s.saldoMili,
                                            cantidad_maxima_texto()));
      continue;
    }
    if (!pendientes) pendientes = TRY(pendientes_leer(c, organizacion));
    const auto p = pendientes->find(*id);
    const auto pendiente = p == pendientes->end() ? Pendiente{} : p->second;
    const auto nuevo = saldo_con_pendientes(s.saldoMili, pendiente.movimientos, pendiente.ventas);
    if (!nuevo) {
      saldo_no_bajado_anotar(s, "con lo que la caja movió y todavía no subió, no entra en 64 bits");
      continue;
    }
    TRY(c.ejecutar(SQL_STOCK_PONER, *nuevo, *id));
    if (c.cambios() > 0) ++a.cambiados;
  }
  return a;
}

}  // namespace

ResultadoDeBajadaPorPaginas stock_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  const BajadaPorPaginas stock{
      .area = ServicioDeVinculacion::Bajada::Stock,
      .tramo = "stock",
      .nombre = "stock",
      .clave_version = CLAVE_STOCK_VERSION,
      .clave_en_curso = CLAVE_STOCK_BAJADA_EN_CURSO,
      .leer = [](const json& data, const DatosDeLaBoveda& vinculo) {
        auto pagina = valor_decodificar<PaginaDeStock>(data);
        const auto registros = pagina.saldos.size();
        // Los salteados se cuentan en toda la página y se anotan con su último paso.
        auto aplicar = [saldos = std::move(pagina.saldos), organizacion = vinculo.espejo.organizacion.id,
                        salteados = std::make_shared<std::int64_t>(0)](
                           Conexion& c, const std::string&, std::size_t desde,
                           std::size_t hasta) -> Resultado<std::uint64_t> {
          const auto a = TRY(saldos_aplicar(c, saldos, desde, hasta, organizacion));
          *salteados += a.salteados;
          if (hasta == saldos.size() && *salteados > 0)
            error_anotar(fmt::format("el stock de la cuenta trajo {} saldos de productos que la caja no tiene o no "
                                     "controlan stock",
                                     *salteados));
          return static_cast<std::uint64_t>(a.cambiados);
        };
        return PaginaLeida{std::move(aplicar), registros, std::move(pagina.siguienteCursor), std::move(pagina.hasta)};
      },
  };
  return bajada_por_paginas_correr(s, estado, stock);
}

}  // namespace zoq
