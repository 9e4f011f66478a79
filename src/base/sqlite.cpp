// La capa propia sobre la API de SQLite: sentencias guardadas por texto, parámetros y
// columnas, la conexión, la transacción y el punto de guardado.
#include "base/sqlite.hpp"

#include <functional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/wal_agrupado.hpp"

namespace zoq {
namespace detalle {

// The statement prepared for one SQL text. en_uso is true while a Sentencia holds it, and
// meanwhile another request for the same text gets a separate one.
struct SentenciaGuardada {
  sqlite3_stmt* st = nullptr;
  bool en_uso = false;
};

struct HashDeTexto {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Vive mientras viva la conexión o alguna de sus sentencias: una sentencia que sobrevive
// a su conexión ve `db` nulo y se finaliza sola.
struct SentenciasGuardadas {
  sqlite3* db = nullptr;
  // Each saved Sentencia keeps a pointer to its entry here. An unordered_map does not move its
  // elements when it grows, so inserting does not break that pointer; a container that moves them
  // would.
  std::unordered_map<std::string, SentenciaGuardada, HashDeTexto, std::equal_to<>> por_texto;
};

}  // namespace detalle

namespace {

// Los textos del programa son unos cientos; uno armado con datos variables no llena la
// guarda: pasado el tope se prepara y se finaliza como siempre.
constexpr std::size_t GUARDADAS_MAXIMO = 1024;

// Has to run right after the failed call, because SQLite keeps only the error of the latest one.
// With a connection it takes the extended code, which is finer than the primary one (2067 for a
// unique key, where the primary is 19); without one, only rc and its general text are left.
ErrorZoq fallo_de(sqlite3* db, int rc) {
  FalloDeBase f;
  f.de_sqlite = true;
  f.codigo = db ? sqlite3_extended_errcode(db) : rc;
  if (db) f.mensaje = sqlite3_errmsg(db);
  f.descripcion = fmt::format("{} (código {})", f.mensaje.value_or(sqlite3_errstr(rc)), f.codigo);
  return error_de_base_traducir(std::move(f));
}

}  // namespace

// A saved statement goes back to be reused by the next preparar; a loose one, or one whose
// connection already closed, is finalized. The fields end up empty, so calling it again does
// nothing.
void Sentencia::soltar() {
  if (st_) {
    if (guardada_ && guardadas_ && guardadas_->db) {
      // The reset ends a reading left half done, which could otherwise hold its lock. It does not
      // erase the parameters, so they are cleared separately and the next user does not inherit
      // them.
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
      guardada_->en_uso = false;
    } else {
      sqlite3_finalize(st_);
    }
  }
  st_ = nullptr;
  guardada_ = nullptr;
  guardadas_.reset();
}

Sentencia& Sentencia::operator=(Sentencia&& o) noexcept {
  if (this != &o) {
    soltar();
    db_ = o.db_;
    st_ = std::exchange(o.st_, nullptr);
    guardadas_ = std::move(o.guardadas_);
    guardada_ = std::exchange(o.guardada_, nullptr);
  }
  return *this;
}

Sentencia::~Sentencia() { soltar(); }

Sentencia& Sentencia::vincular(int i, std::int64_t v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}
Sentencia& Sentencia::vincular(int i, double v) {
  sqlite3_bind_double(st_, i, v);
  return *this;
}
Sentencia& Sentencia::vincular(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text before returning, so v may be a view of something
  // temporary; the size goes along because a view need not end in a zero.
  sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Sentencia& Sentencia::vincular(int i, Nulo) {
  sqlite3_bind_null(st_, i);
  return *this;
}

Resultado<bool> Sentencia::paso() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is taken before the reset, which is another call on the same connection; the reset
  // leaves the statement ready to be run again.
  auto e = fallo_de(db_, rc);
  sqlite3_reset(st_);
  return fallo(std::move(e));
}

Resultado<void> Sentencia::ejecutar() {
  while (TRY(paso())) {
  }
  return {};
}

void Sentencia::reiniciar() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Sentencia::es_nulo(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
bool Sentencia::es_entero(int col) const { return sqlite3_column_type(st_, col) == SQLITE_INTEGER; }
// A null reads as 0 here and as 0.0 in real; entero_opcional tells it apart from a saved zero.
std::int64_t Sentencia::entero(int col) const { return sqlite3_column_int64(st_, col); }
double Sentencia::real(int col) const { return sqlite3_column_double(st_, col); }

std::string Sentencia::texto(int col) const {
  // The text is asked for before its size: this call may convert the value to UTF-8, and the size
  // has to be that of the result. With a null there is no pointer, and the result is empty.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  if (!p) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

// The type is looked at in the current row, because in SQLite it belongs to each value and not to
// the column. A null passes only with admite_nulo.
Resultado<int> Sentencia::columna_de(std::string_view nombre, int tipo, bool admite_nulo) const {
  const int n = sqlite3_column_count(st_);
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(st_, i);
    if (!c || nombre != c) continue;
    const int t = sqlite3_column_type(st_, i);
    if (t == tipo || (admite_nulo && t == SQLITE_NULL)) return i;
    break;
  }
  FalloDeBase f;
  f.descripcion = fmt::format("la columna `{}` falta en la fila o tiene otro tipo", nombre);
  return fallo(error_de_base_traducir(std::move(f)));
}

Resultado<std::string> Sentencia::texto_de(std::string_view nombre) const {
  return texto(TRY(columna_de(nombre, SQLITE_TEXT, false)));
}
Resultado<std::optional<std::string>> Sentencia::texto_opcional_de(std::string_view nombre) const {
  return texto_opcional(TRY(columna_de(nombre, SQLITE_TEXT, true)));
}
Resultado<std::int64_t> Sentencia::entero_de(std::string_view nombre) const {
  return entero(TRY(columna_de(nombre, SQLITE_INTEGER, false)));
}

std::optional<std::int64_t> Sentencia::entero_opcional(int col) const {
  if (es_nulo(col)) return std::nullopt;
  return entero(col);
}

std::optional<std::string> Sentencia::texto_opcional(int col) const {
  if (es_nulo(col)) return std::nullopt;
  return texto(col);
}

Conexion::Conexion(sqlite3* db) : db_(db) {
  if (db_) {
    guardadas_ = std::make_shared<detalle::SentenciasGuardadas>();
    guardadas_->db = db_;
  }
}

void Conexion::cerrar() {
  if (guardadas_) {
    // Las que están en uso las finaliza su dueño al soltarlas.
    for (auto& [texto, g] : guardadas_->por_texto)
      if (!g.en_uso) sqlite3_finalize(g.st);
    guardadas_->por_texto.clear();
    // The statements in use share this object and learn here that the connection closed: soltar
    // then finalizes them and does not write to their entries, which the clear above removed.
    guardadas_->db = nullptr;
    guardadas_.reset();
  }
  // close_v2 accepts statements that are still alive: SQLite frees the connection when the last
  // one is finalized.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Conexion& Conexion::operator=(Conexion&& o) noexcept {
  if (this != &o) {
    cerrar();
    db_ = std::exchange(o.db_, nullptr);
    guardadas_ = std::move(o.guardadas_);
  }
  return *this;
}

Conexion::~Conexion() { cerrar(); }

namespace {

// El único sqlite3_open_v2 de la caja: toda conexión pasa por el sistema de archivos que
// agrupa el WAL y da los códigos extendidos. Con un error la conexión queda con su texto,
// para quien lo quiera antes de cerrarla.
int conexion_abrir(const std::string& ruta, int banderas, Conexion& c) {
  wal_agrupado_instalar();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(ruta.c_str(), &db, banderas, nullptr);
  // SQLite usually gives a connection even when the open fails, and that one has to be closed too:
  // handing it to c takes care of it.
  c = Conexion(db);
  if (rc == SQLITE_OK) sqlite3_extended_result_codes(db, 1);
  return rc;
}

}  // namespace

Resultado<Conexion> Conexion::abrir(const std::string& ruta, int banderas) {
  if (banderas == 0)
    banderas = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  Conexion c;
  const int rc = conexion_abrir(ruta, banderas, c);
  if (rc != SQLITE_OK) return fallo(fallo_de(c.crudo(), rc));
  return c;
}

ResultadoCrudo<Conexion> base_ajena_abrir(const std::filesystem::path& ruta, UsoDeBaseAjena uso,
                                          RevisionDeBase revision) {
  // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database; NOFOLLOW
  // refuses a path that is a symbolic link.
  const int banderas = (uso == UsoDeBaseAjena::Escribir ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  Conexion c;
  if (const int rc = conexion_abrir(ruta.string(), banderas, c); rc != SQLITE_OK)
    return std::unexpected(
        fmt::format("no se pudo abrir: {}", c.crudo() ? sqlite3_errmsg(c.crudo()) : sqlite3_errstr(rc)));
  TRY(base_revisar(c, revision));
  return c;
}

ResultadoCrudo<void> base_revisar(Conexion& c, RevisionDeBase revision) {
  const std::string_view nombre = revision == RevisionDeBase::Rapida ? "quick_check" : "integrity_check";
  std::vector<std::string> renglones;
  // El texto de SQLite se toma con la sentencia todavía viva: soltarla lo reinicia.
  auto falla = [&]() -> std::optional<std::string> {
    auto st = c.preparar(revision == RevisionDeBase::Rapida ? "PRAGMA quick_check" : "PRAGMA integrity_check");
    if (!st) return sqlite3_errmsg(c.crudo());
    for (;;) {
      auto fila = st->paso();
      if (!fila) return sqlite3_errmsg(c.crudo());
      if (!*fila) return std::nullopt;
      renglones.push_back(st->texto(0));
    }
  }();
  if (falla) return std::unexpected(fmt::format("{}: {}", nombre, *falla));
  // With nothing to report SQLite gives a single row, "ok"; otherwise it lists the problems, one
  // per row. Two rows a and b end up as "quick_check dio a | b".
  if (renglones == std::vector<std::string>{"ok"}) return {};
  std::string unidos;
  for (const auto& r : renglones) unidos += (unidos.empty() ? "" : " | ") + r;
  return std::unexpected(fmt::format("{} dio {}", nombre, unidos));
}

Resultado<Conexion> Conexion::en_memoria() { return abrir(":memory:"); }

Resultado<void> Conexion::lote(std::string_view sql) {
  // sqlite3_exec wants a text ending in zero, and a view does not promise one.
  std::string copia(sql);
  int rc = sqlite3_exec(db_, copia.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fallo(fallo_de(db_, rc));
  return {};
}

Resultado<Sentencia> Conexion::preparar(std::string_view sql) {
  const bool guardar = guardadas_ != nullptr;
  if (guardar) {
    auto it = guardadas_->por_texto.find(sql);
    if (it != guardadas_->por_texto.end() && !it->second.en_uso) {
      // Marked before it is handed out, so the same text asked for inside this query does not
      // share its cursor.
      it->second.en_uso = true;
      return Sentencia(db_, it->second.st, guardadas_, &it->second);
    }
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              guardar ? SQLITE_PREPARE_PERSISTENT : 0, &st, nullptr);
  if (rc != SQLITE_OK) return fallo(fallo_de(db_, rc));
  // Una en uso con el mismo texto (una consulta dentro de otra) hace una suelta.
  if (guardar && st && guardadas_->por_texto.size() < GUARDADAS_MAXIMO &&
      !guardadas_->por_texto.contains(sql)) {
    auto [it, _] = guardadas_->por_texto.emplace(std::string(sql), detalle::SentenciaGuardada{st, true});
    return Sentencia(db_, st, guardadas_, &it->second);
  }
  return Sentencia(db_, st);
}

std::int64_t Conexion::repreparadas() const {
  std::int64_t n = 0;
  if (guardadas_)
    for (const auto& [texto, g] : guardadas_->por_texto) n += sqlite3_stmt_status(g.st, SQLITE_STMTSTATUS_REPREPARE, 0);
  return n;
}

Resultado<std::vector<std::string>> Conexion::trigramas(std::string_view texto) {
  auto r = TRY(trigramas_de_cada({std::string(texto)}));
  return std::move(r.front());
}

// Cuts with FTS5's own trigram tokenizer, keeping upper and lower case as they come. "leche" gives
// lec, ech and che; a text of fewer than three characters gives an empty list.
Resultado<std::vector<std::vector<std::string>>> Conexion::trigramas_de_cada(const std::vector<std::string>& textos) {
  fts5_api* api = nullptr;
  {
    // FTS5 hands over its API by writing the pointer into api when this statement runs. The block
    // ends st right after, and soltar clears the parameter, so the saved statement does not keep
    // the address of a local variable.
    auto st = TRY(preparar("SELECT fts5(?1)"));
    sqlite3_bind_pointer(st.crudo(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    TRY(st.paso());
  }
  void* datos = nullptr;
  fts5_tokenizer clase{};
  if (api == nullptr || api->xFindTokenizer(api, "trigram", &datos, &clase) != SQLITE_OK)
    return fallo(fallo_de(db_, SQLITE_ERROR));
  Fts5Tokenizer* tokenizador = nullptr;
  const char* opciones[] = {"case_sensitive", "1"};
  if (const int rc = clase.xCreate(datos, opciones, 2, &tokenizador); rc != SQLITE_OK) return fallo(fallo_de(db_, rc));
  std::vector<std::vector<std::string>> r(textos.size());
  const auto cada = [](void* ctx, int, const char* t, int n, int, int) {
    static_cast<std::vector<std::string>*>(ctx)->emplace_back(t, static_cast<std::size_t>(n));
    return SQLITE_OK;
  };
  int rc = SQLITE_OK;
  for (std::size_t i = 0; i < textos.size() && rc == SQLITE_OK; ++i)
    rc = clase.xTokenize(tokenizador, &r[i], FTS5_TOKENIZE_DOCUMENT, textos[i].data(),
                         static_cast<int>(textos[i].size()), cada);
  // Goes before the look at rc, so the tokenizer is freed on failure too.
  clase.xDelete(tokenizador);
  if (rc != SQLITE_OK) return fallo(fallo_de(db_, rc));
  return r;
}

bool Conexion::en_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
std::int64_t Conexion::cambios() const { return sqlite3_changes64(db_); }

std::optional<std::filesystem::path> Conexion::archivo() const {
  const char* f = sqlite3_db_filename(db_, "main");
  if (!f || !*f) return std::nullopt;
  return std::filesystem::path(f);
}

ErrorZoq Conexion::ultimo_error() const { return fallo_de(db_, sqlite3_errcode(db_)); }

// The low byte of an extended code is the primary one: 2067 (unique key) & 0xFF is 19,
// SQLITE_CONSTRAINT.
bool Conexion::restriccion_violada() const { return (sqlite3_errcode(db_) & 0xFF) == SQLITE_CONSTRAINT; }
std::string Conexion::mensaje_de_sqlite() const { return sqlite3_errmsg(db_); }

ErrorZoq Conexion::sin_filas() {
  FalloDeBase f;
  f.descripcion = "la consulta no devolvió filas";
  return error_de_base_traducir(std::move(f));
}

Resultado<Transaccion> Transaccion::empezar(Conexion& c, std::string_view begin) {
  TRY(c.ejecutar(begin));
  return Transaccion(c);
}

Transaccion::~Transaccion() {
  // Some errors make SQLite roll back on its own; asking first avoids a ROLLBACK with nothing
  // open.
  if (c_ && !c_->en_autocommit()) (void)c_->lote("ROLLBACK");
}

Resultado<void> Transaccion::confirmar() {
  // From here on the destructor has nothing to undo. It also means confirmar can be called only
  // once: afterwards c_ is null.
  Conexion* c = std::exchange(c_, nullptr);
  auto r = c->ejecutar("COMMIT");
  // A COMMIT can fail, for instance with the database busy, and leave the transaction open; the
  // destructor no longer acts, so it is undone here.
  if (!r && !c->en_autocommit()) (void)c->lote("ROLLBACK");
  return r;
}

Resultado<PuntoDeGuardado> PuntoDeGuardado::empezar(Conexion& c, std::string nombre) {
  TRY(c.ejecutar("SAVEPOINT " + nombre));
  return PuntoDeGuardado(c, std::move(nombre));
}

PuntoDeGuardado::~PuntoDeGuardado() {
  // ROLLBACK TO undoes the changes but leaves the point open; RELEASE then removes it, and an
  // outer transaction goes on with what it had before.
  if (c_) {
    (void)c_->lote("ROLLBACK TO " + nombre_);
    (void)c_->lote("RELEASE " + nombre_);
  }
}

Resultado<void> PuntoDeGuardado::confirmar() {
  Conexion* c = std::exchange(c_, nullptr);
  auto r = c->ejecutar("RELEASE " + nombre_);
  // Un RELEASE que falló deja el punto abierto (el de más afuera es un COMMIT, y uno que no
  // pudo deja la transacción abierta): se lo deshace, como a una transacción que no
  // confirmó, para no dejarle a quien llamó una transacción colgada.
  if (!r) {
    (void)c->lote("ROLLBACK TO " + nombre_);
    (void)c->lote("RELEASE " + nombre_);
  }
  return r;
}

}  // namespace zoq
