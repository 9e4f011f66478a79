// El cliente HTTP firmado con que la caja habla con la cuenta, y la lectura de lo que la
// cuenta contesta. Cada pedido lleva la firma Ed25519 de la instalación (sin identidad no
// sale nada), la versión de la caja, las cabeceras JSON y, según quien llama, la clave,
// el protocolo, el reloj y la ETag. El intercambio en sí es de src/plataforma/http; acá se
// arma y se firma el pedido y se clasifica la respuesta, una sola vez, en
// RespuestaDelServicio: cada llamador decide sobre esa clase.
//
// Los pedidos bloquean su hilo hasta 65 s (10 en los breves): nunca se llaman desde el
// hilo de la interfaz ni con la conexión de la base tomada.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/texto.hpp"  // componente_url_codificar
#include "error/error.hpp"
#include "plataforma/http.hpp"

namespace zoq {

class IdentidadDeInstalacion;

// --- Firma de los pedidos -------------------------------------------------------------

// Las fija la cuenta; la cuenta falsa de las pruebas las lee de pruebas/casos/firma.json
// y una prueba compara las dos copias.
inline constexpr std::string_view PREFIJO_FIRMA_HTTP = "brasvolen-zoq-http v1\n";
inline constexpr std::string_view PREFIJO_FIRMA_CANAL = "brasvolen-zoq-ws v1\n";
static_assert(PREFIJO_FIRMA_HTTP.size() == 22 && PREFIJO_FIRMA_CANAL.size() == 20);

inline constexpr std::string_view CABECERA_INSTALACION = "Brasvolen-Instalacion";
inline constexpr std::string_view CABECERA_HORA = "Brasvolen-Hora";
inline constexpr std::string_view CABECERA_NONCE = "Brasvolen-Nonce";
inline constexpr std::string_view CABECERA_FIRMA = "Brasvolen-Firma";

using ParDeCabecera = std::pair<std::string, std::string>;

struct FirmaDePedido {
  std::string instalacion;
  std::string hora;   // milisegundos Unix en decimal
  std::string nonce;  // 22 caracteres base64url
  std::string firma;  // 86 caracteres base64url
};

// Base64url (RFC 4648 §5) sin "=" al final.
std::string base64url(std::span<const std::uint8_t> bytes);
// 16 bytes del generador del sistema en base64url sin relleno.
std::string nonce_generar();
// PREFIJO_FIRMA_HTTP, método, ruta sin consulta, instalación y hora, cada uno con su salto
// de línea, y el nonce al final sin salto.
std::string mensaje_de_pedido_armar(std::string_view metodo, std::string_view ruta,
                                    std::string_view instalacion, std::int64_t ms,
                                    std::string_view nonce);
FirmaDePedido firma_calcular(const IdentidadDeInstalacion& identidad, std::int64_t ms,
                             std::string nonce, std::string_view mensaje);
// Las cuatro cabeceras en orden: instalación, hora, nonce, firma.
std::vector<ParDeCabecera> firma_encabezados_armar(const FirmaDePedido& firma);

// --- URL y cabeceras ------------------------------------------------------------------

struct UrlAnalizada {
  std::string host;
  std::string ruta_con_consulta;  // nunca vacía
  std::uint16_t puerto = 0;
  bool segura = false;
};
// "la URL «{url}» no es http ni https" o "la URL «{url}» trae un fragmento".
ResultadoCrudo<UrlAnalizada> url_analizar(std::string_view url);

// El nombre no vacío, sin caracteres de control (0-31, 127-159) ni ":"; el valor sin
// caracteres de control.
bool cabecera_validar(std::string_view nombre, std::string_view valor);
// Los pares válidos, en orden, como "Nombre: valor"; los inválidos se dejan afuera.
std::vector<std::string> cabeceras_validas(const std::vector<ParDeCabecera>& pares);

// El bloque de quien llama, en este orden: Accept, Content-Type con cuerpo,
// Brasvolen-Protocolo, Brasvolen-Reloj, Authorization y If-None-Match.
std::vector<std::string> cabeceras_de_pedido_armar(bool con_cuerpo,
                                                   const std::optional<std::string>& clave,
                                                   const std::optional<std::string>& etag,
                                                   std::optional<std::uint32_t> protocolo,
                                                   const std::optional<std::string>& reloj);

// --- El transporte --------------------------------------------------------------------

using ResultadoHttp = ResultadoCrudo<RespuestaHttp>;

// Lo que usa el servicio del vínculo para hablar con la cuenta; las pruebas ponen otro.
// Se comparte entre hilos y se puede llamar desde varios a la vez.
class TransporteHttp {
 public:
  virtual ~TransporteHttp() = default;
  virtual ResultadoHttp post_enviar(const std::string& url, const std::string& cuerpo,
                                    const std::optional<std::string>& clave,
                                    std::optional<std::uint32_t> protocolo) = 0;
  virtual void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad) = 0;
  virtual ResultadoHttp get_enviar(const std::string& url, const std::optional<std::string>& clave,
                                   const std::optional<std::string>& etag) = 0;
  virtual ResultadoHttp put_enviar(const std::string& url, const std::string& cuerpo,
                                   const std::optional<std::string>& clave) = 0;
  virtual ResultadoHttp post_breve_enviar(const std::string& url, const std::string& cuerpo,
                                          const std::optional<std::string>& clave,
                                          std::uint32_t protocolo,
                                          const std::optional<std::string>& reloj) = 0;
};

