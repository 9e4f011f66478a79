// El estado compartido: la conexión de escritura, las lectoras, el hilo de los puntos de
// control y la sesión con su guardia.
#include "base/estado.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "base/gancho.hpp"
#include "base/permisos.hpp"
#include "error/anotar.hpp"

namespace zoq {

namespace {

GuardiaDeConexion conexion_revisada(GuardiaDeConexion g, const std::string& etiqueta);

Gancho<> observador;

}  // namespace

void puntos_de_control_observador_fijar(std::function<void()> nuevo) { observador.fijar(std::move(nuevo)); }

// Los puntos de control del WAL, fuera del camino de cada confirmación. Solo, SQLite los hace
// en la confirmación que pasa las mil páginas: esa venta espera a que se copie el WAL a la
// base. Acá la confirmación sólo avisa cuántas páginas tiene el WAL y este hilo, con su
// propia conexión, las pasa a la base con PASSIVE, que no frena a quien escribe ni a quien lee.
//
// SQLite vuelve a escribir el WAL desde el principio sólo si, al empezar una escritura, está
// copiado entero. En una ráfaga siempre se confirma alguna venta mientras el hilo copia, así
// que una pasada suelta nunca alcanza: el hilo encadena pasadas, cada una más corta (copia lo
// que entró durante la anterior), y cuando lo que falta es una cola corta la termina con la
// conexión de escritura tomada, como un comando más: la venta que llega en ese momento espera
// a lo sumo la copia de unas PAGINAS_COLA páginas, y la escritura siguiente vuelve a empezar
// el WAL.
//
// El techo: si el hilo no da abasto (una máquina ocupada que no le da procesador, un disco
// lento), la confirmación que deja el WAL en PAGINAS_TECHO o más espera la pasada que el hilo
// tenga en curso y copia ella misma lo que falta. Sólo esa venta espera, y el WAL no pasa del
// techo más una transacción, haga lo que haga el hilo.
//
// Una lectura larga (de afuera, o un informe) no deja copiar lo que se confirmó después de que
// empezó: mientras dura el WAL crece, sin techo posible, y lo que quedó atrás lo pone al día el
// hilo, que vuelve a probar cada PAUSA_DE_LECTURA; ninguna venta copia ese atraso.
//
// El largo del archivo: SQLite no achica el WAL al volver a empezarlo; con journal_size_limit
// lo corta de una vez la primera confirmación después, y cortar un WAL de un giga es casi un
// segundo de esa venta. Acá la conexión de escritura no tiene límite y es este hilo el que,
// cuando el WAL volvió a empezar y el archivo quedó largo, lo corta desde el final de a
// PASO_DEL_RECORTE, cada tramo con la conexión de escritura tomada (nadie agrega cuadros
// mientras tanto) y nunca por debajo del último cuadro vigente; entre tramo y tramo pasan
// primero los comandos que la esperan.
class PuntosDeControl {
 public:
  // Con páginas de 4 KiB: el aviso son 4 MiB de WAL, la cola 800 KiB y el techo 16 MiB.
  static constexpr int PAGINAS_AVISO = 1000;
  static constexpr int PAGINAS_COLA = 200;
  static constexpr int PAGINAS_TECHO = 4000;
  // El WAL de todos los días (un aviso y su cola) entra entero. Cortar un tramo de 4 MiB son
  // unos 3,5 ms en un disco común (0,85 ms por MiB), y varias veces eso en uno ocupado.
  static constexpr sqlite3_int64 LIMITE_DEL_ARCHIVO = 8 << 20;
  static constexpr sqlite3_int64 PASO_DEL_RECORTE = 4 << 20;
  static constexpr auto PAUSA_DE_LECTURA = std::chrono::milliseconds(100);

  PuntosDeControl(Conexion propia, CandadoEnvenenable<Conexion>& escritora, sqlite3* crudo)
      : propia_(std::move(propia)),
        escritora_(escritora),
        crudo_(crudo),
        hilo_([this] { correr(); }) {
    sqlite3_wal_hook(crudo_, &PuntosDeControl::gancho, this);
  }
  // Sin la conexión de escritura tomada: el hilo puede estar esperándola.
  void parar() {
    {
      std::lock_guard g(m_);
      parar_ = true;
    }
    cv_.notify_all();
    if (hilo_.joinable()) hilo_.join();
  }
  // Con el hilo parado y `actual`, la conexión de escritura de ahora, tomada: si es la misma,
  // vuelve a los puntos de control de SQLite en la confirmación.
  void soltar(sqlite3* actual) {
    if (actual == crudo_) sqlite3_wal_autocheckpoint(crudo_, PAGINAS_AVISO);
  }
  ~PuntosDeControl() { parar(); }

