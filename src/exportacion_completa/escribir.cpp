// El escritor del zip de la exportación completa. Cada CSV se arma renglón a renglón en un
// archivo de trabajo (ninguna tabla entera queda en memoria) y libzip lo comprime al
// cerrar el zip; los archivos de trabajo viven en una carpeta oculta que se borra al salir.

#include <array>
#include <ctime>
#include <fstream>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <sqlite3.h>
#include <zip.h>

#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "base/config.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "exportacion_completa/formato.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;
using std::string_view;

// The destination is a bound parameter, so the path needs no quoting inside the sentence.
constexpr std::string_view SQL_VACUUM_INTO = "VACUUM INTO ?1";
constexpr zip_uint32_t NIVEL_DE_COMPRESION = 6;

// One CSV of the zip, in one of two kinds: a query, written by consulta_volcar, or a list of
// configuration keys, written by claves_volcar. An empty sql is what tells them apart.
struct ArchivoDeLaExportacion {
  string_view nombre;
  string_view sql;                    // vacío: hoja de claves
  string_view tabla;                  // la que se cuenta; vacía: se cuenta la consulta misma
  std::vector<string_view> claves = {};
};

// The order here is the order of the entries in the zip and of the counts returned. The joins are
// LEFT JOIN because a row whose user, customer or product is gone must still come out:
// consulta_volcar compares the rows written with the whole table, and an inner join would make the
// export fail. The returns file filters rows, so it names no table and is counted through its own
// query.
const std::vector<ArchivoDeLaExportacion>& contenido() {
  static const std::vector<ArchivoDeLaExportacion> tabla = {
      {"ventas.csv",
       "SELECT v.*, u.nombre AS cajero, c.nombre AS cliente FROM ventas v LEFT JOIN usuarios u ON "
       "u.id = v.usuario_id LEFT JOIN clientes c ON c.id = v.cliente_id ORDER BY v.numero_local",
       "ventas"},
      {"renglones-de-venta.csv",
       "SELECT i.*, v.numero_local AS numero_de_venta FROM venta_items i LEFT JOIN ventas v ON v.id "
       "= i.venta_id ORDER BY v.numero_local, i.rowid",
       "venta_items"},
      {"pagos-de-venta.csv",
       "SELECT p.*, v.numero_local AS numero_de_venta FROM venta_pagos p LEFT JOIN ventas v ON v.id "
       "= p.venta_id ORDER BY v.numero_local, p.rowid",
       "venta_pagos"},
      {"devoluciones.csv",
       "SELECT d.numero_local AS numero_de_venta, d.fecha AS fecha, i.descripcion AS descripcion, "
       "i.cantidad_mili AS cantidad_mili, i.precio_final_cents AS precio_final_cents, "
       "o.numero_local AS numero_de_venta_original FROM venta_items i LEFT JOIN ventas d ON d.id = "
       "i.venta_id LEFT JOIN venta_items oi ON oi.id = i.devuelve_venta_item_id LEFT JOIN ventas o "
       "ON o.id = oi.venta_id WHERE i.cantidad_mili < 0 ORDER BY d.numero_local, i.rowid",
       ""},
      {"comprobantes.csv",
       "SELECT c.id, c.venta_id, v.numero_local AS numero_de_venta, c.clase, c.letra, c.tipo, "
       "c.pto_venta, c.numero, c.numero_formateado, c.fecha, c.tipo_autorizacion, c.cae, "
       "c.cae_vencimiento, c.venta_original_id, c.recibido_at FROM comprobantes_venta c LEFT JOIN "
       "ventas v ON v.id = c.venta_id ORDER BY c.rowid",
       "comprobantes_venta"},
      {"clientes.csv", "SELECT * FROM clientes ORDER BY rowid", "clientes"},
      {"productos.csv", "SELECT * FROM productos ORDER BY rowid", "productos"},
      {"departamentos.csv", "SELECT * FROM departamentos ORDER BY orden, nombre", "departamentos"},
      {"proveedores.csv", "SELECT * FROM proveedores ORDER BY rowid", "proveedores"},
      {"cuenta-corriente-de-proveedores.csv",
       "SELECT m.*, p.nombre AS proveedor FROM proveedores_movimientos m LEFT JOIN proveedores p ON "
       "p.id = m.proveedor_id ORDER BY m.fecha, m.rowid",
       "proveedores_movimientos"},
      {"recepciones.csv",
       "SELECT r.*, p.nombre AS proveedor FROM recepciones r LEFT JOIN proveedores p ON p.id = "
       "r.proveedor_id ORDER BY r.fecha, r.rowid",
       "recepciones"},
      {"renglones-de-recepcion.csv",
       "SELECT i.*, p.nombre AS producto FROM recepcion_items i LEFT JOIN productos p ON p.id = "
       "i.producto_id ORDER BY i.rowid",
       "recepcion_items"},
      {"movimientos-de-stock.csv",
       "SELECT m.*, p.nombre AS producto FROM movimientos_stock m LEFT JOIN productos p ON p.id = "
       "m.producto_id ORDER BY m.fecha, m.rowid",
       "movimientos_stock"},
      {"turnos.csv",
       "SELECT t.*, u.nombre AS cajero FROM turnos t LEFT JOIN usuarios u ON u.id = t.usuario_id "
       "ORDER BY t.abierto_at, t.rowid",
       "turnos"},
      {"movimientos-de-caja.csv",
       "SELECT m.*, t.numero AS numero_de_turno, u.nombre AS cajero FROM movimientos_caja m LEFT "
       "JOIN turnos t ON t.id = m.turno_id LEFT JOIN usuarios u ON u.id = m.usuario_id ORDER BY "
       "m.fecha, m.rowid",
       "movimientos_caja"},
      {"medios-de-pago.csv", "SELECT * FROM medios_pago ORDER BY orden, nombre", "medios_pago"},
      {"usuarios.csv",
       "SELECT u.nombre, u.usuario, u.rol, u.activo, p.nombre AS perfil, u.creado_at FROM usuarios "
       "u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id ORDER BY u.rowid",
       "usuarios"},
      {"perfiles.csv", "SELECT * FROM perfiles_permisos ORDER BY rowid", "perfiles_permisos"},
      {"operaciones-masivas.csv",
       "SELECT m.*, u.nombre AS usuario FROM operaciones_masivas m LEFT JOIN usuarios u ON u.id = "
       "m.usuario_id ORDER BY m.creado_at, m.rowid",
       "operaciones_masivas"},
      {"actividad.csv",
       "SELECT b.creado_at, b.usuario_nombre, b.accion, b.entidad, b.entidad_id, b.detalle, "
       "b.antes, b.despues, b.porcentaje_bp, t.numero AS numero_de_turno, a.nombre AS "
       "autorizado_por, b.es_prueba FROM bitacora b LEFT JOIN turnos t ON t.id = b.turno_id LEFT "
       "JOIN usuarios a ON a.id = b.autorizado_por_usuario_id ORDER BY b.creado_at, b.rowid",
       "bitacora"},
      {"datos-del-comercio.csv", "", "", {CLAVE_COMERCIO, CLAVE_NEGOCIO_NOMBRE, CLAVE_SEMILLA_RUBRO}},
      {"impresora.csv", "", "", {CLAVE_IMPRESORA, CLAVE_TICKET_IMPUESTOS}},
  };
  return tabla;
}

