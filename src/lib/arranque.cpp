// Las partes del arranque: las opciones, la carpeta de datos tomada con su base, la
// identidad, el trabajo de fondo que para al revés de como arrancó y el bucle del modo.
#include "lib/arranque.hpp"

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "actualizacion/actualizacion.hpp"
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
#include "plataforma/actualizador.hpp"
#include "plataforma/candado.hpp"
#include "plataforma/datos.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/hilos.hpp"
#include "plataforma/memoria.hpp"
#include "plataforma/instancia.hpp"
#include "plataforma/logs.hpp"
#include "plataforma/puente.hpp"
#include "plataforma/relevo.hpp"
#include "plataforma/ventana.hpp"
#include "reinicio/migracion_a_prueba.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"
#include "telemetria/telemetria.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"
#include "canal/canal.hpp"
#include "catalogo_ar/aportes.hpp"
#include "catalogo/catalogo.hpp"
#include "cuenta/cuenta.hpp"
#include "facturas/facturas.hpp"
#include "lib/despacho.hpp"
#include "ventana/ventana.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/reconciliar.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

constexpr std::string_view VERSION = ZOQ_VERSION;
constexpr std::string_view AYUDA_DE_CARPETA =
    "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta.";

enum class Modo { Ventana, Consola, SinVentana };

constexpr auto ESPERA_DE_TAREAS_AL_SALIR = std::chrono::seconds(10);
constexpr int CODIGO_OTRA_CAJA_ABIERTA = 3;

std::string uso_armar() {
  return fmt::format(
      "Uso: zoq [--consola | --sin-ventana]\n"
      "\n"
      "Brasvolen ZOQ {}, la caja. Sin opciones abre su ventana; sin pantalla, sirve como\n"
      "--sin-ventana.\n"
      "\n"
      "  --consola       lee comandos por la entrada, uno por línea como\n"
      "                  {{\"id\",\"comando\",\"argumentos\"}}, y contesta cada uno por la salida\n"
      "  --sin-ventana   sirve la interfaz en 127.0.0.1 y escribe una dirección de un solo\n"
      "                  uso: abrila en un navegador de esta máquina para entrar\n"
      "  -h, --help      muestra esta ayuda y termina\n"
      "\n"
      "Variables de entorno:\n"
      "  BRASVOLEN_ZOQ_DATOS     la carpeta de datos (si no, $XDG_DATA_HOME/app.brasvolen.zoq)\n"
      "  BRASVOLEN_ZOQ_PUERTO    el puerto de la interfaz en 127.0.0.1 (si no, {}; 0 elige uno libre)\n"
      "  BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES  con un valor que no es 0, no busca versiones nuevas\n"
      "\n"
      "Una sola caja por carpeta de datos: con otra ya abierta, la ventana le pasa el foco y\n"
      "--consola o --sin-ventana terminan con el código {}.\n",
      VERSION, PUERTO_POR_OMISION, CODIGO_OTRA_CAJA_ABIERTA);
}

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

// Las tareas que se lanzan sueltas al grupo de tareas (lo que sigue a vincular): el grupo
// vive hasta el final del proceso, `estado` no. Se cuentan para esperarlas al salir; una
// que se lanza después de empezar a salir no corre.
struct TareasSueltas {
  std::mutex m;
  std::condition_variable cv;
  int en_curso = 0;
  bool parar = false;

  bool entrar() {
    std::lock_guard l(m);
    if (parar) return false;
    ++en_curso;
    return true;
  }
  void salir() {
    std::lock_guard l(m);
    --en_curso;
    cv.notify_all();
  }
  void parar_y_esperar(std::chrono::seconds tope) {
    std::unique_lock l(m);
    parar = true;
    if (!cv.wait_for(l, tope, [&] { return en_curso == 0; }))
      error_anotar("lo que sigue a vincular no terminó a tiempo al salir");
  }
};

[[noreturn]] void terminar_sin_contener() {
  gancho_de_panico(std::current_exception());
  std::abort();
}

// Una marca trae la hora y el lugar de un pánico: la que pesa más no es de la caja.
constexpr std::uintmax_t TOPE_DE_UNA_MARCA = 64 * 1024;

