// El trabajo de impresión: todo lo que la caja manda a su impresora de tickets (ticket de
// venta, de anulación, de prueba, etiquetas térmicas, el pulso del cajón) sale como un
// trabajo con sus bytes ESC/POS terminados, una vista previa en texto y una copia de los
// ajustes de la impresora tomada al armarlo.
//
// Regla para quien llama: se arma con la conexión tomada y se manda con
// trabajo_mandar después de soltarla; la entrega bloquea en un hilo aparte y nunca toca
// la base. Un trabajo no se reintenta ni se encola: el que falló se descarta.
//
// Todo texto llega a la impresora por texto_a_pc437, que vuelve "?" cualquier carácter de
// control: los únicos bytes de control que salen son los que arma el diseño del ticket.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class DestinoImpresora : std::uint8_t { Sistema, Red, Archivo };
enum class ModoQr : std::uint8_t { Nativo, Imagen };
std::string_view destino_impresora_texto(DestinoImpresora d);
std::string_view modo_qr_texto(ModoQr m);

// Los ajustes de la impresora de esta caja, en el orden de sus claves guardadas. Su
// lectura, validación y escritura están en el módulo impresora.
struct ConfigImpresora {
  bool habilitada = false;
  DestinoImpresora destino = DestinoImpresora::Sistema;
  std::optional<std::string> nombre;
  std::optional<std::string> host;
  std::optional<std::uint16_t> puerto;
  std::uint8_t anchoMm = 80;
  ModoQr qr = ModoQr::Nativo;
  bool abrirCajon = true;
  std::uint8_t copias = 1;
  std::optional<std::string> encabezado;
  std::optional<std::string> pie;

  bool operator==(const ConfigImpresora&) const = default;
};

inline constexpr std::uint16_t PUERTO_DE_RED_POR_OMISION = 9100;

struct TrabajoDeImpresion {
  std::vector<std::uint8_t> bytes;
  std::filesystem::path carpetaDeTickets;
  std::string vistaPrevia;
  ConfigImpresora config;
  bool soloCajon = false;
};

struct ResultadoDeImpresion {
  std::string destino;
  std::string detalle;
  std::uint8_t copias = 0;
  std::uint64_t bytes = 0;
  std::string vistaPrevia;
};
void to_json(JsonOrdenado& j, const ResultadoDeImpresion& r);

// El tipo de falla que viaja en el campo del ErrorZoq.
enum class FallaDeImpresion : std::uint8_t { SinPapel, SinConexion, ImpresoraApagada, Otro };
std::string_view falla_de_impresion_texto(FallaDeImpresion f);
// Sale de las palabras del texto de la falla, sin importar mayúsculas.
FallaDeImpresion falla_de_impresion_clasificar(std::string_view detalle);

// Página de códigos 437: un byte por carácter. Lo que no está en la tabla, y todo carácter
// de control salvo el salto de línea, es "?".
std::uint8_t caracter_a_pc437(std::int32_t punto);
std::vector<std::uint8_t> texto_a_pc437(std::string_view texto);

// Un renglón: sus bytes en 437 y un LF a la impresora, el texto y "\n" a la vista previa.
void trabajo_agregar_renglon(std::vector<std::uint8_t>& bytes, std::string& vista,
                             std::string_view texto);
void bytes_agregar(std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> comando);

// validacion "La impresora está apagada en esta caja." en el campo habilitada.
Resultado<void> impresora_exigir_habilitada(bool habilitada);
// "tickets" junto al archivo de la base; sin archivo, la carpeta temporal del sistema.
std::filesystem::path carpeta_de_tickets_ubicar(Conexion& c);

// El destino archivo sólo escribe en la carpeta de tickets (un nombre suelto, o ninguno
// para el archivo con fecha) o en un dispositivo de caracteres, como /dev/usb/lp0. Así
// los ajustes de la impresora no pueden escribir en un archivo cualquiera.
Resultado<void> archivo_de_impresion_validar(const std::optional<std::string>& nombre);

Resultado<TrabajoDeImpresion> trabajo_preparar(Conexion& c, std::vector<std::uint8_t> bytes,
                                               std::string vista, const ConfigImpresora& config);
// Cuánto aguarda trabajo_mandar la entrega. Cada destino tiene su propio plazo (2 s para
// conectar y 3 s por envío a la impresora de red, 3 s para tomar los bytes un archivo o un
// dispositivo); éste cubre lo que no lo tiene, como la cola del sistema o resolver un
// nombre, y las entregas que esperan detrás de otras trabadas.
inline constexpr std::chrono::seconds ESPERA_DEL_TRABAJO{10};

// Las entregas que corren a la vez; las demás esperan su turno.
inline constexpr int HILOS_DE_ENTREGA = 4;

// Entrega el trabajo en un hilo del grupo de espera y lo aguarda a lo sumo `espera`;
// después contesta la falla de impresión aunque la entrega siga (la que todavía no empezó
// ya no se hace). Quien llama ya soltó la conexión.
Resultado<ResultadoDeImpresion> trabajo_mandar(TrabajoDeImpresion trabajo,
                                               std::chrono::milliseconds espera = ESPERA_DEL_TRABAJO);
// La salida del programa: desde acá ningún trabajo llega a la impresora. Los que esperan
// su turno y las esperas de las entregas en curso contestan enseguida la falla, sin
// anotarse uno por uno; la entrega que ya empezó sigue sola, como una trabada.
void impresion_cerrar();
// Anota una sola vez cuántos trabajos quedaron sin mandar por la salida, si alguno.
void impresion_cierre_anotar();

// La entrega misma, bloqueante; sólo la corre trabajo_mandar (y las pruebas).
Resultado<ResultadoDeImpresion> imprimir_en_destino(const TrabajoDeImpresion& trabajo);

}  // namespace zoq
