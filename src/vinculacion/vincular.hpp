// Los caminos de la vinculación por dentro: abrir un intento, canjear el código por la
// clave de la caja, aplicar el vínculo, deshacerlo (por desvincular o por revocación), la
// escucha de la vuelta del navegador y la promoción de productos a la cuenta. Los comandos
// que los recorren de punta a punta están en src/cuenta.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "plataforma/escucha_local.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {

// --- El intento -----------------------------------------------------------------------

// Mientras vive ocupa el lugar del intento del servicio; al destruirse lo suelta, sólo si
// el lugar sigue teniendo su señal. Se suelta en toda salida, también ante un pánico.
class IntentoDeVinculacion {
 public:
  IntentoDeVinculacion(ServicioDeVinculacion& servicio, std::string instalacion_id,
                       std::optional<std::string> usuario_id, Senal senal)
      : servicio_(&servicio),
        instalacion_id(std::move(instalacion_id)),
        usuario_id(std::move(usuario_id)),
        senal(std::move(senal)) {}
  IntentoDeVinculacion(IntentoDeVinculacion&& o) noexcept
      : servicio_(std::exchange(o.servicio_, nullptr)),
        instalacion_id(std::move(o.instalacion_id)),
        usuario_id(std::move(o.usuario_id)),
        senal(std::move(o.senal)) {}
  IntentoDeVinculacion& operator=(IntentoDeVinculacion&&) = delete;
  ~IntentoDeVinculacion() { terminar(); }
  void terminar() {
    if (servicio_) std::exchange(servicio_, nullptr)->intento_soltar(senal);
  }

 private:
  ServicioDeVinculacion* servicio_;

 public:
  std::string instalacion_id;
  std::optional<std::string> usuario_id;
  Senal senal;
};

// Con la conexión tomada y la sesión exigida: permiso, caja no vinculada, ningún otro
// intento, la identidad de la instalación, y ocupa el lugar.
Resultado<IntentoDeVinculacion> vinculacion_preparar(ServicioDeVinculacion& s, Conexion& c,
                                                     const Sesion& sesion);
// Levanta la señal del intento en curso (si hay) y olvida el código pendiente. No falla.
void vinculacion_intento_cancelar(ServicioDeVinculacion& s);
// true si se canceló: por la señal, antes o durante la espera.
bool plazo_esperar_o_cancelar(const ServicioDeVinculacion& s, std::chrono::milliseconds duracion,
                              const SenalDeCancelacion& senal);

// "Ya hay una vinculación en curso.": validacion con campo "vinculacion".
ErrorZoq vinculacion_en_curso_rechazar();
// El nombre de la computadora recortado a 120 caracteres, o "Caja de Brasvolen ZOQ".
std::string nombre_de_equipo_elegir(const std::optional<std::string>& nombre);

// --- Respuestas de la cuenta al vincular -------------------------------------------------

struct RespuestaVinculacion {
  std::string clave;
  CajaVinculada caja;
  SucursalVinculada sucursal;
  OrganizacionVinculada organizacion;
  AdminVinculacion admin;
  static constexpr std::string_view nombre_registro = "RespuestaVinculacion";
};
void from_json(const json& j, RespuestaVinculacion& r);

struct RespuestaDispositivo {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
  static constexpr std::string_view nombre_registro = "RespuestaDispositivo";
  static constexpr std::array<std::string_view, 6> claves_en_orden = {
      "device_code", "user_code", "verification_uri", "verification_uri_complete", "expires_in", "interval"};
};
void from_json(const json& j, RespuestaDispositivo& r);

struct Vinculada {
  RespuestaVinculacion respuesta;
};
using ResultadoDelCanje = std::variant<Vinculada, ErrorDeToken, DemasiadosPedidos>;
// POST "/caja/vinculacion/token" sin clave; el resto de las respuestas son errores.
Resultado<ResultadoDelCanje> vinculacion_canjear(const ServicioDeVinculacion& s, const json& cuerpo);

// Toma la conexión: modo, espejo, claves olvidadas, usuario y bóveda en una transacción;
// después el vínculo vivo y el aviso "vinculacion-cambio".
Resultado<EstadoVinculacion> vinculacion_aplicar(ServicioDeVinculacion& s, RespuestaVinculacion respuesta,
                                                 const std::optional<std::string>& usuario_id,
                                                 EstadoCompartido& estado);

ErrorZoq vinculacion_no_aceptada_reportar(std::string_view detalle);
ErrorZoq vinculacion_rechazada_reportar();
ErrorZoq vinculacion_cancelada_reportar();

// "vinculacion.completada" (sin falla) o "vinculacion.fallida" con el motivo del código.
void vinculacion_emitir_resultado(Conexion& c, bool por_codigo, std::optional<CodigoDeError> falla);
void desvinculacion_emitir(Conexion& c, bool revocada);
std::string_view motivo_de_vinculacion_fallida(CodigoDeError codigo);

// --- Deshacer el vínculo ----------------------------------------------------------------

// Bóveda, memoria y configuración vuelven a práctica; "desvinculacion" en la bandeja y los
// avisos a la interfaz tras confirmar.
Resultado<void> vinculacion_deshacer(ServicioDeVinculacion& s, EstadoCompartido& estado, bool revocada);
bool vinculacion_deshacer_por_revocacion(ServicioDeVinculacion& s, EstadoCompartido& estado);
// Ante un ClaveRechazada: revoca sólo si la clave viva es la que se mandó. Ninguno cuando
// no lo era (o ya no hay vínculo); si no, si la caja volvió a práctica.
std::optional<bool> clave_rechazada_atender(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                            std::string_view clave_usada);

