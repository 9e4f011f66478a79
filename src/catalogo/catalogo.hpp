// El catálogo de referencia: una base SQLite de sólo lectura con productos envasados que
// viaja con la caja ("recursos/catalogo.sqlite"). Cuando un código o un nombre no está en
// el catálogo propio, la interfaz le pide acá una sugerencia para cargar el producto.
// También vive acá el control de GTIN; las claves de IVA son las de precio/precio.hpp.
//
// Regla para quien llama: el archivo se lee por dos conexiones de todo el proceso
// (CATALOGO_BASE), cada una detrás de su candado, que se toma por una consulta y se suelta:
// la de las lecturas cortas (meta y códigos) y la de las búsquedas por nombre, así una venta
// que mira un código nunca espera detrás de una búsqueda. Los comandos del catálogo leen de
// la base de la caja lo que necesitan (la sesión, el rubro, los departamentos) antes de tocar
// el archivo y la sueltan: ninguna búsqueda tiene tomada una conexión de la caja. La caja
// funciona sin catálogo: sin archivo, o con una versión vacía o "0", las búsquedas no
// encuentran nada. El archivo viene de afuera: cada lectura tiene un tope de trabajo; una
// búsqueda por nombre que lo pasa contesta que se cortó, y las demás lecturas que fallan
// cuentan como que no encontraron nada y quedan en el log con el nombre del archivo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "departamentos/departamentos.hpp"
#include "error/error.hpp"
#include "precio/precio.hpp"  // alicuota_iva_buscar_bp, que el catálogo ofrece a los suyos

namespace zoq {

// El GTIN de un código de 8, 12, 13 o 14 cifras con su dígito verificador, leído como
// número; ninguno para otro largo, un dígito mal, o un código de circulación interna
// (forma de 14 cifras que empieza con "02" o "002", como las etiquetas de balanza).
std::optional<std::int64_t> gtin_normalizar(std::string_view codigo);
// El GTIN con ceros a la izquierda hasta 14 cifras.
std::string gtin_catorce(std::int64_t gtin);

// Minúsculas Unicode y vocales sin tilde ni diéresis (à á ä → a…); ñ, â, ç quedan.
std::string texto_plegar(std::string_view texto);

// Un producto tal como lo leen las dos búsquedas.
struct FilaDelCatalogo {
  std::int64_t gtin = 0;
  std::string nombre;
  std::optional<std::string> marca;
  std::optional<std::string> presentacion;
  std::string familia;
  std::string familiaNombre;
  std::optional<std::int64_t> ivaSugeridoBp;
};

// La sugerencia que recibe la interfaz; lo ausente va como null.
struct ProductoDelCatalogo {
  std::string gtin;
  std::string codigoBarras;
  std::string nombre;
  std::optional<std::string> marca;
  std::optional<std::string> presentacion;
  std::string familia;
  std::string familiaNombre;
  std::optional<std::string> departamento;
  std::optional<std::string> alicuotaIva;
  bool operator==(const ProductoDelCatalogo&) const = default;
};
void to_json(JsonOrdenado& j, const ProductoDelCatalogo& p);

struct InfoDelCatalogo {
  std::string version;
  std::string atribucion;
  std::optional<std::int64_t> productos;
};
void to_json(JsonOrdenado& j, const InfoDelCatalogo& i);

// El archivo de sólo lectura, sin el mutex propio de SQLite (lo serializa su candado).
// Ninguno si no existe (en silencio), si no abre o si no es un catálogo de datos con las
// tablas y columnas que lee la caja (queda en el log).
std::optional<Conexion> catalogo_base_abrir(const std::filesystem::path& ruta);
// Guarda la conexión en CATALOGO_BASE para las lecturas cortas y abre otra al mismo archivo
// para las búsquedas; si esa no abre, queda sin catálogo. Uno en memoria (el de las pruebas)
// usa la misma para las dos cosas. Las pruebas lo cambian para trabajar sobre un catálogo
// armado a medida.
void catalogo_base_poner(std::optional<Conexion> conexion);

inline constexpr std::string_view TAREA_DE_REVISION_DEL_CATALOGO = "revision-del-catalogo";
// Lo que hace el arranque con el catálogo de la instalación, en un hilo propio: lo abre, lo
// revisa entero (PRAGMA integrity_check: la revisión rápida no ve un índice de códigos que
// dice otro producto que sus filas) y lo pone en CATALOGO_BASE sólo si está sano; si no, lo
// dice en el log y la caja sigue sin él. En un catálogo grande la revisión tarda segundos:
// la caja arranca sin esperarla y mientras tanto anda como sin catálogo. Al destruirse corta
// la revisión que sigue corriendo, y la espera.
class RevisionDelCatalogo {
 public:
  explicit RevisionDelCatalogo(std::filesystem::path ruta);
  // Hasta que termina, con el catálogo puesto o descartado.
  void esperar();

