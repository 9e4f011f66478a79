#include "lib/arranque.hpp"

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "contencion/contencion.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "general/elegir_carpeta.hpp"
#include "instalacion/instalacion.hpp"
#include "lib/arranque_fallido.hpp"
#include "lib/consola.hpp"
#include "menu/menu.hpp"
#include "plataforma/candado.hpp"
#include "plataforma/datos.hpp"
#include "plataforma/hilos.hpp"
#include "plataforma/instancia.hpp"
#include "plataforma/puente.hpp"
#include "plataforma/ventana.hpp"
#include "respaldos/respaldos.hpp"
#include "telemetria/telemetria.hpp"
#include "catalogo/catalogo.hpp"
#include "ventana/ventana.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "vinculacion/vinculacion.hpp"

namespace zoq {
namespace {

constexpr std::string_view VERSION = ZOQ_VERSION;
constexpr std::string_view AYUDA_DE_CARPETA =
    "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta.";

enum class Modo { Ventana, Consola, SinVentana };

constexpr auto ESPERA_DE_TAREAS_AL_SALIR = std::chrono::seconds(10);

// Para una tarea de fondo que duerme entre vueltas: la despierta para que termine y espera
// a que lo haga, así no queda usando el estado del arranque cuando ya no existe.
struct ParadaDeTarea {
  std::mutex m;
  std::condition_variable cv;
  bool parar = false;
  bool terminada = false;
  bool arrancada = false;

  bool dormir(std::chrono::seconds s) {
    std::unique_lock l(m);
    return !cv.wait_for(l, s, [&] { return parar; });
  }
  void terminar() {
    std::lock_guard l(m);
    terminada = true;
    cv.notify_all();
  }
  void parar_y_esperar(std::chrono::seconds tope) {
    std::unique_lock l(m);
    parar = true;
    cv.notify_all();
    if (arrancada) cv.wait_for(l, tope, [&] { return terminada; });
  }
};

[[noreturn]] void terminar_sin_contener() {
  gancho_de_panico(std::current_exception());
  std::abort();
}

std::optional<std::string> archivo_leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void archivo_escribir(const std::filesystem::path& ruta, std::string_view texto) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << texto;
}

// Notas de arranque: versión, instalación, cierre inesperado de la corrida anterior y
// apertura. Un evento que la bandeja rechaza no frena el arranque.
void arranque_anotar(Conexion& c, const std::filesystem::path& datos, bool instalacion_nueva) {
  auto preparar = [&]() -> Resultado<std::optional<std::string>> {
    TRY(instalacion_id_obtener(c));
    auto anterior = TRY(config_leer(c, CLAVE_TELEMETRIA_VERSION));
    TRY(config_guardar(c, CLAVE_TELEMETRIA_VERSION, VERSION));
    return anterior;
  };
  auto anterior = preparar();
  if (!anterior) {
    error_anotar("la telemetría no pudo anotar el arranque: " + anterior.error().mensaje);
    return;
  }
  if (instalacion_nueva) {
    instalacion_emitir_evento(c, std::nullopt);
  } else if (*anterior && **anterior != VERSION) {
    instalacion_emitir_evento(c, *anterior);
    evento_emitir(c, "actualizacion.instalada", nlohmann::json{{"version_anterior", **anterior}});
  }

  std::error_code ec;
  auto ruta_panico = datos / MARCA_DE_PANICO;
  bool panico = false;
  std::optional<std::string> donde;
  if (auto texto = archivo_leer(ruta_panico)) {
    panico = true;
    donde = marca_de_panico_lugar(*texto);
  } else {
    panico = std::filesystem::exists(ruta_panico, ec);
  }
  bool inesperada = panico || std::filesystem::exists(datos / MARCA_DE_SESION, ec);
  std::filesystem::remove(ruta_panico, ec);
  archivo_escribir(datos / MARCA_DE_SESION, ahora_texto());

  if (inesperada) {
    nlohmann::json d = {{"panico", panico}, {"minutos", nullptr}};
    if (donde) d["donde"] = *donde;
    evento_emitir(c, "caja.cerrada_inesperada", d);
  }
  std::string modo = evento_modo_leer(c);
  evento_emitir(c, "caja.abierta", nlohmann::json{{"modo", modo}, {"vinculada", modo == "real"}});
}

void salida_atender(EstadoCompartido& estado, ServicioDeVinculacion& vinculacion,
                    std::chrono::steady_clock::time_point inicio) {
  auto minutos = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - inicio)
                     .count() /
                 60;
  {
    auto c = conexion_tomar(estado);
    panicos_pendientes_reportar(*c);
    evento_emitir(*c, "caja.cerrada", nlohmann::json{{"minutos", minutos}});
  }
  sesion_marca_borrar();
  vinculacion.detener();
}

}  // namespace

