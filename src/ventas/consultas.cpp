// Consultas de ventas guardadas: una venta entera, listas por fecha y recientes, lo que se
// puede devolver de una y sus comprobantes. Sólo leen: sin transacción ni permiso.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "comando/comando.hpp"
#include "turnos/turnos.hpp"
#include "ventas/internas.hpp"

namespace zoq {
namespace {

// In SQLite `clase <> 'factura'` is 0 for an invoice and 1 for another class, so invoices come
// first and rowid then keeps insertion order; venta_devolvible relies on this. The last two
// columns are NULL when datos has no asociado. Columns are read by position, so a change in this
// list must be repeated in comprobantes_de_la_venta_leer.
constexpr std::string_view SQL_COMPROBANTES = R"(
  SELECT id, clase, letra, tipo, pto_venta, numero, numero_formateado, fecha, cae, cae_vencimiento,
         json_extract(datos, '$.asociado.letra'), json_extract(datos, '$.asociado.numeroFormateado')
  FROM comprobantes_venta WHERE venta_id = ?1
  ORDER BY clase <> 'factura', rowid
)";
constexpr std::string_view SQL_CABECERA_CORTA =
    "SELECT id, numero_local, fecha, total_cents, estado FROM ventas WHERE id = ?1";
// The first EXISTS asks whether the sale itself has lines with negative quantity, the second
// whether one of its lines was returned by a sale that is not voided, so a voided return no longer
// counts. COALESCE turns the NULL of a missing shift into 0. Sales that void another one are left
// out by anula_a_venta_id. numero_local breaks ties between equal dates.
constexpr std::string_view SQL_RECIENTES = R"(
  SELECT v.id, v.numero_local, v.fecha, v.total_cents, v.estado, v.estado_fiscal, u.nombre,
         COALESCE(v.turno_id = ?1, 0),
         EXISTS (SELECT 1 FROM venta_items i WHERE i.venta_id = v.id AND i.cantidad_mili < 0),
         EXISTS (SELECT 1 FROM venta_items o
                   JOIN venta_items d ON d.devuelve_venta_item_id = o.id
                   JOIN ventas vd ON vd.id = d.venta_id
                  WHERE o.venta_id = v.id AND vd.estado <> 'anulada'),
         v.anulada_at, ua.nombre, v.anulada_motivo
  FROM ventas v
  LEFT JOIN usuarios u ON u.id = v.usuario_id
  LEFT JOIN usuarios ua ON ua.id = v.anulada_por_usuario_id
  WHERE v.anula_a_venta_id IS NULL
  ORDER BY v.fecha DESC, v.numero_local DESC LIMIT ?2
)";
constexpr std::string_view SQL_MEDIOS_DE_LA_VENTA =
    "SELECT medio, medio_nombre FROM venta_pagos WHERE venta_id = ?1 ORDER BY rowid";

// Turns an unknown text into an error instead of a default, so a sale is never shown with a state
// that the database does not hold.
Resultado<EstadoVenta> estado_de(const std::string& texto) {
  auto e = estado_venta_leer(texto);
  if (!e) return fallo(texto_desconocido("EstadoVenta", texto));
  return *e;
}

}  // namespace

void to_json(JsonOrdenado& j, const ResumenDeComprobante& c) {
  j = JsonOrdenado::object();
  j["id"] = c.id;
  j["clase"] = c.clase;
  j["letra"] = c.letra;
  j["tipo"] = c.tipo;
  j["ptoVenta"] = c.ptoVenta;
  j["numero"] = c.numero;
  j["numeroFormateado"] = c.numeroFormateado;
  j["fecha"] = c.fecha;
  j["cae"] = c.cae;
  j["caeVencimiento"] = c.caeVencimiento;
  // One known field is enough to write the object, with null in the other one; asociado is null
  // only when both are missing.
  j["asociado"] = c.asociadoLetra || c.asociadoNumeroFormateado
                      ? JsonOrdenado{{"letra", json_opcional(c.asociadoLetra)},
                                     {"numeroFormateado", json_opcional(c.asociadoNumeroFormateado)}}
                      : JsonOrdenado(nullptr);
}

