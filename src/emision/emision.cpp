// La bandeja de eventos para la cuenta: el catálogo de eventos, el encolado con su punto
// de guardado y el aviso a la interfaz.
#include "emision/emision.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "error/anotar.hpp"
#include "plataforma/entorno.hpp"

namespace zoq {

const std::array<std::string_view, 50> EVENTOS_DEL_CATALOGO = {
    "instalacion",
    "caja.abierta",
    "caja.cerrada",
    "caja.cerrada_inesperada",
    "onboarding.paso",
    "onboarding.completado",
    "onboarding.omitido",
    "negocio.datos",
    "config.comercio",
    "config.impresora",
    "config.medios_pago",
    "config.general",
    "config.respaldos",
    "config.preferencias",
    "config.impuestos_ticket",
    "config.facturacion",
    "config.sincronizacion",
    "config.telemetria",
    "usuario.alta",
    "usuario.cambio",
    "usuario.baja",
    "perfil.alta",
    "perfil.cambio",
    "perfil.baja",
    "turno.abierto",
    "turno.cerrado",
    "venta",
    "venta.anulada",
    "venta.devolucion",
    "producto.alta",
    "producto.cambio",
    "producto.baja",
    "precios.masivos",
    "stock.ajuste",
    "cajon.sin_venta",
    "movimiento_caja",
    "vinculacion.clic",
    "vinculacion.completada",
    "vinculacion.fallida",
    "desvinculacion",
    "invitacion_vincular.mostrada",
    "invitacion_vincular.aceptada",
    "invitacion_vincular.descartada",
    "actualizacion.instalada",
    "respaldo.hecho",
    "respaldo.fallido",
    "impresora.error",
    "factura.no_emitida",
    "error",
    "accion",
};

const std::array<std::string_view, 3> EVENTOS_DEL_SERVIDOR = {
    "conexion.abierta", "conexion.cerrada", "vinculo.cambiado"};

const std::array<std::string_view, 6> EVENTOS_DE_COMPORTAMIENTO = {
    "accion", "error", "impresora.error", "caja.abierta", "caja.cerrada", "caja.cerrada_inesperada"};

namespace {

constexpr std::string_view SQL_BORRAR_REEMPLAZADOS =
    "DELETE FROM canal_pendiente WHERE k = ?1 AND s > ?2";
constexpr std::string_view SQL_MAYOR_S = "SELECT COALESCE(MAX(s), 0) FROM canal_pendiente";
constexpr std::string_view SQL_S_DESDE = "SELECT s FROM canal_pendiente WHERE s > ?1 ORDER BY s";
constexpr std::string_view SQL_RENUMERAR = "UPDATE canal_pendiente SET s = ?2 WHERE s = ?1";
constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO canal_pendiente (s, k, h, d, c, creado_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

thread_local bool carga_masiva_del_hilo = false;
std::atomic<RelojDeLaBandeja> reloj_de_la_bandeja{nullptr};

template <std::size_t N>
bool contiene(const std::array<std::string_view, N>& lista, std::string_view k) {
  return std::ranges::find(lista, k) != lista.end();
}

// Pasos con el punto de guardado abierto: cualquier falla deja todo como estaba.
Resultado<void> guardar_en_bandeja(Conexion& c, std::string_view k, const std::string& d,
                                   std::int64_t h) {
  if (evento_reemplaza_pendientes(k)) {
    auto enviado = TRY(config_leer_entero(c, CLAVE_CANAL_ENVIADO)).value_or(0);
    // Las que siguen a la borrada conservan su huella provisoria: se corrige al entregarlas.
    TRY(c.ejecutar(SQL_BORRAR_REEMPLAZADOS, k, enviado));
  }
  // Saneado, el último número quedó debajo de CANAL_S_MAXIMO o se rehízo a lo sumo tantos
  // números arriba de él como filas hay en la tabla, unas 50000: "uno más" cabe en 64 bits.
  const std::int64_t s = TRY(canal_numeracion_sanear(c)) + 1;
  auto previo = TRY(config_leer(c, CLAVE_CANAL_C)).value_or("");
  std::string cadena = canal_huella_calcular(previo, s, k, h, d);
  TRY(c.ejecutar(SQL_INSERTAR, s, k, h, d, cadena, h));
  TRY(config_guardar(c, CLAVE_CANAL_S, std::to_string(s)));
  TRY(config_guardar(c, CLAVE_CANAL_C, cadena));
  return canal_recortar(c, h);
}

Resultado<void> encolar_validado(Conexion& c, std::string_view k, const std::string& d,
                                 std::int64_t h) {
  if (TRY(telemetria_apagada_leer(c))) return {};
  if (evento_del_servidor(k))
    return fallo(error_nuevo(CodigoDeError::Validacion,
                             "Un evento del servidor no se encola en la caja."));
  if (!evento_en_catalogo(k))
    return fallo(error_nuevo(CodigoDeError::Validacion, "Un evento que no está en el catálogo."));
  if (d.size() > EVENTO_BYTES_MAXIMO)
    return fallo(error_nuevo(CodigoDeError::Validacion, "Un evento de más de 64 KB."));

  auto punto = TRY(PuntoDeGuardado::empezar(c, "canal_encolar"));
  TRY(guardar_en_bandeja(c, k, d, h));
  return punto.confirmar();
}

std::mutex avisador_candado;
AvisadorDeLaInterfaz avisador_actual;

void avisar(std::string_view nombre, const std::optional<nlohmann::json>& datos) {
  AvisadorDeLaInterfaz avisador;
  {
    std::lock_guard candado(avisador_candado);
    avisador = avisador_actual;
  }
  if (!avisador) return;
  if (auto r = avisador(nombre, datos); !r)
    std::cerr << "[zoq] no se pudo emitir " << nombre << ": " << r.error() << '\n';
}

}  // namespace

Resultado<std::int64_t> canal_ultimo_numero_leer(Conexion& c) {
  if (auto s = TRY(config_leer_entero(c, CLAVE_CANAL_S))) return *s;
  return c.entero(SQL_MAYOR_S);
}

Resultado<std::int64_t> canal_numeracion_sanear(Conexion& c) {
  if (const std::int64_t ultimo = TRY(canal_ultimo_numero_leer(c)); ultimo < CANAL_S_MAXIMO) return ultimo;
  // Lo que sigue a canal.enviado la cuenta no lo guardó: su último saludo dijo hasta dónde
  // tenía, y de ahí en más sólo recibió lo que quedó marcado como entregado. Esos números se
  // pueden dar de nuevo sin que el próximo saludo confirme, y borre, una fila que no vio.
  // Con canal.enviado también arriba de CANAL_S_MAXIMO (lo dejó ese mismo saludo) no hay
  // nada seguro debajo: las filas se juntan justo arriba del tope y esperan ahí a que un
  // saludo que se puede seguir diga desde dónde numerarlas.
  std::int64_t s = std::clamp<std::int64_t>(TRY(config_leer_entero(c, CLAVE_CANAL_ENVIADO)).value_or(0), 0,
                                            CANAL_S_MAXIMO);
  const std::vector<std::int64_t> filas = TRY(c.enteros(SQL_S_DESDE, s));
  auto punto = TRY(PuntoDeGuardado::empezar(c, "canal_numeracion"));
  auto mover = TRY(c.preparar(SQL_RENUMERAR));
  // De menor a mayor, cada fila queda en el suyo o baja a uno libre: las anteriores ya
  // ocupan los de abajo y las siguientes están todas más arriba.
  for (std::int64_t f : filas) {
    if (++s == f) continue;
    mover.reiniciar();
    TRY(mover.con(f, s).ejecutar());
  }
  TRY(config_guardar(c, CLAVE_CANAL_S, std::to_string(s)));
  TRY(punto.confirmar());
  return s;
}

bool evento_en_catalogo(std::string_view k) { return contiene(EVENTOS_DEL_CATALOGO, k); }
bool evento_del_servidor(std::string_view k) { return contiene(EVENTOS_DEL_SERVIDOR, k); }
bool evento_reemplaza_pendientes(std::string_view k) {
  return k == "negocio.datos" || k == "instalacion" || k.starts_with("config.");
}

ResultadoCrudo<std::string> evento_serializar(const nlohmann::json& datos) {
  try {
    return datos.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void evento_emitir(Conexion& c, std::string_view k, const Resultado<nlohmann::json>& datos) {
  if (evento_descartado(c, k)) return;
  if (!datos) {
    error_anotar(fmt::format("no se armó el evento «{}»: {}", k, datos.error().mensaje));
    return;
  }
  canal_encolar(c, k, *datos);
}

void bandeja_reloj_fijar(RelojDeLaBandeja reloj) { reloj_de_la_bandeja.store(reloj); }

void canal_encolar(Conexion& c, std::string_view k, const nlohmann::json& datos) {
  const auto reloj = reloj_de_la_bandeja.load(std::memory_order_relaxed);
  const std::int64_t h = reloj ? reloj() : ahora_en_ms();
  auto d = evento_serializar(datos);
  if (!d) {
    error_anotar(fmt::format("no se serializó el evento «{}» del canal: {}", k, d.error()));
    return;
  }
  if (auto r = encolar_validado(c, k, *d, h); !r)
    error_anotar(fmt::format("no se encoló el evento «{}» del canal: {}", k, r.error().mensaje));
}

Resultado<bool> telemetria_apagada_leer(Conexion& c) {
  auto valor = TRY(config_leer(c, CLAVE_TELEMETRIA_APAGADA));
  return valor && *valor == "1";
}

bool carga_masiva_en_curso() { return carga_masiva_del_hilo; }
CargaMasivaEnCurso::CargaMasivaEnCurso() : anterior_(std::exchange(carga_masiva_del_hilo, true)) {}
CargaMasivaEnCurso::~CargaMasivaEnCurso() { carga_masiva_del_hilo = anterior_; }
bool evento_descartado(Conexion& c, std::string_view k) {
  if (carga_masiva_del_hilo && (k == "producto.alta" || k == "producto.cambio" || k == "stock.ajuste")) return true;
  auto apagada = telemetria_apagada_leer(c);
  return apagada && *apagada;
}

nlohmann::json evento_texto_o_nulo(const std::optional<std::string>& texto) {
  auto recortado = texto_opcional(texto);
  if (!recortado) return nullptr;
  return *recortado;
}

std::string evento_modo_leer(Conexion& c) {
  auto produccion = modo_es_produccion(c);
  return produccion && *produccion ? "real" : "pruebas";
}

void interfaz_avisador_instalar(AvisadorDeLaInterfaz avisador) {
  std::lock_guard candado(avisador_candado);
  avisador_actual = std::move(avisador);
}

void interfaz_avisar(std::string_view nombre) { avisar(nombre, std::nullopt); }
void interfaz_avisar_con_datos(std::string_view nombre, const nlohmann::json& datos) {
  avisar(nombre, datos);
}

bool bandera_de_entorno_apagada(const char* nombre) {
  return bandera_de_entorno_apagada(nombre, entorno_leer);
}

bool bandera_de_entorno_apagada(const char* nombre, const LectorDeEntorno& leer) {
  auto valor = leer(nombre);
  if (!valor || !texto_es_utf8(*valor)) return false;
  auto recortado = texto_recortar(*valor);
  return !recortado.empty() && recortado != "0";
}

}  // namespace zoq
