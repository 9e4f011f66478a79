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
#include <variant>
#include <vector>
#include <functional>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// La única tabla de los motivos de respaldo, en su orden fijo; de ella salen el enum y
// cada dato de un motivo. Por columna: la palabra del nombre de archivo, la del JSON, si
// es regular (cuenta como "el último respaldo" y se copia afuera), cuántos de los más
// nuevos la rotación nunca borra, los días de protección de la rotación y el texto de
// falla que ve el usuario.
inline constexpr std::int64_t DIAS_DE_LA_CONFIGURACION = -1;  // los que eligió el usuario
#define ZOQ_MOTIVOS_DE_RESPALDO(X)                                                                        \
  X(CierreTurno, "cierre-turno", "cierre_turno", true, 14, DIAS_DE_LA_CONFIGURACION,                       \
    "No se pudo crear el respaldo del cierre del turno.")                                                 \
  X(Manual, "manual", "manual", true, 10, DIAS_DE_LA_CONFIGURACION, "No se pudo crear el respaldo.")      \
  X(AntesDeMigrar, "antes-de-migrar", "antes_de_migrar", false, 3, 0,                                     \
    "No se pudo respaldar la base de la caja antes de actualizarla, así que no se actualizó nada.")       \
  X(AntesDeRestaurar, "antes-de-restaurar", "antes_de_restaurar", false, 3, 0,                            \
    "No se pudo respaldar la base antes de restaurar, así que no se restauró nada.")                      \
  X(AntesDeBorrar, "antes-de-borrar", "antes_de_borrar", false, 3, 0,                                     \
    "No se pudo respaldar la base antes de borrar los datos, así que no se borró nada.")                  \
  X(Periodico, "periodico", "periodico", true, 12, 1, "No se pudo crear el respaldo automático.")

enum class MotivoDeRespaldo : std::uint8_t {
#define ZOQ_MOTIVO_ENUM(nombre, ...) nombre,
  ZOQ_MOTIVOS_DE_RESPALDO(ZOQ_MOTIVO_ENUM)
#undef ZOQ_MOTIVO_ENUM
};

// La palabra del nombre de archivo: "cierre-turno", "antes-de-migrar", …
std::string_view motivo_palabra(MotivoDeRespaldo motivo);
// El texto de falla de cada motivo, el mensaje que ve el usuario.
std::string_view motivo_texto_de_falla(MotivoDeRespaldo motivo);
// Los días de protección de la rotación: los de la configuración, o los fijos del motivo.
std::int64_t motivo_dias_de_rotacion(Conexion& c, MotivoDeRespaldo motivo);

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
// El nombre de un respaldo seguido de ".parte": lo que deja un corte a mitad de escribirlo.
inline constexpr std::string_view SUFIJO_PARTE = ".parte";
bool respaldo_a_medias_es(std::string_view nombre);

struct Respaldo {
  std::string nombre;
  MotivoDeRespaldo motivo;
  std::string creado_at;  // el momento del nombre, RFC 3339 UTC con milisegundos
  std::uint64_t bytes = 0;
};
// {nombre, motivo, creadoAt, bytes}, con el motivo en snake_case ("cierre_turno", …).
void to_json(JsonOrdenado& j, const Respaldo& r);
std::string_view motivo_json(MotivoDeRespaldo motivo);
// Los que cuentan como "el último respaldo": cierre de turno, manual y periódico.
bool motivo_es_regular(MotivoDeRespaldo motivo);

// La carpeta del archivo principal de la base unida con "respaldos"; ninguna para una
// base en memoria o temporal. No la crea.
std::optional<std::filesystem::path> carpeta_de_respaldos_ubicar(Conexion& c);
// Lo mismo, o el error de base "No se encontró la carpeta de datos…" (anotado).
Resultado<std::filesystem::path> carpeta_de_respaldos_exigir(Conexion& c);

// Los nombres de las entradas que no son carpetas ni enlaces simbólicos, en el orden del
// sistema de archivos; los que no son UTF-8 válido se saltean.
std::expected<std::vector<std::string>, std::error_code> archivos_de_carpeta_listar(
    const std::filesystem::path& carpeta);

// `respaldo_dias` recortado y entre 1 y 365; si no, 7. Nunca falla.
std::int64_t respaldo_dias_leer(Conexion& c);

