// Capa fina sobre la API C de SQLite: conexión, sentencia, transacción y punto de
// guardado con RAII. Toda falla sale ya traducida a ErrorZoq por error_de_base_traducir.
// Una Conexion no es segura entre hilos: la comparte EstadoCompartido detrás de su candado.
//
// La conexión guarda las sentencias ya preparadas por su texto: preparar el mismo texto otra
// vez devuelve la guardada, reiniciada y sin parámetros, en vez de analizar el SQL de nuevo
// (el análisis era un tercio del trabajo de un comando que escribe).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zoq {

struct Nulo {};
inline constexpr Nulo NULO{};

namespace detalle {
struct SentenciasGuardadas;
struct SentenciaGuardada;
}  // namespace detalle

class Sentencia {
 public:
  Sentencia() = default;
  Sentencia(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  Sentencia(sqlite3* db, sqlite3_stmt* st, std::shared_ptr<detalle::SentenciasGuardadas> guardadas,
            detalle::SentenciaGuardada* guardada)
      : db_(db), st_(st), guardadas_(std::move(guardadas)), guardada_(guardada) {}
  Sentencia(Sentencia&& o) noexcept
      : db_(o.db_),
        st_(std::exchange(o.st_, nullptr)),
        guardadas_(std::move(o.guardadas_)),
        guardada_(std::exchange(o.guardada_, nullptr)) {}
  Sentencia& operator=(Sentencia&& o) noexcept;
  ~Sentencia();

  // Parámetros por posición, desde 1.
  Sentencia& vincular(int i, std::int64_t v);
  Sentencia& vincular(int i, int v) { return vincular(i, static_cast<std::int64_t>(v)); }
  Sentencia& vincular(int i, bool v) { return vincular(i, static_cast<std::int64_t>(v)); }
  Sentencia& vincular(int i, double v);
  Sentencia& vincular(int i, std::string_view v);
  Sentencia& vincular(int i, const char* v) { return vincular(i, std::string_view(v)); }
  Sentencia& vincular(int i, const std::string& v) { return vincular(i, std::string_view(v)); }
  Sentencia& vincular(int i, Nulo);
  template <class T>
  Sentencia& vincular(int i, const std::optional<T>& v) {
    return v ? vincular(i, *v) : vincular(i, NULO);
  }
  template <class... A>
  Sentencia& con(const A&... a) {
    int i = 0;
    (vincular(++i, a), ...);
    return *this;
  }

  // true cuando hay una fila para leer; false al terminar.
  Resultado<bool> paso();
  // Corre hasta el final, sin leer filas.
  Resultado<void> ejecutar();
  void reiniciar();

  bool es_nulo(int col) const;
  // El valor es un entero guardado como tal (una suma que se fue de 64 bits llega real).
  bool es_entero(int col) const;
  std::int64_t entero(int col) const;
  double real(int col) const;
  std::string texto(int col) const;
  std::optional<std::int64_t> entero_opcional(int col) const;
  std::optional<std::string> texto_opcional(int col) const;

  // Lectura por nombre de columna: una que falta en el resultado o trae otro tipo es
  // falla de la base, ya traducida.
  Resultado<std::string> texto_de(std::string_view nombre) const;
  Resultado<std::optional<std::string>> texto_opcional_de(std::string_view nombre) const;
  Resultado<std::int64_t> entero_de(std::string_view nombre) const;

  sqlite3_stmt* crudo() const { return st_; }

 private:
  Resultado<int> columna_de(std::string_view nombre, int tipo, bool admite_nulo) const;
  // Devuelve la sentencia a la conexión (o la finaliza si no era guardada).
  void soltar();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  std::shared_ptr<detalle::SentenciasGuardadas> guardadas_;
  detalle::SentenciaGuardada* guardada_ = nullptr;
};

class Conexion {
 public:
  Conexion() = default;
  explicit Conexion(sqlite3* db);
  Conexion(Conexion&& o) noexcept
      : db_(std::exchange(o.db_, nullptr)), guardadas_(std::move(o.guardadas_)) {}
  Conexion& operator=(Conexion&& o) noexcept;
  ~Conexion();

  // Banderas de sqlite3_open_v2; por omisión lectura-escritura, crear, URI, sin mutex.
  static Resultado<Conexion> abrir(const std::string& ruta, int banderas = 0);
  static Resultado<Conexion> en_memoria();

  sqlite3* crudo() const { return db_; }
  bool abierta() const { return db_ != nullptr; }

  // Varias sentencias con comentarios, como un lote.
  Resultado<void> lote(std::string_view sql);
  // Una sola sentencia; la misma cadena vuelve a salir de las guardadas.
  Resultado<Sentencia> preparar(std::string_view sql);

