// La cuenta corriente de los proveedores, subida y bajada. Ninguna de las dos cambia el
// importe, la fecha, el tipo ni el concepto de un movimiento, ni borra uno: la subida sólo
// le pone la hora de envío y el id de la cuenta, la bajada sólo inserta.
//
// Un movimiento no se cuenta dos veces en la caja porque la bajada reconoce los propios
// por el id de la cuenta que guardó la subida. Por eso un "aceptado" o "duplicado" sin
// `movimientoId` cuenta como sin resultado: el movimiento queda sin enviar y la próxima
// corrida lo vuelve a ofrecer, hasta que la cuenta conteste con su id. Y mientras haya uno
// así en la corrida, la bajada de movimientos espera: traería ese mismo movimiento con un
// id que la caja no tiene, y lo insertaría como otro.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"
#include "proveedores/proveedores.hpp"
#include "sincronizacion_fichas/marco.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/urls.hpp"

namespace zoq::fichas {
namespace {

constexpr Palabras PALABRAS{"movimientos", "movimientos de proveedores", "movimientos"};

constexpr std::string_view SQL_SIN_ENVIAR = R"(
  SELECT m.id, m.proveedor_id, m.fecha, m.tipo, m.concepto, m.importe_cents
  FROM proveedores_movimientos m JOIN proveedores p ON p.id = m.proveedor_id
  WHERE p.brasvolen_id IS NOT NULL AND m.enviado_at IS NULL AND (m.fecha, m.id) > (?1, ?2)
  ORDER BY m.fecha, m.id LIMIT ?3)";
// La guarda de enviado_at hace que dos corridas que mandaron el mismo movimiento lo
// marquen (y lo cuenten) una sola vez.
constexpr std::string_view SQL_MARCAR_ENVIADO = R"(
  UPDATE proveedores_movimientos SET enviado_at = ?1, brasvolen_movimiento_id = COALESCE(?2, brasvolen_movimiento_id)
  WHERE id = ?3 AND enviado_at IS NULL)";
constexpr std::string_view SQL_YA_ESTA =
    "SELECT EXISTS (SELECT 1 FROM proveedores_movimientos WHERE brasvolen_movimiento_id = ?1)";
constexpr std::string_view SQL_PROVEEDOR_VINCULADO = "SELECT id, nombre FROM proveedores WHERE brasvolen_id = ?1";

struct MovimientoSinEnviar {
  std::string id;
  std::string proveedor_id;
  std::string fecha;
  TipoMovimientoProveedor tipo;
  std::string concepto;
  std::int64_t importe_cents;
};

Resultado<std::vector<MovimientoSinEnviar>> lote_leer(EstadoCompartido& estado, const std::string& fecha,
                                                     const std::string& id) {
  auto c = conexion_tomar(estado);
  auto st = TRY(c->preparar(SQL_SIN_ENVIAR));
  st.con(fecha, id, LOTE_DE_FICHAS);
  std::vector<MovimientoSinEnviar> lote;
  while (TRY(st.paso()))
    lote.push_back({st.texto(0), st.texto(1), st.texto(2), TRY(tipo_movimiento_proveedor_leer(st)), st.texto(4),
                    st.entero(5)});
  return lote;
}

json movimiento_subido(const MovimientoSinEnviar& m) {
  return {{"concepto", m.concepto},       {"fecha", m.fecha},
          {"id", m.id},                   {"importeCents", m.importe_cents},
          {"proveedorLocalId", m.proveedor_id}, {"tipo", tipo_movimiento_proveedor_texto(m.tipo)}};
}

Resultado<void> resultado_aplicar(Corrida& k, Conexion& c, const MovimientoSinEnviar& m,
                                  const std::vector<ResultadoDeUnMovimiento>& resultados, const std::string& ahora) {
  auto r = std::ranges::find(resultados, m.id, &ResultadoDeUnMovimiento::localId);
  if (r == resultados.end()) {
    error_anotar(fmt::format("no vino resultado para el movimiento {}", m.id));
    k.movimientos_sin_resolver = true;
    return {};
  }
  if (r->resultado == ResultadoDeMovimientoSubido::Rechazado) {
    error_anotar(fmt::format("Brasvolen rechazó el movimiento {}: {}", m.id, r->motivo.value_or("sin motivo")));
    return {};
  }
  if (!r->movimientoId || texto_recortar(*r->movimientoId).empty()) {
    error_anotar(fmt::format("{} sin movimientoId para el movimiento {}",
                             r->resultado == ResultadoDeMovimientoSubido::Aceptado ? "Aceptado" : "Duplicado", m.id));
    k.movimientos_sin_resolver = true;
    return {};
  }
  TRY(c.ejecutar(SQL_MARCAR_ENVIADO, ahora, r->movimientoId, m.id));
  if (c.cambios() > 0) sumar(k.resumen.movimientosSubidos, 1);
  return {};
}

struct ProveedorVinculado {
  std::string id;
  std::string nombre;
};

Resultado<std::optional<ProveedorVinculado>> proveedor_vinculado_buscar(Conexion& c, const std::string& cuenta_id) {
  auto st = TRY(c.preparar(SQL_PROVEEDOR_VINCULADO));
  st.con(cuenta_id);
  if (!TRY(st.paso())) return std::nullopt;
  return ProveedorVinculado{st.texto(0), st.texto(1)};
}