// Borra los respaldos de ese motivo que quedan fuera de la regla: siempre se guardan los
// más nuevos de su motivo (14, 10, 3, 3, 3, 12) y, con días ≥ 1, los más viejos que
// todavía no pasaron esos días. Nunca borra un nombre de `conservar`. Sólo anota sus fallas.
void respaldos_rotar(const std::filesystem::path& carpeta, MotivoDeRespaldo motivo,
                     std::int64_t dias, const std::vector<std::optional<std::string>>& conservar,
                     std::chrono::system_clock::time_point ahora = std::chrono::system_clock::now());

struct RespaldoNombrado {
  NombreDeRespaldo leido;
  std::string nombre;
};
// El regular más nuevo (fecha, después n); ninguno si no hay.
std::optional<RespaldoNombrado> respaldo_regular_mas_nuevo(const std::vector<std::string>& nombres);
// La fecha del respaldo más nuevo de cualquier motivo, RFC 3339; ninguna si no se lee.
std::optional<std::string> ultimo_respaldo_fecha(const std::filesystem::path& carpeta);

// Escribe un respaldo nuevo con VACUUM INTO y rota su motivo sin tocar `conservar`. La
// falla vuelve como texto para el log.
ResultadoCrudo<Respaldo> respaldo_escribir(
    Conexion& c, MotivoDeRespaldo motivo, std::chrono::system_clock::time_point ahora,
    const std::optional<std::string>& conservar = std::nullopt);

// El respaldo que el arranque le pasa a abrir_base: nada si la base no tiene carpeta de
// respaldos (en memoria), si no el "antes-de-migrar" o su error.
Resultado<void> respaldo_antes_de_migrar(Conexion& c);

// respaldo_escribir con la falla anotada y convertida en el error del motivo, código base.
Resultado<Respaldo> respaldo_hacer_o_fallar(Conexion& c, MotivoDeRespaldo motivo,
                                            std::chrono::system_clock::time_point ahora,
                                            const std::optional<std::string>& conservar = std::nullopt);

// Respaldos fuera de un comando y lo que queda anotado de cada uno. El resultado de un
// respaldo se deja en tres lugares: la marca de falla en config, el evento hacia la cuenta
// y, si falló, un renglón en "respaldos.log" junto a la base.

// Segunda conexión, de sólo lectura, sobre el archivo de la base; espera hasta 10 s a
// un escritor.
ResultadoCrudo<Conexion> base_abrir_para_respaldar(const std::filesystem::path& ruta);

enum class ResultadoDeCopia { NoAplica, Copiada, Fallida };

// La carpeta de `respaldo_copia_externa`, recortada; ninguna si falta, queda vacía o no se lee.
std::optional<std::filesystem::path> copia_externa_leer(Conexion& c);
// Copia el respaldo recién hecho a la otra carpeta (".parte" y renombre) y rota ahí su
// motivo. Sólo los regulares y sólo con carpeta; la falla se anota acá. Un enlace con el
// nombre de la copia o de su ".parte" no se sigue: se saca y se anota en "respaldos.log".
ResultadoDeCopia copia_externa_hacer(Conexion& c, const std::filesystem::path& archivo,
                                     const Respaldo& respaldo,
                                     std::chrono::system_clock::time_point ahora =
                                         std::chrono::system_clock::now());

struct RespaldoHecho {
  Respaldo respaldo;
  ResultadoDeCopia copia = ResultadoDeCopia::NoAplica;
};

// El respaldo entero (y su copia afuera) con su propia conexión de sólo lectura: no toma
// el candado de la conexión compartida, así se puede seguir vendiendo mientras se escribe.
ResultadoCrudo<RespaldoHecho> respaldo_hacer(const std::filesystem::path& base,
                                                         MotivoDeRespaldo motivo,
                                                         std::chrono::system_clock::time_point ahora);

enum class DestinoDeRespaldo { DiscoLocal, CopiaExterna };

// Eventos "respaldo.hecho" / "respaldo.fallido" con su marca de falla en config
// (respaldo_fallo_caja o respaldo_fallo_copia). Nunca fallan hacia quien llama.
void respaldo_hecho_emitir(Conexion& c, DestinoDeRespaldo destino);
void respaldo_fallido_emitir(Conexion& c, DestinoDeRespaldo destino);
void respaldo_fallo_borrar(Conexion& c, DestinoDeRespaldo destino);

// Marcas y eventos de un resultado: primero el local (ninguno = sólo se anota la copia),
// después la copia.
void respaldo_resultado_registrar(Conexion& c, std::optional<bool> local_correcto,
                                  ResultadoDeCopia copia);

// El renglón de "respaldos.log" (y la salida de error) de un respaldo que no se pudo hacer.
// `carpeta` es la de la base.
void respaldo_falla_informar(const std::filesystem::path& carpeta, MotivoDeRespaldo motivo,
                             std::string_view detalle);