  template <class... A>
  Resultado<void> ejecutar(std::string_view sql, const A&... a) {
    auto st = TRY(preparar(sql));
    st.con(a...);
    return st.ejecutar();
  }

  // Primera columna de la primera fila como entero; un resultado vacío es falla.
  template <class... A>
  Resultado<std::int64_t> entero(std::string_view sql, const A&... a) {
    auto st = TRY(preparar(sql));
    st.con(a...);
    if (!TRY(st.paso())) return fallo(sin_filas());
    return st.entero(0);
  }

  template <class... A>
  Resultado<std::optional<std::string>> texto_opcional(std::string_view sql, const A&... a) {
    auto st = TRY(preparar(sql));
    st.con(a...);
    if (!TRY(st.paso())) return std::optional<std::string>{};
    return st.texto_opcional(0);
  }

  // Primera columna de cada fila como entero, en el orden del resultado.
  template <class... A>
  Resultado<std::vector<std::int64_t>> enteros(std::string_view sql, const A&... a) {
    auto st = TRY(preparar(sql));
    st.con(a...);
    std::vector<std::int64_t> r;
    while (TRY(st.paso())) r.push_back(st.entero(0));
    return r;
  }

  // Los trigramas del texto tal como los guarda un índice de texto con tokenize = 'trigram
  // case_sensitive 1' (sin plegar nada), en orden.
  Resultado<std::vector<std::string>> trigramas(std::string_view texto);
  // Lo mismo para cada texto, con un solo tokenizador.
  Resultado<std::vector<std::vector<std::string>>> trigramas_de_cada(const std::vector<std::string>& textos);

  bool en_autocommit() const;
  // Cuántas veces SQLite volvió a compilar las sentencias guardadas. Una que se recompila en
  // cada uso (un parámetro que decide si sirve un índice parcial) pierde lo que se guardó.
  std::int64_t repreparadas() const;
  std::int64_t cambios() const;
  // Archivo de la base principal; vacío para una base en memoria o temporal.
  std::optional<std::filesystem::path> archivo() const;

  ErrorZoq ultimo_error() const;
  static ErrorZoq sin_filas();
  // Sobre la última sentencia que falló: si fue una restricción (UNIQUE, CHECK…) y el
  // texto de SQLite tal cual.
  bool restriccion_violada() const;
  std::string mensaje_de_sqlite() const;

 private:
  void cerrar();

  sqlite3* db_ = nullptr;
  std::shared_ptr<detalle::SentenciasGuardadas> guardadas_;
};

// Una base que no es la de la caja (la copia de un respaldo, la base sacada de un zip):
// abierta como toda conexión pero sin crearla ni seguir un enlace, y revisada entera antes
// de leer otra cosa de ella. La falla es el detalle para el log de quien la abre, que sabe
// de qué archivo se trata: "no se pudo abrir: …", "quick_check: …" o los renglones de la
// revisión ("integrity_check dio … | …").
enum class UsoDeBaseAjena { Leer, Escribir };
enum class RevisionDeBase { Rapida, Entera };  // PRAGMA quick_check o integrity_check
ResultadoCrudo<Conexion> base_ajena_abrir(const std::filesystem::path& ruta, UsoDeBaseAjena uso,
                                          RevisionDeBase revision);
// La revisión sola, sobre una conexión ya abierta, con la falla en la misma forma.
ResultadoCrudo<void> base_revisar(Conexion& c, RevisionDeBase revision);

// BEGIN al crearse; ROLLBACK al destruirse si no se confirmó, o enseguida si el COMMIT
// falló: quien confirma nunca se queda con la transacción abierta.
class Transaccion {
 public:
  static Resultado<Transaccion> empezar(Conexion& c, std::string_view begin = "BEGIN IMMEDIATE");
  Transaccion(Transaccion&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  Transaccion& operator=(Transaccion&&) = delete;
  ~Transaccion();
  Resultado<void> confirmar();

 private:
  explicit Transaccion(Conexion& c) : c_(&c) {}
  Conexion* c_;
};

// SAVEPOINT con nombre; vuelve atrás y lo libera si no se confirmó, o si el RELEASE falló.
class PuntoDeGuardado {
 public:
  static Resultado<PuntoDeGuardado> empezar(Conexion& c, std::string nombre);
  PuntoDeGuardado(PuntoDeGuardado&& o) noexcept
      : c_(std::exchange(o.c_, nullptr)), nombre_(std::move(o.nombre_)) {}
  PuntoDeGuardado& operator=(PuntoDeGuardado&&) = delete;
  ~PuntoDeGuardado();
  Resultado<void> confirmar();

 private:
  PuntoDeGuardado(Conexion& c, std::string nombre) : c_(&c), nombre_(std::move(nombre)) {}
  Conexion* c_;
  std::string nombre_;
};

}  // namespace zoq
