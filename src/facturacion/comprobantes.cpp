// Los comprobantes que la cuenta devuelve para una venta: su lectura estricta, su guardado
// y el CAE en la venta.
#include "facturacion/comprobantes.hpp"

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "precio/precio.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_INSERTAR = R"(
  INSERT OR IGNORE INTO comprobantes_venta
    (id, venta_id, clase, venta_original_id, letra, tipo, pto_venta, numero, numero_formateado, fecha,
     tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at)
  VALUES (?1, ?2, ?3, (SELECT id FROM ventas WHERE id = ?4), ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
)";
constexpr std::string_view SQL_DUENO = "SELECT venta_id FROM comprobantes_venta WHERE id = ?1";
constexpr std::string_view SQL_CAE_ACTUALIZAR = R"(
  UPDATE ventas SET (comprobante_id, cae, cae_vencimiento) =
    (SELECT id, cae, cae_vencimiento FROM comprobantes_venta
      WHERE venta_id = ?1 ORDER BY clase = 'factura' DESC, rowid LIMIT 1)
  WHERE id = ?1 AND EXISTS (SELECT 1 FROM comprobantes_venta WHERE venta_id = ?1)
)";
constexpr std::string_view SQL_TIENE = "SELECT EXISTS (SELECT 1 FROM comprobantes_venta WHERE venta_id = ?1)";

// Cada importe entra en 64 bits por sí solo, pero el ticket y los informes los suman: las
// líneas de IVA, los tributos (los del régimen de transparencia, por ejemplo) y las partes
// del total. Un comprobante en el que alguna de esas sumas no entra no se toma, como un
// movimiento de proveedor con el que la cuenta corriente no entra: guardado, se imprimiría
// con una suma dada vuelta.
bool importes_caben(const ImportesDeComprobante& im) {
  PartesQueEntran bases, ivas, tributos, total;
  for (const auto& i : im.iva)
    if (!bases.agregar(i.baseCents) || !ivas.agregar(i.importeCents)) return false;
  if (im.tributos)
    for (const auto& t : *im.tributos)
      if (!tributos.agregar(t.importeCents)) return false;
  for (auto parte : {im.netoGravadoCents, im.noGravadoCents, im.exentoCents, im.ivaCents, im.tributosCents})
    if (!total.agregar(parte)) return false;
  return true;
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

std::optional<ComprobanteRecibido> aceptar(const json& valor, ClaseDeComprobante esperada) {
  ComprobanteDeVenta c;
  try {
    c = valor_decodificar<ComprobanteDeVenta>(valor);
  } catch (const ErrorDeDecodificacion&) {
    return std::nullopt;
  }
  if (c.clase != esperada || c.id.empty() || texto_recortar(c.cae).empty()) return std::nullopt;
  if (!importes_caben(c.importes)) {
    error_anotar(fmt::format("el comprobante {} de la cuenta no se tomó: sus importes no entran en 64 bits", c.id));
    return std::nullopt;
  }
  auto excedido = largo_excedido_de(c);
  if (!excedido && valor.dump().size() > COMPROBANTE_MAXIMO)
    excedido = fmt::format("pasa de {} KiB", COMPROBANTE_MAXIMO / 1024);
  if (excedido) {
    error_anotar(fmt::format("el comprobante {} de la cuenta no se tomó: {}", c.id, *excedido));
    return std::nullopt;
  }
  return ComprobanteRecibido{valor, std::move(c)};
}

}  // namespace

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

Resultado<std::int64_t> comprobante_guardar(Conexion& c, const std::string& venta_id,
                                            const std::vector<ComprobanteRecibido>& comprobantes,
                                            const std::string& recibido_at) {
  std::int64_t guardados = 0;
  for (const auto& [crudo, k] : comprobantes) {
    std::optional<std::string> original;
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

Resultado<void> venta_cae_actualizar(Conexion& c, const std::string& venta_id) {
  return c.ejecutar(SQL_CAE_ACTUALIZAR, venta_id);
}

Resultado<bool> venta_tiene_comprobante(Conexion& c, const std::string& venta_id) {
  return TRY(c.entero(SQL_TIENE, venta_id)) != 0;
}

}  // namespace zoq
