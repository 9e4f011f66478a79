// Los comprobantes que la cuenta devuelve para una venta: su lectura estricta, su guardado
// y el CAE en la venta.
#include "facturacion/comprobantes.hpp"

#include <algorithm>
#include <map>
#include <span>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"

namespace zoq {
namespace {

// OR IGNORE turns a uniqueness conflict into zero changed rows instead of an error, and
// comprobante_guardar then finds out why. The subquery stores NULL as the original sale when that
// sale is not in this database.
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT OR IGNORE INTO comprobantes_venta
    (id, venta_id, clase, venta_original_id, letra, tipo, pto_venta, numero, numero_formateado, fecha,
     tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at)
  VALUES (?1, ?2, ?3, (SELECT id FROM ventas WHERE id = ?4), ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
)";
constexpr std::string_view SQL_DUENO = "SELECT venta_id FROM comprobantes_venta WHERE id = ?1";
// Copies one receipt to the sale: the invoice if there is one, otherwise the first one stored.
// With a credit note in rowid 3 and an invoice in rowid 7, the invoice wins. Without the EXISTS, a
// sale with no receipts would have its three columns set to NULL.
constexpr std::string_view SQL_CAE_ACTUALIZAR = R"(
  UPDATE ventas SET (comprobante_id, cae, cae_vencimiento) =
    (SELECT id, cae, cae_vencimiento FROM comprobantes_venta
      WHERE venta_id = ?1 ORDER BY clase = 'factura' DESC, rowid LIMIT 1)
  WHERE id = ?1 AND EXISTS (SELECT 1 FROM comprobantes_venta WHERE venta_id = ?1)
)";
constexpr std::string_view SQL_TIENE = "SELECT EXISTS (SELECT 1 FROM comprobantes_venta WHERE venta_id = ?1)";

// The LEFT JOIN keeps the sold lines, which point to no original line. The fourth column says
// whether the line is a return, and the fifth is NULL if its original line is not found, so the
// two are checked separately.
constexpr std::string_view SQL_RENGLONES_DE_LA_VENTA = R"(
  SELECT i.cantidad_mili, i.neto_cents, i.iva_cents, i.devuelve_venta_item_id IS NOT NULL, o.venta_id
  FROM venta_items i LEFT JOIN venta_items o ON o.id = i.devuelve_venta_item_id
  WHERE i.venta_id = ?1
)";

void no_se_tomo_anotar(const std::string& id, const std::string& motivo) {
  error_anotar(fmt::format("el comprobante {} de la cuenta no se tomó: {}", id, motivo));
}

// Returns the reason a single amount is rejected, or nothing if it lies between zero and the
// maximum. The sums made afterwards rely on both limits.
std::optional<std::string> cifra_revisar(std::string_view que, std::int64_t cents) {
  if (!importe_entra(cents)) return fmt::format("{} pasa de {}", que, importe_maximo_texto());
  if (cents < 0) return fmt::format("{} viene en negativo", que);
  return std::nullopt;
}

// Cifras ya revisadas, de a lo sumo la cota cada una: en 128 bits la suma nunca se da vuelta.
__int128 suma_de(std::span<const std::int64_t> cifras) {
  __int128 s = 0;
  for (auto v : cifras) s += v;
  return s;
}

// La leyenda de Ingresos Brutos no está en el registro, pero el ticket imprime sus importes:
// se leen como las demás cifras. Ausente o null, ninguno; una lista null no se lee, como en
// el ticket.
std::vector<std::int64_t> importes_de_la_leyenda(const json& valor) {
  std::vector<std::int64_t> r;
  const auto leyenda = campo_opcional<json>(valor, "leyendaIngresosBrutos");
  if (!leyenda) return r;
  if (!leyenda->is_object()) detalle::tipo_invalido("un objeto", *leyenda);
  if (!leyenda->contains("importes")) return r;
  for (const auto& i : campo_requerido<std::vector<json>>(*leyenda, "importes"))
    r.push_back(campo_requerido<std::int64_t>(i, "importeCents"));
  return r;
}

// Gathers the amounts in the shape that cifras_de_comprobante_revisar takes. The order inside the
// second group matters: that function unpacks it by position as net, untaxed, exempt, IVA and
// tributes.
CifrasDeComprobante cifras_de(const ImportesDeComprobante& im, std::vector<std::int64_t> leyenda) {
  CifrasDeComprobante c{im.totalCents,
                        {im.netoGravadoCents, im.noGravadoCents, im.exentoCents, im.ivaCents, im.tributosCents},
                        {}, {}, {}, std::move(leyenda)};
  for (const auto& i : im.iva) {
    c.bases_de_iva.push_back(i.baseCents);
    c.lineas_de_iva.push_back(i.importeCents);
  }
  // A missing list of tributes leaves the vector empty, which passes the checks the same as a list
  // with no elements.
  if (im.tributos)
    for (const auto& t : *im.tributos) c.tributos.push_back(t.importeCents);
  return c;
}

