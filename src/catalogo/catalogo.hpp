// El catálogo de referencia: una base SQLite de sólo lectura con productos envasados que
// viaja con la caja ("recursos/catalogo.sqlite"). Cuando un código o un nombre no está en
// el catálogo propio, la interfaz le pide acá una sugerencia para cargar el producto.
// También vive acá el control de GTIN; las claves de IVA son las de precio/precio.hpp.
//
// Regla para quien llama: la conexión al archivo vive detrás de un único candado de todo
// el proceso (CATALOGO_BASE), que se toma por una consulta y se suelta. Quien tiene además
// la conexión de la caja la toma antes (primero la caja, después el catálogo). La caja
// funciona sin catálogo: sin archivo, o con una versión vacía o "0", las búsquedas no
// encuentran nada y ninguna falla del archivo llega al usuario. El archivo viene de afuera:
// cada lectura tiene un tope de trabajo y la que lo pasa cuenta como una que falló.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// El archivo de sólo lectura, sin el mutex propio de SQLite (lo serializa CATALOGO_BASE).
// Ninguno si no existe (en silencio), si no abre o si no es un catálogo de datos con las
// tablas y columnas que lee la caja (queda en el log).
std::optional<Conexion> catalogo_base_abrir(const std::filesystem::path& ruta);
// Guarda la conexión en CATALOGO_BASE. El arranque la pone una sola vez; las pruebas la
// cambian para trabajar sobre un catálogo armado a medida.
void catalogo_base_poner(std::optional<Conexion> conexion);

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
// Con la conexión de la caja ya tomada por quien llama.
Resultado<std::optional<ProductoDelCatalogo>> catalogo_buscar_codigo(Conexion& c,
                                                                    std::string_view codigo);
// Los términos de prefijo de la búsqueda por nombre: cada tramo alfanumérico entre comillas
// y con asterisco, así nada de lo que escribe el usuario llega como sintaxis de MATCH.
std::string catalogo_consulta_armar(std::string_view texto);

inline constexpr std::uint32_t CATALOGO_LIMITE_POR_OMISION = 12;
inline constexpr std::uint32_t CATALOGO_LIMITE_MAXIMO = 30;

// Comandos.
Resultado<std::optional<ProductoDelCatalogo>> catalogo_buscar_por_codigo(EstadoCompartido& estado,
                                                                         std::string_view codigo);
Resultado<std::vector<ProductoDelCatalogo>> catalogo_buscar_por_texto(EstadoCompartido& estado,
                                                                      std::string_view texto,
                                                                      std::uint32_t limite);
Resultado<std::optional<InfoDelCatalogo>> catalogo_info(EstadoCompartido& estado);

}  // namespace zoq
