// El estado compartido: la conexión de escritura, las lectoras, el hilo de los puntos de
// control y la sesión con su guardia.
#include "base/estado.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "base/permisos.hpp"
#include "error/anotar.hpp"

namespace zoq {

// Los puntos de control del WAL. Solo, SQLite los hace en la confirmación que pasa las mil
// páginas: esa venta espera a que se copie el WAL a la base. Acá la confirmación sólo avisa
// cuántas páginas tiene el WAL y este hilo, con su propia conexión, las pasa a la base con
// PASSIVE, que no frena a quien escribe ni a quien lee.
//
// PASSIVE copia lo confirmado hasta que empieza, y SQLite vuelve a escribir el WAL desde el
// principio sólo si al empezar la escritura siguiente quedó copiado entero. En una ráfaga
// siempre se confirma alguna venta mientras el hilo copia, así que eso no pasaba nunca: el
// WAL crecía hasta que la confirmación hacía un punto de control ella misma, al llegar a las
// 20 000 páginas, y el archivo quedaba en 80 MB (SQLite no lo achica sin journal_size_limit).
// Ahora, si la pasada del hilo no alcanzó, lo que falta lo copia la confirmación siguiente,
// que es la única que escribe: la escritura de después vuelve a empezar el WAL y, si una
// lectura larga lo había hecho crecer, lo corta al límite. Si falta más que PAGINAS_COLA el
// hilo prueba antes otra pasada, que copia menos cuanto menos falta; después de RONDAS que
// no alcanzaron (un disco lento, que no deja al hilo ponerse al día) la cola va igual en la
// confirmación, si no pasa de un aviso. Una venta copia así lo de las ventas que se
// confirmaron durante una pasada, nunca más de lo que copiaría SQLite solo, y ninguna espera
// al hilo.
class PuntosDeControl {
 public:
  static constexpr int PAGINAS_AVISO = 1000;
  // Lo que una confirmación copia ella misma para terminar una pasada, y lo que tiene que
  // crecer el WAL para que el hilo vuelva a intentar si una lectura no lo dejó copiar.
  static constexpr int PAGINAS_COLA = 200;
  static constexpr int RONDAS = 2;
  // Dos avisos de páginas de 4 KB: el WAL de todos los días entra entero.
  static constexpr std::string_view SQL_LIMITE_DEL_WAL = "PRAGMA journal_size_limit = 8388608";

  PuntosDeControl(Conexion propia, sqlite3* escritora)
      : propia_(std::move(propia)), escritora_(escritora), hilo_([this] { correr(); }) {
    sqlite3_wal_hook(escritora_, &PuntosDeControl::gancho, this);
  }
  // `actual` es la conexión de escritura de ahora: si alguien la reemplazó, la vieja ya se
  // cerró con su gancho y la nueva no lo tiene.
  void parar(sqlite3* actual) {
    if (actual == escritora_) sqlite3_wal_autocheckpoint(escritora_, PAGINAS_AVISO);
    {
      std::lock_guard g(m_);
      parar_ = true;
    }
    cv_.notify_one();
    hilo_.join();
  }
  ~PuntosDeControl() {
    if (hilo_.joinable()) parar(nullptr);
  }

