// Los cambios remotos: el bloqueo alineado con el canal, los cambios nuevos aplicados uno
// por uno, sus resultados reportados y la configuración local informada.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/hora.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "impresora/impresora.hpp"
#include "medios_pago/medios_pago.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/remoto.hpp"

namespace zoq {
namespace {

constexpr std::size_t SIN_REPORTAR_TOPE = 50;
constexpr std::size_t CAMBIOS_DE_UNA_PAGINA = 100;

struct CambioRemoto {
  std::string id;
  std::int64_t version = 0;
  std::string tipo;
  std::string creadoAt;
  std::optional<json> datos;
  static constexpr std::string_view nombre_registro = "CambioRemoto";
};
void from_json(const json& j, CambioRemoto& c) {
  c.id = campo_requerido<std::string>(j, "id");
  c.version = campo_requerido<std::int64_t>(j, "version");
  c.tipo = campo_requerido<std::string>(j, "tipo");
  c.creadoAt = campo_requerido<std::string>(j, "creadoAt");
  if (auto it = j.find("datos"); it != j.end() && !it->is_null()) c.datos = *it;
}
struct RespuestaCambios {
  std::vector<CambioRemoto> cambios;
  std::int64_t versionActual = 0;
  bool bloqueada = false;
  std::string ahoraServidor;
  static constexpr std::string_view nombre_registro = "RespuestaCambios";
};
void from_json(const json& j, RespuestaCambios& r) {
  r.cambios = campo_requerido<std::vector<CambioRemoto>>(j, "cambios");
  r.versionActual = campo_requerido<std::int64_t>(j, "versionActual");
  r.bloqueada = campo_opcional<bool>(j, "bloqueada").value_or(false);
  r.ahoraServidor = campo_requerido<std::string>(j, "ahoraServidor");
}

struct SinReportar {
  std::string cambioId;
  std::string resultado;
  std::optional<std::string> detalle;
};

struct Efecto {
  std::vector<std::string> eventos;
  bool cerrar_sesion = false;
  std::optional<std::string> fallo;
};

// --- La configuración que empuja la cuenta ---------------------------------------------

struct ConfigNegocio {
  std::optional<std::string> nombre;
};

template <class T>
std::optional<T> miembro(const json& j, std::string_view clave) {
  auto it = j.find(clave);
  if (it == j.end() || it->is_null()) return std::nullopt;
  try {
    return valor_decodificar<T>(*it);
  } catch (const ErrorDeDecodificacion& e) {
    throw ErrorDeDecodificacion(fmt::format("`{}`: {}", clave, e.what()));
  }
}

bool booleano_requerido(const json& j, std::string_view clave) { return campo_requerido<bool>(j, clave); }

// Las escrituras de un "configurar"; lo que no se puede guardar corta con su error y el
// punto de guardado de quien llama deshace todo lo anterior.
Resultado<void> configuracion_aplicar(Conexion& c, const json& datos) {
  json d = datos;
  static constexpr std::array<std::string_view, 7> MIEMBROS = {
      "impresora", "impuestosTicket", "facturacion", "sincronizacion", "negocio", "comercio", "mediosPago"};
  if (d.is_array()) d = detalle::lista_a_objeto(d, MIEMBROS, 0);
  if (!d.is_object()) throw ErrorDeDecodificacion("no es un objeto");
  auto impresora = miembro<ConfigImpresora>(d, "impresora");
  auto impuestos = miembro<ImpuestosDelTicket>(d, "impuestosTicket");
  auto facturacion = miembro<ConfigFacturacion>(d, "facturacion");
  std::optional<std::array<bool, 3>> fichas;
  if (auto it = d.find("sincronizacion"); it != d.end() && !it->is_null()) {
    if (!it->is_object()) throw ErrorDeDecodificacion("`sincronizacion`: no es un objeto");
    fichas = std::array<bool, 3>{booleano_requerido(*it, "clientes"), booleano_requerido(*it, "proveedores"),
                                 booleano_requerido(*it, "receptor")};
  }
  std::optional<ConfigNegocio> negocio;
  if (auto it = d.find("negocio"); it != d.end() && !it->is_null()) {
    if (!it->is_object()) throw ErrorDeDecodificacion("`negocio`: no es un objeto");
    negocio = ConfigNegocio{campo_opcional<std::string>(*it, "nombre")};
  }
  auto comercio = miembro<DatosComercio>(d, "comercio");
  std::optional<std::vector<MedioConfigurado>> medios;
  if (auto it = d.find("mediosPago"); it != d.end() && !it->is_null()) {
    if (!it->is_array()) throw ErrorDeDecodificacion("`mediosPago`: no es una lista");
    medios.emplace();
    for (const auto& m : *it) {
      const auto tipo_texto = campo_requerido<std::string>(m, "tipo");
      auto tipo = medio_pago_leer(tipo_texto);
      if (!tipo) throw ErrorDeDecodificacion(fmt::format("`mediosPago`: «{}» no es un medio de pago", tipo_texto));
      medios->push_back({campo_requerido<std::string>(m, "id"), campo_requerido<std::string>(m, "nombre"), *tipo,
                         campo_requerido<bool>(m, "activo"), campo_requerido<std::int64_t>(m, "orden"),
                         campo_requerido<std::int64_t>(m, "descuentoBp")});
    }
  }
  // Leído entero: recién ahora se escribe.
  if (impresora) {
    auto v = TRY(config_impresora_validar(*impresora));
    TRY(config_guardar(c, CLAVE_IMPRESORA, config_impresora_escribir_json(v)));
  }
  if (impuestos) {
    auto v = TRY(impuestos_ticket_validar(*impuestos));
    TRY(config_guardar(c, CLAVE_TICKET_IMPUESTOS, impuestos_ticket_escribir_json(v)));
  }
  if (facturacion)
    TRY(config_guardar(c, CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA, facturacion->notaCreditoAutomatica ? "1" : "0"));
  if (fichas) {
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_CLIENTES, (*fichas)[0] ? "1" : "0"));
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES, (*fichas)[1] ? "1" : "0"));
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_RECEPTOR, (*fichas)[2] ? "1" : "0"));
  }
  if (negocio) {
    auto nombre = negocio->nombre ? texto_recortar(*negocio->nombre) : std::string();
    if (nombre.empty())
      TRY(config_borrar(c, CLAVE_NEGOCIO_NOMBRE));
    else
      TRY(config_guardar(c, CLAVE_NEGOCIO_NOMBRE, nombre));
  }
  if (comercio) TRY(config_guardar(c, CLAVE_COMERCIO, datos_comercio_serializar(TRY(validar_comercio(*comercio)))));
  if (medios) TRY(medios_pago_reemplazar(c, *medios));
  return config_guardar(c, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1");
}