void to_json(JsonOrdenado& j, const VentaDevolvible& v) {
  j = JsonOrdenado::object();
  j["id"] = v.id;
  j["numeroLocal"] = v.numeroLocal;
  j["fecha"] = v.fecha;
  j["totalCents"] = v.totalCents;
  // Created before the loop so that a sale without lines gives [] and not a missing key.
  j["renglones"] = JsonOrdenado::array();
  for (const auto& r : v.renglones) {
    JsonOrdenado o = JsonOrdenado::object();
    // The line's own id goes out under this name: it is the id that a later return line stores in
    // devuelve_venta_item_id.
    o["ventaItemId"] = r.id;
    o["productoId"] = json_opcional(r.producto_id);
    o["departamentoId"] = json_opcional(r.departamento_id);
    o["descripcion"] = r.descripcion;
    o["alicuotaIva"] = r.alicuota_iva;
    o["cantidadVendidaMili"] = r.cantidad_mili;
    o["cantidadDevueltaMili"] = r.cantidad_devuelta_mili;
    o["cantidadDisponibleMili"] = r.cantidad_disponible_mili;
    o["precioUnitarioCobradoCents"] = r.precio_unitario_cobrado_cents;
    j["renglones"].push_back(std::move(o));
  }
  j["facturaOriginal"] = v.facturaOriginal ? JsonOrdenado(*v.facturaOriginal) : JsonOrdenado(nullptr);
}

void to_json(JsonOrdenado& j, const VentaReciente& v) {
  j = JsonOrdenado::object();
  j["id"] = v.id;
  j["numeroLocal"] = v.numeroLocal;
  j["fecha"] = v.fecha;
  j["totalCents"] = v.totalCents;
  j["estado"] = estado_venta_texto(v.estado);
  j["estadoFiscal"] = estado_fiscal_texto(v.estadoFiscal);
  j["cajeroNombre"] = json_opcional(v.cajeroNombre);
  j["delTurnoAbierto"] = v.delTurnoAbierto;
  j["anulable"] = v.anulable;
  j["motivoNoAnulable"] = json_opcional(v.motivoNoAnulable);
  j["anuladaAt"] = json_opcional(v.anuladaAt);
  j["anuladaPorNombre"] = json_opcional(v.anuladaPorNombre);
  j["anuladaMotivo"] = json_opcional(v.anuladaMotivo);
  j["medios"] = JsonOrdenado::array();
  for (const auto& [medio, nombre] : v.medios)
    j["medios"].push_back(JsonOrdenado{{"medio", medio_pago_texto(medio)}, {"medioNombre", nombre}});
}

// Reads the columns by name, so the query may reorder them but must keep these names. It fills
// more than the JSON shows: numero_local, estado, controla_stock and nombre_producto stay in the
// struct for C++ callers.
Resultado<RenglonDevolvible> renglon_devolvible_mapear(const Sentencia& st) {
  RenglonDevolvible r;
  r.id = TRY(st.texto_de("id"));
  r.producto_id = TRY(st.texto_opcional_de("producto_id"));
  r.departamento_id = TRY(st.texto_opcional_de("departamento_id"));
  r.descripcion = TRY(st.texto_de("descripcion"));
  r.alicuota_iva = TRY(st.texto_de("alicuota_iva"));
  r.cantidad_mili = TRY(st.entero_de("cantidad_mili"));
  // Total charged for the whole line, used below to get the price of one unit (1000 mili). With
  // 1000 cents charged for 1500 mili, 1000 × 1000 / 1500 gives 666; multiplying back gives 999, so
  // the truncation can lose cents but does not exceed what was charged.
  const std::int64_t cobrado = TRY(st.entero_de("total_cobrado_cents"));
  r.cantidad_devuelta_mili = TRY(st.entero_de("cantidad_devuelta_mili"));
  // Subtracted in 128 bits because two extreme 64-bit values could overflow.
  const __int128 disponible = static_cast<__int128>(r.cantidad_mili) - r.cantidad_devuelta_mili;
  // For a line that sold 3000 mili, the result stays between 0 and 3000: with 1000 returned it is
  // 2000, with 3500 returned it is 0, and a returned quantity of -500 would give 3500, cut back to
  // 3000.
  r.cantidad_disponible_mili = disponible > 0 ? static_cast<std::int64_t>(std::min<__int128>(disponible, r.cantidad_mili)) : 0;
  // Lo cobrado por unidad, truncado: con cantidad ≥ 1 el cociente nunca supera lo cobrado × 1000.
  r.precio_unitario_cobrado_cents =
      cobrado >= 1 && r.cantidad_mili >= 1
          ? static_cast<std::int64_t>(std::min<__int128>(static_cast<__int128>(cobrado) * 1000 / r.cantidad_mili,
                                                         std::numeric_limits<std::int64_t>::max()))
          : 0;
  r.numero_local = TRY(st.entero_de("numero_local"));
  r.estado = TRY(estado_de(TRY(st.texto_de("estado"))));
  r.controla_stock = TRY(st.entero_de("controla_stock")) != 0;
  r.nombre_producto = TRY(st.texto_opcional_de("nombre_producto"));
  return r;
}

