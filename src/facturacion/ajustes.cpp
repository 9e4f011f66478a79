// Los comandos del ajuste de facturación y de los datos del comercio.
#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_set>

#include "base/config.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "emision/negocio.hpp"
#include "facturacion/facturacion.hpp"

namespace zoq {
namespace {

// Pairs of JSON key and label that comercio_guardar hands to cambios_describir to word the change
// for the log.
const std::vector<std::pair<std::string, std::string>> ETIQUETAS_DEL_COMERCIO = {
    {"razonSocial", "Razón social"},
    {"cuit", "CUIT"},
    {"domicilio", "Domicilio"},
    {"condicionIva", "Condición frente al IVA"},
    {"ingresosBrutos", "Ingresos brutos"},
    {"inicioActividades", "Inicio de actividades"},
    {"ingresosBrutosDelComercio", "Ingresos brutos en el comprobante"},
};

// Reasons that factura_no_emitida_emitir reports as they are; a reason outside this list goes out
// as "otro". The array size is written by hand, so adding a reason means raising it too.
constexpr std::array<std::string_view, 12> MOTIVOS_CONOCIDOS = {
    "sin_conexion_arca", "sin_certificado",   "sin_punto_venta", "sin_datos_fiscales",
    "sin_situacion_fiscal", "espera_factura_original", "rechazo_arca", "no_cierra",
    "reloj_de_la_caja", "receptor_invalido", "fuera_de_ventana", "fecha_anterior_al_ultimo"};

// Guards no_emitidas, which lives as long as the process; the two functions that use the set take
// this lock.
std::mutex m_no_emitidas;
std::unordered_set<std::string> no_emitidas;

}  // namespace

void from_json(const json& j, ConfigFacturacion& c) {
  c.notaCreditoAutomatica = campo_requerido<bool>(j, "notaCreditoAutomatica");
}
void to_json(JsonOrdenado& j, const ConfigFacturacion& c) {
  j = JsonOrdenado{{"notaCreditoAutomatica", c.notaCreditoAutomatica}};
}

Resultado<ConfigFacturacion> facturacion_config_ver(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ConfigFacturacion> {
    return ConfigFacturacion{TRY(nota_credito_automatica_leer(x.conexion))};
  });
}

Resultado<ConfigFacturacion> facturacion_config_guardar(EstadoCompartido& estado, const ConfigFacturacion& datos) {
  // Lives outside the lambda because it is set inside the command and needed once the command has
  // ended.
  bool cambio = false;
  auto r = comando_escribir(estado, "facturacion_configurar", [&](Contexto& x) -> Resultado<ConfigFacturacion> {
    // Must be read before the new value is written, or the comparison would find the value just
    // stored and never see a change.
    cambio = TRY(nota_credito_automatica_leer(x.conexion)) != datos.notaCreditoAutomatica;
    TRY(config_guardar(x.conexion, CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA, datos.notaCreditoAutomatica ? "1" : "0"));
    // Set on each save, even when the value is the same as before; only the interface notice
    // depends on `cambio`.
    TRY(config_guardar(x.conexion, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    evento_emitir(x.conexion, "config.facturacion",
                  Resultado<json>(json{{"notaCreditoAutomatica", datos.notaCreditoAutomatica}}));
    return datos;
  });
  // Sent after the command has succeeded, so a failed save does not announce a change that was not
  // kept.
  if (r && cambio) interfaz_avisar("vinculacion-cambio");
  return r;
}

Resultado<DatosComercio> comercio_ver(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<DatosComercio> {
    return datos_comercio_leer(x.conexion);
  });
}

void comercio_guardado_anunciar(Conexion& c, const DatosComercio& guardado) {
  evento_emitir(c, "config.comercio", Resultado<json>(datos_comercio_a_valor_json(guardado)));
  comercio_emitir_config(c);
}

Resultado<DatosComercio> comercio_guardar(EstadoCompartido& estado, const DatosComercio& datos) {
  return comando_escribir(estado, "comercio_guardar", [&](Contexto& x) -> Resultado<DatosComercio> {
    // What is stored, announced, logged and returned from here on is the validated result, not the
    // `datos` that came in.
    auto nuevo = TRY(validar_comercio(datos));
    // Read before saving, because the log entry needs the previous values to describe what
    // changed.
    const auto antes = TRY(datos_comercio_leer(x.conexion));
    TRY(config_guardar(x.conexion, CLAVE_COMERCIO, datos_comercio_serializar(nuevo)));
    TRY(config_guardar(x.conexion, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    comercio_guardado_anunciar(x.conexion, nuevo);
    // Saving without changing anything leaves no entry in the log. When there is one, a failure to
    // record it makes the whole command return an error.
    if (auto cambio = cambios_describir(datos_comercio_a_valor_json(antes), datos_comercio_a_valor_json(nuevo),
                                        ETIQUETAS_DEL_COMERCIO)) {
      auto e = entrada_bitacora_poner_cambio(
          entrada_bitacora_crear(AccionBitacora::ConfigComercio, "", "Datos del comercio"), cambio->first,
          cambio->second);
      TRY(bitacora_registrar(x.conexion, x.sesion, e));
    }
    return nuevo;
  });
}

// Emits the event at most once for each pair of sale and category while the pair is remembered, so
// retries of the same sale do not repeat it. A different category for the same sale is a separate
// event.
void factura_no_emitida_emitir(Conexion& c, const std::string& venta_id, std::string_view categoria,
                               const std::optional<std::string>& motivo) {
  {
    std::lock_guard g(m_no_emitidas);
    // Keeps the set from growing without limit: once it holds 2000 pairs it is emptied before the
    // next insertion. Pairs seen before that can then be emitted again.
    if (no_emitidas.size() > 1999) no_emitidas.clear();
    // Recordada aunque la transacción se deshaga después: el aviso es de mejor esfuerzo.
    if (!no_emitidas.insert(venta_id + ":" + std::string(categoria)).second) return;
  }
  // No reason gives "sin_motivo", "rechazo_arca" passes as it is, and a text outside the list
  // becomes "otro", so free text never reaches the event.
  std::string m = "sin_motivo";
  if (motivo) m = std::ranges::find(MOTIVOS_CONOCIDOS, *motivo) != MOTIVOS_CONOCIDOS.end() ? *motivo : "otro";
  evento_emitir(c, "factura.no_emitida",
                Resultado<json>(json{{"motivo", m}, {"categoria", categoria}, {"comando", nullptr}}));
}

// Forgets all the remembered pairs, so the next failure of each sale is emitted again.
void facturas_no_emitidas_olvidar() {
  std::lock_guard g(m_no_emitidas);
  no_emitidas.clear();
}

}  // namespace zoq