// El transporte de verdad. La identidad puede llegar después de crearlo y cambiar en
// cualquier momento: cada pedido toma la que haya al empezar.
class ClienteHttp final : public TransporteHttp {
 public:
  ClienteHttp(std::string version, std::shared_ptr<const IdentidadDeInstalacion> identidad);

  ResultadoHttp post_enviar(const std::string& url, const std::string& cuerpo,
                            const std::optional<std::string>& clave,
                            std::optional<std::uint32_t> protocolo) override;
  void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad) override;
  ResultadoHttp get_enviar(const std::string& url, const std::optional<std::string>& clave,
                           const std::optional<std::string>& etag) override;
  ResultadoHttp put_enviar(const std::string& url, const std::string& cuerpo,
                           const std::optional<std::string>& clave) override;
  ResultadoHttp post_breve_enviar(const std::string& url, const std::string& cuerpo,
                                  const std::optional<std::string>& clave, std::uint32_t protocolo,
                                  const std::optional<std::string>& reloj) override;

  const std::string& agente() const { return agente_; }

  // Un pedido entero: analiza la URL, firma y hace el intercambio. Falla con el texto de
  // la URL, con "la caja no tiene identidad de instalación: no puede firmar el pedido" o
  // con el del intercambio.
  ResultadoHttp pedido_http_ejecutar(const TiemposDeEspera& tiempos, std::string_view metodo,
                                     const std::string& url, const std::optional<std::string>& cuerpo,
                                     std::vector<std::string> cabeceras_de_quien_llama);

 private:
  std::string agente_;
  std::optional<std::string> linea_de_version_;
  mutable std::mutex m_identidad_;
  std::shared_ptr<const IdentidadDeInstalacion> identidad_;
};

// La versión recortada sirve sólo si no queda vacía ni trae caracteres de control.
std::shared_ptr<ClienteHttp> cliente_http_crear(
    std::string_view version, std::shared_ptr<const IdentidadDeInstalacion> identidad = nullptr);

// --- Las respuestas de la cuenta ------------------------------------------------------

struct Datos {
  json valor;
  bool operator==(const Datos&) const = default;
};
struct ErrorDeToken {
  std::string codigo;
  bool operator==(const ErrorDeToken&) const = default;
};
struct ClaveRechazada {
  bool operator==(const ClaveRechazada&) const = default;
};
struct DemasiadosPedidos {
  bool operator==(const DemasiadosPedidos&) const = default;
};
struct SinCambios {
  bool operator==(const SinCambios&) const = default;
};
struct CajaDesactualizada {
  std::optional<std::string> ayuda;
  bool operator==(const CajaDesactualizada&) const = default;
};
struct Otra {
  std::uint16_t estado = 0;
  std::optional<std::string> mensaje;
  bool operator==(const Otra&) const = default;
};
using RespuestaDelServicio =
    std::variant<Datos, ErrorDeToken, ClaveRechazada, DemasiadosPedidos, SinCambios,
                 CajaDesactualizada, Otra>;

inline constexpr std::string_view MENSAJE_SIN_ENVELOPE = "la respuesta no trae el envelope de Brasvolen";

RespuestaDelServicio respuesta_clasificar(const RespuestaHttp& respuesta);
// Para los logs: la clase y sus datos.
std::string respuesta_describir(const RespuestaDelServicio& respuesta);

// Una clase o el texto del transporte cuando no hubo respuesta HTTP.
using ResultadoDelPedido = ResultadoCrudo<RespuestaDelServicio>;
std::string resultado_describir(const ResultadoDelPedido& resultado);

// Corre una operación del transporte y clasifica lo que vuelva. Una excepción que escape
// del transporte es la tarea cortada, no una respuesta de la cuenta.
template <class F>
ResultadoDelPedido pedido_clasificado(F&& operacion) {
  try {
    ResultadoHttp r = operacion();
    if (!r) return std::unexpected(r.error());
    return respuesta_clasificar(*r);
  } catch (const std::exception& e) {
    return std::unexpected("la tarea del pedido se cortó: " + std::string(e.what()));
  }
}

// Las claves de la cuenta: 68 bytes, PREFIJO_CLAVE_DE_CAJA y 64 dígitos hexadecimales en
// minúscula.
inline constexpr std::string_view PREFIJO_CLAVE_DE_CAJA = "bzc_";
bool clave_de_caja_validar(std::string_view clave);

// Anota "no se llegó a Brasvolen: {detalle}" y da el sin_conexion para el usuario.
ErrorZoq sin_conexion_reportar(std::string_view detalle);
// Anota "{contexto}: {detalle}" y da el interno de respuesta inesperada.
ErrorZoq respuesta_inesperada_reportar(std::string_view contexto, std::string_view detalle);

}  // namespace zoq