// Returns the vouchers in the order of SQL_COMPROBANTES, invoices first. A sale without vouchers,
// or an id that does not exist, gives an empty list and not an error.
Resultado<std::vector<ResumenDeComprobante>> comprobantes_de_la_venta_leer(Conexion& conexion,
                                                                           const std::string& venta_id) {
  auto st = TRY(conexion.preparar(SQL_COMPROBANTES));
  st.con(venta_id);
  std::vector<ResumenDeComprobante> lista;
  while (TRY(st.paso()))
    lista.push_back({st.texto(0), st.texto(1), st.texto(2), st.entero(3), st.entero(4), st.entero(5), st.texto(6),
                     st.texto(7), st.texto(8), st.texto(9), st.texto_opcional(10), st.texto_opcional(11)});
  return lista;
}

// Checks the header first and reads the lines only if the sale exists and is not voided, so those
// two cases reach the caller as errors with a hint. A sale whose quantities are used up is still
// returned, with 0 available in its lines.
Resultado<VentaDevolvible> venta_devolvible(EstadoCompartido& estado, const std::string& venta_id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<VentaDevolvible> {
    Conexion& c = x.conexion;
    VentaDevolvible v;
    {
      // The inner block ends this statement before the one for the lines is prepared, and lets
      // both use the same name.
      auto st = TRY(c.preparar(SQL_CABECERA_CORTA));
      st.con(venta_id);
      if (!TRY(st.paso()))
        return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja.",
                                 "Buscala de nuevo por su número o por la fecha."));
      v.id = st.texto(0);
      // Must be filled before the state check, because the message for a voided sale quotes this
      // number.
      v.numeroLocal = st.entero(1);
      v.fecha = st.texto(2);
      v.totalCents = st.entero(3);
      if (TRY(estado_de(TRY(st.texto_de("estado")))) == EstadoVenta::Anulada)
        return fallo(error_con_ayuda(
            error_de_validacion("id", fmt::format("La venta N° {} está anulada: no hay nada que devolver de ella.",
                                                  v.numeroLocal)),
            "Buscá la venta en la que el cliente se llevó la mercadería."));
    }
    // The filter is glued to a shared SELECT, so the leading space is needed. Asking for a
    // positive quantity leaves out the lines that are themselves returns, which cannot be returned
    // again.
    auto st = TRY(c.preparar(std::string(SQL_RENGLONES_DEVOLVIBLES) +
                             " WHERE vi.venta_id = ?1 AND vi.cantidad_mili > 0 ORDER BY vi.rowid"));
    st.con(venta_id);
    while (TRY(st.paso())) v.renglones.push_back(TRY(renglon_devolvible_mapear(st)));
    // The list comes with invoices first, and the loop keeps the first one and stops. Without an
    // invoice facturaOriginal stays empty and goes out as null.
    for (auto& comprobante : TRY(comprobantes_de_la_venta_leer(c, venta_id)))
      if (comprobante.clase == "factura") {
        v.facturaOriginal = std::move(comprobante);
        break;
      }
    return v;
  });
}

Resultado<VentaCompleta> venta_ver(EstadoCompartido& estado, const std::string& venta_id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<VentaCompleta> {
    return venta_cargar(x.conexion, venta_id);
  });
}

// A number that does not exist is a normal answer here: an empty optional, where venta_ver gives a
// NoEncontrado error. Only the first matching row is read.
Resultado<std::optional<CabeceraDeVenta>> venta_por_numero(EstadoCompartido& estado, std::int64_t numero) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::optional<CabeceraDeVenta>> {
    auto st = TRY(x.conexion.preparar(std::string(SQL_CABECERA) + " WHERE v.numero_local = ?1"));
    st.con(numero);
    if (!TRY(st.paso())) return std::optional<CabeceraDeVenta>{};
    return std::optional<CabeceraDeVenta>(TRY(venta_de_fila(st)));
  });
}

