// Apertura y migración de zoq.sqlite. abrir_base deja lista una conexión recién abierta:
// fija los pragmas, rechaza una base escrita por un programa más nuevo y sube el esquema
// hasta VERSION_ESQUEMA de a una versión por transacción. Antes de tocar una base con
// tablas corre el respaldo que le pasa quien la abre (el arranque pasa el de respaldos/,
// que está encima de la base); si el respaldo falla no migra nada. Un corte a mitad de camino deja
// user_version en la última versión completa y la próxima apertura sigue desde ahí.
// Quien la llama sobre la conexión compartida tiene tomado su candado toda la llamada.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

inline constexpr std::int64_t VERSION_ESQUEMA = 40;

// Se llama una vez por apertura, antes del primer paso, sólo si hay algo que migrar en
// una base con tablas. Vacío: no se respalda (una base de prueba).
using RespaldoAntesDeMigrar = std::function<Resultado<void>(Conexion&)>;

Resultado<void> abrir_base(Conexion& c, const RespaldoAntesDeMigrar& respaldar = {});

// Igual que abrir_base pero se detiene en la versión dada: las pruebas arman así bases
// viejas con el mismo camino que recorrió una caja real.
Resultado<void> abrir_base_hasta(Conexion& c, std::int64_t hasta,
                                 const RespaldoAntesDeMigrar& respaldar = {});

// Desde esta versión lo guardado respeta las cotas de precio/cotas.hpp: su migración deja en
// cero las cifras de productos que pasan de ellas.
inline constexpr std::int64_t VERSION_DE_LAS_COTAS = 39;
// Lo mismo que esa migración, con su mismo guion, para una base que ya tiene esa versión pero
// que no escribió la caja (la copia de un respaldo): nadie la migra, y lo que trae entra como
// cualquier otra cifra de afuera. Devuelve cuántos arreglos hizo: uno por producto y por
// cifra (el precio con su neto cuenta uno).
Resultado<std::int64_t> cifras_a_las_cotas_llevar(Conexion& c);

// Compara nombres de columna byte por byte. La tabla tiene que ser un identificador simple
// (letras minúsculas ASCII, dígitos y "_"): solo se le pasan nombres del propio programa.
Resultado<bool> columna_existe(Conexion& c, std::string_view tabla, std::string_view columna);

}  // namespace zoq
