// El catálogo de referencia abierto en el proceso y sus búsquedas por código y por texto,
// con el departamento y el IVA sugeridos.
#include "catalogo/catalogo.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>
#include <utf8proc.h>

#include "base/gancho.hpp"
#include "base/objetos_del_esquema.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "plataforma/hilos.hpp"

namespace zoq {
namespace {

// Un valor que no es texto cuenta como ausente.
constexpr std::string_view SQL_META =
    "SELECT valor FROM meta WHERE clave = ?1 AND typeof(valor) = 'text'";

constexpr std::string_view SQL_POR_GTIN =
    "SELECT p.gtin, p.nombre, m.nombre, p.presentacion, f.clave, f.nombre, p.iva_sugerido_bp "
    "FROM producto p JOIN familia f ON f.id = p.familia_id "
    "LEFT JOIN marca m ON m.id = p.marca_id WHERE p.gtin = ?1";

// ?2 es la lista de familias del rubro como texto JSON: el orden se arma adentro de la
// consulta sin escribir ninguna clave en el texto de la sentencia.
constexpr std::string_view SQL_POR_TEXTO =
    "SELECT p.gtin, p.nombre, m.nombre, p.presentacion, f.clave, f.nombre, p.iva_sugerido_bp "
    "FROM producto_busqueda b JOIN producto p ON p.gtin = b.rowid "
    "JOIN familia f ON f.id = p.familia_id LEFT JOIN marca m ON m.id = p.marca_id "
    "WHERE producto_busqueda MATCH ?1 "
    "ORDER BY coalesce((SELECT min(j.key) FROM json_each(?2) j WHERE j.value = f.clave), "
    "9223372036854775807), p.popularidad DESC, p.nombre ASC LIMIT ?3";

constexpr std::string_view ATRIBUCION_FIJA =
    "Catálogo de productos basado en Precios Claros – Base SEPA (Secretaría de Comercio de la "
    "Nación, Argentina), licencia CC BY 4.0 "
    "(https://creativecommons.org/licenses/by/4.0/deed.es). Adaptado por Brasvolen: nombres "
    "normalizados, familias e IVA sugeridos.";

// Lo que el catálogo tiene que tener para que la caja lo lea: las columnas que leen sus
// consultas, cada una en una tabla común. El archivo puede tener más tablas y más columnas.
constexpr std::pair<std::string_view, std::string_view> COLUMNAS_LEIDAS[] = {
    {"producto", "gtin"},        {"producto", "nombre"},   {"producto", "presentacion"},
    {"producto", "familia_id"},  {"producto", "marca_id"}, {"producto", "iva_sugerido_bp"},
    {"producto", "popularidad"}, {"familia", "id"},        {"familia", "clave"},
    {"familia", "nombre"},       {"marca", "id"},          {"marca", "nombre"},
    {"meta", "clave"},           {"meta", "valor"},
};
constexpr std::string_view TABLA_DE_BUSQUEDA = "producto_busqueda";
// "table", "virtual", "shadow" (las de una tabla virtual) o "view", por nombre.
constexpr std::string_view SQL_CLASES_DE_TABLA = "SELECT name, type FROM pragma_table_list WHERE schema = 'main'";
// 0 para una columna común; una calculada (2 o 3) corre su expresión al leerse.
constexpr std::string_view SQL_COLUMNA_OCULTA = "SELECT hidden FROM pragma_table_xinfo(?1) WHERE name = ?2";

// Lo que puede costar una lectura del archivo, en pasos de la máquina de SQLite: un valor
// de `meta` o un código son unas decenas; la búsqueda por nombre más amplia en un catálogo
// de cien mil productos, unos diez millones. Una lectura que pasa su tope se corta: el
// archivo viene de afuera, y la de un código corre dentro de la transacción de una venta.
// Se cuenta de a mil pasos.
constexpr int PASOS_POR_AVISO = 1000;
constexpr std::int64_t PASOS_DE_UNA_LECTURA = 100'000;
constexpr std::int64_t PASOS_DE_UNA_BUSQUEDA = 50'000'000;
// El GTIN más grande: 14 cifras.
constexpr std::int64_t GTIN_MAXIMO = 99'999'999'999'999;
// Ningún texto ni blob del catálogo llega a un mega; uno más grande es una lectura que falla.
constexpr int LARGO_MAXIMO_DE_UN_VALOR = 1 << 20;

// Una conexión al archivo y su candado.
struct Lado {
  std::mutex candado;
  Conexion conexion;
  std::string nombre;  // el archivo, para el log
};

// Dos conexiones para todo el proceso: la de las lecturas cortas (meta y códigos, que hace
// también una venta dentro de su transacción) y la de las búsquedas por nombre, que pueden
// llegar a su tope y nunca hacen esperar a una corta. Un catálogo en memoria (el de las
// pruebas) no se puede abrir dos veces: los dos lados son el mismo. Un std::mutex no queda
// envenenado: si quien lo tenía se cayó con una excepción, el siguiente lo toma igual.
struct CatalogoBase {
  std::mutex candado;  // sólo para cambiar o copiar los lados
  std::shared_ptr<Lado> cortas;
  std::shared_ptr<Lado> busquedas;
  // Sube con cada búsqueda que empieza: la que corre ve que ya no es la última y se corta.
  std::atomic<std::uint64_t> ultima_busqueda{0};
};

CatalogoBase& CATALOGO_BASE() {
  static CatalogoBase base;
  return base;
}

std::shared_ptr<Lado> lado_tomar(std::shared_ptr<Lado> CatalogoBase::*cual) {
  auto& base = CATALOGO_BASE();
  std::lock_guard guardia(base.candado);
  return base.*cual;
}

std::atomic<std::int64_t> tope_de_busqueda{PASOS_DE_UNA_BUSQUEDA};
Gancho<PasoDeLaBusqueda> observador_de_la_busqueda;
Gancho<PasoDeLaRevision> observador_de_la_revision;

enum class Corte { No, PorTope, PorOtraBusqueda };

// La búsqueda de `propia` deja de ser la última cuando empieza otra.
struct Vigencia {
  const std::atomic<std::uint64_t>* ultima = nullptr;
  std::uint64_t propia = 0;
  bool vieja() const { return ultima && ultima->load(std::memory_order_relaxed) != propia; }
};

// Mientras vive, cada consulta de la conexión corta al pasar el tope de pasos o al quedar
// vieja su búsqueda, y dice cuál de las dos la cortó.
class TopeDePasos {
 public:
  TopeDePasos(Conexion& c, std::int64_t pasos, Vigencia vigencia = {})
      : db_(c.crudo()), avisos_(pasos / PASOS_POR_AVISO), vigencia_(vigencia) {
    sqlite3_progress_handler(db_, PASOS_POR_AVISO, &TopeDePasos::contar, this);
  }
  ~TopeDePasos() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  TopeDePasos(const TopeDePasos&) = delete;
  TopeDePasos& operator=(const TopeDePasos&) = delete;
  Corte corte() const { return corte_; }