 private:
  std::jthread hilo_;
};
// Para las pruebas: corre en el hilo de la revisión, con el archivo ya abierto y antes de
// revisarlo (Revisando), y al terminar, haya pasado lo que haya pasado (Terminada). Vacío
// lo saca.
enum class PasoDeLaRevision { Revisando, Terminada };
void catalogo_revision_observador_fijar(std::function<void(PasoDeLaRevision)> observador);

// Valor de `meta` como texto; ninguno si falta, no es texto o la consulta falla.
std::optional<std::string> catalogo_base_meta_leer(std::string_view clave);
// La versión recortada; ninguno sin catálogo, con versión vacía o "0".
std::optional<std::string> catalogo_base_version_leer();
std::optional<FilaDelCatalogo> catalogo_base_buscar_gtin(std::int64_t gtin);
bool catalogo_base_contiene(std::int64_t gtin);

// La regla de un rubro: familias primero en las búsquedas y departamento de cada familia.
struct Regla {
  std::vector<std::string> familias;
  std::map<std::string, std::string> departamentos;
  std::string resto;
};
struct Mapa {
  Regla porDefecto;
  std::map<std::string, Regla> rubros;
};
// "semillas/familias-por-rubro.json", leído una vez por proceso; mal armado, un mapa vacío.
const Mapa& familias_por_rubro();
// Lee un mapa del texto dado (el incrustado pasa por acá).
Resultado<Mapa> mapa_de_familias_leer(std::string_view texto);

struct ReglaDelRubro {
  Regla regla;
  std::vector<Departamento> departamentos;  // activos, por orden y nombre
};
// La regla del rubro de `semilla.rubro` (o la de omisión) y los departamentos activos.
Resultado<ReglaDelRubro> catalogo_regla_del_rubro(Conexion& c);
// El primer departamento activo cuyo nombre plegado es el de la regla para la familia.
std::optional<Departamento> departamento_sugerir(std::string_view familia, const Regla& regla,
                                                 const std::vector<Departamento>& activos);

ProductoDelCatalogo catalogo_armar_resultado(const FilaDelCatalogo& fila, const Regla& regla,
                                             const std::vector<Departamento>& activos);
// La sugerencia para un código, con la regla ya leída de la base de la caja.
std::optional<ProductoDelCatalogo> catalogo_buscar_codigo(const ReglaDelRubro& regla, std::string_view codigo);
// Los términos de prefijo de la búsqueda por nombre: cada tramo alfanumérico entre comillas
// y con asterisco, así nada de lo que escribe el usuario llega como sintaxis de MATCH.
std::string catalogo_consulta_armar(std::string_view texto);

inline constexpr std::uint32_t CATALOGO_LIMITE_POR_OMISION = 12;
inline constexpr std::uint32_t CATALOGO_LIMITE_MAXIMO = 30;

// Comandos. Una búsqueda por nombre que pasa su tope contesta el error que lo dice, y la
// que deja vieja otra que empezó después (quien teclea ya no espera su respuesta) se corta
// y contesta otro.
Resultado<std::optional<ProductoDelCatalogo>> catalogo_buscar_por_codigo(EstadoCompartido& estado,
                                                                         std::string_view codigo);
Resultado<std::vector<ProductoDelCatalogo>> catalogo_buscar_por_texto(EstadoCompartido& estado,
                                                                      std::string_view texto,
                                                                      std::uint32_t limite);
Resultado<std::optional<InfoDelCatalogo>> catalogo_info(EstadoCompartido& estado);

// Para las pruebas: corre en el hilo de cada búsqueda por nombre, antes de esperar la
// conexión de las búsquedas (Esperando) y ya con ella tomada, justo antes de la consulta
// (Buscando). Vacío lo saca.
enum class PasoDeLaBusqueda { Esperando, Buscando };
void catalogo_busqueda_observador_fijar(std::function<void(PasoDeLaBusqueda)> observador);
// Para las pruebas: el tope de pasos de una búsqueda por nombre; 0 vuelve al de siempre.
void catalogo_tope_de_busqueda_fijar(std::int64_t pasos);

}  // namespace zoq