 private:
  static int gancho(void* yo, sqlite3* db, const char* base, int paginas) {
    auto* p = static_cast<PuntosDeControl*>(yo);
    bool cola = false;
    {
      std::lock_guard g(p->m_);
      p->en_el_wal_ = paginas;
      if (paginas < p->pasadas_) {  // el WAL volvió a empezar
        p->pasadas_ = 0;
        p->rondas_ = 0;
      }
      const int faltan = paginas - p->pasadas_;
      if (p->rondas_ > 0 && faltan <= PAGINAS_AVISO && (faltan <= PAGINAS_COLA || p->rondas_ >= RONDAS)) {
        p->rondas_ = 0;
        cola = true;
      } else if (paginas >= PAGINAS_AVISO && !p->pedido_ && faltan >= PAGINAS_COLA) {
        p->pedido_ = true;
        p->cv_.notify_one();
      }
    }
    if (cola) sqlite3_wal_checkpoint_v2(db, base, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }

  void correr() {
    std::unique_lock g(m_);
    while (true) {
      cv_.wait(g, [this] { return parar_ || pedido_; });
      if (parar_) return;
      g.unlock();
      int pasadas = 0;
      const int rc = sqlite3_wal_checkpoint_v2(propia_.crudo(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, &pasadas);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        error_anotar(std::string("no se pudo pasar el WAL a la base: ") + sqlite3_errstr(rc));
      g.lock();
      pedido_ = false;
      if (rc != SQLITE_OK) continue;
      pasadas_ = pasadas;
      // La pasada dice cuánto copió de lo que vio al empezar; lo que se confirmó mientras
      // copiaba lo dijo el gancho.
      rondas_ = pasadas < en_el_wal_ ? rondas_ + 1 : 0;
    }
  }

  Conexion propia_;
  sqlite3* escritora_;
  std::mutex m_;
  std::condition_variable cv_;
  bool pedido_ = false;  // pedida o en curso
  int rondas_ = 0;     // pasadas seguidas del hilo que no alcanzaron a copiar todo
  int pasadas_ = 0;    // las páginas del WAL que el último punto de control ya pasó a la base
  int en_el_wal_ = 0;  // las que tenía tras la última confirmación
  bool parar_ = false;
  std::thread hilo_;
};

namespace {

// Las lectoras: una para la búsqueda que se está tecleando, otra para el código de barras
// que entra mientras tanto, y más para un informe o una exportación a la vez.
constexpr int LECTORAS = 4;
constexpr std::string_view SQL_MODO_DEL_DIARIO = "PRAGMA journal_mode";
// La misma memoria de páginas que la de escritura: con las 2 MB de omisión, una búsqueda
// en un catálogo grande vuelve a leer del archivo las hojas del índice de trigramas que
// la anterior acababa de leer.
constexpr std::string_view SQL_LECTORA[] = {"PRAGMA query_only = ON", "PRAGMA busy_timeout = 5000",
                                            "PRAGMA cache_size = -32768"};

Resultado<Conexion> conexion_al_mismo_archivo(const std::filesystem::path& archivo) {
  auto c = TRY(Conexion::abrir(archivo.string()));
  for (auto sql : SQL_LECTORA) TRY(c.lote(sql));
  return c;
}

// Sólo con WAL: con el diario de siempre una lectura frenaría la confirmación.
std::optional<std::filesystem::path> archivo_en_wal(Conexion& c) {
  if (!c.abierta()) return std::nullopt;
  auto archivo = c.archivo();
  if (!archivo || archivo->empty()) return std::nullopt;
  auto modo = c.texto_opcional(SQL_MODO_DEL_DIARIO);
  if (!modo || !*modo || **modo != "wal") return std::nullopt;
  return archivo;
}

constexpr std::string_view SQL_USUARIO_ACTIVO =
    "SELECT usuario, nombre, rol FROM usuarios WHERE id = ?1 AND activo = 1";
constexpr std::string_view SQL_HAY_USUARIOS_ACTIVOS =
    "SELECT EXISTS (SELECT 1 FROM usuarios WHERE activo = 1)";

void avisar_envenenado(const std::string& etiqueta) {
  std::fprintf(stderr, "[zoq] %s quedó tomada por un comando que se cayó; se sigue usando\n",
               etiqueta.c_str());
}

CandadoEnvenenable<std::optional<Sesion>>::Guardia sesion_tomar(EstadoCompartido& estado) {
  auto g = estado.sesion.tomar();
  if (g.estaba_envenenado()) avisar_envenenado(estado.sesion.etiqueta());
  return g;
}

}  // namespace

std::string_view rol_texto(RolZoq rol) { return rol == RolZoq::Admin ? "admin" : "cajero"; }

std::optional<RolZoq> rol_desde_texto(std::string_view texto) {
  if (texto == "admin") return RolZoq::Admin;
  if (texto == "cajero") return RolZoq::Cajero;
  return std::nullopt;
}

nlohmann::ordered_json sesion_a_json(const Sesion& s) {
  nlohmann::ordered_json j;
  j["usuarioId"] = s.usuarioId ? nlohmann::ordered_json(*s.usuarioId) : nullptr;
  j["usuario"] = s.usuario;
  j["nombre"] = s.nombre;
  j["rol"] = rol_texto(s.rol);
  j["modo"] = s.modo;
  j["iniciadaAt"] = s.iniciadaAt;
  j["acciones"] = s.acciones;
  return j;
}

EstadoCompartido::EstadoCompartido(Conexion c)
    : conexion("La conexión a la base", std::move(c)), sesion("La sesión", std::nullopt) {
  auto g = conexion.tomar();
  auto archivo = archivo_en_wal(*g);
  if (!archivo) return;
  // Sin lectoras la caja anda igual, sólo que las lecturas esperan a la de escritura.
  for (int i = 0; i < LECTORAS; ++i) {
    auto lectora = conexion_al_mismo_archivo(*archivo);
    if (!lectora) {
      error_anotar("no se abrió una conexión de lectura: " + lectora.error().mensaje);
      break;
    }
    lectoras.push_back(std::make_unique<CandadoEnvenenable<Conexion>>("Una conexión de lectura", std::move(*lectora)));
  }
  // La conexión de los puntos de control sabe que la base está en WAL recién cuando la lee.
  auto propia = Conexion::abrir(archivo->string());
  if (!propia || !propia->texto_opcional(SQL_MODO_DEL_DIARIO)) {
    error_anotar("los puntos de control del WAL quedan en la confirmación");
    return;
  }
  puntos_ = std::make_unique<PuntosDeControl>(std::move(*propia), g->crudo());
  if (auto r = g->lote(PuntosDeControl::SQL_LIMITE_DEL_WAL); !r)
    error_anotar("no se fijó el límite del WAL: " + r.error().mensaje);
}

EstadoCompartido::~EstadoCompartido() {
  if (!puntos_) return;
  auto g = conexion.tomar();
  puntos_->parar(g->crudo());
  puntos_.reset();
}

namespace {

GuardiaDeConexion conexion_revisada(GuardiaDeConexion g, const std::string& etiqueta) {
  if (g.estaba_envenenado()) {
    avisar_envenenado(etiqueta);
    if (g->abierta() && !g->en_autocommit()) {
      if (auto r = g->lote("ROLLBACK"); !r)
        error_anotar("no se pudo deshacer la transacción que quedó abierta: " + r.error().mensaje);
    }
  }
  return g;
}

std::atomic<unsigned> turno_de_lectora = 0;

}  // namespace

GuardiaDeConexion conexion_tomar(EstadoCompartido& estado) {
  return conexion_revisada(estado.conexion.tomar(), estado.conexion.etiqueta());
}

GuardiaDeConexion lectura_tomar(EstadoCompartido& estado) {
  if (estado.lectoras.empty()) return conexion_tomar(estado);
  for (auto& l : estado.lectoras)
    if (auto g = l->intentar_tomar()) return conexion_revisada(std::move(*g), l->etiqueta());
  auto& l = *estado.lectoras[turno_de_lectora++ % estado.lectoras.size()];
  return conexion_revisada(l.tomar(), l.etiqueta());
}

std::optional<Sesion> sesion_leer(EstadoCompartido& estado) { return *sesion_tomar(estado); }

void sesion_guardar(EstadoCompartido& estado, Sesion s) { *sesion_tomar(estado) = std::move(s); }

void sesion_cerrar(EstadoCompartido& estado) { *sesion_tomar(estado) = std::nullopt; }

Resultado<std::optional<Sesion>> sesion_refrescar(EstadoCompartido& estado, Conexion& conexion,
                                                  const Sesion& actual) {
  if (!actual.usuarioId) {
    sesion_cerrar(estado);
    return std::optional<Sesion>{};
  }
  auto st = TRY(conexion.preparar(SQL_USUARIO_ACTIVO));
  st.con(*actual.usuarioId);
  if (!TRY(st.paso())) {
    sesion_cerrar(estado);
    return std::optional<Sesion>{};
  }
  Sesion nueva = actual;
  nueva.usuario = st.texto(0);
  nueva.nombre = st.texto(1);
  // Un rol desconocido en la fila no da más permisos que los de cajero.
  nueva.rol = actual.por_pin ? RolZoq::Cajero : rol_desde_texto(st.texto(2)).value_or(RolZoq::Cajero);
  nueva.acciones = TRY(usuario_leer_acciones(conexion, *actual.usuarioId));
  sesion_guardar(estado, nueva);
  return std::optional<Sesion>(std::move(nueva));
}

Resultado<Sesion> sesion_exigir(EstadoCompartido& estado, Conexion& conexion) {
  auto actual = sesion_leer(estado);
  bool habia_sesion = actual.has_value();
  if (actual) {
    auto refrescada = TRY(sesion_refrescar(estado, conexion, *actual));
    if (refrescada) return std::move(*refrescada);
  }
  if (!TRY(usuarios_activos_existen(conexion)))
    return fallo(error_nuevo(CodigoDeError::NoAutorizado,
                             "La caja todavía no tiene un administrador.",
                             "Creá el usuario administrador para empezar."));
  if (!habia_sesion)
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Todavía no iniciaste sesión en la caja.",
                             "Ingresá con tu usuario y contraseña para seguir."));
  return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Tu usuario fue dado de baja.",
                           "Pedile a un administrador que lo reactive."));
}

Resultado<std::optional<Sesion>> sesion_vigente_leer(EstadoCompartido& estado,
                                                     Conexion& conexion) {
  auto actual = sesion_leer(estado);
  if (!actual) return std::optional<Sesion>{};
  return sesion_refrescar(estado, conexion, *actual);
}

Resultado<bool> usuarios_activos_existen(Conexion& conexion) {
  return TRY(conexion.entero(SQL_HAY_USUARIOS_ACTIVOS)) != 0;
}

}  // namespace zoq