// La carpeta oculta de los archivos de trabajo; se borra entera al salir de alcance.
class CarpetaDeTrabajo {
 public:
  // Only keeps the path; whoever builds the object creates the folder afterwards.
  explicit CarpetaDeTrabajo(fs::path ruta) : ruta_(std::move(ruta)) {}
  ~CarpetaDeTrabajo() {
    // The overload with an error code does not throw for a file system failure, which matters in a
    // destructor that may run while another failure is on its way out.
    std::error_code ec;
    fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

using Falla = std::unexpected<std::string>;

// The text is copied at once, since SQLite may overwrite its own buffer on the next call on the
// connection.
std::string error_de(sqlite3* db) { return sqlite3_errmsg(db); }

// Un CSV de consulta en `salida`: encabezados, filas y la cuenta contra la tabla.
ResultadoCrudo<std::uint64_t> consulta_volcar(Conexion& c, const ArchivoDeLaExportacion& a,
                                                          std::ofstream& salida) {
  const std::string nombre(a.nombre);
  sqlite3* db = c.crudo();
  sqlite3_stmt* crudo = nullptr;
  if (sqlite3_prepare_v2(db, a.sql.data(), static_cast<int>(a.sql.size()), &crudo, nullptr) != SQLITE_OK)
    return Falla(fmt::format("{}: {}", nombre, error_de(db)));
  // From here on each return finalizes the statement. That also matters later: SQLite refuses a
  // VACUUM while another statement of the connection is still running.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(crudo, sqlite3_finalize);
  // Three parallel lists: the real index in the query, the raw name that decides the format of the
  // value, and the heading a person reads.
  std::vector<int> columnas;
  std::vector<std::string> nombres, encabezados;
  for (int i = 0; i < sqlite3_column_count(crudo); ++i) {
    std::string col = sqlite3_column_name(crudo, i);
    // This column never reaches a CSV. Once it is skipped, the position in the row and the index
    // in the query differ: with it at index 3, field 3 of the line reads column 4.
    if (col == "sync_estado") continue;
    columnas.push_back(i);
    // The heading is worked out before the name is moved into the other list, because col is no
    // longer usable after that.
    encabezados.push_back(encabezado_de_columna(col));
    nombres.push_back(std::move(col));
  }
  auto escribir = [&](const std::vector<std::string>& campos) -> bool {
    return static_cast<bool>(salida << linea_csv(campos));
  };
  if (!escribir(encabezados)) return Falla(fmt::format("{}: no se pudo escribir", nombre));
  std::uint64_t filas = 0;
  // Declared outside the loop because its last value tells a finished query from one that broke
  // halfway.
  int rc;
  // Reused from row to row; the loop overwrites each position, so nothing of the previous row
  // remains.
  std::vector<std::string> campos(columnas.size());
  while ((rc = sqlite3_step(crudo)) == SQLITE_ROW) {
    for (std::size_t k = 0; k < columnas.size(); ++k) {
      const int i = columnas[k];
      // Built anew for each column, so that NULL and BLOB, which fall into the default case, do
      // not inherit the value of the column before.
      ValorSql v;
      switch (sqlite3_column_type(crudo, i)) {
        case SQLITE_INTEGER: v = static_cast<std::int64_t>(sqlite3_column_int64(crudo, i)); break;
        case SQLITE_FLOAT: v = sqlite3_column_double(crudo, i); break;
        case SQLITE_TEXT:
          // Taking the size from SQLite and not from the terminator keeps texts with a zero byte
          // inside whole.
          v = std::string(reinterpret_cast<const char*>(sqlite3_column_text(crudo, i)),
                          static_cast<std::size_t>(sqlite3_column_bytes(crudo, i)));
          break;
        default: break;
      }
      campos[k] = valor_a_texto(nombres[k], v);
    }
    if (!escribir(campos)) return Falla(fmt::format("{}: no se pudo escribir", nombre));
    ++filas;
  }
  // Any ending other than SQLITE_DONE is a failure, even if rows were already written: a shortened
  // CSV must not pass for a complete one.
  if (rc != SQLITE_DONE) return Falla(fmt::format("{}: {}", nombre, error_de(db)));

  // With a table, it counts the bare table without the joins, for example SELECT COUNT(*) FROM
  // "ventas". Without one, the query itself becomes a subquery.
  const std::string contar = a.tabla.empty()
                                 ? fmt::format("SELECT COUNT(*) FROM ({})", a.sql)
                                 : "SELECT COUNT(*) FROM " + identificador_citar(a.tabla);
  auto cuenta = c.entero(contar);
  if (!cuenta) return Falla(fmt::format("{}: {}", nombre, error_de(db)));
  // Catches joins that lose or repeat rows: with 100 sales, one that matched two customers would
  // write 101 lines and stop the export here.
  if (static_cast<std::uint64_t>(*cuenta) != filas)
    return Falla(fmt::format("{}: se escribieron {} filas y la tabla tiene {}", nombre, filas, *cuenta));
  return filas;
}

ResultadoCrudo<std::uint64_t> claves_volcar(Conexion& c, const ArchivoDeLaExportacion& a,
                                                        std::ofstream& salida) {
  ParesDeCampo pares;
  for (auto clave : a.claves) {
    auto guardado = config_leer(c, clave);
    if (!guardado) return Falla(fmt::format("{}: {}", a.nombre, guardado.error().mensaje));
    // There are two levels: the outer result says whether the read worked, the inner one whether
    // the key has a value. A key without a value adds no line and is not an error.
    if (*guardado) clave_aplanar(clave, **guardado, pares);
  }
  salida << linea_csv({"Campo", "Valor"});
  for (const auto& [campo, valor] : pares) salida << linea_csv({campo, valor});
  // One check at the end is enough, because a stream that has failed stays failed and ignores
  // later writes.
  if (!salida) return Falla(fmt::format("{}: no se pudo escribir", a.nombre));
  // The count is of pairs, not keys: one key holding an object with four simple members adds four.
  // The heading line is not counted.
  return pares.size();
}

std::string hora_local_con(std::chrono::system_clock::time_point t, const char* forma) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // The expanded form, with its terminator, must fit in these 64 bytes; if it does not, strftime
  // leaves the contents undefined.
  char buf[64];
  std::strftime(buf, sizeof buf, forma, &tm);
  return buf;
}

// Agrega un archivo de trabajo como entrada comprimida con la fecha de la exportación.
ResultadoCrudo<void> entrada_agregar(zip_t* z, string_view nombre, const fs::path& archivo,
                                                 std::time_t fecha) {
  // From byte 0 to the end of the file. libzip reads the contents when the zip is closed, not
  // here, so the file must still exist, complete, at zip_close.
  zip_source_t* fuente = zip_source_file(z, archivo.c_str(), 0, -1);
  if (!fuente) return Falla(fmt::format("{}: {}", nombre, zip_strerror(z)));
  // When this succeeds the archive becomes the owner of the source; only when it fails does the
  // source have to be freed here. Without the overwrite flag, a repeated name is an error.
  zip_int64_t i = zip_file_add(z, std::string(nombre).c_str(), fuente, ZIP_FL_ENC_UTF_8);
  if (i < 0) {
    zip_source_free(fuente);
    return Falla(fmt::format("{}: {}", nombre, zip_strerror(z)));
  }
  const auto indice = static_cast<zip_uint64_t>(i);
  // The date is set by hand so that all entries carry the moment of the export and not the time of
  // each working file.
  if (zip_set_file_compression(z, indice, ZIP_CM_DEFLATE, NIVEL_DE_COMPRESION) != 0 ||
      zip_file_set_mtime(z, indice, fecha, 0) != 0)
    return Falla(fmt::format("{}: {}", nombre, zip_strerror(z)));
  return {};
}

// La fecha de las entradas: la del formato del zip va de 1980 a 2107.
std::time_t fecha_de_entrada(std::chrono::system_clock::time_point momento) {
  std::time_t t = std::chrono::system_clock::to_time_t(momento);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900, so 2024 arrives as 124.
  if (tm.tm_year + 1900 >= 1980 && tm.tm_year + 1900 <= 2107) return t;
  // Outside the range it falls back to local midnight on 1 January 1980: month 0 is January, and
  // isdst at -1 lets mktime work out summer time. A clock still set in 1970 ends up here.
  std::tm minimo{};
  minimo.tm_year = 80;
  minimo.tm_mday = 1;
  minimo.tm_isdst = -1;
  return std::mktime(&minimo);
}

}  // namespace

