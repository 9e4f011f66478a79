// La exportación completa de la caja: un zip con un CSV por tabla, dos hojas de clave y
// valor de la configuración, la copia entera de la base ("base.sqlite", restaurable como
// un respaldo) y un "leeme.txt". La escribe y la vuelve a leer para probarla antes de que
// el reinicio borre nada.
//
// Corre en el hilo de quien llama, sobre la conexión que él tiene tomada de punta a punta,
// así el zip, las cuentas de filas y la copia ven la misma base. Las fallas vuelven como
// texto para el log; quien llama arma el mensaje para la persona.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct FilasDeArchivo {
  std::string nombre;
  std::uint64_t filas = 0;
  bool operator==(const FilasDeArchivo&) const = default;
};

// Escribe el zip en `zip` (lo crea o lo trunca; si falla, borrarlo es cosa de quien
// llama). La copia temporal de la base va a `temporales`. Devuelve las filas de datos de
// cada uno de los 22 CSV, en el orden del zip.
ResultadoCrudo<std::vector<FilasDeArchivo>> exportacion_completa_escribir(
    Conexion& c, const std::filesystem::path& temporales, const std::filesystem::path& zip,
    std::chrono::system_clock::time_point momento);

// Vuelve a abrir el zip: exactamente las entradas esperadas, cada CSV con su BOM y sus
// filas, y la base extraída sana (integrity_check), con los mismos objetos del esquema y
// las mismas filas por tabla que la base viva.
ResultadoCrudo<void> exportacion_completa_verificar(
    const std::filesystem::path& zip, const std::vector<FilasDeArchivo>& esperado, Conexion& viva);

// La base copiada contra la viva: objeto por objeto del esquema, y después las filas tabla
// por tabla.
ResultadoCrudo<void> copia_de_base_verificar(const std::filesystem::path& copia,
                                                         Conexion& viva);

// Un nombre de tabla (o de columna) entre comillas dobles, con las comillas de adentro
// dobladas: la única forma segura de poner en una sentencia un nombre que viene de un
// archivo ajeno.
std::string identificador_citar(std::string_view nombre);

// El leeme del zip, sin BOM: cómo volver a poner base.sqlite en la caja.
std::string leeme_armar(std::chrono::system_clock::time_point momento);

// Borra el archivo y sus "-wal", "-shm" y "-journal"; ignora toda falla.
void archivo_de_base_borrar(const std::filesystem::path& ruta);

// El nombre de un temporal de trabajo: "." + clase + "-" + un uuid nuevo + ".tmp". Un corte
// lo deja donde estaba; el arranque lo reconoce por su clase.
std::string temporal_nombrar(std::string_view clase);
// La clase de un nombre que armó temporal_nombrar; ninguna para cualquier otro.
std::optional<std::string> temporal_clase_leer(std::string_view nombre);
// Las clases de la exportación, todas en la carpeta que se les da: la copia de la base, la
// carpeta de los CSV y la base que la verificación saca del zip.
inline constexpr std::string_view TEMPORAL_BASE = "base";
inline constexpr std::string_view TEMPORAL_EXPORTACION = "exportacion";
inline constexpr std::string_view TEMPORAL_VERIFICACION = "verificacion";

// Una ruta de trabajo que se borra (con sus compañeros de SQLite) al salir de alcance,
// también si algo falla a mitad de camino.
class ArchivoTemporal {
 public:
  explicit ArchivoTemporal(std::filesystem::path ruta) : ruta_(std::move(ruta)) {}
  ~ArchivoTemporal() { archivo_de_base_borrar(ruta_); }
  ArchivoTemporal(const ArchivoTemporal&) = delete;
  ArchivoTemporal& operator=(const ArchivoTemporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

}  // namespace zoq
