// Las cuatro tablas ordenadas que arman el esquema de zoq.sqlite, versión por versión.
// Todo su texto es SQL propio del programa: nada de afuera entra acá. Cada guion se
// puede volver a correr (IF NOT EXISTS, OR IGNORE, condiciones que dejan de cumplirse),
// porque un corte de luz a mitad de un paso lo hace correr de nuevo entero.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zoq {

struct Migracion {
  std::int64_t version;
  std::string_view guion;
};

// SQLite no tiene "ADD COLUMN IF NOT EXISTS": cada entrada agrega su columna solo si falta.
struct ColumnaNueva {
  std::string_view tabla;
  std::string_view columna;
  std::int64_t version;
  std::string_view definicion;
};

// Una tabla que cambió de forma: si le falta la columna marca (o no está), todavía tiene la
// forma vieja y el guion la rehace; si la tiene, el guion no corre.
struct TablaReconstruida {
  std::string_view tabla;
  std::string_view columna;
  std::int64_t version;
  std::string_view guion;
};

// Índices y arreglos que necesitan las columnas nuevas de su versión.
struct SqlDespuesDeLasColumnas {
  std::int64_t version;
  std::string_view sql;
};

std::span<const Migracion> MIGRACIONES();
std::span<const ColumnaNueva> COLUMNAS_NUEVAS();
std::span<const TablaReconstruida> TABLAS_RECONSTRUIDAS();
std::span<const SqlDespuesDeLasColumnas> SQL_DESPUES_DE_LAS_COLUMNAS();

}  // namespace zoq