// Un movimiento que la cuenta corriente no puede sumar no se guarda: guardado, dejaría la
// cuenta sin poder leerse para siempre, porque nada borra movimientos. Tampoco uno con un
// importe que ningún comercio tiene. Se lista entre los rechazos de la corrida con el
// nombre del proveedor.
void movimiento_que_no_entra_rechazar(Corrida& k, const MovimientoDeLaCuenta& m, const ProveedorVinculado& p,
                                      bool por_su_importe) {
  error_anotar(por_su_importe
                   ? fmt::format("el movimiento {} de la cuenta no se bajó: su importe de {} centavos pasa de {}",
                                 m.id, m.importeCents, importe_maximo_texto())
                   : fmt::format("el movimiento {} de la cuenta no se bajó: la cuenta corriente del proveedor {} no "
                                 "entra en 64 bits",
                                 m.id, m.proveedorId));
  k.resumen.rechazadas.push_back(
      {p.nombre, fmt::format("El movimiento «{}» de Brasvolen no se bajó: {}", largo_cortar(Largo::Concepto, m.concepto),
                             por_su_importe ? fmt::format("su importe pasa de {}.", importe_maximo_texto())
                                            : std::string("con él, la cuenta corriente no entra en la caja."))});
}

Resultado<std::uint64_t> movimiento_de_la_cuenta_aplicar(Corrida& k, Conexion& c, const MovimientoDeLaCuenta& m,
                                                         const std::string& ahora) {
  // Un id o una fecha de más no se cortan y el movimiento no baja; el concepto se corta.
  if (auto excedido = primer_largo_excedido({{Largo::CuentaId, m.id}, {Largo::ComprobanteDato, m.fecha}})) {
    error_anotar(fmt::format("un movimiento de la cuenta no se bajó: {}", *excedido));
    return 0;
  }
  // Uno ya bajado, o uno de la caja cuya subida guardó el id de la cuenta.
  if (TRY(c.entero(SQL_YA_ESTA, m.id)) != 0) return 0;
  auto proveedor = TRY(proveedor_vinculado_buscar(c, m.proveedorId));
  if (!proveedor) {
    error_anotar(fmt::format("el movimiento {} de la cuenta no se bajó: el proveedor {} no está vinculado en esta caja",
                             m.id, m.proveedorId));
    return 0;
  }
  if (!importe_entra(m.importeCents)) {
    movimiento_que_no_entra_rechazar(k, m, *proveedor, true);
    return 0;
  }
  const NuevoMovimientoProveedor nuevo{
      .proveedor_id = proveedor->id,
      .fecha = m.fecha,
      .tipo = m.tipo == "debito" ? TipoMovimientoProveedor::Debito : TipoMovimientoProveedor::Credito,
      .concepto = largo_cortar(Largo::Concepto, m.concepto),
      .importe_cents = m.importeCents,
      .brasvolen_movimiento_id = m.id,
      .enviado_at = ahora,
      .creado_at = ahora};
  auto r = proveedor_movimiento_insertar(c, nuevo);
  if (!r) {
    if (!c.restriccion_violada()) return fallo(r.error());
    error_anotar(fmt::format("el movimiento {} de la cuenta no se bajó: {}", m.id, c.mensaje_de_sqlite()));
    return 0;
  }
  if (!*r) {
    movimiento_que_no_entra_rechazar(k, m, *proveedor, false);
    return 0;
  }
  return 1;
}

}  // namespace

Resultado<void> movimientos_subir(Corrida& k) {
  auto t = TRY(tramo_empezar(k.s));
  const auto url = url_de_movimientos_de_proveedores_armar(k.s.urls().gateway, t.caja);
  std::string fecha, id;
  for (;;) {
    auto lote = TRY(lote_leer(k.estado, fecha, id));
    if (lote.empty()) return {};
    fecha = lote.back().fecha;
    id = lote.back().id;
    json movimientos = json::array();
    for (const auto& m : lote) movimientos.push_back(movimiento_subido(m));
    auto data = TRY(lote_enviar(k, t, url, json{{"movimientos", std::move(movimientos)}}, PALABRAS));
    std::vector<ResultadoDeUnMovimiento> resultados;
    try {
      resultados = respuesta_de_movimientos_leer(data);
    } catch (const ErrorDeDecodificacion& e) {
      return fallo(respuesta_inesperada_reportar(PALABRAS.lista, e.what()));
    }
    TRY(escribir_si_vinculada(k, t, [&](Conexion& c, const std::string& ahora) -> Resultado<void> {
      for (const auto& m : lote) TRY(resultado_aplicar(k, c, m, resultados, ahora));
      return {};
    }));
  }
}

Resultado<void> movimientos_bajar(Corrida& k) {
  auto t = TRY(tramo_empezar(k.s));
  if (k.movimientos_sin_resolver) {
    error_anotar("no se bajaron los movimientos de proveedores: la cuenta no dijo con qué id tomó algún movimiento subido");
    return {};
  }
  LectorDePagina leer = [&k](const json& data) {
    auto pagina = std::make_shared<PaginaDeMovimientos>(pagina_de_movimientos_leer(data));
    return PaginaLeida{
        .aplicar = [&k, pagina](Conexion& c, const std::string& ahora, std::size_t desde,
                                std::size_t hasta) -> Resultado<std::uint64_t> {
          std::uint64_t insertados = 0;
          for (auto i = desde; i < hasta; ++i)
            insertados += TRY(movimiento_de_la_cuenta_aplicar(k, c, pagina->movimientos[i], ahora));
          return insertados;
        },
        .registros = pagina->movimientos.size(),
        .siguienteCursor = pagina->siguienteCursor,
        .hasta = pagina->hasta,
    };
  };
  return bajada_correr(k, t, url_de_movimientos_de_proveedores_armar(k.s.urls().gateway, t.caja),
                       CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_MOVIMIENTOS_HASTA, PALABRAS, leer,
                       k.resumen.movimientosBajados);
}

}  // namespace zoq::fichas