std::string temporal_nombrar(std::string_view clase) {
  return fmt::format(".{}-{}.tmp", clase, id_nuevo());
}

std::optional<std::string> temporal_clase_leer(std::string_view nombre) {
  constexpr std::size_t LARGO_DEL_ID = 36;
  constexpr std::string_view SUFIJO = ".tmp";
  // The bare name ".tmp" passes this line with its dot counted twice. The length below then wraps
  // around, substr cuts it to what there is, "tmp", and the length check rejects it.
  if (!nombre.starts_with('.') || !nombre.ends_with(SUFIJO)) return std::nullopt;
  nombre = nombre.substr(1, nombre.size() - 1 - SUFIJO.size());
  // At least one character of class, the hyphen and the 36 of the id. For the class "base", 41
  // characters remain, the hyphen is at index 4 and the class is the first four.
  if (nombre.size() < LARGO_DEL_ID + 2 || nombre[nombre.size() - LARGO_DEL_ID - 1] != '-') return std::nullopt;
  const std::string_view id = nombre.substr(nombre.size() - LARGO_DEL_ID);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Hyphens at 8, 13, 18 and 23, and lowercase hexadecimal everywhere else; an id in uppercase
    // is not recognized.
    const bool guion = i == 8 || i == 13 || i == 18 || i == 23;
    const char ch = id[i];
    if (guion ? ch != '-' : !((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
  }
  // The cut is measured from the end, so a class may itself contain hyphens.
  return std::string(nombre.substr(0, nombre.size() - LARGO_DEL_ID - 1));
}

void archivo_de_base_borrar(const fs::path& ruta) {
  std::error_code ec;
  fs::remove(ruta, ec);
  for (const char* sufijo : {"-wal", "-shm", "-journal"}) fs::remove(ruta.string() + sufijo, ec);
}

std::string identificador_citar(std::string_view nombre) {
  std::string r = "\"";
  for (char ch : nombre) {
    // A quote inside is written twice: a"b comes out as "a""b".
    if (ch == '"') r += '"';
    r += ch;
  }
  return r + "\"";
}

std::string leeme_armar(std::chrono::system_clock::time_point momento) {
  // The name in the instructions comes from the function of the backups module, with the moment
  // cut to whole seconds, so a change of the naming pattern there carries over to this text.
  const std::string nombre = respaldo_nombre_armar(std::chrono::floor<std::chrono::seconds>(momento),
                                                   MotivoDeRespaldo::Manual, 1);
  const std::array<std::string, 10> lineas = {
      "Reinicio de la caja del " + hora_local_con(momento, "%d/%m/%Y %H:%M"),
      "",
      "Este archivo tiene todos los datos que la caja tenía antes de reiniciarse:",
      "- Un archivo .csv por cada tabla, para abrir con Excel.",
      "- base.sqlite: la copia completa de la base de datos.",
      "",
      "Para volver a tener los datos en la caja:",
      "1. Sacá base.sqlite de este archivo y ponele de nombre " + nombre,
      "2. En Configuración > Respaldos y datos, tocá \"Abrir carpeta\" y copiá ahí ese archivo.",
      "3. Volvé a la lista de respaldos y tocá \"Restaurar\" en ese.",
  };
  std::string r;
  // Each line ends in CR LF, the last one too.
  for (const auto& l : lineas) r += l + "\r\n";
  return r;
}

ResultadoCrudo<std::vector<FilasDeArchivo>> exportacion_completa_escribir(
    Conexion& c, const fs::path& temporales, const fs::path& zip,
    std::chrono::system_clock::time_point momento) {
  int codigo = 0;
  // An existing file with that name is opened as an empty archive, so no earlier entries are mixed
  // in.
  zip_t* z = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!z) {
    // Without an archive there is no zip_t to ask for the message; it is built from the code
    // alone.
    zip_error_t e;
    zip_error_init_with_code(&e, codigo);
    std::string texto = zip_error_strerror(&e);
    zip_error_fini(&e);
    return Falla(fmt::format("no se pudo crear {}: {}", zip.string(), texto));
  }
  // Hasta cerrar, un zip_discard: nada a medias con el nombre de quien llama.
  std::unique_ptr<zip_t, void (*)(zip_t*)> abierto(z, zip_discard);
  const std::time_t fecha = fecha_de_entrada(momento);
  // This folder lives until the function returns, after zip_close, which still has to read the CSV
  // files in it.
  CarpetaDeTrabajo trabajo(temporales / temporal_nombrar(TEMPORAL_EXPORTACION));
  std::error_code ec;
  fs::create_directories(trabajo.ruta(), ec);
  if (ec) return Falla(fmt::format("no se pudo crear {}: {}", trabajo.ruta().string(), ec.message()));

  std::vector<FilasDeArchivo> filas;
  int n = 0;
  for (const auto& a : contenido()) {
    // Inside the folder the files are plainly 1.csv, 2.csv and so on; the readable name is given
    // only to the zip entry.
    const fs::path archivo = trabajo.ruta() / fmt::format("{}.csv", ++n);
    std::ofstream salida(archivo, std::ios::binary | std::ios::trunc);
    // The byte order mark goes before anything else, so that a spreadsheet takes the file as
    // UTF-8.
    if (!(salida << bom_anteponer(""))) return Falla(fmt::format("no se pudo escribir {}", archivo.string()));
    auto escritas = a.sql.empty() ? claves_volcar(c, a, salida) : consulta_volcar(c, a, salida);
    if (!escritas) return Falla(escritas.error());
    // Closing comes before the check because buffered bytes may fail only when they are flushed,
    // and because libzip will open the file by its path.
    salida.close();
    if (!salida) return Falla(fmt::format("{}: no se pudo escribir", a.nombre));
    if (auto r = entrada_agregar(z, a.nombre, archivo, fecha); !r) return Falla(r.error());
    filas.push_back({std::string(a.nombre), *escritas});
  }

  // Declared at function level for the same reason as the folder: the copy is read at zip_close
  // and deleted on the way out, whether or not the export succeeded.
  ArchivoTemporal copia(temporales / temporal_nombrar(TEMPORAL_BASE));
  const std::string ruta_copia = copia.ruta().string();
  // SQLite takes file names as UTF-8, so a path in another encoding is refused before the copy is
  // attempted.
  if (!texto_es_utf8(ruta_copia)) return Falla(fmt::format("la ruta {} no es UTF-8", ruta_copia));
  {
    // VACUUM INTO needs a destination that is missing or empty, which the new id in the name
    // provides, and it does not run inside a transaction, so the caller must not have one open on
    // this connection.
    auto st = c.preparar(SQL_VACUUM_INTO);
    if (!st || !st->con(ruta_copia).ejecutar())
      return Falla(fmt::format("VACUUM INTO {}: {}", ruta_copia, error_de(c.crudo())));
  }
  corte_de_prueba("exportar:base_copiada");
  if (auto r = entrada_agregar(z, "base.sqlite", copia.ruta(), fecha); !r) return Falla(r.error());
  const fs::path leeme = trabajo.ruta() / "leeme.txt";
  {
    // The block closes the stream, and with it flushes the text, before the file is handed to
    // libzip.
    std::ofstream f(leeme, std::ios::binary | std::ios::trunc);
    if (!(f << bom_anteponer(leeme_armar(momento)))) return Falla("no se pudo escribir el leeme");
  }
  if (auto r = entrada_agregar(z, "leeme.txt", leeme, fecha); !r) return Falla(r.error());

  // Here libzip reads the working files, compresses them and writes the zip. On success it frees
  // z, so the pointer is released to avoid freeing it twice; on failure z is still open and the
  // zip_discard of abierto disposes of it.
  if (zip_close(z) != 0) return Falla(zip_strerror(z));
  abierto.release();
  // Al disco antes de volver: el reinicio borra la base confiando en este archivo.
  if (auto ec = archivo_sincronizar(zip)) return Falla(ec.message());
  return filas;
}

}  // namespace zoq