// Lo que la venta cobra por cada comprobante que le puede tocar, de sus renglones tal como
// los reparte el ticket: los vendidos van en la factura; los devueltos, en la nota de
// crédito de la venta de donde salieron, en positivo.
struct LoQueCobraLaVenta {
  __int128 vendido = 0;
  __int128 devuelto = 0;
  // Returned amounts by original sale. Returns whose original line is not found are counted in
  // `devuelto` but have no entry here.
  std::map<std::string, __int128, std::less<>> devuelto_de;

  // With 10000 sold, 3000 returned from sale A and 2000 from sale B, an invoice gets 10000, a
  // credit note for A gets 3000 and one that names no sale gets 5000. A credit note for a sale
  // with no returns here gets 0.
  std::int64_t por(const ComprobanteDeVenta& k) const {
    __int128 r = devuelto;
    if (k.clase == ClaseDeComprobante::Factura) {
      r = vendido;
    } else if (k.asociado && k.asociado->ventaId) {
      auto it = devuelto_de.find(*k.asociado->ventaId);
      r = it == devuelto_de.end() ? 0 : it->second;
    }
    // Lo que no entra en 64 bits tampoco es el total de un comprobante.
    return static_cast<std::int64_t>(std::clamp<__int128>(r, INT64_MIN, INT64_MAX));
  }
};

// Adds up the lines of one sale by destination. A line with negative quantity that is not linked
// to an original line counts neither as sold nor as returned.
Resultado<LoQueCobraLaVenta> lo_que_cobra_la_venta_leer(Conexion& c, const std::string& venta_id) {
  auto st = TRY(c.preparar(SQL_RENGLONES_DE_LA_VENTA));
  st.con(venta_id);
  LoQueCobraLaVenta r;
  while (TRY(st.paso())) {
    // The cast comes before the addition so that net plus IVA is added in 128 bits and cannot
    // overflow 64.
    const __int128 importe = static_cast<__int128>(st.entero(1)) + st.entero(2);
    if (st.entero(0) >= 0) {
      r.vendido += importe;
    } else if (st.entero(3) != 0) {
      // Returned lines carry negative amounts, so subtracting makes them positive: net -8264 and
      // IVA -1736 give -10000, and `devuelto` grows by 10000. That makes it comparable with the
      // total of a credit note.
      r.devuelto -= importe;
      if (auto origen = st.texto_opcional(4)) r.devuelto_de[*origen] -= importe;
    }
  }
  return r;
}

// Un comprobante real tiene uno o dos kilobytes. Se guarda entero, también lo que el registro
// no nombra (la leyenda de Ingresos Brutos), y el ticket lo imprime: más de esto no se toma.
constexpr std::size_t COMPROBANTE_MAXIMO = 16 * 1024;

// El primer texto del comprobante que pasa de su tope, como lo anota el log.
std::optional<std::string> largo_excedido_de(const ComprobanteDeVenta& c) {
  if (auto excedido = emisor_largo_excedido(c.emisor)) return excedido;
  const auto& r = c.receptor;
  if (auto excedido = primer_largo_excedido({{Largo::CuentaId, c.id},
                                             {Largo::ComprobanteDato, c.letra},
                                             {Largo::ComprobanteDato, c.numeroFormateado},
                                             {Largo::ComprobanteDato, c.fecha},
                                             {Largo::ComprobanteDato, c.tipoAutorizacion},
                                             {Largo::ComprobanteDato, c.cae},
                                             {Largo::ComprobanteDato, c.caeVencimiento},
                                             {Largo::ComprobanteQr, c.qrUrl},
                                             {Largo::FichaNombre, r.nombre},
                                             {Largo::FichaDocumento, r.docNro},
                                             {Largo::ComprobanteDato, r.condicionIva}}))
    return excedido;
  if (const auto& a = c.asociado)
    return primer_largo_excedido({{Largo::ComprobanteDato, a->letra},
                                  {Largo::ComprobanteDato, a->numeroFormateado},
                                  {Largo::CuentaId, a->ventaId}});
  return std::nullopt;
}