// --- Acciones ------------------------------------------------------------------------

struct Accion {
  enum class Tipo { Ninguna, Bloquear, Desbloquear, CerrarSesion, Configurar } tipo = Tipo::Ninguna;
  bool hay_sesion = false;
  bool avisar = false;
  bool estaba_bloqueada = false;
  json datos;
};

Resultado<Efecto> aplicar_cambios_remotos(Conexion& c, const Accion& a) {
  Efecto e;
  switch (a.tipo) {
    case Accion::Tipo::Ninguna: break;
    case Accion::Tipo::Bloquear:
      TRY(config_guardar(c, CLAVE_CAJA_BLOQUEADA, "1"));
      if (a.avisar) e.eventos.push_back("caja-bloqueada");
      e.cerrar_sesion = a.hay_sesion;
      break;
    case Accion::Tipo::Desbloquear:
      TRY(config_guardar(c, CLAVE_CAJA_BLOQUEADA, "0"));
      if (a.estaba_bloqueada) e.eventos.push_back("caja-desbloqueada");
      break;
    case Accion::Tipo::CerrarSesion:
      e.eventos.push_back("sesion-cerrada-remotamente");
      e.cerrar_sesion = true;
      break;
    case Accion::Tipo::Configurar: {
      // Entera o nada: un punto de guardado alrededor de sus escrituras.
      auto punto = TRY(PuntoDeGuardado::empezar(c, "configuracion_remota"));
      Resultado<void> r = [&]() -> Resultado<void> {
        try {
          return configuracion_aplicar(c, a.datos);
        } catch (const ErrorDeDecodificacion& x) {
          return fallo(error_nuevo(CodigoDeError::Validacion, std::string("la configuración no se lee: ") + x.what()));
        }
      }();
      if (!r) {
        e.fallo = r.error().mensaje;
        break;  // el punto se deshace al salir sin confirmar
      }
      TRY(punto.confirmar());
      e.eventos.push_back("configuracion-cambio");
      break;
    }
  }
  return e;
}

// --- Resultados sin reportar -------------------------------------------------------------