// La instalación con su id y la versión de esta corrida anotada; devuelve la versión de la
// corrida anterior, ninguna en la primera.
Resultado<std::optional<std::string>> version_anterior_cambiar(Conexion& c) {
  TRY(instalacion_id_obtener(c));
  auto anterior = TRY(config_leer(c, CLAVE_TELEMETRIA_VERSION));
  TRY(config_guardar(c, CLAVE_TELEMETRIA_VERSION, VERSION));
  return anterior;
}

// Notas de arranque: versión, instalación, cierre inesperado de la corrida anterior y
// apertura. Un evento que la bandeja rechaza no frena el arranque.
void arranque_anotar(Conexion& c, const std::filesystem::path& datos, bool instalacion_nueva) {
  auto anterior = version_anterior_cambiar(c);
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
  // Las marcas se leen y se reemplazan sin esperar a nadie: un caño con nombre puesto en
  // lugar de una trababa el arranque.
  if (auto texto = archivo_leer_con_tope(ruta_panico, TOPE_DE_UNA_MARCA); texto && *texto) {
    panico = true;
    donde = marca_de_panico_lugar(**texto);
  } else {
    panico = std::filesystem::exists(ruta_panico, ec);
  }
  bool inesperada = panico || std::filesystem::exists(datos / MARCA_DE_SESION, ec);
  std::filesystem::remove(ruta_panico, ec);
  (void)archivo_reemplazar(datos / MARCA_DE_SESION, bytes_de(ahora_texto()));

  if (inesperada) {
    nlohmann::json d = {{"panico", panico}, {"minutos", nullptr}};
    if (donde) d["donde"] = *donde;
    evento_emitir(c, "caja.cerrada_inesperada", d);
  }
  std::string modo = evento_modo_leer(c);
  evento_emitir(c, "caja.abierta", nlohmann::json{{"modo", modo}, {"vinculada", modo == "real"}});
}

// Lo que sigue a vincular corre en el grupo de tareas, sin que el comando lo espere.
void vinculacion_enganchar(ServicioDeVinculacion& vinculacion, EstadoCompartido& estado,
                           std::shared_ptr<TareasSueltas> sueltas) {
  vinculacion.sincronizacion_lanzador_fijar([] {
    if (auto* y = sincronizacion_del_proceso()) y->lanzar();
  });
  revocacion_instalar([&estado](ServicioDeVinculacion& s) { return vinculacion_deshacer_por_revocacion(s, estado); });
  vinculacion.refresco_lanzador_fijar([&vinculacion, &estado, sueltas] {
    if (!sueltas->entrar()) return;
    boost::asio::post(runtime_tareas(), [&vinculacion, &estado, sueltas] {
      if (vinculacion.detenido()) {
        sueltas->salir();
        return;
      }
      try {
        refresco_tras_vincular_ejecutar(vinculacion, estado);
        // Los datos fiscales y los comprobantes son de la facturación, que está arriba de
        // cuenta: bajan acá, en el mismo orden. Sin esto una caja recién vinculada no
        // factura hasta la próxima pasada entera de la sincronización. Una revocación de
        // los cajeros ya se llevó el vínculo.
        if (vinculacion.vinculo_copiar() &&
            datos_fiscales_bajar(vinculacion, estado) != ResultadoDeDatosFiscales::ClaveRevocada)
          comprobantes_bajar(vinculacion, estado);
      } catch (...) {
        gancho_de_panico(std::current_exception());
      }
      sueltas->salir();
    });
  });
}

// Los avisos del servidor: las áreas despiertan la sincronización (un byte por área, en el
// mismo orden); una versión nueva la busca el actualizador, fuera del hilo del canal.
AvisosParaLaSincronizacion avisos_del_canal(std::shared_ptr<ServicioDeActualizacion> actualizacion) {
  return {.areas_pendientes =
              [](const AvisoDelServidor& aviso) {
                std::uint64_t mascara = 0;
                for (std::size_t i = 0; i < aviso.areas.size(); ++i)
                  if (aviso.areas[i]) mascara |= mascara_de(static_cast<AreaDeSincronizacion>(i));
                sincronizacion_despertar(mascara);
              },
          .actualizacion_buscar = [actualizacion] {
            if (actualizacion) actualizacion_avisada(*actualizacion, avisador_de_la_interfaz());
          }};
}