 private:
  struct Pasada {
    int rc = SQLITE_OK;
    int en_el_wal = 0;
    int copiadas = 0;
    bool completa() const { return rc == SQLITE_OK && copiadas >= en_el_wal; }
  };

  static Pasada pasar(sqlite3* db, const char* base) {
    Pasada p;
    p.rc = sqlite3_wal_checkpoint_v2(db, base, SQLITE_CHECKPOINT_PASSIVE, &p.en_el_wal, &p.copiadas);
    if (p.rc != SQLITE_OK && p.rc != SQLITE_BUSY)
      error_anotar(std::string("no se pudo pasar el WAL a la base: ") + sqlite3_errstr(p.rc));
    return p;
  }

  // En la confirmación, con la conexión de escritura tomada.
  static int gancho(void* yo, sqlite3* db, const char* base, int paginas) {
    auto* p = static_cast<PuntosDeControl*>(yo);
    std::unique_lock g(p->m_);
    if (paginas < p->en_el_wal_) p->volvio_a_empezar();
    p->en_el_wal_ = paginas;
    if (paginas >= PAGINAS_TECHO && !p->lectura_larga_) {
      p->cv_.wait(g, [p] { return !p->pasando_; });
      g.unlock();
      const auto r = pasar(db, base);
      g.lock();
      if (r.rc == SQLITE_OK && !r.completa()) {
        // Una lectura tiene tomado lo que falta: el atraso lo pone al día el hilo.
        p->lectura_larga_ = true;
        p->pedido_ = true;
        p->cv_.notify_all();
      }
    } else if (paginas >= PAGINAS_AVISO && !p->pedido_) {
      p->pedido_ = true;
      p->cv_.notify_all();
    }
    return SQLITE_OK;
  }

  // Con m_ tomado. El hilo mira el largo del archivo cada vez que el WAL vuelve a empezar
  // (es un fstat): así también se corta lo que creció sin pasar por el gancho.
  void volvio_a_empezar() {
    recorte_pedido_ = true;
    cv_.notify_all();
    copiadas_ = 0;
    lectura_larga_ = false;
  }

  void correr() {
    std::unique_lock g(m_);
    while (true) {
      cv_.wait(g, [this] { return parar_ || pedido_ || recorte_pedido_; });
      if (parar_) return;
      if (pedido_) copiar(g);
      if (recorte_pedido_ && !parar_) recortar(g);
    }
  }

  // Una pasada sin la conexión de escritura. Con `g` tomado; lo suelta mientras copia.
  Pasada pasada_suelta(std::unique_lock<std::mutex>& g) {
    g.unlock();
    observador.correr();
    g.lock();
    pasando_ = true;
    g.unlock();
    const auto r = pasar(propia_.crudo(), "main");
    g.lock();
    pasando_ = false;
    cv_.notify_all();
    return r;
  }

  // Pasadas sueltas hasta que cada una copie apenas una cola corta; el final, con la
  // escritura tomada. Después de un atraso grande (una lectura larga) la pasada que lo copió
  // deja la base por sincronizar y la siguiente tarda: ésa también va suelta.
  void copiar(std::unique_lock<std::mutex>& g) {
    while (!parar_) {
      const auto r = pasada_suelta(g);
      if (r.rc == SQLITE_BUSY) {  // otro copia (el techo, o un proceso de afuera)
        cv_.wait_for(g, PAUSA_DE_LECTURA, [this] { return parar_; });
        continue;
      }
      if (r.rc != SQLITE_OK) break;
      const int copio = r.copiadas - copiadas_;
      copiadas_ = r.copiadas;
      if (copio <= 0 && !r.completa()) {
        lectura_larga_ = true;
        cv_.wait_for(g, PAUSA_DE_LECTURA, [this] { return parar_; });
        continue;
      }
      // Aunque la pasada haya copiado todo, la venta que empezó mientras copiaba ya leía el
      // WAL y no lo vuelve a empezar: el final va siempre con la escritura tomada.
      if (copio <= PAGINAS_COLA && r.en_el_wal - r.copiadas <= PAGINAS_COLA &&
          terminar_con_la_escritura_tomada(g, r.copiadas))
        break;
    }
    pedido_ = false;
  }

  // true si quedó todo copiado. Si mientras esperaba la conexión se confirmó más de otra cola,
  // no copia nada con ella tomada: sigue con otra pasada suelta.
  bool terminar_con_la_escritura_tomada(std::unique_lock<std::mutex>& g, int copiadas) {
    g.unlock();
    bool listo = false;
    {
      auto escritura = conexion_revisada(escritora_.tomar(), escritora_.etiqueta());
      int faltan;
      {
        std::lock_guard m(m_);
        faltan = en_el_wal_ - copiadas;
      }
      if (faltan <= 2 * PAGINAS_COLA && escritura->en_autocommit()) listo = pasar(propia_.crudo(), "main").completa();
    }
    g.lock();
    return listo;
  }