// Decides whether one receipt is taken. Those that do not decode, are of another class or lack an
// id or CAE are dropped without a log line; those that exceed a length, the size or the amount
// rules are logged with the first reason found.
std::optional<ComprobanteRecibido> aceptar(const json& valor, ClaseDeComprobante esperada) {
  ComprobanteDeVenta c;
  try {
    c = valor_decodificar<ComprobanteDeVenta>(valor);
  } catch (const ErrorDeDecodificacion&) {
    return std::nullopt;
  }
  if (c.clase != esperada || c.id.empty() || texto_recortar(c.cae).empty()) return std::nullopt;
  auto motivo = largo_excedido_de(c);
  // Measured on the compact text that would be stored, not on what was received. The limit is
  // inclusive: 16384 bytes still pass.
  if (!motivo && valor.dump().size() > COMPROBANTE_MAXIMO)
    motivo = fmt::format("pasa de {} KiB", COMPROBANTE_MAXIMO / 1024);
  if (!motivo) {
    try {
      // The legend is read from the raw JSON because the decoded struct does not carry it. Its
      // reading can throw, hence a second try of its own, which gives a reason for the log instead
      // of a silent drop.
      motivo = cifras_de_comprobante_revisar(cifras_de(c.importes, importes_de_la_leyenda(valor)));
    } catch (const ErrorDeDecodificacion& e) {
      motivo = fmt::format("su leyenda de Ingresos Brutos no se lee: {}", e.what());
    }
  }
  if (motivo) {
    no_se_tomo_anotar(c.id, *motivo);
    return std::nullopt;
  }
  // The raw JSON travels with the decoded struct because comprobante_guardar stores it whole,
  // including fields the struct does not name.
  return ComprobanteRecibido{valor, std::move(c)};
}

}  // namespace

// These texts are stored in the `clase` column, and SQL_CAE_ACTUALIZAR compares it with 'factura'
// to prefer the invoice. They must stay in step with that query and with clase_comprobante_leer.
std::string_view clase_comprobante_texto(ClaseDeComprobante c) {
  return c == ClaseDeComprobante::Factura ? "factura" : "nota_credito";
}
std::optional<ClaseDeComprobante> clase_comprobante_leer(std::string_view texto) {
  if (texto == "factura") return ClaseDeComprobante::Factura;
  if (texto == "nota_credito") return ClaseDeComprobante::NotaCredito;
  return std::nullopt;
}

void from_json(const json& j, ReceptorDeComprobante& r) {
  r.docTipo = campo_requerido<std::int64_t>(j, "docTipo");
  r.docNro = campo_requerido<std::string>(j, "docNro");
  r.condicionIva = campo_requerido<std::string>(j, "condicionIva");
  r.nombre = campo_opcional<std::string>(j, "nombre");
}
void from_json(const json& j, IvaDeComprobante& r) {
  r.alicuotaId = campo_requerido<std::int64_t>(j, "alicuotaId");
  r.baseCents = campo_requerido<std::int64_t>(j, "baseCents");
  r.importeCents = campo_requerido<std::int64_t>(j, "importeCents");
}
void from_json(const json& j, TributoDeComprobante& r) {
  r.tributoIdAfip = campo_requerido<std::int64_t>(j, "tributoIdAfip");
  r.importeCents = campo_requerido<std::int64_t>(j, "importeCents");
}
void from_json(const json& j, ImportesDeComprobante& r) {
  r.netoGravadoCents = campo_requerido<std::int64_t>(j, "netoGravadoCents");
  r.noGravadoCents = campo_requerido<std::int64_t>(j, "noGravadoCents");
  r.exentoCents = campo_requerido<std::int64_t>(j, "exentoCents");
  r.ivaCents = campo_requerido<std::int64_t>(j, "ivaCents");
  r.tributosCents = campo_requerido<std::int64_t>(j, "tributosCents");
  r.totalCents = campo_requerido<std::int64_t>(j, "totalCents");
  r.iva = campo_requerido<std::vector<IvaDeComprobante>>(j, "iva");
  // The only optional field here: a receipt may come without a list of tributes, but the `iva`
  // list must be present even if it is empty.
  r.tributos = campo_opcional<std::vector<TributoDeComprobante>>(j, "tributos");
}
void from_json(const json& j, AsociadoDeComprobante& r) {
  r.tipo = campo_requerido<std::int64_t>(j, "tipo");
  r.letra = campo_requerido<std::string>(j, "letra");
  r.ptoVenta = campo_requerido<std::int64_t>(j, "ptoVenta");
  r.numero = campo_requerido<std::int64_t>(j, "numero");
  r.numeroFormateado = campo_requerido<std::string>(j, "numeroFormateado");
  r.ventaId = campo_opcional<std::string>(j, "ventaId");
}
void from_json(const json& j, ComprobanteDeVenta& r) {
  r.id = campo_requerido<std::string>(j, "id");
  const auto clase = campo_requerido<std::string>(j, "clase");
  auto leida = clase_comprobante_leer(clase);
  // An unknown class is treated as a decoding error, so `aceptar` discards the whole receipt
  // instead of guessing a class for it.
  if (!leida) throw ErrorDeDecodificacion(fmt::format("campo `clase`: «{}» no es una clase de comprobante", clase));
  r.clase = *leida;
  r.tipo = campo_requerido<std::int64_t>(j, "tipo");
  r.letra = campo_requerido<std::string>(j, "letra");
  r.ptoVenta = campo_requerido<std::int64_t>(j, "ptoVenta");
  r.numero = campo_requerido<std::int64_t>(j, "numero");
  r.numeroFormateado = campo_requerido<std::string>(j, "numeroFormateado");
  r.fecha = campo_requerido<std::string>(j, "fecha");
  r.tipoAutorizacion = campo_requerido<std::string>(j, "tipoAutorizacion");
  r.cae = campo_requerido<std::string>(j, "cae");
  r.caeVencimiento = campo_requerido<std::string>(j, "caeVencimiento");
  r.emisor = campo_requerido<EmisorFiscal>(j, "emisor");
  r.receptor = campo_requerido<ReceptorDeComprobante>(j, "receptor");
  r.importes = campo_requerido<ImportesDeComprobante>(j, "importes");
  r.qrUrl = campo_requerido<std::string>(j, "qrUrl");
  r.asociado = campo_opcional<AsociadoDeComprobante>(j, "asociado");
}