// Tras un respaldo bueno en la conexión compartida: la copia afuera y el registro de los
// dos resultados. Quien llama tiene el candado.
void respaldo_copiar_afuera(Conexion& c, const Respaldo& respaldo);

// Anota el resultado de un respaldo de fondo: el log si falló, la marca y el evento
// (tomando la conexión compartida un momento) y el aviso "respaldos-cambio".
void respaldo_anotar_resultado(EstadoCompartido& estado, const std::filesystem::path& base,
                               MotivoDeRespaldo motivo,
                               const ResultadoCrudo<RespaldoHecho>& resultado);

// El trabajo de la tarea "respaldo-en-segundo-plano": un respaldo de cierre de turno y su
// anotación. Un pánico adentro se anota y la tarea termina; no se vuelve a correr.
void respaldo_en_segundo_plano_ejecutar(EstadoCompartido& estado,
                                        const std::filesystem::path& base);
// Lo mismo en un hilo propio; vuelve enseguida. `estado` tiene que vivir hasta que termine
// (vive lo que la app).
void respaldo_en_segundo_plano_lanzar(EstadoCompartido& estado, std::filesystem::path base);

// Respaldos automáticos: mientras hay un turno abierto, uno "periodico" cada dos horas
// desde la apertura o desde el último regular, lo que sea más tarde.
inline constexpr std::chrono::seconds PERIODO_DE_RESPALDO{7200};
inline constexpr std::chrono::seconds TIC_DE_RESPALDO{60};
inline constexpr std::chrono::seconds PAUSA_TRAS_FALLA{900};
inline constexpr std::int64_t CADA_HORAS = 2;
inline constexpr std::string_view TAREA_DE_RESPALDOS = "respaldos-automaticos";

struct NadaQueRespaldar {};
using RevisionDeRespaldo = std::variant<NadaQueRespaldar, std::string, RespaldoHecho>;
// Una revisión en el momento del tic, con su propia conexión de sólo lectura.
RevisionDeRespaldo respaldo_periodico_revisar(const std::filesystem::path& base,
                                              std::chrono::system_clock::time_point momento);

// El reloj del bucle, para que las pruebas no esperen: `dormir` devuelve false para cortar.
struct RelojDeRespaldos {
  std::function<std::chrono::system_clock::time_point()> ahora;
  std::function<bool(std::chrono::seconds)> dormir;
};
RelojDeRespaldos reloj_de_respaldos_real();
// El cuerpo de la tarea "respaldos-automaticos": corre hasta que `dormir` dice basta
// (con el reloj real, hasta que termina el proceso).
void respaldos_automaticos(EstadoCompartido& estado, const std::filesystem::path& base,
                           const RelojDeRespaldos& reloj);

// Comandos. Cada uno toma la conexión y exige la sesión; los que respaldan no abren
// transacción (VACUUM INTO no corre dentro de una).
Resultado<std::vector<Respaldo>> respaldo_listar(EstadoCompartido& estado);
Resultado<Respaldo> respaldo_crear(EstadoCompartido& estado);
Resultado<void> respaldo_abrir_carpeta(EstadoCompartido& estado);

struct CopiaExternaEstado {
  std::string carpeta;
  bool disponible = false;
  std::optional<std::string> ultimaAt;
};
struct FalloDeRespaldo {
  std::string donde;  // "caja" o "copia_externa"
  std::string cuando;
  std::string mensaje;
  std::string ayuda;
};
struct EstadoDeRespaldos {
  std::optional<std::string> ultimoAt;
  std::int64_t cadaHoras = CADA_HORAS;
  std::int64_t diasDeRetencion = 7;
  std::optional<CopiaExternaEstado> copiaExterna;
  std::vector<FalloDeRespaldo> fallos;
};
void to_json(JsonOrdenado& j, const EstadoDeRespaldos& e);
EstadoDeRespaldos estado_de_respaldos_armar(Conexion& c);

struct CambioDeRespaldos {
  static constexpr std::string_view nombre_registro = "CambioDeRespaldos";
  std::optional<std::string> copiaExterna;
  std::optional<std::int64_t> diasDeRetencion;
};
void from_json(const json& j, CambioDeRespaldos& c);

Resultado<EstadoDeRespaldos> respaldo_estado(EstadoCompartido& estado);
// Los ajustes, su bitácora y su evento van en una sola transacción: o queda todo o nada.
Resultado<EstadoDeRespaldos> respaldo_configurar(EstadoCompartido& estado,
                                                 const CambioDeRespaldos& cambio);

}  // namespace zoq