Resultado<std::vector<CabeceraDeVenta>> venta_listar(EstadoCompartido& estado,
                                                     const std::optional<std::string>& desde,
                                                     const std::optional<std::string>& hasta,
                                                     std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<CabeceraDeVenta>> {
    // An absent bound becomes an empty text, which the SQL condition takes as no limit on that
    // side.
    const auto desde_texto = texto_opcional(desde).value_or("");
    // Dates are compared as text. The '~' sorts after digits, letters, ':' and '-', so an upper
    // bound that holds only the day also takes in the sales with a time later on that day; without
    // it they would compare as greater and be lost.
    const auto hasta_texto = texto_opcional(hasta).transform([](std::string h) { return h + "~"; }).value_or("");
    // Zero means the default of 100, and larger requests are capped: 20 stays 20, 5000 becomes
    // 1000.
    const std::int64_t tope = limite == 0 ? 100 : std::min<std::int64_t>(limite, 1000);
    auto st = TRY(x.conexion.preparar(std::string(SQL_CABECERA) +
                                      " WHERE (?1 = '' OR v.fecha >= ?1) AND (?2 = '' OR v.fecha <= ?2)"
                                      " ORDER BY v.fecha DESC, v.numero_local DESC LIMIT ?3"));
    st.con(desde_texto, hasta_texto, tope);
    std::vector<CabeceraDeVenta> ventas;
    while (TRY(st.paso())) ventas.push_back(TRY(venta_de_fila(st)));
    return ventas;
  });
}

// Works in two passes: first it reads the sales with their state and the reason they cannot be
// voided, then it runs one payments query per sale to fill in the payment methods.
Resultado<std::vector<VentaReciente>> ventas_recientes_listar(EstadoCompartido& estado, std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<VentaReciente>> {
    Conexion& c = x.conexion;
    // Here zero gives a single sale, not the default of 100 that venta_listar uses; 900 becomes
    // 500.
    const std::int64_t tope = limite == 0 ? 1 : std::min<std::int64_t>(limite, 500);
    auto abierto = TRY(turno_abierto_leer(c));
    auto st = TRY(c.preparar(SQL_RECIENTES));
    // Without an open shift there is no id to compare with, so delTurnoAbierto comes out false in
    // the listed sales.
    st.con(abierto ? std::optional<std::string>(abierto->id) : std::nullopt, tope);
    std::vector<VentaReciente> ventas;
    while (TRY(st.paso())) {
      VentaReciente v;
      v.id = st.texto(0);
      v.numeroLocal = st.entero(1);
      v.fecha = st.texto(2);
      v.totalCents = st.entero(3);
      v.estado = TRY(estado_de(st.texto(4)));
      auto fiscal = st.texto(5);
      auto f = estado_fiscal_leer(fiscal);
      // One row with an unknown text makes the whole list fail; it is not skipped.
      if (!f) return fallo(texto_desconocido("EstadoFiscal", fiscal));
      v.estadoFiscal = *f;
      v.cajeroNombre = st.texto_opcional(6);
      v.delTurnoAbierto = st.entero(7) != 0;
      const bool lleva_devolucion = st.entero(8) != 0;
      const bool tiene_devolucion = st.entero(9) != 0;
      // A voided sale gets no reason here: its state and the anulada fields already explain it. If
      // both kinds of return apply, the one carried inside the sale wins.
      if (v.estado != EstadoVenta::Anulada) {
        if (lleva_devolucion) {
          v.motivoNoAnulable = "Lleva una devolución adentro.";
        } else if (tiene_devolucion) {
          v.motivoNoAnulable = "Ya tiene una devolución.";
        }
      }
      // Must follow the same three facts as the reason above. If a new obstacle is added to one
      // and not to the other, the screen would get a sale that cannot be voided without being told
      // why, or the reverse.
      v.anulable = v.estado != EstadoVenta::Anulada && !lleva_devolucion && !tiene_devolucion;
      v.anuladaAt = st.texto_opcional(10);
      v.anuladaPorNombre = st.texto_opcional(11);
      v.anuladaMotivo = st.texto_opcional(12);
      ventas.push_back(std::move(v));
    }
    // Prepared once and reused for the sales in the list, after the first query has been read to
    // its end.
    auto medios = TRY(c.preparar(SQL_MEDIOS_DE_LA_VENTA));
    for (auto& v : ventas) {
      // SQLite refuses new bindings on a statement that has already been stepped, so the reset has
      // to come before con.
      medios.reiniciar();
      medios.con(v.id);
      while (TRY(medios.paso())) {
        auto texto = medios.texto(0);
        auto medio = medio_pago_leer(texto);
        if (!medio) return fallo(texto_desconocido("MedioPago", texto));
        // A payment stored without a name takes the label of its method, so it matches another
        // payment that stored that same label.
        auto nombre = medios.texto_opcional(1).value_or(std::string(medio_pago_etiqueta(*medio)));
        std::pair<MedioPago, std::string> par{*medio, std::move(nombre)};
        // Two payments with the same method and name leave one entry, while the same method under
        // two names leaves two. The order is that of first appearance.
        if (std::ranges::find(v.medios, par) == v.medios.end()) v.medios.push_back(std::move(par));
      }
    }
    return ventas;
  });
}

}  // namespace zoq
