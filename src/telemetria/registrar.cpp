// Los eventos que sólo ve la pantalla: qué hizo la persona, las fallas que llegaron a la
// pantalla, las de la impresora, los clics en vincular y la respuesta a la invitación.
#include <algorithm>

#include "emision/emision.hpp"
#include "telemetria/telemetria.hpp"

namespace zoq {

const std::array<std::string_view, 82> ACCIONES_DE_LA_PANTALLA = {
    "cobrar_con_factura",
    "cobrar_sin_factura",
    "devolucion",
    "facturar",
    "imprimir_ticket",
    "abrir_cajon",
    "abrir_turno",
    "cerrar_turno",
    "movimiento_de_caja",
    "alta_de_producto",
    "edicion_de_producto",
    "baja_de_producto",
    "movimiento_de_stock",
    "recepcion_de_mercaderia",
    "alta_de_cliente",
    "alta_de_proveedor",
    "alta_de_usuario",
    "carga_de_rubro",
    "exportar_informe",
    "crear_respaldo",
    "restaurar_respaldo",
    "borrar_datos",
    "sincronizar_ahora",
    "subir_catalogo",
    "desvincular",
    "buscar_actualizacion",
    "aplicar_actualizacion",
    "imprimir_prueba",
    "iniciar_sesion",
    "cerrar_sesion",
    "abrir_cajon_de_la_venta",
    "anular_venta",
    "imprimir_etiquetas",
    "importar_planilla",
    "exportar_planilla",
    "descargar_plantilla",
    "precios_en_masa",
    "alta_de_cajero_local",
    "edicion_de_cajero_local",
    "baja_de_cajero_local",
    "reactivar_cajero_local",
    "crear_primer_admin",
    "baja_de_usuario",
    "reactivar_usuario",
    "cambiar_clave",
    "restablecer_clave",
    "asignar_perfil",
    "alta_de_perfil",
    "edicion_de_perfil",
    "baja_de_perfil",
    "edicion_de_cliente",
    "baja_de_cliente",
    "reactivar_cliente",
    "edicion_de_proveedor",
    "baja_de_proveedor",
    "reactivar_proveedor",
    "alta_de_departamento",
    "edicion_de_departamento",
    "baja_de_departamento",
    "reactivar_departamento",
    "guardar_comercio",
    "guardar_configuracion_general",
    "alta_de_medio_de_pago",
    "edicion_de_medio_de_pago",
    "reordenar_medios_de_pago",
    "guardar_impresora",
    "guardar_impuestos_del_ticket",
    "guardar_facturacion",
    "abrir_archivo",
    "ajuste_de_stock",
    "terminar_asistente",
    "ocultar_primeros_pasos",
    "marcar_sin_impresora",
    "corregir_receptor_de_factura",
    "reintentar_rechazadas",
    "guardar_sincronizacion_de_fichas",
    "sincronizar_fichas",
    "subir_comercio",
    "subir_ventas_previas",
    "configurar_aportes_de_catalogo",
    "ver_tablero",
    "ver_ventas_por_hora",
};

namespace {

using nlohmann::json;

// Las que la pantalla puede anotar; todas están también en el catálogo de la bandeja.
constexpr std::array<std::string_view, 6> TIPOS_DE_LA_PANTALLA = {
    "accion", "error", "impresora.error", "vinculacion.clic", "invitacion_vincular.aceptada",
    "invitacion_vincular.descartada"};
constexpr std::array<std::string_view, 3> ORIGENES_DEL_CLIC = {"barra", "invitacion",
                                                               "configuracion"};
constexpr std::array<std::string_view, 2> MOTIVOS_DE_LA_INVITACION = {"primer_turno",
                                                                      "cinco_tickets"};
// La que la caja anota sola cuando abre una página de la cuenta.
constexpr std::string_view ACCION_ENLACE_ABIERTO = "enlace_abierto";

template <std::size_t N>
bool en(const std::array<std::string_view, N>& lista, std::string_view v) {
  return std::ranges::find(lista, v) != lista.end();
}

// El campo como texto; ausente, null o de otro tipo es ninguno.
std::optional<std::string> texto_del_campo(const json& datos, std::string_view campo) {
  auto it = datos.find(campo);
  if (it == datos.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Resultado<void> campos_validar(std::string_view k, const json& datos,
                               const ComandoDeLaCaja& es_comando) {
  if (k == "error") {
    auto comando = texto_del_campo(datos, "comando");
    if (comando && (*comando == "canal_registrar" || !es_comando(*comando)))
      return fallo(error_de_validacion("comando", "El comando del error no es uno de la caja."));
  } else if (k == "accion") {
    auto accion = texto_del_campo(datos, "accion");
    if (!accion || (*accion != ACCION_ENLACE_ABIERTO && !en(ACCIONES_DE_LA_PANTALLA, *accion)))
      return fallo(error_de_validacion("accion", "Esa acción no es de la caja."));
  } else if (k == "vinculacion.clic") {
    auto origen = texto_del_campo(datos, "origen");
    if (!origen || !en(ORIGENES_DEL_CLIC, *origen))
      return fallo(error_de_validacion("origen", "Ese origen no existe."));
  } else if (k == "invitacion_vincular.aceptada" || k == "invitacion_vincular.descartada") {
    auto motivo = texto_del_campo(datos, "motivo");
    if (!motivo || !en(MOTIVOS_DE_LA_INVITACION, *motivo))
      return fallo(error_de_validacion("motivo", "Ese motivo no existe."));
  }
  return {};
}

// Las fallas se repiten en ráfagas (una impresora apagada falla en cada ticket) y las dos
// pantallas del tablero se refrescan solas: eso no se anota más de una vez por minuto.
bool se_suprime(std::string_view k, const json& datos) {
  if (k == "error" || k == "impresora.error") return true;
  if (k != "accion") return false;
  auto accion = texto_del_campo(datos, "accion");
  return accion && (*accion == "ver_tablero" || *accion == "ver_ventas_por_hora");
}

}  // namespace

bool MemoriaDeEventosRecientes::anotar(const std::string& clave, Instante ahora) {
  std::lock_guard g(candado_);
  if (auto it = vistos_.find(clave); it != vistos_.end()) {
    // Un instante en el futuro (no debería pasar con un reloj monótono) también es reciente.
    if (it->second > ahora || ahora - it->second < VENTANA) return false;
  }
  std::erase_if(vistos_, [&](const auto& par) {
    return par.second <= ahora && ahora - par.second >= VENTANA;
  });
  vistos_[clave] = ahora;
  return true;
}

MemoriaDeEventosRecientes& memoria_de_eventos_recientes() {
  static MemoriaDeEventosRecientes memoria;
  return memoria;
}

Resultado<void> canal_registrar(EstadoCompartido& estado, std::string_view k, const json& datos,
                                const ComandoDeLaCaja& es_comando,
                                MemoriaDeEventosRecientes& memoria,
                                MemoriaDeEventosRecientes::Instante ahora) {
  if (!evento_en_catalogo(k))
    return fallo(error_de_validacion("k", "Ese evento no es del catálogo de la caja."));
  if (!en(TIPOS_DE_LA_PANTALLA, k))
    return fallo(error_de_validacion("k", "Ese evento no lo anota la pantalla."));
  if (!datos.is_object())
    return fallo(error_de_validacion("datos", "Los datos de un evento son un objeto."));
  TRY(campos_validar(k, datos, es_comando));

  if (se_suprime(k, datos)) {
    // json guarda las claves en orden de bytes: la misma carga da siempre el mismo texto.
    auto texto = evento_serializar(datos);
    if (texto && !memoria.anotar(std::string(k) + "|" + *texto, ahora)) return {};
  }
  auto c = conexion_tomar(estado);
  canal_encolar(*c, k, datos);
  return {};
}

}  // namespace zoq
