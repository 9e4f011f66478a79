// Los objetos del esquema de una base (cada fila de sqlite_master) y su comparación con los
// que se esperan. Una base que la caja no escribió en esta corrida (un respaldo, la copia
// de una exportación leída de vuelta) se compara con lo que esta versión hace, objeto por
// objeto, antes de usarla: un disparador o un índice de más corre o pesa en cada escritura
// de la caja, y el prefijo sqlite_ no es garantía de nada (con writable_schema se escribe
// cualquier cosa con ese nombre, y SQLite la carga como cualquier otra).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct ObjetoDelEsquema {
  std::string tabla;               // tbl_name: la tabla del índice o del disparador
  std::optional<std::string> sql;  // sin SQL (NULL) sólo los índices que SQLite arma solo
  bool operator==(const ObjetoDelEsquema&) const = default;
};
// Por tipo ("table", "index", "trigger", "view") y nombre, tal como los guarda SQLite.
using ObjetosDelEsquema = std::map<std::pair<std::string, std::string>, ObjetoDelEsquema>;

// Todas las filas de sqlite_master, también las de SQLite (sqlite_sequence, los
// sqlite_autoindex_…). Dos filas del mismo tipo y nombre son una falla: una taparía a la
// otra en la comparación. La falla es el texto de SQLite o esa descripción.
ResultadoCrudo<ObjetosDelEsquema> objetos_del_esquema_leer(Conexion& c);

// Lo que las migraciones dejan en esa versión, armado en una base en memoria por el mismo
// camino que recorrió la caja que escribió la base: una versión nueva no se anota acá.
Resultado<ObjetosDelEsquema> objetos_de_la_version(std::int64_t version);

// Las tablas que la SQLite con que corre la caja agrega sola a una base, con su SQL exacto:
// sqlite_sequence (la primera tabla con AUTOINCREMENT) y las estadísticas de ANALYZE
// (sqlite_stat1, y sqlite_stat4 si está compilada con ella).
const ObjetosDelEsquema& tablas_de_sqlite();

// Lo que SQLite hace bajo su prefijo, de su tipo y con su SQL: una de tablas_de_sqlite(), o
// un sqlite_autoindex_<tabla>_<n> sin SQL de una tabla de `todos` (SQLite mismo no carga
// uno que no sea de una clave única o primaria de su tabla).
bool objeto_de_sqlite(const ObjetosDelEsquema& todos, const std::pair<std::string, std::string>& clave,
                      const ObjetoDelEsquema& objeto);
// El prefijo que SQLite se reserva, sin distinguir mayúsculas, como lo compara él.
bool nombre_de_sqlite(std::string_view nombre);

// "la tabla productos", "el disparador x"…, para el log.
std::string objeto_nombrar(const std::pair<std::string, std::string>& clave);

// La primera diferencia entre los objetos de un archivo y los esperados (el que falta, el
// que no es igual, el que sobra), para el log; ninguna si son los mismos. Los `opcionales`
// pueden estar o no, pero si están tienen que ser exactamente así. `segun` completa "no es
// como lo deja …" ("la versión 12", "la base de la caja").
std::optional<std::string> objetos_diferencia(const ObjetosDelEsquema& archivo, const ObjetosDelEsquema& esperados,
                                              const ObjetosDelEsquema& opcionales, std::string_view segun);

}  // namespace zoq
