// Respaldos de la base: copias completas de zoq.sqlite en la carpeta "respaldos" junto al
// archivo de la base. No hay índice de respaldos: la carpeta es la lista, y un archivo es
// un respaldo cuando su nombre se lee con respaldo_nombre_leer. Un respaldo se escribe
// primero como ".parte" y toma su nombre final solo completo, así un corte o una falla
// nunca dejan medio archivo con nombre de respaldo.
// Quien respalda sobre la conexión compartida tiene tomado su candado; la conexión no
// puede estar dentro de una transacción (SQLite no acepta VACUUM INTO ahí).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/estado.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// En su orden fijo.
enum class MotivoDeRespaldo : std::uint8_t {
  CierreTurno,
  Manual,
  AntesDeMigrar,
  AntesDeRestaurar,
  AntesDeBorrar,
  Periodico,
};

// La palabra del nombre de archivo: "cierre-turno", "antes-de-migrar", …
std::string_view motivo_palabra(MotivoDeRespaldo motivo);
// El texto de falla de cada motivo, el mensaje que ve el usuario.
std::string_view motivo_texto_de_falla(MotivoDeRespaldo motivo);

struct NombreDeRespaldo {
  std::chrono::sys_seconds fecha;  // UTC
  MotivoDeRespaldo motivo;
  std::uint32_t n = 1;

  bool operator==(const NombreDeRespaldo&) const = default;
};

// "zoq-" + AAAAMMDD-HHMMSS (UTC) + "-" + palabra + ("-" + n si n ≥ 2) + ".sqlite".
std::string respaldo_nombre_armar(std::chrono::sys_seconds fecha, MotivoDeRespaldo motivo,
                                  std::uint32_t n);
// Ninguno si el texto no es exactamente un nombre que respaldo_nombre_armar produciría.
std::optional<NombreDeRespaldo> respaldo_nombre_leer(std::string_view nombre);

struct Respaldo {
  std::string nombre;
  MotivoDeRespaldo motivo;
  std::string creado_at;  // el momento del nombre, RFC 3339 UTC con milisegundos
  std::uint64_t bytes = 0;
};

// La carpeta del archivo principal de la base unida con "respaldos"; ninguna para una
// base en memoria o temporal. No la crea.
std::optional<std::filesystem::path> carpeta_de_respaldos_ubicar(Conexion& c);

// Los nombres de las entradas que no son carpetas ni enlaces simbólicos, en el orden del
// sistema de archivos; los que no son UTF-8 válido se saltean.
std::expected<std::vector<std::string>, std::error_code> archivos_de_carpeta_listar(
    const std::filesystem::path& carpeta);

// Escribe un respaldo nuevo con VACUUM INTO. La falla vuelve como texto para el log.
std::expected<Respaldo, std::string> respaldo_escribir(Conexion& c, MotivoDeRespaldo motivo,
                                                       std::chrono::system_clock::time_point ahora);

// El respaldo que el arranque le pasa a abrir_base: nada si la base no tiene carpeta de
// respaldos (en memoria), si no el "antes-de-migrar" o su error.
Resultado<void> respaldo_antes_de_migrar(Conexion& c);

// respaldo_escribir con la falla anotada y convertida en el error del motivo, código base.
Resultado<Respaldo> respaldo_hacer_o_fallar(Conexion& c, MotivoDeRespaldo motivo,
                                            std::chrono::system_clock::time_point ahora);

// Respaldos fuera de un comando y lo que queda anotado de cada uno. El resultado de un
// respaldo se deja en tres lugares: la marca de falla en config, el evento hacia la cuenta
// y, si falló, un renglón en "respaldos.log" junto a la base.

// Segunda conexión, de sólo lectura, sobre el archivo de la base; espera hasta 10 s a
// un escritor.
std::expected<Conexion, std::string> base_abrir_para_respaldar(const std::filesystem::path& ruta);

// El respaldo entero con su propia conexión de sólo lectura: no toma el candado de la
// conexión compartida, así se puede seguir vendiendo mientras se escribe.
std::expected<Respaldo, std::string> respaldo_hacer(const std::filesystem::path& base,
                                                    MotivoDeRespaldo motivo,
                                                    std::chrono::system_clock::time_point ahora);

enum class DestinoDeRespaldo { DiscoLocal, CopiaExterna };

// Eventos "respaldo.hecho" / "respaldo.fallido" con su marca de falla en config
// (respaldo_fallo_caja o respaldo_fallo_copia). Nunca fallan hacia quien llama.
void respaldo_hecho_emitir(Conexion& c, DestinoDeRespaldo destino);
void respaldo_fallido_emitir(Conexion& c, DestinoDeRespaldo destino);

// El renglón de "respaldos.log" (y la salida de error) de un respaldo que no se pudo hacer.
// `carpeta` es la de la base.
void respaldo_falla_informar(const std::filesystem::path& carpeta, MotivoDeRespaldo motivo,
                             std::string_view detalle);

// Tras un respaldo bueno en la conexión compartida: borra la marca de falla local y
// avisa a la cuenta. Quien llama tiene el candado.
void respaldo_copiar_afuera(Conexion& c, const Respaldo& respaldo);

// Anota el resultado de un respaldo de fondo: el log si falló, la marca y el evento
// (tomando la conexión compartida un momento) y el aviso "respaldos-cambio".
void respaldo_anotar_resultado(EstadoCompartido& estado, const std::filesystem::path& base,
                               MotivoDeRespaldo motivo,
                               const std::expected<Respaldo, std::string>& resultado);

// El trabajo de la tarea "respaldo-en-segundo-plano": un respaldo de cierre de turno y su
// anotación. Un pánico adentro se anota y la tarea termina; no se vuelve a correr.
void respaldo_en_segundo_plano_ejecutar(EstadoCompartido& estado,
                                        const std::filesystem::path& base);
// Lo mismo en un hilo propio; vuelve enseguida. `estado` tiene que vivir hasta que termine
// (vive lo que la app).
void respaldo_en_segundo_plano_lanzar(EstadoCompartido& estado, std::filesystem::path base);

}  // namespace zoq