  // De a un tramo por vez desde el final. Cada tramo copia suelto lo que entró desde el
  // anterior, así con la escritura tomada sólo se corta. Si no se pudo cortar (la escritura
  // tenía una transacción abierta, otro copiaba), se vuelve a probar después de una pausa.
  void recortar(std::unique_lock<std::mutex>& g) {
    recorte_pedido_ = false;
    while (!parar_ && largo_del_wal() > LIMITE_DEL_ARCHIVO) {
      Tramo t = Tramo::Fallo;
      if (pasada_suelta(g).rc == SQLITE_OK) {
        g.unlock();
        {
          auto escritura = conexion_revisada(escritora_.tomar(), escritora_.etiqueta());
          if (escritura->en_autocommit()) t = recortar_un_tramo();
        }
        g.lock();
      }
      if (t == Tramo::Ultimo) return;
      if (t == Tramo::Fallo) {
        cv_.wait_for(g, PAUSA_DE_LECTURA, [this] { return parar_; });
      } else {
        // El candado no hace fila: sin ceder, el tramo siguiente lo volvería a tomar antes
        // de que se despierte la venta que lo espera.
        g.unlock();
        escritora_.ceder();
        g.lock();
      }
    }
  }

  // El archivo del WAL de la conexión propia (el mismo de todas), o ninguno si no lo abrió.
  sqlite3_file* archivo_del_wal() {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(propia_.crudo(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal ||
        !wal->pMethods)
      return nullptr;
    return wal;
  }
  sqlite3_int64 largo_del_wal() {
    sqlite3_int64 largo = 0;
    auto* wal = archivo_del_wal();
    return wal && wal->pMethods->xFileSize(wal, &largo) == SQLITE_OK ? largo : 0;
  }

  enum class Tramo { Cortado, Ultimo, Fallo };

  // Con la conexión de escritura tomada.
  Tramo recortar_un_tramo() {
    // Con la escritura parada, la pasada dice cuántos cuadros vigentes tiene el WAL, los que
    // haya escrito quien sea (una restauración copia a la base sin pasar por el gancho); la
    // suelta de recién ya copió casi todo, así que ésta casi nunca escribe ni sincroniza.
    const auto r = pasar(propia_.crudo(), "main");
    auto* wal = archivo_del_wal();
    auto pagina = propia_.entero("PRAGMA page_size");
    sqlite3_int64 largo = 0;
    if (r.rc != SQLITE_OK || !wal || !pagina || *pagina <= 0 || wal->pMethods->xFileSize(wal, &largo) != SQLITE_OK)
      return Tramo::Fallo;
    const sqlite3_int64 piso =
        std::max(LIMITE_DEL_ARCHIVO, CABECERA_DEL_WAL + sqlite3_int64{r.en_el_wal} * (CABECERA_DE_CUADRO + *pagina));
    if (largo <= piso) return Tramo::Ultimo;
    const sqlite3_int64 hasta = std::max(piso, largo - PASO_DEL_RECORTE);
    if (int rc = wal->pMethods->xTruncate(wal, hasta); rc != SQLITE_OK) {
      error_anotar(std::string("no se pudo achicar el WAL: ") + sqlite3_errstr(rc));
      return Tramo::Ultimo;
    }
    return hasta > piso ? Tramo::Cortado : Tramo::Ultimo;
  }

  static constexpr sqlite3_int64 CABECERA_DEL_WAL = 32, CABECERA_DE_CUADRO = 24;

  Conexion propia_;
  CandadoEnvenenable<Conexion>& escritora_;
  sqlite3* crudo_;
  std::mutex m_;
  std::condition_variable cv_;
  bool pedido_ = false;          // pasadas pedidas o en curso
  bool pasando_ = false;         // una pasada del hilo, sin la conexión de escritura
  bool lectura_larga_ = false;   // una lectura no dejó copiar: el atraso es del hilo
  bool recorte_pedido_ = false;
  int en_el_wal_ = 0;            // las páginas del WAL tras la última confirmación
  int copiadas_ = 0;             // las que la última pasada dejó en la base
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
  puntos_ = std::make_unique<PuntosDeControl>(std::move(*propia), conexion, g->crudo());
}

EstadoCompartido::~EstadoCompartido() {
  if (!puntos_) return;
  puntos_->parar();
  puntos_->soltar(conexion.tomar()->crudo());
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
  auto nueva = TRY(sesion_de_la_base_leer(conexion, actual));
  if (nueva)
    sesion_guardar(estado, *nueva);
  else
    sesion_cerrar(estado);
  return nueva;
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
