// El único escritor de planillas de la caja: convierte hojas armadas en memoria en un
// libro .xlsx (un ZIP de partes XML) y lo deja en la ruta que elige quien llama. Lo usan
// las exportaciones, las plantillas de importación y los informes.
//
// No guarda estado entre llamadas ni toma candados: corre en el hilo de quien lo llama.
// Cada parte XML queda determinada byte a byte por las hojas (mismas hojas, mismos
// bytes, fechas de entrada incluidas), así que dos llamadas iguales dan el mismo libro.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace zoq {

enum class TipoDeCelda : std::uint8_t {
  Vacia,   // no se escribe; la celda siguiente conserva la letra de su posición
  Texto,   // texto en línea, con el estilo de su columna
  Numero,  // valor numérico, con el estilo de su columna
  Moneda,  // valor numérico con formato "$ 1,234.56", en cualquier columna
};

// Los números viajan como texto ya formateado por quien llama (punto decimal, sin
// separador de miles; los centavos, con decimal_formatear(centavos, 2)). El escritor no
// los lee ni los revisa.
struct CeldaDePlanilla {
  TipoDeCelda tipo = TipoDeCelda::Vacia;
  std::string texto;

  static CeldaDePlanilla vacia() { return {}; }
  static CeldaDePlanilla de_texto(std::string t) { return {TipoDeCelda::Texto, std::move(t)}; }
  static CeldaDePlanilla de_numero(std::string t) { return {TipoDeCelda::Numero, std::move(t)}; }
  static CeldaDePlanilla de_moneda(std::string t) { return {TipoDeCelda::Moneda, std::move(t)}; }
  bool operator==(const CeldaDePlanilla&) const = default;
};

struct HojaDePlanilla {
  std::string nombre;                   // se limpia con nombre_de_hoja_limpiar
  std::vector<std::string> titulos;     // fila 1; cuántos hay es cuántas columnas llevan ancho
  std::vector<double> anchos;           // por columna; faltante: 16; sobrantes: se ignoran
  std::vector<bool> columnas_de_texto;  // verdadero: columna con formato texto
  std::vector<std::vector<CeldaDePlanilla>> filas;  // desde la fila 2; cualquier largo
};

// Una parte del paquete: nombre de la entrada ZIP y su contenido exacto.
struct ParteDeLibro {
  std::string nombre;
  std::string contenido;
};

// Las partes en el orden en que van al ZIP. Falla (Interno) si no hay hojas o si una hoja
// pasa los límites de la planilla (16384 columnas, 1048576 filas): ese libro no abriría.
Resultado<std::vector<ParteDeLibro>> xlsx_partes(const std::vector<HojaDePlanilla>& hojas);

// El libro entero en memoria, ZIP terminado. Nada toca el disco.
Resultado<std::vector<std::uint8_t>> xlsx_armar(const std::vector<HojaDePlanilla>& hojas);

// Arma el libro y lo escribe en `ruta`, creando las carpetas que falten; un archivo que ya
// esté ahí se reemplaza sin preguntar. Se escribe en "{ruta}.nuevo" y se renombra encima,
// así una falla nunca deja un libro a medias en `ruta`. Cada falla se anota en el log
// antes de volver.
Resultado<void> xlsx_escribir(const std::filesystem::path& ruta,
                              const std::vector<HojaDePlanilla>& hojas);

// Lo mismo para lo que se exporta a la carpeta del usuario, que nunca pisa un archivo suyo:
// el libro va al nombre libre de `nombre` (ruta_libre_elegir) y, si otro toma ese nombre
// mientras se escribe, al siguiente. Devuelve la ruta escrita; con el nombre y sus copias
// todos tomados, sin_nombre_libre.
Resultado<std::filesystem::path> xlsx_nuevo_escribir(const std::filesystem::path& carpeta, const std::string& nombre,
                                                     const std::vector<HojaDePlanilla>& hojas);

// Una ruta de `carpeta` que no pisa nada: el nombre tal cual si no existe; si no, con
// " (n)" antes de la última extensión, para el primer n de 2 a 99 libre. Con todos
// tomados, ninguna.
std::optional<std::filesystem::path> ruta_libre_elegir(const std::filesystem::path& carpeta, const std::string& nombre);
// El rechazo cuando `nombre` y todas sus copias numeradas ya están en la carpeta.
ErrorZoq sin_nombre_libre(std::string_view nombre);

// La respuesta de una exportación: {ruta, carpeta, filas}; `filas` la elige quien exporta.
struct ArchivoExportado {
  std::filesystem::path ruta;
  std::filesystem::path carpeta;
  std::uint64_t filas = 0;
};
// Lo que en una ruta no es UTF-8 válido sale como U+FFFD, así la respuesta siempre se
// puede escribir.
void to_json(nlohmann::ordered_json& j, const ArchivoExportado& a);

// Para el contenido XML: escapa & < > " ', deja tabulador, salto de línea y retorno de
// carro, y descarta los demás caracteres de control (y U+FFFE, U+FFFF, que el XML no
// admite). Una secuencia UTF-8 inválida sale como U+FFFD.
std::string xml_escapar(std::string_view texto);

// Las fechas de las celdas, como las lee una persona: "2025-03-07" → "07/03/2025", y una
// hora RFC 3339 → "07/03/2025 22:30" en hora local. Lo que no se lee vuelve tal cual.
std::string fecha_de_planilla_formatear(const std::string& texto);
std::string fecha_hora_de_planilla_formatear(const std::string& texto);

// Letras de columna en base 26 biyectiva: 0 → "A", 25 → "Z", 26 → "AA", 702 → "AAA".
std::string columna_letras(std::uint64_t indice);

// Nombre de pestaña: sin [ ] : * ? / \, cortado a 31 caracteres; vacío o sólo blanco
// queda "Hoja1". No se vuelve único: quien llama da nombres distintos. Sin escapar.
std::string nombre_de_hoja_limpiar(std::string_view nombre);

}  // namespace zoq