std::vector<SinReportar> sin_reportar_leer(const std::optional<std::string>& texto) {
  std::vector<SinReportar> r;
  if (!texto) return r;
  auto v = json_estricto(*texto);
  try {
    if (!v || !v->is_array()) throw ErrorDeDecodificacion("no es una lista");
    for (const auto& e : *v) {
      SinReportar s{campo_requerido<std::string>(e, "cambioId"), campo_requerido<std::string>(e, "resultado"),
                    campo_opcional<std::string>(e, "detalle")};
      if (s.resultado != "aplicado" && s.resultado != "ignorado" && s.resultado != "fallido")
        throw ErrorDeDecodificacion("resultado desconocido: " + s.resultado);
      r.push_back(std::move(s));
    }
  } catch (const ErrorDeDecodificacion& e) {
    error_anotar(std::string("los resultados sin reportar no se leen: ") + e.what());
    return {};
  }
  return r;
}

Resultado<std::vector<SinReportar>> resultados_sin_reportar_leer(Conexion& c) {
  return sin_reportar_leer(TRY(config_leer(c, CLAVE_REMOTO_SIN_REPORTAR)));
}

Resultado<void> resultados_sin_reportar_guardar(Conexion& c, const std::vector<SinReportar>& lista) {
  if (lista.empty()) return config_borrar(c, CLAVE_REMOTO_SIN_REPORTAR);
  JsonOrdenado a = JsonOrdenado::array();
  for (const auto& s : lista)
    a.push_back(JsonOrdenado{{"cambioId", s.cambioId}, {"resultado", s.resultado}, {"detalle", json_opcional(s.detalle)}});
  return config_guardar(c, CLAVE_REMOTO_SIN_REPORTAR, a.dump());
}

Resultado<void> resultado_sin_reportar_anotar(Conexion& c, SinReportar nuevo) {
  auto lista = TRY(resultados_sin_reportar_leer(c));
  std::erase_if(lista, [&](const SinReportar& s) { return s.cambioId == nuevo.cambioId; });
  lista.push_back(std::move(nuevo));
  while (lista.size() > SIN_REPORTAR_TOPE) {
    error_anotar(fmt::format("se descarta el reporte del cambio remoto {}: la cola está llena", lista.front().cambioId));
    lista.erase(lista.begin());
  }
  return resultados_sin_reportar_guardar(c, lista);
}

std::int64_t version_aplicada_leer(const std::optional<std::string>& texto) {
  if (!texto) return 0;
  if (auto v = entero_decimal_leer(*texto)) return *v;
  error_anotar("la versión de los cambios remotos no se lee: «" + *texto + "» no es un entero");
  return 0;
}

void eventos_emitir(const std::vector<std::string>& eventos) {
  for (const auto& e : eventos) interfaz_avisar(e);
}

}  // namespace