// Checks the amounts in two passes: first each one alone, then the sums against the total. Returns
// the first problem, or nothing if all pass. The order is needed because the sums assume that each
// amount is already within range and not negative.
std::optional<std::string> cifras_de_comprobante_revisar(const CifrasDeComprobante& c) {
  // Unpacked by position, in the order in which cifras_de fills `partes`; changing one side alone
  // would put the wrong name in the messages.
  const auto& [neto, no_gravado, exento, iva, tributos] = c.partes;
  const std::array<std::pair<std::string_view, std::int64_t>, 6> solas{{{"el total", c.total},
                                                                        {"el neto gravado", neto},
                                                                        {"el no gravado", no_gravado},
                                                                        {"el exento", exento},
                                                                        {"el IVA", iva},
                                                                        {"el total de tributos", tributos}}};
  struct Lista {
    std::string_view una, juntas;  // sin `juntas`, cada una por su lado
    std::span<const std::int64_t> cifras;
  };
  const std::array<Lista, 4> listas{{{"una base de IVA", "las bases de IVA", c.bases_de_iva},
                                     {"una línea de IVA", "las líneas de IVA", c.lineas_de_iva},
                                     {"un tributo", "los tributos", c.tributos},
                                     {"un importe de la leyenda de Ingresos Brutos", "", c.leyenda}}};
  for (auto [que, cents] : solas)
    if (auto m = cifra_revisar(que, cents)) return m;
  for (const auto& l : listas)
    for (auto cents : l.cifras)
      if (auto m = cifra_revisar(l.una, cents)) return m;
  // Only an excess is rejected. With a total of 12100, net 10000 plus IVA 2100 passes exactly; 50
  // more of tributes makes 12150 and fails. Parts that add up to less than the total pass.
  if (suma_de(c.partes) > c.total)
    return "el neto gravado, el no gravado, el exento, el IVA y los tributos suman más que el total";
  for (const auto& l : listas) {
    if (!l.juntas.empty() && suma_de(l.cifras) > c.total) return fmt::format("{} suman más que el total", l.juntas);
    // The legend amounts are compared one by one and never added: with a total of 12100, amounts
    // of 7000 and 6000 pass, while two tributes of those sizes would fail as a sum of 13000.
    if (l.juntas.empty() && std::ranges::any_of(l.cifras, [&](std::int64_t v) { return v > c.total; }))
      return fmt::format("{} pasa del total", l.una);
  }
  return std::nullopt;
}

// The match must be exact to the cent, with no tolerance for rounding. Returns the reason for the
// log, or nothing when the two are equal.
std::optional<std::string> total_de_la_venta_revisar(std::int64_t total, std::int64_t de_la_venta) {
  if (total == de_la_venta) return std::nullopt;
  return fmt::format("su total, {}, no es lo que la venta cobra por él, {}", importe_formatear(total),
                     importe_formatear(de_la_venta));
}