 private:
  static int contar(void* yo) {
    auto& t = *static_cast<TopeDePasos*>(yo);
    if (t.vigencia_.vieja()) t.corte_ = Corte::PorOtraBusqueda;
    else if (--t.avisos_ < 0) t.corte_ = Corte::PorTope;
    return t.corte_ == Corte::No ? 0 : 1;
  }
  sqlite3* db_;
  std::int64_t avisos_;
  Vigencia vigencia_;
  Corte corte_ = Corte::No;
};

// Una lectura que no llegó: si la cortaron y el detalle para el log.
struct LecturaFallida {
  Corte corte = Corte::No;
  std::string detalle;
};
// Ninguno: no hay catálogo abierto.
template <class T>
using Lectura = Esperado<std::optional<T>, LecturaFallida>;

// Corre f(conexion) -> ResultadoCrudo<T> en el lado, con su candado tomado y el tope de
// pasos puesto.
template <class T, class F>
Lectura<T> leer(const std::shared_ptr<Lado>& lado, std::int64_t pasos, F&& f, Vigencia vigencia = {}) {
  if (!lado) return std::optional<T>{};
  std::lock_guard guardia(lado->candado);
  TopeDePasos tope(lado->conexion, pasos, vigencia);
  ResultadoCrudo<T> r = f(lado->conexion);
  if (r) return std::optional<T>(std::move(*r));
  if (tope.corte() == Corte::PorTope)
    return std::unexpected(
        LecturaFallida{Corte::PorTope, fmt::format("pasó su tope de {} pasos de SQLite y se cortó", pasos)});
  return std::unexpected(LecturaFallida{tope.corte(), std::move(r).error()});
}

// Un paso sin el traductor de la caja: la falla es el texto de SQLite, para un renglón del
// log que no culpe a la base de la caja de lo que pasó en el catálogo.
ResultadoCrudo<bool> paso_dar(Sentencia& st) {
  const int rc = sqlite3_step(st.crudo());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string e = sqlite3_errmsg(sqlite3_db_handle(st.crudo()));
  sqlite3_reset(st.crudo());
  return std::unexpected(std::move(e));
}

ResultadoCrudo<Sentencia> preparar(Conexion& c, std::string_view sql) {
  auto st = c.preparar(sql);
  if (!st) return std::unexpected(c.mensaje_de_sqlite());
  return std::move(*st);
}

// SQLite guarda "CREATE VIRTUAL TABLE " y, desde el nombre, el texto como se escribió: se
// busca "using fts5" en minúsculas y con cada tramo de blancos como un espacio.
bool de_texto_completo(std::string_view sql) {
  std::string palabras;
  for (char ch : texto_minusculas(sql)) {
    const bool blanco = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    if (!blanco) palabras += ch;
    else if (!palabras.ends_with(' ')) palabras += ' ';
  }
  constexpr std::string_view MODULO = " using fts5";
  const auto donde = palabras.find(MODULO);
  if (donde == std::string::npos) return false;
  const auto despues = donde + MODULO.size();
  return despues == palabras.size() || palabras[despues] == ' ' || palabras[despues] == '(';
}

// La primera razón para no usar el archivo como catálogo; ninguna si se puede leer. Nada
// de lo que tiene puede correr al leerlo (ni vistas, ni disparadores, ni columnas
// calculadas en lo que se lee, ni otra tabla virtual que la de búsqueda), y bajo el
// prefijo de SQLite sólo puede haber lo que SQLite hace solo.
std::optional<std::string> catalogo_esquema_revisar(Conexion& c) {
  auto objetos = objetos_del_esquema_leer(c);
  if (!objetos) return objetos.error();
  for (const auto& [clave, objeto] : *objetos) {
    if (nombre_de_sqlite(clave.second) && !objeto_de_sqlite(*objetos, clave, objeto))
      return fmt::format("tiene {}, con el prefijo que SQLite reserva para lo suyo", objeto_nombrar(clave));
    if (clave.first == "view" || clave.first == "trigger")
      return fmt::format("tiene {}, y un catálogo es sólo datos", objeto_nombrar(clave));
  }
  std::map<std::string, std::string, std::less<>> clases;
  {
    auto st = c.preparar(SQL_CLASES_DE_TABLA);
    if (!st) return c.mensaje_de_sqlite();
    for (;;) {
      auto fila = st->paso();
      if (!fila) return c.mensaje_de_sqlite();
      if (!*fila) break;
      clases[st->texto(0)] = st->texto(1);
    }
  }
  for (const auto& [tabla, clase] : clases)
    if (clase == "virtual" && tabla != TABLA_DE_BUSQUEDA)
      return fmt::format("tiene la tabla virtual {}, que la caja no lee", tabla);
  for (const auto& [tabla, columna] : COLUMNAS_LEIDAS) {
    if (auto it = clases.find(tabla); it == clases.end() || it->second != "table")
      return fmt::format("{} no es una tabla", tabla);
    auto oculta = c.texto_opcional(SQL_COLUMNA_OCULTA, tabla, columna);
    if (!oculta) return c.mensaje_de_sqlite();
    if (!*oculta) return fmt::format("a {} le falta la columna {}", tabla, columna);
    if (**oculta != "0") return fmt::format("la columna {} de {} se calcula al leerla", columna, tabla);
  }
  const auto busqueda = objetos->find({"table", std::string(TABLA_DE_BUSQUEDA)});
  if (auto it = clases.find(TABLA_DE_BUSQUEDA); it == clases.end() || it->second != "virtual" ||
                                                 busqueda == objetos->end() || !busqueda->second.sql ||
                                                 !de_texto_completo(*busqueda->second.sql))
    return fmt::format("{} no es una tabla de texto completo (fts5)", TABLA_DE_BUSQUEDA);
  return std::nullopt;
}

ResultadoCrudo<FilaDelCatalogo> fila_leer(const Sentencia& st) {
  // Las columnas obligatorias nulas hacen ilegible la fila entera, y también un código que
  // no cabe en las 14 cifras de un GTIN: de él sale el código de barras sugerido.
  if (st.es_nulo(0) || st.es_nulo(1) || st.es_nulo(4) || st.es_nulo(5))
    return std::unexpected(std::string("una fila con columnas obligatorias vacías"));
  if (st.entero(0) < 0 || st.entero(0) > GTIN_MAXIMO)
    return std::unexpected(std::string("una fila con un código que no cabe en 14 cifras"));
  return FilaDelCatalogo{st.entero(0),          st.texto(1),   st.texto_opcional(2),
                         st.texto_opcional(3),  st.texto(4),   st.texto(5),
                         st.entero_opcional(6)};
}

bool es_alfanumerico(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// Sólo las claves que el catálogo sabe traducir: un 5 % sugerido no da CINCO, la clave
// sale entonces del departamento.
std::optional<std::string> clave_de_iva_sugerido(std::optional<std::int64_t> bp) {
  if (!bp || *bp == 500) return std::nullopt;
  if (*bp == 0) return "EXENTO";  // de las tres claves sin tasa, la que sugiere el catálogo
  for (const auto& a : ALICUOTAS_DE_IVA)
    if (a.bp == *bp) return std::string(a.clave);
  return std::nullopt;
}

std::string codigo_de_barras_desde(const std::string& catorce) {
  if (catorce.starts_with("000000")) return catorce.substr(6);
  if (catorce.starts_with("0")) return catorce.substr(1);
  return catorce;
}

// Agrega la parte si el nombre plegado todavía no la contiene.
void nombre_completar(std::string& nombre, const std::optional<std::string>& parte) {
  if (!parte) return;
  auto p = texto_recortar(*parte);
  if (p.empty() || texto_plegar(nombre).find(texto_plegar(p)) != std::string::npos) return;
  nombre += ' ';
  nombre += p;
}

ResultadoCrudo<std::optional<FilaDelCatalogo>> fila_por_gtin_leer(Conexion& c, std::int64_t gtin) {
  auto st = TRY(preparar(c, SQL_POR_GTIN));
  st.con(gtin);
  if (!TRY(paso_dar(st))) return std::nullopt;
  return TRY(fila_leer(st));
}

ResultadoCrudo<std::vector<FilaDelCatalogo>> filas_por_texto_leer(Conexion& c, const std::string& consulta,
                                                                  const std::vector<std::string>& familias,
                                                                  std::uint32_t limite) {
  auto st = TRY(preparar(c, SQL_POR_TEXTO));
  st.con(consulta, json(familias).dump(), static_cast<std::int64_t>(limite));
  std::vector<FilaDelCatalogo> filas;
  while (TRY(paso_dar(st))) filas.push_back(TRY(fila_leer(st)));
  return filas;
}

ErrorZoq busqueda_cortada() {
  return error_nuevo(CodigoDeError::Validacion,
                     "La búsqueda en el catálogo se cortó porque abarcaba demasiados productos.",
                     "Escribí más letras del nombre o de la marca para acotarla.");
}

ErrorZoq busqueda_reemplazada() {
  return error_nuevo(CodigoDeError::Validacion, "Otra búsqueda en el catálogo reemplazó a esta.",
                     "Mirá lo que contesta la última que escribiste.");
}

// Por la conexión de las búsquedas, sin ninguna de la caja tomada. La que pasa su tope o
// queda vieja lo dice como error; cualquier otra falla queda en el log y no encuentra nada.
Resultado<std::vector<FilaDelCatalogo>> buscar_por_texto(const std::string& consulta,
                                                         const std::vector<std::string>& familias,
                                                         std::uint32_t limite) {
  auto& base = CATALOGO_BASE();
  const Vigencia vigencia{&base.ultima_busqueda, ++base.ultima_busqueda};
  observador_de_la_busqueda.correr(PasoDeLaBusqueda::Esperando);
  const auto lado = lado_tomar(&CatalogoBase::busquedas);
  auto r = leer<std::vector<FilaDelCatalogo>>(
      lado, tope_de_busqueda.load(),
      [&](Conexion& c) -> ResultadoCrudo<std::vector<FilaDelCatalogo>> {
        observador_de_la_busqueda.correr(PasoDeLaBusqueda::Buscando);
        // La que esperó detrás de otra ni empieza si mientras tanto llegó una más nueva.
        if (vigencia.vieja()) return std::unexpected(std::string());
        return filas_por_texto_leer(c, consulta, familias, limite);
      },
      vigencia);
  if (r) return std::move(*r).value_or(std::vector<FilaDelCatalogo>{});
  if (vigencia.vieja()) return fallo(busqueda_reemplazada());
  error_anotar(fmt::format("el catálogo {} no pudo buscar por texto: {}", lado->nombre, r.error().detalle));
  if (r.error().corte == Corte::PorTope) return fallo(busqueda_cortada());
  return std::vector<FilaDelCatalogo>{};
}

}  // namespace

std::optional<std::int64_t> gtin_normalizar(std::string_view codigo) {
  const auto t = texto_recortar(codigo);
  if (t.size() != 8 && t.size() != 12 && t.size() != 13 && t.size() != 14) return std::nullopt;
  if (!std::ranges::all_of(t, [](char ch) { return ch >= '0' && ch <= '9'; })) return std::nullopt;
  // Hacia la izquierda desde la cifra previa al verificador: ×3, ×1, ×3…
  int suma = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const std::size_t desde_el_verificador = t.size() - 1 - i;
    suma += (t[i] - '0') * (desde_el_verificador % 2 == 1 ? 3 : 1);
  }
  if ((10 - suma % 10) % 10 != t.back() - '0') return std::nullopt;
  const auto catorce = std::string(14 - t.size(), '0') + t;
  if (catorce.starts_with("02") || catorce.starts_with("002")) return std::nullopt;
  return entero_decimal_leer(catorce);
}

std::string gtin_catorce(std::int64_t gtin) { return fmt::format("{:014d}", gtin); }

std::string texto_plegar(std::string_view texto) {
  static constexpr std::array<std::pair<std::string_view, char>, 15> VOCALES = {{
      {"à", 'a'}, {"á", 'a'}, {"ä", 'a'}, {"è", 'e'}, {"é", 'e'}, {"ë", 'e'}, {"ì", 'i'}, {"í", 'i'},
      {"ï", 'i'}, {"ò", 'o'}, {"ó", 'o'}, {"ö", 'o'}, {"ù", 'u'}, {"ú", 'u'}, {"ü", 'u'},
  }};
  const auto minusculas = texto_minusculas(texto);
  std::string r;
  r.reserve(minusculas.size());
  for (std::size_t i = 0; i < minusculas.size();) {
    std::string_view resto(minusculas.data() + i, minusculas.size() - i);
    auto it = std::ranges::find_if(VOCALES, [&](const auto& v) { return resto.starts_with(v.first); });
    if (it != VOCALES.end()) {
      r += it->second;
      i += it->first.size();
    } else {
      r += minusculas[i++];
    }
  }
  return r;
}

void to_json(JsonOrdenado& j, const ProductoDelCatalogo& p) {
  j = JsonOrdenado{{"gtin", p.gtin},
                   {"codigoBarras", p.codigoBarras},
                   {"nombre", p.nombre},
                   {"marca", json_opcional(p.marca)},
                   {"presentacion", json_opcional(p.presentacion)},
                   {"familia", p.familia},
                   {"familiaNombre", p.familiaNombre},
                   {"departamento", json_opcional(p.departamento)},
                   {"alicuotaIva", json_opcional(p.alicuotaIva)}};
}

void to_json(JsonOrdenado& j, const InfoDelCatalogo& i) {
  j = JsonOrdenado{{"version", i.version}, {"atribucion", i.atribucion}, {"productos", json_opcional(i.productos)}};
}

std::optional<Conexion> catalogo_base_abrir(const std::filesystem::path& ruta) {
  // Se mira qué es sin abrirlo: SQLite lo abre para leer y esperando, y un caño con nombre en
  // su lugar lo dejaba esperando a quien escriba (y a la caja sin arrancar). Un enlace se
  // sigue: el catálogo es de la instalación, que puede ponerlo en otra carpeta.
  std::error_code ec;
  const auto clase = std::filesystem::status(ruta, ec).type();
  if (clase == std::filesystem::file_type::not_found) return std::nullopt;
  if (clase != std::filesystem::file_type::regular) {
    error_anotar(fmt::format("el catálogo {} no se usa: {}", ruta.string(),
                             ec ? "no se pudo ver qué es: " + ec.message() : "no es un archivo común"));
    return std::nullopt;
  }
  auto c = Conexion::abrir(ruta.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!c) {
    // El texto de SQLite ya quedó en el renglón anterior; el del error es el de la base de
    // la caja, que acá no tiene nada que ver.
    error_anotar(fmt::format("no se pudo abrir el catálogo {}: SQLite no pudo abrir el archivo", ruta.string()));
    return std::nullopt;
  }
  // Un archivo de afuera: lo que nombre su esquema no llama funciones que no sean inocuas, y
  // ningún valor que se lea de él pasa del mega.
  sqlite3_db_config(c->crudo(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(c->crudo(), SQLITE_LIMIT_LENGTH, LARGO_MAXIMO_DE_UN_VALOR);
  const auto razon = [&] {
    TopeDePasos tope(*c, PASOS_DE_UNA_BUSQUEDA);
    return catalogo_esquema_revisar(*c);
  }();
  if (razon) {
    error_anotar(fmt::format("el catálogo {} no se usa: {}", ruta.string(), *razon));
    return std::nullopt;
  }
  return std::move(*c);
}

namespace {

struct Lados {
  std::shared_ptr<Lado> cortas, busquedas;
};

// Los dos lados sobre la conexión: las búsquedas van por otra al mismo archivo, abierta y
// revisada igual; ninguno si esa no abre. Uno en memoria usa la misma para los dos.
std::optional<Lados> lados_armar(Conexion conexion) {
  const auto archivo = conexion.archivo();
  Lados lados{std::make_shared<Lado>(), nullptr};
  lados.cortas->nombre = archivo ? archivo->string() : "en memoria";
  lados.cortas->conexion = std::move(conexion);
  lados.busquedas = lados.cortas;
  if (archivo) {
    auto otra = catalogo_base_abrir(*archivo);
    if (!otra) return std::nullopt;
    lados.busquedas = std::make_shared<Lado>();
    lados.busquedas->nombre = lados.cortas->nombre;
    lados.busquedas->conexion = std::move(*otra);
  }
  return lados;
}

void lados_poner(Lados lados) {
  auto& base = CATALOGO_BASE();
  std::lock_guard guardia(base.candado);
  base.cortas = std::move(lados.cortas);
  base.busquedas = std::move(lados.busquedas);
}

// La revisión entera de la conexión, que se corta si la caja sale mientras corre. Lee todas
// las páginas del archivo, así que no lleva tope de pasos. SQLite recorre los árboles en un
// solo paso de su máquina, que sólo corta una interrupción; y una interrupción pedida justo
// antes de empezar la sentencia se pierde, así que el aviso de avance también mira si hay
// que parar.
ResultadoCrudo<void> revision_entera(Conexion& c, std::stop_token parar) {
  sqlite3* db = c.crudo();
  sqlite3_progress_handler(
      db, PASOS_POR_AVISO, [](void* p) { return static_cast<std::stop_token*>(p)->stop_requested() ? 1 : 0; },
      &parar);
  ResultadoCrudo<void> r;
  {
    std::stop_callback interrumpir(parar, [db] { sqlite3_interrupt(db); });
    r = base_revisar(c, RevisionDeBase::Entera);
  }
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  return r;
}

// El hilo de la revisión: abre los dos lados antes de revisar (lo que se reemplace en el
// disco después ya no es lo que leen) y los pone sólo si el archivo está sano. Si la caja
// sale mientras tanto, no pone ni anota nada.
void catalogo_revisar_y_poner(const std::stop_token& parar, const std::filesystem::path& ruta) {
  if (parar.stop_requested()) return;
  auto abierta = catalogo_base_abrir(ruta);
  if (!abierta) return;
  auto lados = lados_armar(std::move(*abierta));
  if (!lados) return;
  observador_de_la_revision.correr(PasoDeLaRevision::Revisando);
  auto sano = revision_entera(lados->cortas->conexion, parar);
  if (parar.stop_requested()) return;
  if (!sano) {
    error_anotar(fmt::format("el catálogo {} no se usa: {}", ruta.string(), sano.error()));
    return;
  }
  lados_poner(std::move(*lados));
}

// Bajo el supervisor, como toda tarea de fondo; tras un pánico vuelve a empezar, salvo que
// la caja esté saliendo.
void revision_correr(const std::stop_token& parar, const std::filesystem::path& ruta) {
  hilo_nombrar(TAREA_DE_REVISION_DEL_CATALOGO);
  const auto esperar = [&](std::chrono::seconds s) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock l(m);
    cv.wait_for(l, parar, s, [] { return false; });
  };
  tarea_supervisada_correr(
      std::string(TAREA_DE_REVISION_DEL_CATALOGO),
      [&] {
        catalogo_revisar_y_poner(parar, ruta);
        observador_de_la_revision.correr(PasoDeLaRevision::Terminada);
      },
      esperar);
}

}  // namespace

void catalogo_base_poner(std::optional<Conexion> conexion) {
  lados_poner(conexion ? lados_armar(std::move(*conexion)).value_or(Lados{}) : Lados{});
}

RevisionDelCatalogo::RevisionDelCatalogo(std::filesystem::path ruta)
    : hilo_([ruta = std::move(ruta)](std::stop_token parar) { revision_correr(parar, ruta); }) {}

void RevisionDelCatalogo::esperar() {
  if (hilo_.joinable()) hilo_.join();
}

void catalogo_revision_observador_fijar(std::function<void(PasoDeLaRevision)> nuevo) {
  observador_de_la_revision.fijar(std::move(nuevo));
}

std::optional<std::string> catalogo_base_meta_leer(std::string_view clave) {
  auto r = leer<std::optional<std::string>>(lado_tomar(&CatalogoBase::cortas), PASOS_DE_UNA_LECTURA,
                                            [&](Conexion& c) -> ResultadoCrudo<std::optional<std::string>> {
    auto st = TRY(preparar(c, SQL_META));
    st.con(clave);
    if (!TRY(paso_dar(st))) return std::nullopt;
    return st.texto_opcional(0);
  });
  return r && *r ? **r : std::nullopt;
}

std::optional<std::string> catalogo_base_version_leer() {
  auto v = catalogo_base_meta_leer("version");
  if (!v) return std::nullopt;
  auto t = texto_recortar(*v);
  if (t.empty() || t == "0") return std::nullopt;
  return t;
}

std::optional<FilaDelCatalogo> catalogo_base_buscar_gtin(std::int64_t gtin) {
  const auto lado = lado_tomar(&CatalogoBase::cortas);
  auto r = leer<std::optional<FilaDelCatalogo>>(lado, PASOS_DE_UNA_LECTURA,
                                                [&](Conexion& c) { return fila_por_gtin_leer(c, gtin); });
  if (!r) {
    error_anotar(fmt::format("el catálogo {} no pudo buscar un código: {}", lado->nombre, r.error().detalle));
    return std::nullopt;
  }
  return r->value_or(std::nullopt);
}

bool catalogo_base_contiene(std::int64_t gtin) {
  return catalogo_base_version_leer() && catalogo_base_buscar_gtin(gtin);
}

void catalogo_busqueda_observador_fijar(std::function<void(PasoDeLaBusqueda)> nuevo) {
  observador_de_la_busqueda.fijar(std::move(nuevo));
}

void catalogo_tope_de_busqueda_fijar(std::int64_t pasos) {
  tope_de_busqueda = pasos > 0 ? pasos : PASOS_DE_UNA_BUSQUEDA;
}

ProductoDelCatalogo catalogo_armar_resultado(const FilaDelCatalogo& fila, const Regla& regla,
                                             const std::vector<Departamento>& activos) {
  const auto departamento = departamento_sugerir(fila.familia, regla, activos);
  auto iva = clave_de_iva_sugerido(fila.ivaSugeridoBp);
  if (!iva && departamento) iva = departamento->alicuota_iva;
  const auto catorce = gtin_catorce(fila.gtin);
  auto nombre = texto_recortar(fila.nombre);
  nombre_completar(nombre, fila.marca);
  nombre_completar(nombre, fila.presentacion);
  return ProductoDelCatalogo{catorce,
                             codigo_de_barras_desde(catorce),
                             std::move(nombre),
                             fila.marca,
                             fila.presentacion,
                             fila.familia,
                             fila.familiaNombre,
                             departamento ? std::optional(departamento->nombre) : std::nullopt,
                             std::move(iva)};
}

std::optional<ProductoDelCatalogo> catalogo_buscar_codigo(const ReglaDelRubro& regla, std::string_view codigo) {
  const auto gtin = gtin_normalizar(codigo);
  if (!gtin || !catalogo_base_version_leer()) return std::nullopt;
  const auto fila = catalogo_base_buscar_gtin(*gtin);
  if (!fila) return std::nullopt;
  return catalogo_armar_resultado(*fila, regla.regla, regla.departamentos);
}

std::string catalogo_consulta_armar(std::string_view texto) {
  std::string consulta, tramo;
  auto cerrar = [&] {
    if (tramo.empty()) return;
    if (!consulta.empty()) consulta += ' ';
    consulta += '"' + tramo + "\"*";
    tramo.clear();
  };
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(texto.data());
  const auto largo = static_cast<utf8proc_ssize_t>(texto.size());
  for (utf8proc_ssize_t i = 0; i < largo;) {
    utf8proc_int32_t c;
    auto n = utf8proc_iterate(bytes + i, largo - i, &c);
    // Un byte que no es UTF-8 separa como cualquier signo.
    if (n <= 0) {
      cerrar();
      ++i;
      continue;
    }
    if (es_alfanumerico(c))
      tramo.append(texto.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(n)));
    else
      cerrar();
    i += n;
  }
  cerrar();
  return consulta;
}

namespace {

// La sesión y lo que la sugerencia necesita de la base de la caja, leídos antes de tocar el
// catálogo: ninguna lectura del archivo tiene tomada una conexión de la caja.
Resultado<ReglaDelRubro> regla_con_sesion_leer(EstadoCompartido& estado) {
  return comando_leer_aparte(estado, SIN_PERMISO, [](Contexto& x) { return catalogo_regla_del_rubro(x.conexion); });
}

}  // namespace

Resultado<std::optional<ProductoDelCatalogo>> catalogo_buscar_por_codigo(EstadoCompartido& estado,
                                                                         std::string_view codigo) {
  const auto regla = TRY(regla_con_sesion_leer(estado));
  return catalogo_buscar_codigo(regla, codigo);
}

Resultado<std::vector<ProductoDelCatalogo>> catalogo_buscar_por_texto(EstadoCompartido& estado,
                                                                      std::string_view texto,
                                                                      std::uint32_t limite) {
  using Lista = std::vector<ProductoDelCatalogo>;
  const auto regla = TRY(regla_con_sesion_leer(estado));
  if (!catalogo_base_version_leer()) return Lista{};
  // Un código escaneado en el buscador se busca como código, nunca como nombre.
  if (gtin_normalizar(texto)) {
    auto uno = catalogo_buscar_codigo(regla, texto);
    return uno ? Lista{std::move(*uno)} : Lista{};
  }
  if (texto_caracteres_contar(texto_recortar(texto)) < 2) return Lista{};
  const auto consulta = catalogo_consulta_armar(texto);
  if (consulta.empty()) return Lista{};
  const auto tope = limite == 0 ? CATALOGO_LIMITE_POR_OMISION : std::min(limite, CATALOGO_LIMITE_MAXIMO);
  Lista r;
  for (const auto& fila : TRY(buscar_por_texto(consulta, regla.regla.familias, tope)))
    r.push_back(catalogo_armar_resultado(fila, regla.regla, regla.departamentos));
  return r;
}

Resultado<std::optional<InfoDelCatalogo>> catalogo_info(EstadoCompartido& estado) {
  TRY(comando_leer_aparte(estado, SIN_PERMISO, [](Contexto&) -> Resultado<void> { return {}; }));
  auto version = catalogo_base_version_leer();
  if (!version) return std::optional<InfoDelCatalogo>{};
  auto atribucion = catalogo_base_meta_leer("atribucion");
  if (!atribucion || texto_recortar(*atribucion).empty()) atribucion = std::string(ATRIBUCION_FIJA);
  std::optional<std::int64_t> productos;
  if (auto p = catalogo_base_meta_leer("productos")) productos = entero_decimal_leer(*p);
  return std::optional(InfoDelCatalogo{std::move(*version), std::move(*atribucion), productos});
}

}  // namespace zoq