bool cambios_remotos_bajar(Sincronizacion& y) {
  auto& s = y.servicio();
  auto& estado = y.estado();
  const auto canal = y.caja_del_canal();
  auto vinculo = datos_de_la_boveda_leer(s);
  const auto& caja = vinculo ? vinculo->espejo.caja.id : std::string();
  bool revocado = false;
  auto revocar = [&]() { return clave_rechazada_atender(s, vinculo->clave) == TrasClaveRechazada::Revocada; };

  if (canal && vinculo) [&] {
    // Paso 1: el bloqueo de la caja sigue al del canal.
    std::int64_t aplicada = 0;
    {
      std::vector<std::string> eventos;
      auto alineado = [&]() -> Resultado<bool> {
        auto c = conexion_tomar(estado);
        if (!TRY(organizacion_vinculada_comprobar(s, *c, caja))) return false;
        aplicada = version_aplicada_leer(TRY(config_leer(*c, CLAVE_REMOTO_VERSION_APLICADA)));
        const bool bloqueada = TRY(caja_bloqueada_leer(*c));
        const bool hay_sesion = sesion_leer(estado).has_value();
        Accion a;
        if (canal->bloqueada && (!bloqueada || hay_sesion))
          a = {Accion::Tipo::Bloquear, hay_sesion, true, false, {}};
        else if (!canal->bloqueada && bloqueada)
          a = {Accion::Tipo::Desbloquear, false, false, true, {}};
        if (a.tipo != Accion::Tipo::Ninguna) {
          auto efecto =
              TRY(tarea_escribir(*c, [&](Conexion& conexion) { return aplicar_cambios_remotos(conexion, a); }));
          if (efecto.cerrar_sesion) sesion_cerrar(estado);
          eventos = std::move(efecto.eventos);
        }
        return true;
      }();
      if (!alineado) {
        error_anotar("no se alineó el bloqueo de la caja: " + alineado.error().mensaje);
        return;
      }
      eventos_emitir(eventos);
      if (!*alineado) return;
    }
    // Paso 2: los cambios nuevos, de a uno, en orden de versión.
    if (aplicada < canal->versionCambios) {
      const auto url = url_de_caja_armar(s.urls().gateway, caja,
                                         fmt::format("cambios?desde={}", std::max<std::int64_t>(aplicada, 0)));
      auto respuesta = pedido_enviar(s, {.url = url, .clave = vinculo->clave, .etag = std::nullopt,
                                         .protocolo = std::nullopt, .cuerpo = std::nullopt});
      auto anotar = [](const std::string& t) { error_anotar("no se bajaron los cambios remotos: " + t); };
      if (!respuesta) return anotar("no se llegó: " + respuesta.error());
      if (std::holds_alternative<ClaveRechazada>(*respuesta)) {
        revocado = revocar();
        return;
      }
      if (auto* o = std::get_if<Otra>(&*respuesta); o && o->estado == 403)
        return anotar("403 " + o->mensaje.value_or(""));
      auto* datos = std::get_if<Datos>(&*respuesta);
      if (!datos) return anotar("contestó " + respuesta_describir(*respuesta));
      RespuestaCambios r;
      try {
        r = valor_decodificar<RespuestaCambios>(datos->valor);
      } catch (const ErrorDeDecodificacion& e) {
        return anotar(e.what());
      }
      const auto total = r.cambios.size();
      std::vector<CambioRemoto> nuevos;
      for (auto& k : r.cambios)
        if (k.version > aplicada) nuevos.push_back(std::move(k));
      std::ranges::stable_sort(nuevos, {}, &CambioRemoto::version);
      const auto servidor = hora_leer(r.ahoraServidor);
      bool alguno_fallo = false;
      for (const auto& k : nuevos) {
        std::vector<std::string> eventos;
        auto aplicado = [&]() -> Resultado<bool> {
          auto c = conexion_tomar(estado);
          if (!TRY(organizacion_vinculada_comprobar(s, *c, caja))) return false;
          const bool hay_sesion = sesion_leer(estado).has_value();
          const bool bloqueada = TRY(caja_bloqueada_leer(*c));
          Accion a;
          SinReportar resultado{k.id, "aplicado", std::nullopt};
          if (k.tipo == "bloquear") {
            a = {Accion::Tipo::Bloquear, hay_sesion, !bloqueada || hay_sesion, false, {}};
          } else if (k.tipo == "desbloquear") {
            a = {Accion::Tipo::Desbloquear, false, false, bloqueada, {}};
          } else if (k.tipo == "cerrar_sesion") {
            const auto creado = hora_leer(k.creadoAt);
            const bool vigente = creado && servidor && *servidor - *creado <= std::chrono::seconds(900);
            if (!vigente)
              resultado = {k.id, "ignorado", "Vencido"};
            else if (!hay_sesion)
              resultado = {k.id, "ignorado", "No había una sesión abierta"};
            else
              a.tipo = Accion::Tipo::CerrarSesion;
          } else if (k.tipo == "configurar") {
            if (k.datos) {
              a.tipo = Accion::Tipo::Configurar;
              a.datos = *k.datos;
            } else {
              resultado = {k.id, "ignorado", "Configuración vacía"};
            }
          } else {
            resultado = {k.id, "ignorado", "Tipo de cambio desconocido"};
          }
          auto efecto = TRY(tarea_escribir(*c, [&](Conexion& conexion) -> Resultado<Efecto> {
            auto efecto = TRY(aplicar_cambios_remotos(conexion, a));
            if (efecto.fallo) resultado = {k.id, "fallido", efecto.fallo};
            // Una configuración que no entró deja la versión donde estaba.
            if (!efecto.fallo) TRY(config_guardar(conexion, CLAVE_REMOTO_VERSION_APLICADA, std::to_string(k.version)));
            TRY(resultado_sin_reportar_anotar(conexion, resultado));
            return efecto;
          }));
          if (efecto.cerrar_sesion) sesion_cerrar(estado);
          eventos = std::move(efecto.eventos);
          if (efecto.fallo) alguno_fallo = true;
          else aplicada = std::max(aplicada, k.version);
          return true;
        }();
        if (!aplicado) {
          error_anotar(fmt::format("no se aplicó el cambio remoto {}: {}", k.id, aplicado.error().mensaje));
          return;
        }
        if (!*aplicado) return;
        eventos_emitir(eventos);
      }
      // Con un cambio que no entró, la versión no salta por encima de él.
      if (total < CAMBIOS_DE_UNA_PAGINA && !alguno_fallo) {
        const auto nuevo = std::min(canal->versionCambios, r.versionActual);
        if (nuevo > aplicada) {
          auto guardado = [&]() -> Resultado<void> {
            auto c = conexion_tomar(estado);
            if (!TRY(organizacion_vinculada_comprobar(s, *c, caja))) return {};
            return config_guardar(*c, CLAVE_REMOTO_VERSION_APLICADA, std::to_string(nuevo));
          }();
          if (!guardado) error_anotar("no se guardó la versión de los cambios remotos: " + guardado.error().mensaje);
        }
      }
    }
    // Paso 3: los resultados que faltan reportar.
    auto lista = [&]() -> Resultado<std::vector<SinReportar>> {
      auto c = conexion_tomar(estado);
      return resultados_sin_reportar_leer(*c);
    }();
    if (!lista) {
      error_anotar("no se leyeron los resultados sin reportar: " + lista.error().mensaje);
      return;
    }
    for (const auto& e : *lista) {
      const auto url = url_de_caja_armar(s.urls().gateway, caja,
                                         fmt::format("cambios/{}/aplicado", componente_url_codificar(e.cambioId)));
      auto respuesta = pedido_enviar(s, {.url = url, .clave = vinculo->clave, .etag = std::nullopt, .protocolo = std::nullopt,
                                         .cuerpo = json{{"resultado", e.resultado}, {"detalle", e.detalle ? json(*e.detalle) : json(nullptr)}}});
      const bool bien = respuesta && (std::holds_alternative<Datos>(*respuesta) ||
                                      (std::holds_alternative<Otra>(*respuesta) &&
                                       (std::get<Otra>(*respuesta).estado == 404 ||
                                        std::get<Otra>(*respuesta).estado / 100 == 2)));
      if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta)) {
        revocado = revocar();
        return;
      }
      if (!bien) {
        error_anotar(fmt::format("no se reportó el cambio remoto {}: {}", e.cambioId, resultado_describir(respuesta)));
        return;
      }
      auto sacado = [&]() -> Resultado<bool> {
        auto c = conexion_tomar(estado);
        if (!TRY(organizacion_vinculada_comprobar(s, *c, caja))) return false;
        auto actual = TRY(resultados_sin_reportar_leer(*c));
        std::erase_if(actual, [&](const SinReportar& x) { return x.cambioId == e.cambioId; });
        TRY(resultados_sin_reportar_guardar(*c, actual));
        return true;
      }();
      if (!sacado) {
        error_anotar("no se sacó el resultado reportado: " + sacado.error().mensaje);
        return;
      }
      if (!*sacado) return;
    }
  }();
  if (revocado) return true;
  return configuracion_informar(y);
}

}  // namespace zoq