// Second filter, after comprobantes_del_resultado_leer: compares the total of each receipt with
// what the sale's own lines charge for it. A mismatch drops only that receipt; the rest are still
// checked, and `completos` tells the caller that something was left out.
Resultado<ComprobantesLeidos> comprobantes_con_la_venta_revisar(Conexion& c, const std::string& venta_id,
                                                                std::vector<ComprobanteRecibido> comprobantes) {
  ComprobantesLeidos r;
  // With nothing to compare, the lines of the sale are not read.
  if (comprobantes.empty()) return r;
  const auto cobra = TRY(lo_que_cobra_la_venta_leer(c, venta_id));
  for (auto& k : comprobantes) {
    if (auto motivo = total_de_la_venta_revisar(k.comprobante.importes.totalCents, cobra.por(k.comprobante))) {
      no_se_tomo_anotar(k.comprobante.id, *motivo);
      r.completos = false;
    } else {
      r.aceptados.push_back(std::move(k));
    }
  }
  return r;
}

// Reads the invoice and the credit notes, requiring each to be of the class of the place it came
// in. One that is not taken sets `completos` to false without stopping the others. An absent or
// null invoice is not a failure and leaves `completos` as it was.
ComprobantesLeidos comprobantes_del_resultado_leer(const std::optional<json>& comprobante,
                                                   const std::vector<json>& notas_credito) {
  ComprobantesLeidos r;
  auto tomar = [&](const json& valor, ClaseDeComprobante clase) {
    if (auto c = aceptar(valor, clase))
      r.aceptados.push_back(std::move(*c));
    else
      r.completos = false;
  };
  if (comprobante && !comprobante->is_null()) tomar(*comprobante, ClaseDeComprobante::Factura);
  for (const auto& n : notas_credito) tomar(n, ClaseDeComprobante::NotaCredito);
  return r;
}

// Stores the receipts and returns how many rows were really added: two receipts of which one was
// already stored give 1. A receipt ignored by a conflict is skipped and does not fail the call,
// but a database error does end it.
Resultado<std::int64_t> comprobante_guardar(Conexion& c, const std::string& venta_id,
                                            const std::vector<ComprobanteRecibido>& comprobantes,
                                            const std::string& recibido_at) {
  std::int64_t guardados = 0;
  for (const auto& [crudo, k] : comprobantes) {
    std::optional<std::string> original;
    // Only credit notes point to an original sale; for an invoice the column stays NULL even if
    // the receipt brings an associated one.
    if (k.clase == ClaseDeComprobante::NotaCredito && k.asociado) original = k.asociado->ventaId;
    // nlohmann::json ordena las claves por bytes y dump() no deja blancos: el texto guardado
    // no depende del orden en que llegaron.
    const std::string datos = crudo.dump();
    TRY(c.ejecutar(SQL_INSERTAR, k.id, venta_id, clase_comprobante_texto(k.clase), original, k.letra, k.tipo,
                   k.ptoVenta, k.numero, k.numeroFormateado, k.fecha, k.tipoAutorizacion, k.cae,
                   k.caeVencimiento, datos, recibido_at));
    if (c.cambios() > 0) {
      guardados += c.cambios();
      continue;
    }
    // The insertion was ignored, so the owner of that id tells why. The same sale means a repeated
    // delivery, which is normal and keeps the stored version. Another sale, or no owner at all, is
    // a conflict that is logged.
    auto dueno = TRY(c.texto_opcional(SQL_DUENO, k.id));
    if (dueno == venta_id) continue;
    if (dueno)
      error_anotar(fmt::format("el comprobante {} no se guardó para la venta {}: es de la venta {}", k.id,
                               venta_id, *dueno));
    else
      error_anotar(fmt::format(
          "el comprobante {} no se guardó: la venta {} ya tiene uno de esa clase (contra esa venta original)",
          k.id, venta_id));
  }
  return guardados;
}

// Takes the values from the stored table and not from a receipt in memory, so it has to run after
// comprobante_guardar for new receipts to count. Running it again gives the same result.
Resultado<void> venta_cae_actualizar(Conexion& c, const std::string& venta_id) {
  return c.ejecutar(SQL_CAE_ACTUALIZAR, venta_id);
}

Resultado<bool> venta_tiene_comprobante(Conexion& c, const std::string& venta_id) {
  // SELECT EXISTS gives one row with 0 or 1 even when the sale has no receipts, so there is no
  // empty result to handle.
  return TRY(c.entero(SQL_TIENE, venta_id)) != 0;
}

}  // namespace zoq