constexpr auto ESPERA_DEL_CANAL_AL_SALIR = std::chrono::seconds(2);

std::string agente_del_canal(const std::string& version) {
  auto recortada = texto_recortar(version);
  bool control = std::ranges::any_of(recortada, [](unsigned char ch) { return ch < 0x20 || ch == 0x7F; });
  return "Brasvolen ZOQ/" + (control ? std::string() : recortada);
}

ConfigDelCanal canal_config_armar(ServicioDeVinculacion& vinculacion, EstadoCompartido& estado,
                                  std::shared_ptr<const IdentidadDeInstalacion> identidad,
                                  AvisosParaLaSincronizacion avisos) {
  return config_del_canal_armar(vinculacion.urls().gateway + "/zoq/ws", vinculacion.version(),
                                std::make_shared<AppDeLaCaja>(estado, vinculacion, std::move(avisos)),
                                conector_del_canal_crear(agente_del_canal(vinculacion.version())),
                                std::move(identidad));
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

// Lo que pidió la línea de órdenes: el modo, o el código con que el proceso termina sin
// abrir la caja (la ayuda, una opción que no se conoce).
struct Opciones {
  Modo modo = Modo::Ventana;
  std::optional<int> terminar_con;
};

Opciones opciones_leer(int argc, char** argv) {
  Opciones o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--consola") {
      o.modo = Modo::Consola;
    } else if (a == "--sin-ventana") {
      o.modo = Modo::SinVentana;
    } else if (a == "--help" || a == "-h") {
      std::fputs(uso_armar().c_str(), stdout);
      o.terminar_con = 0;
      return o;
    } else {
      // Una opción mal escrita no abre la caja en un modo que nadie pidió.
      std::fprintf(stderr, "zoq: no conozco la opción «%s». Mirá las que hay con zoq --help.\n", argv[i]);
      o.terminar_con = 2;
      return o;
    }
  }
  return o;
}

// La carpeta de datos tomada por esta caja: el candado de una sola caja, quien atiende la
// segunda apertura y la base abierta, migrada y sin restos de trabajos a medias. El socket
// de la segunda apertura se cierra antes de soltar el candado (va declarado después).
struct CarpetaTomada {
  std::filesystem::path datos;
  std::filesystem::path base;
  CandadoDeArchivo candado;
  std::unique_ptr<InstanciaEscucha> escucha;  // vacío si no se pudo escuchar: la caja sigue
  Conexion conexion;
};