namespace zoq {
namespace {

constexpr std::string_view SQL_MEDIOS_APAGAR = "UPDATE medios_pago SET activo = 0, actualizado_at = ?1 WHERE activo = 1";
constexpr std::string_view SQL_MEDIO_PONER = R"(
  INSERT INTO medios_pago (id, nombre, tipo, activo, orden, descuento_bp, creado_at, actualizado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)
  ON CONFLICT (id) DO UPDATE SET nombre = excluded.nombre, tipo = excluded.tipo, activo = excluded.activo,
    orden = excluded.orden, descuento_bp = excluded.descuento_bp, actualizado_at = excluded.actualizado_at
)";
constexpr std::string_view SQL_MEDIOS_ACTIVOS = "SELECT count(*) FROM medios_pago WHERE activo = 1";
// Se borra la marca sólo si nadie la volvió a poner mientras el pedido estaba en camino.
constexpr std::string_view SQL_MARCA_LEER =
    "SELECT actualizado_at FROM config WHERE clave = 'remoto.configuracion_sin_informar' AND valor = '1'";
constexpr std::string_view SQL_MARCA_BORRAR =
    "DELETE FROM config WHERE clave = 'remoto.configuracion_sin_informar' AND valor = '1' AND actualizado_at = ?1";

Resultado<json> configuracion_local_reunir(Conexion& c) {
  json medios = json::array();
  for (const auto& m : TRY(medios_pago_leer(c, true)))
    medios.push_back({{"id", m.id}, {"nombre", m.nombre}, {"tipo", medio_pago_texto(m.tipo)}, {"activo", m.activo},
                      {"orden", m.orden}, {"descuentoBp", m.descuentoBp}});
  auto nombre = TRY(config_leer(c, CLAVE_NEGOCIO_NOMBRE));
  auto encendido = [&](std::string_view clave) -> Resultado<bool> { return TRY(config_leer(c, clave)) != "0"; };
  auto impuestos = TRY(impuestos_ticket_leer(c));
  return json{{"comercio", datos_comercio_a_valor_json(TRY(datos_comercio_leer(c)))},
              {"facturacion", {{"notaCreditoAutomatica", TRY(nota_credito_automatica_leer(c))}}},
              {"impresora", config_impresora_poner_en_valor(TRY(config_impresora_leer(c)))},
              {"impuestosTicket", impuestos_del_ticket_serializar(impuestos)},
              {"mediosPago", medios},
              {"negocio", {{"nombre", nombre ? json(*nombre) : json(nullptr)}}},
              {"sincronizacion", {{"clientes", TRY(encendido(CLAVE_SINCRONIZACION_FICHAS_CLIENTES))},
                                  {"proveedores", TRY(encendido(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES))},
                                  {"receptor", TRY(encendido(CLAVE_SINCRONIZACION_FICHAS_RECEPTOR))}}}};
}

}  // namespace

