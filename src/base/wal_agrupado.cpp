// El VFS que junta en una sola escritura al sistema los cuadros del WAL de cada
// confirmación.
#include "base/wal_agrupado.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "base/gancho.hpp"

namespace zoq {
namespace {

// SQLite escribe cada cuadro del WAL en dos llamadas (la cabecera de 24 bytes y la página):
// una venta de tres renglones son unas sesenta escrituras al sistema antes del fsync. Acá se
// juntan en memoria las que siguen una detrás de la otra y bajan en una sola al terminar el
// cuadro que confirma. Los bytes y su orden son los mismos; lo que no bajó antes de la
// confirmación tampoco estaba confirmado.
constexpr int CABECERA_DE_CUADRO = 24;
// El archivo del sistema de SQLite no escribe más de 128 KB por llamada.
constexpr std::size_t JUNTAR_HASTA = 64 * 1024;

struct Pendiente {
  std::vector<char> bytes;
  sqlite3_int64 desde = 0;
  bool confirma = false;  // la última cabecera era la de un cuadro que confirma
};

// El archivo real va en el mismo bloque, detrás: SQLite reserva szOsFile bytes por archivo.
struct ArchivoWal {
  sqlite3_file base;
  Pendiente* pendiente;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + desplazamiento()); }
  static constexpr std::size_t desplazamiento() {
    return (sizeof(ArchivoWal) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
           alignof(std::max_align_t);
  }
};

sqlite3_vfs* original = nullptr;

ArchivoWal* wal(sqlite3_file* f) { return reinterpret_cast<ArchivoWal*>(f); }

int bajar(ArchivoWal* a) {
  auto& p = *a->pendiente;
  if (p.bytes.empty()) return SQLITE_OK;
  sqlite3_file* r = a->real();
  int rc = SQLITE_OK;
  for (std::size_t hecho = 0; hecho < p.bytes.size() && rc == SQLITE_OK; hecho += JUNTAR_HASTA) {
    const std::size_t n = std::min(JUNTAR_HASTA, p.bytes.size() - hecho);
    rc = r->pMethods->xWrite(r, p.bytes.data() + hecho, static_cast<int>(n),
                             p.desde + static_cast<sqlite3_int64>(hecho));
  }
  p.bytes.clear();
  p.confirma = false;
  return rc;
}

int cerrar(sqlite3_file* f) {
  auto* a = wal(f);
  int rc = bajar(a);
  sqlite3_file* r = a->real();
  int rc_cierre = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  delete a->pendiente;
  a->pendiente = nullptr;
  return rc != SQLITE_OK ? rc : rc_cierre;
}

int escribir(sqlite3_file* f, const void* datos, int n, sqlite3_int64 desde) {
  auto* a = wal(f);
  auto& p = *a->pendiente;
  const bool sigue = !p.bytes.empty() && desde == p.desde + static_cast<sqlite3_int64>(p.bytes.size());
  if (!sigue) {
    if (int rc = bajar(a); rc != SQLITE_OK) return rc;
    p.desde = desde;
  }
  const auto* b = static_cast<const char*>(datos);
  const bool era_de_confirmacion = p.confirma;
  p.bytes.insert(p.bytes.end(), b, b + n);
  if (n == CABECERA_DE_CUADRO) {
    // Bytes 4 a 7: el tamaño de la base después de confirmar, distinto de cero sólo en el
    // cuadro que cierra una transacción.
    p.confirma = std::memcmp(b + 4, "\0\0\0\0", 4) != 0;
    return SQLITE_OK;
  }
  if (era_de_confirmacion || p.bytes.size() >= JUNTAR_HASTA) return bajar(a);
  return SQLITE_OK;
}

// Todo lo demás baja lo pendiente antes, para que el archivo se vea como lo dejó SQLite.
int leer(sqlite3_file* f, void* datos, int n, sqlite3_int64 desde) {
  if (int rc = bajar(wal(f)); rc != SQLITE_OK) return rc;
  return wal(f)->real()->pMethods->xRead(wal(f)->real(), datos, n, desde);
}
Gancho<std::int64_t, std::int64_t> observador_del_recorte;

int truncar(sqlite3_file* f, sqlite3_int64 n) {
  if (int rc = bajar(wal(f)); rc != SQLITE_OK) return rc;
  sqlite3_file* r = wal(f)->real();
  const auto mirar = observador_del_recorte.copia();
  sqlite3_int64 antes = 0;
  if (mirar && r->pMethods->xFileSize(r, &antes) != SQLITE_OK) antes = -1;
  const int rc = r->pMethods->xTruncate(r, n);
  if (mirar && rc == SQLITE_OK) mirar(antes, n);
  return rc;
}
int sincronizar(sqlite3_file* f, int banderas) {
  if (int rc = bajar(wal(f)); rc != SQLITE_OK) return rc;
  return wal(f)->real()->pMethods->xSync(wal(f)->real(), banderas);
}
int tamano(sqlite3_file* f, sqlite3_int64* n) {
  if (int rc = bajar(wal(f)); rc != SQLITE_OK) return rc;
  return wal(f)->real()->pMethods->xFileSize(wal(f)->real(), n);
}
int control(sqlite3_file* f, int op, void* arg) {
  if (int rc = bajar(wal(f)); rc != SQLITE_OK) return rc;
  return wal(f)->real()->pMethods->xFileControl(wal(f)->real(), op, arg);
}
int trabar(sqlite3_file* f, int nivel) { return wal(f)->real()->pMethods->xLock(wal(f)->real(), nivel); }
int destrabar(sqlite3_file* f, int nivel) { return wal(f)->real()->pMethods->xUnlock(wal(f)->real(), nivel); }
int trabado(sqlite3_file* f, int* r) { return wal(f)->real()->pMethods->xCheckReservedLock(wal(f)->real(), r); }
int sector(sqlite3_file* f) { return wal(f)->real()->pMethods->xSectorSize(wal(f)->real()); }
int caracteristicas(sqlite3_file* f) {
  return wal(f)->real()->pMethods->xDeviceCharacteristics(wal(f)->real());
}

// Sin memoria compartida ni mapeo: SQLite no los pide sobre el WAL.
const sqlite3_io_methods METODOS_WAL = {
    1, cerrar, leer, escribir, truncar, sincronizar, tamano,
    trabar, destrabar, trabado, control, sector, caracteristicas,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int abrir(sqlite3_vfs*, sqlite3_filename nombre, sqlite3_file* f, int banderas, int* salida) {
  // Todo lo que no es un WAL es el archivo del sistema tal cual, sin envoltorio.
  if (!(banderas & SQLITE_OPEN_WAL)) return original->xOpen(original, nombre, f, banderas, salida);
  auto* a = wal(f);
  a->base.pMethods = nullptr;
  a->pendiente = new (std::nothrow) Pendiente;
  if (!a->pendiente) return SQLITE_NOMEM;
  sqlite3_file* r = a->real();
  r->pMethods = nullptr;
  int rc = original->xOpen(original, nombre, r, banderas, salida);
  if (rc != SQLITE_OK) {
    delete a->pendiente;
    a->pendiente = nullptr;
    return rc;
  }
  a->base.pMethods = &METODOS_WAL;
  return SQLITE_OK;
}

sqlite3_vfs vfs_agrupado;

}  // namespace

void wal_recorte_observador_fijar(std::function<void(std::int64_t, std::int64_t)> nuevo) {
  observador_del_recorte.fijar(std::move(nuevo));
}

void wal_agrupado_instalar() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    original = sqlite3_vfs_find(nullptr);
    if (!original) return;
    vfs_agrupado = *original;
    vfs_agrupado.zName = "zoq-wal-agrupado";
    vfs_agrupado.pNext = nullptr;
    vfs_agrupado.szOsFile = static_cast<int>(ArchivoWal::desplazamiento()) + original->szOsFile;
    vfs_agrupado.xOpen = abrir;
    sqlite3_vfs_register(&vfs_agrupado, 1);
  });
}

}  // namespace zoq
