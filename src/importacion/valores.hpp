// Lectura de las celdas de una planilla importada. La interfaz manda cada celda como
// texto; acá se vuelve número (importes, cantidades, enteros) o texto limpio, con los
// mensajes que ve el usuario. Todo es puro: sin base, sin reloj, sin estado.
//
// Los números se aceptan a la argentina («1.234,56») y a la inglesa («1,234.56»): la
// última marca que aparece decide cuál es la decimal, y una coma sola siempre lo es.
// Detrás de un cero solo no hay miles: «0.350» es 0,35, y «0.350.000» no se entiende.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// Las celdas de una fila, por clave de columna, en orden de bytes de la clave.
using ValoresDeFila = std::map<std::string, std::string>;

enum class AccionDeFila { Crear, Actualizar, SinCambios, Error };
std::string_view accion_de_fila_texto(AccionDeFila a);

// El veredicto de una fila: cada mapa guarda el primer mensaje de cada clave.
struct PlanDeFila {
  std::uint32_t numero = 0;
  AccionDeFila accion = AccionDeFila::SinCambios;
  ValoresDeFila valores;
  std::map<std::string, std::string> errores;
  std::map<std::string, std::string> avisos;
};
// Un error deja la fila en error para siempre; el segundo mensaje de una clave se pierde.
void fila_error_agregar(PlanDeFila& plan, std::string_view clave, std::string mensaje);
void fila_aviso_agregar(PlanDeFila& plan, std::string_view clave, std::string mensaje);

// La celda recortada de blancos Unicode; ausente si falta o queda vacía.
std::optional<std::string> celda_leer(const ValoresDeFila& valores, std::string_view clave);
// Texto con tope de caracteres; los tramos de blancos quedan en un espacio (salvo en
// "notas"). Pasado el tope, "Tiene más de {maximo} caracteres." y ausente.
std::optional<std::string> texto_leer(const ValoresDeFila& valores, std::string_view clave,
                                      std::size_t maximo, PlanDeFila& plan);
// Cada celda de más de 500 caracteres, tal como llegó, con cualquier clave.
void celdas_largas_marcar(const ValoresDeFila& valores, PlanDeFila& plan);

struct DecimalDePlanilla {
  std::string entero;    // al menos una cifra
  std::string fraccion;  // puede estar vacía
  bool negativo = false;
};
enum class DecimalLeido { Vacio, Invalido, Numero };
struct LecturaDeDecimal {
  DecimalLeido tipo = DecimalLeido::Vacio;
  DecimalDePlanilla decimal;
};
LecturaDeDecimal decimal_leer(std::string_view texto);

enum class FallaDeEscala { NoEsNumero, DemasiadosDecimales, DemasiadoGrande };
// En unidades de 10^-n: 2 para centavos, 3 para milésimas, 0 para enteros.
std::expected<std::int64_t, FallaDeEscala> decimal_escalar(const DecimalDePlanilla& d, int n);

// Ausente (celda vacía), el valor, o el mensaje para el usuario. Un negativo vuelve
// como tal: rechazarlo es cosa de quien llama.
using LecturaDeCelda = ResultadoCrudo<std::optional<std::int64_t>>;
LecturaDeCelda importe_leer(std::string_view texto);   // centavos
LecturaDeCelda cantidad_leer(std::string_view texto);  // milésimas
LecturaDeCelda entero_leer(std::string_view texto);

// La forma llana de una palabra: acentos doblados, minúsculas, sólo a-z y 0-9.
std::string texto_aplanar(std::string_view texto);
// La clave de comparación de un nombre: un espacio entre palabras, minúsculas, acentos.
std::string nombre_clave(std::string_view texto);

// Repeticiones dentro de la planilla: la fila anterior con el mismo valor, si hubo; el
// mapa queda siempre con la fila actual, así la tercera repetición nombra a la segunda.
std::optional<std::uint32_t> repeticion_registrar(std::unordered_map<std::string, std::uint32_t>& mapa,
                                                  const std::string& valor, std::uint32_t numero);

// El importe de un criterio, sin centavos cuando son cero: 150000 da «$ 1.500»; 150050,
// «$ 1.500,50».
std::string importe_texto(std::int64_t centavos);

}  // namespace zoq