Resultado<void> medios_pago_reemplazar(Conexion& c, const std::vector<MedioConfigurado>& medios) {
  const auto ahora = ahora_texto();
  // Primero se apagan todos: así un nombre que pasa de un medio a otro no choca con el
  // índice de nombres activos.
  TRY(c.ejecutar(SQL_MEDIOS_APAGAR, ahora));
  for (const auto& m : medios) {
    auto nombre = TRY(medio_pago_validar_nombre("mediosPago", m.nombre));
    TRY(medio_pago_validar_descuento("mediosPago", m.descuentoBp));
    TRY(c.ejecutar(SQL_MEDIO_PONER, m.id, nombre, medio_pago_texto(m.tipo), m.activo, m.orden, m.descuentoBp, ahora));
  }
  if (TRY(c.entero(SQL_MEDIOS_ACTIVOS)) == 0)
    return fallo(error_de_validacion("mediosPago", "Tiene que quedar al menos un medio de pago activo."));
  return {};
}

bool configuracion_informar(Sincronizacion& y) {
  auto& s = y.servicio();
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return false;
  const auto& caja = vinculo->espejo.caja.id;
  std::optional<std::string> marca;
  auto cuerpo = [&]() -> Resultado<std::optional<json>> {
    auto c = conexion_tomar(y.estado());
    if (!TRY(organizacion_vinculada_comprobar(s, *c, caja))) return std::optional<json>{};
    marca = TRY(c->texto_opcional(SQL_MARCA_LEER));
    if (!marca) return std::optional<json>{};
    return std::optional(TRY(configuracion_local_reunir(*c)));
  }();
  if (!cuerpo) {
    error_anotar("no se leyó la configuración a informar: " + cuerpo.error().mensaje);
    return false;
  }
  if (!*cuerpo) return false;
  auto respuesta = pedido_put_enviar(s, url_de_caja_armar(s.urls().gateway, caja, "configuracion"),
                                     vinculo->clave, **cuerpo);
  if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta))
    return clave_rechazada_atender(s, vinculo->clave) == TrasClaveRechazada::Revocada;
  const bool bien = respuesta && (std::holds_alternative<Datos>(*respuesta) ||
                                  (std::holds_alternative<Otra>(*respuesta) && std::get<Otra>(*respuesta).estado / 100 == 2));
  if (!bien) {
    error_anotar("no se informó la configuración: " + resultado_describir(respuesta));
    return false;
  }
  auto borrado = [&]() -> Resultado<void> {
    auto c = conexion_tomar(y.estado());
    if (!TRY(organizacion_vinculada_comprobar(s, *c, caja))) return {};
    return c->ejecutar(SQL_MARCA_BORRAR, *marca);
  }();
  if (!borrado) error_anotar("no se desmarcó la configuración informada: " + borrado.error().mensaje);
  return false;
}

}  // namespace zoq