// --- La vuelta del navegador ----------------------------------------------------------

inline constexpr std::string_view PAGINA_VACIA =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Brasvolen ZOQ</title></head>"
    "<body></body></html>";
inline constexpr std::string_view PAGINA_LISTA =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Brasvolen ZOQ</title></head>"
    "<body style=\"font-family:system-ui,sans-serif;text-align:center;padding:4rem 1rem\">"
    "<h1>Listo, volvé a la caja</h1><p>Ya podés cerrar esta pestaña.</p></body></html>";
inline constexpr std::string_view PAGINA_FALLIDA =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Brasvolen ZOQ</title></head>"
    "<body style=\"font-family:system-ui,sans-serif;text-align:center;padding:4rem 1rem\">"
    "<h1>No se pudo vincular</h1><p>Volvé a la caja para ver qué pasó.</p></body></html>";

std::string componente_url_decodificar(std::string_view texto);
using ParesDeConsulta = std::vector<std::pair<std::string, std::string>>;
ParesDeConsulta pares_de_consulta_leer(std::string_view consulta);
std::optional<std::string> parametro_de_consulta_buscar(const ParesDeConsulta& pares, std::string_view nombre);
// El texto exacto que respuesta_de_escucha_enviar manda.
std::string respuesta_de_escucha_armar(std::string_view estado, std::string_view pagina);
void respuesta_de_escucha_enviar(ConexionLocal& conexion, std::string_view estado, std::string_view pagina);

struct VueltaDelNavegador {
  enum class Tipo { Codigo, Denegado, Vencido, Cancelado, OtroState, SinCodigo, FalloDeEscucha };
  Tipo tipo;
  std::string texto;  // el código, o la falla de la escucha
};
// Atiende de a una conexión hasta que un GET de "/vinculacion" decide, vence el plazo, se
// cancela o falla aceptar. Cierra la escucha antes de volver.
VueltaDelNavegador vuelta_del_navegador_esperar(EscuchaLocal escucha, std::string state, Senal senal,
                                                std::chrono::steady_clock::time_point plazo,
                                                const RelojDelVinculo& reloj);

// --- PKCE y la página de vinculación ----------------------------------------------------

struct ValoresPkce {
  std::string code_verifier;  // 43 caracteres
  std::string state;          // 32 caracteres
  std::string code_challenge;  // 43 caracteres
};
ValoresPkce pkce_generar();
std::string code_challenge_calcular(std::string_view verificador);
std::string url_de_vinculacion_armar(std::string_view app, const ValoresPkce& pkce,
                                     std::string_view redirect_uri, std::string_view instalacion_id,
                                     std::string_view nombre_equipo, std::string_view version);

// --- Promoción de productos a la cuenta ------------------------------------------------

struct ProductoParaPromover {
  std::string id;
  std::optional<std::string> codigo;
  std::optional<std::string> codigoBarras;
  std::string nombre;
  std::optional<std::string> descripcion;
  std::string unidad;
  std::int64_t precioFinalCents = 0;
  std::string alicuotaIva;
  bool controlaStock = false;
  std::int64_t stockMili = 0;
  bool activo = true;
};
// Las columnas id, codigo, codigo_barras, nombre, descripcion, unidad, precio_final_cents,
// alicuota_iva, controla_stock, stock_mili, activo en ese orden.
inline constexpr std::string_view COLUMNAS_DE_PRODUCTO_PARA_SUBIR =
    "id, codigo, codigo_barras, nombre, descripcion, unidad, precio_final_cents, alicuota_iva, "
    "controla_stock, stock_mili, activo";
ProductoParaPromover producto_para_subir_de_fila(const Sentencia& st);

enum class ResultadoDePromocion { Creado, Vinculado, YaSubido, Rechazado };
struct ResultadoDeUnProducto {
  std::string localId;
  ResultadoDePromocion resultado = ResultadoDePromocion::Rechazado;
  std::optional<std::string> productoId;
  std::optional<std::string> motivo;
  std::optional<std::int64_t> stockIgnoradoMili;
  static constexpr std::string_view nombre_registro = "ResultadoDeUnProducto";
};
void from_json(const json& j, ResultadoDeUnProducto& r);

struct RechazoDeProducto {
  std::string nombre;
  std::string motivo;
};
struct StockIgnorado {
  std::string nombre;
  std::int64_t stockMili = 0;
};
struct ResumenDeSubidaDelCatalogo {
  std::uint32_t creados = 0;
  std::uint32_t vinculados = 0;
  std::uint32_t yaSubidos = 0;
  std::vector<RechazoDeProducto> rechazados;
  std::vector<StockIgnorado> stockIgnorado;
  // Una subida que se cortó después de algún lote dice por qué; sin corte, ninguno.
  std::optional<std::string> cortadaPor;
  void sumar(const ResumenDeSubidaDelCatalogo& lote);
};
JsonOrdenado resumen_de_subida_serializar(const ResumenDeSubidaDelCatalogo& r);

// Un lote de punta a punta: lo manda a la cuenta y aplica sus veredictos en una transacción,
// que suma al resumen sólo si confirmó.
Resultado<void> lote_de_productos_promover(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                           const DatosDeLaBoveda& vinculo, const std::string& url,
                                           const std::vector<ProductoParaPromover>& lote,
                                           ResumenDeSubidaDelCatalogo& resumen);

}  // namespace zoq