// La carpeta tomada, o el código de salida cuando otra caja ya la tiene (la ventana le pasa
// el foco). Una falla de arranque no vuelve: la muestra arranque_abortar.
std::expected<CarpetaTomada, int> carpeta_tomar(Modo modo, const Escritorio* escritorio,
                                                const std::string& version) {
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
  if (auto r = carpeta_cerrar_a_los_demas(datos); !r)
    error_anotar("la carpeta de datos sigue abierta a otros usuarios: " + r.error());

  auto candado = candado_tomar(datos / CANDADO_ARCHIVO);
  if (!candado) {
    // La ventana le pasa el foco a la caja abierta; la consola y el servicio sin ventana
    // no tienen a quién pasárselo, así que lo dicen y terminan con error.
    if (candado.error().ocupado && modo == Modo::Ventana) return std::unexpected(instancia_unica_activar(datos));
    if (candado.error().ocupado) {
      std::fprintf(stderr, "[zoq] ya hay otra caja abierta con la carpeta de datos %s; cerrala antes de abrir otra.\n",
                   datos.c_str());
      return std::unexpected(CODIGO_OTRA_CAJA_ABIERTA);
    }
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
  // Lo que dejó una versión a prueba que migró la base, antes de abrirla. Lo que pase con
  // ella queda en caja.log ya: si la base no vuelve, el arranque termina acá.
  std::error_code ec;
  if (std::filesystem::exists(datos / MARCA_DE_MIGRACION_A_PRUEBA, ec)) {
    carpeta_de_logs_fijar(datos, caja_log_anexar);
    migracion_a_prueba_resolver(*abierta);
  }
  const auto respaldar = programa_que_corre().a_prueba ? respaldo_antes_de_migrar_a_prueba(version)
                                                       : RespaldoAntesDeMigrar(respaldo_antes_de_migrar);
  if (auto r = abrir_base(*abierta, respaldar); !r)
    arranque_abortar(error_de_arranque_con_rutas(version, datos, base, r.error()));
  // Con el candado tomado y antes de que arranque el trabajo de fondo: nada de lo que
  // quedó a medias puede ser de alguien que todavía trabaja.
  restos_de_trabajos_borrar(*abierta);
  return CarpetaTomada{datos, base, std::move(*candado), escucha ? std::move(*escucha) : nullptr,
                       std::move(*abierta)};
}

// La identidad de la instalación, con su id guardado en la base y puesto en el vínculo.
// Sin ella la caja arranca igual, sin canal.
std::optional<IdentidadCargada> identidad_cargar(const std::filesystem::path& datos, Conexion& conexion,
                                                 ServicioDeVinculacion& vinculacion) {
  auto identidad = instalacion_cargar_o_crear(datos / INSTALACION_ARCHIVO);
  if (!identidad) {
    std::fprintf(stderr, "[zoq] la caja arranca sin identidad: %s\n", identidad.error().c_str());
    return std::nullopt;
  }
  const std::string& id = identidad->identidad->id();
  auto guardado = config_leer(conexion, CLAVE_INSTALACION_ID);
  if (!guardado) {
    std::fprintf(stderr, "[zoq] no se guardó el id de la instalación: %s\n", guardado.error().mensaje.c_str());
  } else if (*guardado != id) {
    if (auto r = config_guardar(conexion, CLAVE_INSTALACION_ID, id); !r)
      std::fprintf(stderr, "[zoq] no se guardó el id de la instalación: %s\n", r.error().mensaje.c_str());
  }
  vinculacion_identidad_fijar(vinculacion, identidad->identidad);
  return std::move(*identidad);
}

// El trabajo de fondo de la caja abierta: lo que sigue a vincular, los respaldos
// automáticos, el actualizador, la sincronización, el canal y los aportes al catálogo,
// arrancados en ese orden (el canal después de lo que sus avisos despiertan). Cada uno
// anota, al lado de su arranque, cómo se lo para; detener() los para al revés, así nada se
// queda usando algo que ya paró. Todos usan `estado`: los que duermen entre vueltas se
// despiertan y se los espera un rato, porque `estado` no vive más que quien los arrancó.
class TrabajoDeFondo {
 public:
  TrabajoDeFondo(EstadoCompartido& estado, ServicioDeVinculacion& vinculacion,
                 std::shared_ptr<const IdentidadDeInstalacion> identidad, const std::string& version);
  TrabajoDeFondo(const TrabajoDeFondo&) = delete;
  TrabajoDeFondo& operator=(const TrabajoDeFondo&) = delete;
  ~TrabajoDeFondo() { detener(); }

  void detener() {
    while (!paradas_.empty()) {
      auto parar = std::move(paradas_.back());
      paradas_.pop_back();
      parar();
    }
  }
  const std::shared_ptr<ServicioDeActualizacion>& actualizacion() const { return actualizacion_; }

 private:
  void al_parar(std::function<void()> parar) { paradas_.push_back(std::move(parar)); }

  std::vector<std::function<void()>> paradas_;
  std::shared_ptr<ServicioDeActualizacion> actualizacion_;
  std::optional<Sincronizacion> sincronizacion_;
  std::optional<HiloDelCanal> canal_;
  std::shared_ptr<ServicioDeAportes> aportes_;
};

TrabajoDeFondo::TrabajoDeFondo(EstadoCompartido& estado, ServicioDeVinculacion& vinculacion,
                               std::shared_ptr<const IdentidadDeInstalacion> identidad,
                               const std::string& version) {
  auto sueltas = std::make_shared<TareasSueltas>();
  vinculacion_enganchar(vinculacion, estado, sueltas);
  al_parar([sueltas] {
    revocacion_instalar({});
    sueltas->parar_y_esperar(ESPERA_DE_TAREAS_AL_SALIR);
  });

  // Respaldos automáticos, sólo para una base en un archivo.
  if (auto archivo = conexion_tomar(estado)->archivo(); archivo && !archivo->empty()) {
    auto parada = std::make_shared<ParadaDeTarea>();
    parada->arrancada = true;
    tarea_supervisada(std::string(TAREA_DE_RESPALDOS), [&estado, parada, base = *archivo] {
      auto reloj = reloj_de_respaldos_real();
      reloj.dormir = [parada](std::chrono::seconds s) { return parada->dormir(s); };
      respaldos_automaticos(estado, base, reloj);
      parada->terminar();
    });
    al_parar([parada] { parada->parar_y_esperar(ESPERA_DE_TAREAS_AL_SALIR); });
  }

  // El actualizador: una caja de prueba lo puede apagar con BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES.
  // Antes de reemplazar el programa se para lo que la salida para: el vínculo, la tarea
  // y la marca de sesión abierta (la base la tiene tomada quien aplica).
  auto salida_preparar = [&vinculacion, this] {
    vinculacion.detener();
    if (actualizacion_) actualizacion_->detener();
    sesion_marca_borrar();
  };
  actualizacion_ = servicio_de_actualizacion_crear(
      buscador_de_linux_crear(configuracion_del_actualizador(version),
                              [salida_preparar] { return instalacion_del_programa(salida_preparar); }),
      version, actualizaciones_habilitadas());
  if (actualizacion_->habilitado()) {
    tarea_supervisada(std::string(TAREA_ACTUALIZADOR), [a = actualizacion_] {
      actualizador_correr(*a, avisador_de_la_interfaz(),
                          [a](std::chrono::seconds s) { return a->plazo_esperar_o_cancelar(s); });
    });
  }
  // Antes de que el proceso suelte sus bibliotecas: ninguna búsqueda queda hablando con la red.
  al_parar([a = actualizacion_] { a->cerrar(); });

  // La sincronización de una caja vinculada; sin vínculo no arranca (lo hace el vincular).
  // Las bajadas de cajeros y catálogo son de la cuenta: se las instala como pasos. La
  // tarea termina en su próxima espera; se la espera porque usa `estado`.
  auto& sincronizacion = sincronizacion_.emplace(vinculacion, estado);
  sincronizacion.paso_instalar(AreaDeSincronizacion::Cajeros, [](ServicioDeVinculacion& s, EstadoCompartido& e) {
    return cajeros_de_la_cuenta_bajar(s, e) == ResultadoDeBajada::Revocada;
  });
  sincronizacion.paso_instalar(AreaDeSincronizacion::Catalogo, [](ServicioDeVinculacion& s, EstadoCompartido& e) {
    return catalogo_de_la_cuenta_bajar(s, e) == ResultadoDeBajadaPorPaginas::Revocada;
  });
  fichas_pasos_instalar(sincronizacion);
  sincronizacion_registrar(&sincronizacion);
  sincronizacion.lanzar();
  al_parar([this] {
    sincronizacion_->detener();
    sincronizacion_registrar(nullptr);
  });

  // El canal, después de lo que sus avisos despiertan; se lo para y se lo espera.
  const bool telemetria = !bandera_de_entorno_apagada("BRASVOLEN_ZOQ_SIN_TELEMETRIA");
  if (telemetria && !identidad) error_anotar("el canal no arranca: la caja no tiene identidad");
  if (telemetria && identidad) {
    canal_.emplace(canal_config_armar(vinculacion, estado, identidad, avisos_del_canal(actualizacion_)));
    al_parar([this] {
      if (!canal_->detener_y_esperar(ESPERA_DEL_CANAL_AL_SALIR)) error_anotar("el canal no paró a tiempo");
    });
  }

  // Los aportes al catálogo: el servicio existe siempre; la tarea, sólo con telemetría.
  aportes_ = servicio_de_aportes_crear(version, vinculacion.urls().gateway, telemetria, identidad);
  auto fin_de_aportes = std::make_shared<ParadaDeTarea>();
  if (aportes_->habilitado()) {
    fin_de_aportes->arrancada = true;
    tarea_supervisada(std::string(TAREA_DE_APORTES), [a = aportes_, fin_de_aportes, &estado] {
      aportes_enviar(*a, estado);
      fin_de_aportes->terminar();
    });
  }
  al_parar([a = aportes_, fin_de_aportes] {
    a->detener();
    fin_de_aportes->parar_y_esperar(ESPERA_DE_TAREAS_AL_SALIR);
  });
}

// La caja quedó lista para atender: si la arrancó una actualización, la guardia que tiene
// el programa anterior ya lo puede soltar. Una versión a prueba que migró la base se
// confirma antes; si no pudo, se va sin atender y vuelve la de antes con su base.
void caja_lista() {
  if (auto r = prueba_migrada_confirmar(); !r) {
    error_anotar("actualización: la versión nueva migró la base pero no quedó confirmada: " + r.error());
    std::_Exit(1);
  }
  app_lista_marcar();
  aviso_de_arranque_dar();
}

// El bucle de la caja en su modo: la consola, el puente sin ventana o la ventana con su
// puente. Devuelve el código de salida.
int bucle_correr(Modo modo, const Escritorio* escritorio, Servicios& servicios,
                 const AvisadorDeLaInterfaz& avisar) {
  if (modo == Modo::Consola) {
    caja_lista();
    // Sin entrada no queda nadie que espere un ticket: lo que está en fila no se imprime.
    return consola_correr(servicios, std::cin, std::cout, impresion_cerrar);
  }
  if (modo == Modo::SinVentana) {
    // Sin ventana, "cerrar la ventana" es terminar el servicio como con Ctrl+C.
    servicios.cierre->shell_fijar({.avisar = {},
                                   .salir = [](int) -> ResultadoCrudo<void> {
                                     std::raise(SIGTERM);
                                     return {};
                                   },
                                   .terminar = {}});
    caja_lista();
    return puente_correr_sin_ventana(servicios, std::cout);
  }
  servicios.en_el_hilo_de_la_ventana = escritorio->en_su_hilo;
  elector_de_carpeta_instalar(escritorio->elegir_carpeta);
  auto puerto = puerto_del_entorno();
  auto puente = puerto ? Puente::abrir([&](Llamada l) { return comando_despachar(servicios, std::move(l)); },
                                       {.puerto = *puerto, .recursos = nullptr})
                       : std::unexpected(puerto.error());
  if (!puente)
    arranque_abortar(error_de_arranque_crear(
        servicios.version, error_nuevo(CodigoDeError::Interno, "No se pudo abrir la ventana de Brasvolen ZOQ.",
                                       "Reiniciá la computadora y volvé a abrirla. Si sigue, reinstalá "
                                       "Brasvolen ZOQ o avisá al soporte de Brasvolen.")));
  return escritorio->correr({.url = (*puente)->entrada_nueva(),
                             .menu = servicios.menu,
                             .cierre = servicios.cierre,
                             .avisar = avisar,
                             .al_estar_lista = [] { caja_lista(); }});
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
  // Antes de que nada lance otro programa: el aviso del relevo no se hereda.
  aviso_de_arranque_tomar();
  // Una versión a prueba que nadie vigila ya no se va a confirmar: se borra, y corre el
  // ejecutable de siempre, que es este.
  const auto no_quedo = prueba_al_arrancar_resolver();
  archivos_solo_del_dueno();
  hilo_principal_marcar();
  memoria_preparar();
  if (sodium_init() < 0) {
    std::fprintf(stderr, "[zoq] no se pudo iniciar la biblioteca criptográfica\n");
    return 101;
  }
  const auto opciones = opciones_leer(argc, argv);
  if (opciones.terminar_con) return *opciones.terminar_con;
  Modo modo = opciones.modo;
  argumentos_del_programa_guardar(argc, argv);
  // La ventana se prepara antes que nada, para que una falla de arranque se vea en un diálogo.
  if (modo == Modo::Ventana && !(escritorio && escritorio->preparar())) modo = Modo::SinVentana;
  std::string version(VERSION);
  std::set_terminate(terminar_sin_contener);

  auto tomada = carpeta_tomar(modo, escritorio, version);
  if (!tomada) return tomada.error();
  CarpetaTomada& carpeta = *tomada;
  const std::filesystem::path& datos = carpeta.datos;
  const std::filesystem::path& base = carpeta.base;

  auto vinculacion = servicio_de_vinculacion_crear(datos, version);
  // La bóveda manda: modo y espejo vuelven a reflejarla antes de que nada los lea.
  if (auto r = vinculacion_reconciliar(*vinculacion, carpeta.conexion); !r)
    std::fprintf(stderr, "[zoq] no se pudo reconciliar la vinculación al arrancar: %s\n",
                 r.error().mensaje.c_str());
  auto identidad = identidad_cargar(datos, carpeta.conexion, *vinculacion);

  carpeta_de_marcas_fijar(datos);
  arranque_anotar(carpeta.conexion, datos, identidad && identidad->nueva);

  EstadoCompartido estado(std::move(carpeta.conexion));
  const auto inicio = std::chrono::steady_clock::now();
  TrabajoDeFondo fondo(estado, *vinculacion, identidad ? identidad->identidad : nullptr, version);

  Servicios servicios;
  servicios.estado = &estado;
  servicios.vinculacion = vinculacion.get();
  servicios.actualizacion = fondo.actualizacion();
  servicios.version = version;

  // Sin catálogo de referencia la caja anda igual: sólo no completa productos por código. El
  // de la instalación entra cuando pasa su revisión, que no se espera.
  std::optional<RevisionDelCatalogo> catalogo;
  if (auto recursos = carpeta_de_recursos()) {
    auto ruta = *recursos / "catalogo.sqlite";
    std::error_code ec;
    if (std::filesystem::exists(ruta, ec)) catalogo.emplace(ruta);
  }

  EstadoDelMenu menu;
  EstadoDelCierreDeVentana cierre;
  servicios.menu = &menu;
  servicios.cierre = &cierre;
  AvisadorDeLaInterfaz avisar = [](std::string_view nombre, const std::optional<nlohmann::json>& d)
      -> ResultadoCrudo<void> {
    auto r = interfaz_emitir(nombre, JsonOrdenado(d.value_or(nullptr)));
    if (!r) return std::unexpected(r.error().mensaje);
    return {};
  };
  interfaz_avisador_instalar(avisar);

  carpeta_de_logs_fijar(datos, caja_log_anexar);
  // El nombre viene de una carpeta del disco: al log entra sólo si tiene la forma a.b.c.
  if (no_quedo)
    error_anotar(fmt::format("actualización: la versión {} no llegó a quedar andando y volvió la anterior",
                             version_comparar(*no_quedo, *no_quedo) ? *no_quedo : "nueva"));
  gancho_de_panico_instalar(version, datos, base, [version, datos, base](std::string detalle) {
    arranque_fallido_informar(error_de_arranque_con_rutas(
        version, datos, base,
        error_nuevo(CodigoDeError::Interno, "No se pudo abrir la ventana de Brasvolen ZOQ.",
                    "Reiniciá la computadora y volvé a abrirla. Si sigue, reinstalá Brasvolen ZOQ o "
                    "avisá al soporte de Brasvolen."),
        std::move(detalle)));
  });

  const int codigo = bucle_correr(modo, escritorio, servicios, avisar);
  impresion_cerrar();
  impresion_cierre_anotar();
  salida_atender(estado, *vinculacion, inicio);
  fondo.detener();
  carpeta.escucha.reset();  // el socket se cierra antes de soltar el candado
  // Una versión a prueba que se cerró en orden, sin falla, quedó confirmada.
  if (codigo == 0) aviso_de_salida_dar();
  return codigo;
}

}  // namespace zoq
