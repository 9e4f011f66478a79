// El actualizador de la caja en Linux: pregunta por HTTPS si hay una versión más nueva,
// baja el programa nuevo, revisa su firma Ed25519 contra la clave pública de la
// configuración y que esta máquina lo pueda correr antes de escribir nada, lo escribe en
// una carpeta privada al lado del ejecutable y vuelve a arrancar la caja con él a prueba:
// el ejecutable de siempre queda en su lugar hasta que el nuevo muestra que anda
// (plataforma/relevo.hpp).
//
// Formatos (propios):
//  - Respuesta de la dirección: 204 sin cuerpo si no hay nada publicado; 200 con
//    {"version", "notas" (opcional), "url", "firma"}. Una versión que no es más nueva que
//    la que corre cuenta como nada publicado: no se vuelve atrás.
//  - Clave pública: base64 de dos líneas de texto: un comentario y el base64 de 42 bytes
//    ("Ed", 8 bytes de identificador de clave, 32 de la clave Ed25519).
//  - Firma: base64 de 74 bytes ("Ed", el identificador de la clave y los 64 de la firma)
//    sobre "brasvolen-zoq-actualizacion\n{versión}\n" seguido del SHA-512 del paquete: la
//    firma nombra la versión, así que un paquete firmado para otra versión no pasa.
//  - Paquete: el ejecutable mismo. La firma no nombra para qué sistema es, así que además
//    tiene que ser un programa que esta máquina pueda correr (paquete_ejecutable_revisar).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "plataforma/relevo.hpp"

namespace zoq {

struct ConfiguracionDelActualizador {
  // Con {{target}}, {{arch}} y {{current_version}}; https, o http sólo hacia la máquina.
  std::string direccion;
  std::string clave_publica;
  std::string version_actual;
  std::chrono::seconds espera{30};  // de cada pedido, la pregunta y la bajada
  // Puesta en true, corta el pedido en curso y los que vengan (la salida del programa).
  std::shared_ptr<const std::atomic<bool>> corte = {};
};

// La de la aplicación, fijada al compilar (ZOQ_ACTUALIZACION_DIRECCION y
// ZOQ_ACTUALIZACION_CLAVE), con la versión que corre.
ConfiguracionDelActualizador configuracion_del_actualizador(std::string version_actual);

struct VersionPublicada {
  std::string version;
  std::optional<std::string> notas;  // tal como vinieron
  std::string url;
  std::string firma;
};

// Ninguna, la versión más nueva o el texto de la falla.
ResultadoCrudo<std::optional<VersionPublicada>> actualizador_preguntar(
    const ConfiguracionDelActualizador& config);

struct FallaDeBajada {
  bool firma = false;  // la firma no está bien formada o no verifica
  std::string detalle;
  bool no_corre = false;  // firmado, pero no es un programa que esta máquina pueda correr
};
inline constexpr std::size_t PAQUETE_TOPE = 256u * 1024 * 1024;
// Los bytes verificados: nada que no pasó la firma y paquete_ejecutable_revisar sale de acá.
std::expected<std::vector<std::uint8_t>, FallaDeBajada> actualizador_bajar(
    const ConfiguracionDelActualizador& config, const VersionPublicada& publicada);

// La revisión de la firma sola, sin red.
ResultadoCrudo<void> firma_verificar(std::string_view clave_publica, std::string_view version,
                                                 std::span<const std::uint8_t> paquete,
                                                 std::string_view firma);
// Las piezas para armar una clave y una firma de este formato (herramientas y pruebas).
std::string clave_publica_armar(std::span<const std::uint8_t, 32> clave,
                                std::span<const std::uint8_t, 8> identificador);
std::string firma_armar(std::span<const std::uint8_t, 64> clave_secreta,
                        std::span<const std::uint8_t, 8> identificador, std::string_view version,
                        std::span<const std::uint8_t> paquete);

// Lo que se puede saber sin correrlo de que el paquete es un programa para esta máquina:
// un ELF de la clase, el orden de bytes y la máquina de esta compilación, de Linux, que se
// ejecuta (no una biblioteca ni un objeto), con sus encabezados adentro del archivo, la
// entrada en un tramo ejecutable y, si pide intérprete, uno que esta máquina tiene.
ResultadoCrudo<void> paquete_ejecutable_revisar(std::span<const std::uint8_t> paquete);

// a.b.c con números; negativo, 0 o positivo; ninguno si alguna no se entiende.
std::optional<int> version_comparar(std::string_view a, std::string_view b);

struct Instalacion {
  std::filesystem::path ejecutable;  // el de la instalación, que la versión nueva reemplaza al confirmarse
  std::function<void()> antes_de_salir;
  // Arranca la versión a prueba en lugar de este proceso (relevo_arrancar). El de verdad
  // vuelve sólo si no pudo, con el texto; el de las pruebas anota y vuelve sin falla.
  std::function<std::optional<std::string>(const Relevo& relevo)> reiniciar;
};
// El ejecutable de la instalación y el reinicio de verdad: reemplaza la imagen del proceso
// con la versión a prueba y los mismos argumentos (argumentos_del_programa_guardar).
Instalacion instalacion_del_programa(std::function<void()> antes_de_salir);
void argumentos_del_programa_guardar(int argc, char** argv);

// Toma la carpeta de la actualización, escribe entera la versión nueva en su carpeta a
// prueba, corre antes_de_reemplazar y antes_de_salir y reinicia con ella. El ejecutable de
// la instalación no se toca: lo reemplaza la guardia del relevo cuando la nueva queda
// confirmada. Si el reinicio no pudo, la versión a prueba se borra acá mismo. La falla es
// "no se pudo abrir el instalador: {detalle}", con el programa de siempre en su lugar.
std::optional<std::string> actualizador_instalar(const Instalacion& instalacion, std::string_view version,
                                                 std::span<const std::uint8_t> paquete,
                                                 const std::function<void()>& antes_de_reemplazar);

}  // namespace zoq