std::optional<std::string> marca_de_panico_lugar(const std::string& texto) {
  auto fin_primera = texto.find('\n');
  if (fin_primera == std::string::npos) return std::nullopt;
  auto resto = std::string_view(texto).substr(fin_primera + 1);
  auto fin = resto.find('\n');
  auto linea = resto.substr(0, fin);
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  std::string lugar = texto_recortar(linea);
  if (lugar.empty() || lugar.size() > 120) return std::nullopt;
  if (texto_tiene_blancos(lugar)) return std::nullopt;
  return lugar;
}

int caja_arrancar(int argc, char** argv, const Escritorio* escritorio) {
  hilo_principal_marcar();
  if (sodium_init() < 0) {
    std::fprintf(stderr, "[zoq] no se pudo iniciar la biblioteca criptográfica\n");
    return 101;
  }
  Modo modo = Modo::Ventana;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--consola") modo = Modo::Consola;
    else if (a == "--sin-ventana") modo = Modo::SinVentana;
  }
  // La ventana se prepara antes que nada, para que una falla de arranque se vea en un diálogo.
  if (modo == Modo::Ventana && !(escritorio && escritorio->preparar())) modo = Modo::SinVentana;
  std::string version(VERSION);
  std::set_terminate(terminar_sin_contener);

  auto datos_resueltos = carpeta_de_datos_resolver();
  if (!datos_resueltos) {
    error_anotar("no se pudo resolver el directorio de datos: " + datos_resueltos.error());
    arranque_abortar(error_de_arranque_crear(
        version, error_nuevo(CodigoDeError::Base,
                             "No se pudo encontrar la carpeta de datos de Brasvolen ZOQ.",
                             "Reinstalá la aplicación o ejecutala con tu usuario de Windows habitual.")));
  }
  const std::filesystem::path datos = *datos_resueltos;
  const std::filesystem::path base = datos / "zoq.sqlite";
  auto con_rutas = [&](std::string mensaje, std::optional<std::string> detalle = std::nullopt) {
    return error_de_arranque_con_rutas(
        version, datos, base,
        error_nuevo(CodigoDeError::Base, std::move(mensaje), std::string(AYUDA_DE_CARPETA)),
        std::move(detalle));
  };

  if (auto r = carpeta_crear(datos); !r) {
    error_anotar(fmt::format("no se pudo crear {}: {}", datos.string(), r.error()));
    arranque_abortar(con_rutas("No se pudo crear la carpeta de datos de Brasvolen ZOQ."));
  }

  auto candado = candado_tomar(datos / CANDADO_ARCHIVO);
  if (!candado) {
    if (candado.error().ocupado) return instancia_unica_activar(datos);
    arranque_abortar(
        con_rutas("No se pudo preparar la carpeta de datos de Brasvolen ZOQ.", candado.error().texto));
  }
  auto escucha = instancia_escuchar(datos, [escritorio, modo] {
    if (modo == Modo::Ventana) escritorio->traer_al_frente();
  });
  if (!escucha) error_anotar("la caja no atiende a una segunda apertura: " + escucha.error());

  auto abierta = Conexion::abrir(base.string());
  if (!abierta) {
    error_anotar(fmt::format("no se pudo abrir {}: {}", base.string(), abierta.error().mensaje));
    arranque_abortar(con_rutas("No se pudo abrir la base de datos de la caja."));
  }
  Conexion conexion = std::move(*abierta);
  if (auto r = abrir_base(conexion, respaldo_antes_de_migrar); !r)
    arranque_abortar(error_de_arranque_con_rutas(version, datos, base, r.error()));

  auto vinculacion = servicio_de_vinculacion_crear(datos, version);
  // La bóveda manda: modo y espejo vuelven a reflejarla antes de que nada los lea.
  if (auto r = vinculacion_reconciliar(*vinculacion, conexion); !r)
    std::fprintf(stderr, "[zoq] no se pudo reconciliar la vinculación al arrancar: %s\n",
                 r.error().mensaje.c_str());

  auto identidad = instalacion_cargar_o_crear(datos / INSTALACION_ARCHIVO);
  bool instalacion_nueva = false;
  if (identidad) {
    instalacion_nueva = identidad->nueva;
    const std::string& id = identidad->identidad->id();
    auto guardado = config_leer(conexion, CLAVE_INSTALACION_ID);
    if (!guardado) {
      std::fprintf(stderr, "[zoq] no se guardó el id de la instalación: %s\n",
                   guardado.error().mensaje.c_str());
    } else if (*guardado != id) {
      if (auto r = config_guardar(conexion, CLAVE_INSTALACION_ID, id); !r)
        std::fprintf(stderr, "[zoq] no se guardó el id de la instalación: %s\n",
                     r.error().mensaje.c_str());
    }
    vinculacion_identidad_fijar(*vinculacion, identidad->identidad);
  } else {
    std::fprintf(stderr, "[zoq] la caja arranca sin identidad: %s\n", identidad.error().c_str());
  }

  carpeta_de_marcas_fijar(datos);
  arranque_anotar(conexion, datos, instalacion_nueva);

  EstadoCompartido estado(std::move(conexion));
  const auto inicio = std::chrono::steady_clock::now();
  // El trabajo de fondo (sincronización, canal, actualizador, respaldos automáticos,
  // aportes al catálogo) arranca acá, en ese orden, a medida que sus módulos existen.
  bool telemetria = !bandera_de_entorno_apagada("BRASVOLEN_ZOQ_SIN_TELEMETRIA");
  if (telemetria && !identidad) error_anotar("el canal no arranca: la caja no tiene identidad");
  // Respaldos automáticos, sólo para una base en un archivo. La tarea usa `estado`, que
  // vive en esta función: al salir se le pide que pare y se la espera un rato.
  auto parada = std::make_shared<ParadaDeTarea>();
  if (auto archivo = conexion_tomar(estado)->archivo(); archivo && !archivo->empty()) {
    parada->arrancada = true;
    tarea_supervisada(std::string(TAREA_DE_RESPALDOS), [&estado, parada, base = *archivo] {
      auto reloj = reloj_de_respaldos_real();
      reloj.dormir = [parada](std::chrono::seconds s) { return parada->dormir(s); };
      respaldos_automaticos(estado, base, reloj);
      parada->terminar();
    });
  }

  Servicios servicios;
  servicios.estado = &estado;
  servicios.vinculacion = vinculacion.get();
  servicios.version = version;

  // La sincronización de una caja vinculada; sin vínculo no arranca (lo hace el vincular).
  Sincronizacion sincronizacion(*vinculacion, estado);
  sincronizacion_registrar(&sincronizacion);
  sincronizacion.lanzar();

  // Sin catálogo de referencia la caja anda igual: sólo no completa productos por código.
  if (auto recursos = carpeta_de_recursos()) {
    auto ruta = *recursos / "catalogo.sqlite";
    std::error_code ec;
    if (std::filesystem::exists(ruta, ec)) catalogo_base_poner(catalogo_base_abrir(ruta));
  }

  EstadoDelMenu menu;
  EstadoDelCierreDeVentana cierre;
  servicios.menu = &menu;
  servicios.cierre = &cierre;
  AvisadorDeLaInterfaz avisar = [](std::string_view nombre, const std::optional<nlohmann::json>& d)
      -> std::expected<void, std::string> {
    auto r = interfaz_emitir(nombre, JsonOrdenado(d.value_or(nullptr)));
    if (!r) return std::unexpected(r.error().mensaje);
    return {};
  };
  interfaz_avisador_instalar(avisar);

  carpeta_de_logs_fijar(datos);
  gancho_de_panico_instalar(version, datos, base, [version, datos, base](std::string detalle) {
    arranque_fallido_informar(error_de_arranque_con_rutas(
        version, datos, base,
        error_nuevo(CodigoDeError::Interno, "No se pudo abrir la ventana de Brasvolen ZOQ.",
                    "Reiniciá la computadora y volvé a abrirla. Si sigue, reinstalá Brasvolen ZOQ o "
                    "avisá al soporte de Brasvolen."),
        std::move(detalle)));
  });

  int codigo = 0;
  if (modo == Modo::Consola) {
    app_lista_marcar();
    codigo = consola_correr(servicios, std::cin, std::cout);
  } else if (modo == Modo::SinVentana) {
    // Sin ventana, "cerrar la ventana" es terminar el servicio como con Ctrl+C.
    cierre.shell_fijar({.avisar = {}, .salir = [](int) -> std::expected<void, std::string> {
                          std::raise(SIGTERM);
                          return {};
                        },
                        .terminar = {}});
    app_lista_marcar();
    codigo = puente_correr_sin_ventana(servicios, std::cout);
  } else {
    servicios.en_el_hilo_de_la_ventana = escritorio->en_su_hilo;
    elector_de_carpeta_instalar(escritorio->elegir_carpeta);
    auto puerto = puerto_del_entorno();
    auto puente = puerto ? Puente::abrir(
                               [&](Llamada l) { return comando_despachar(servicios, std::move(l)); },
                               {.puerto = *puerto, .recursos = nullptr})
                         : std::unexpected(puerto.error());
    if (!puente)
      arranque_abortar(error_de_arranque_crear(
          version, error_nuevo(CodigoDeError::Interno, "No se pudo abrir la ventana de Brasvolen ZOQ.",
                               "Reiniciá la computadora y volvé a abrirla. Si sigue, reinstalá "
                               "Brasvolen ZOQ o avisá al soporte de Brasvolen.")));
    codigo = escritorio->correr({.url = (*puente)->entrada_nueva(),
                                 .menu = &menu,
                                 .cierre = &cierre,
                                 .avisar = avisar,
                                 .al_estar_lista = [] { app_lista_marcar(); }});
  }
  salida_atender(estado, *vinculacion, inicio);
  // La tarea termina en su próxima espera; se la espera porque usa `estado`.
  sincronizacion.detener();
  sincronizacion_registrar(nullptr);
  parada->parar_y_esperar(ESPERA_DE_TAREAS_AL_SALIR);
  escucha = std::unexpected(std::string());  // el socket se cierra antes de soltar el candado
  return codigo;
}

}  // namespace zoq
