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

// Los puntos de control del WAL: la confirmación sólo avisa cuántas páginas tiene el WAL y
// este hilo, con su propia conexión, las pasa a la base (PASSIVE: no frena a quien escribe
// ni a quien lee). Si el hilo no diera abasto, la confirmación hace uno ella misma al pasar
// el tope, como haría SQLite solo.
class PuntosDeControl {
 public:
  static constexpr int PAGINAS_AVISO = 1000;
  static constexpr int PAGINAS_TOPE = 20000;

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
    if (paginas >= PAGINAS_TOPE) {
      sqlite3_wal_checkpoint_v2(db, base, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (paginas >= PAGINAS_AVISO) {
      std::lock_guard g(p->m_);
      // El WAL se vuelve a empezar sólo cuando un punto de control lo pasó entero; mientras
      // tanto se pide otro recién cuando creció un aviso más desde el último.
      if (paginas < p->pasadas_) p->pasadas_ = 0;
      if (!p->pedido_ && paginas - p->pasadas_ >= PAGINAS_AVISO) {
        p->pedido_ = true;
        p->cv_.notify_one();
      }
    }
    return SQLITE_OK;
  }

  void correr() {
    std::unique_lock g(m_);
    while (true) {
      cv_.wait(g, [this] { return parar_ || pedido_; });
      if (parar_) return;
      pedido_ = false;
      g.unlock();
      int en_el_wal = 0, pasadas = 0;
      const int rc =
          sqlite3_wal_checkpoint_v2(propia_.crudo(), "main", SQLITE_CHECKPOINT_PASSIVE, &en_el_wal, &pasadas);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        error_anotar(std::string("no se pudo pasar el WAL a la base: ") + sqlite3_errstr(rc));
      g.lock();
      if (rc == SQLITE_OK) pasadas_ = pasadas;
    }
  }

  Conexion propia_;
  sqlite3* escritora_;
  std::mutex m_;
  std::condition_variable cv_;
  bool pedido_ = false;
  int pasadas_ = 0;  // las páginas del WAL que el último punto de control ya pasó a la base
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
  if (propia && propia->texto_opcional(SQL_MODO_DEL_DIARIO))
    puntos_ = std::make_unique<PuntosDeControl>(std::move(*propia), g->crudo());
  else
    error_anotar("los puntos de control del WAL quedan en la confirmación");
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
