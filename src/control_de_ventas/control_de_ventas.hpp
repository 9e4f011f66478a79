// Lo que un cajero puede dar en una venta y lo que autoriza un administrador con su PIN:
// el tope de descuento del perfil, el PIN de autorización, las autorizaciones emitidas (en
// memoria, 300 s, a lo sumo 200 vigentes) y el control de una venta, que junta lo que la
// venta necesita, lo busca entre los permisos que trae y anota cada ajuste en la bitácora.
//
// Orden de candados: primero la conexión, después el almacén de autorizaciones, y éste
// nunca se tiene durante una consulta ni una verificación de PIN. Los PIN se verifican con
// la conexión suelta; los intentos fallidos se cuentan después en la configuración, en una
// transacción propia que no se deshace con el comando que falló: el quinto seguido frena
// las autorizaciones 300 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "bitacora/bitacora.hpp"
#include "error/error.hpp"

namespace zoq {

using Instante = std::chrono::system_clock::time_point;
using Reloj = std::function<Instante()>;

enum class TipoDeAutorizacion { Descuento, Recargo, PrecioManual };

// Lo que llega de la interfaz, sin validar.
struct PedidoDeAlcance {
  TipoDeAutorizacion tipo = TipoDeAutorizacion::Descuento;
  std::optional<std::int64_t> hastaBp;
  std::optional<std::string> productoId;
  std::optional<std::int64_t> precioCents;
  static constexpr std::string_view nombre_registro = "AlcanceDeAutorizacion";
};
void from_json(const json& j, PedidoDeAlcance& p);

// Lo que cubre una autorización, o lo que necesita la venta: un descuento o un recargo
// hasta una tasa, o un producto a un precio exacto.
struct AlcanceDeAutorizacion {
  TipoDeAutorizacion tipo = TipoDeAutorizacion::Descuento;
  std::int64_t hasta_bp = 0;
  std::string producto_id;
  std::int64_t precio_cents = 0;
  bool operator==(const AlcanceDeAutorizacion&) const = default;
};
Resultado<AlcanceDeAutorizacion> alcance_validar(const PedidoDeAlcance& pedido);

struct AutorizacionEmitida {
  std::string admin_usuario_id;
  std::optional<std::string> solicitante_usuario_id;
  AlcanceDeAutorizacion alcance;
  Instante vence_at;
};

inline constexpr auto AUTORIZACION_VIDA = std::chrono::seconds(300);
inline constexpr std::size_t AUTORIZACIONES_MAXIMAS = 200;
inline constexpr std::int64_t AUTORIZACION_INTENTOS_MAXIMOS = 5;
inline constexpr auto AUTORIZACION_BLOQUEO = std::chrono::seconds(300);

// Token (64 cifras hexadecimales) → autorización. Uno por proceso; las pruebas arman el
// suyo con su propio reloj.
class EstadoDeAutorizaciones {
 public:
  explicit EstadoDeAutorizaciones(Reloj reloj = {});
  Instante ahora() const;
  // Purga las vencidas; con 200 vigentes rechaza. Devuelve el token.
  Resultado<std::string> emitir(AutorizacionEmitida autorizacion);
  std::optional<AutorizacionEmitida> buscar(const std::string& token) const;
  void quitar(const std::vector<std::string>& tokens);
  std::size_t cantidad() const;

 private:
  Reloj reloj_;
  mutable std::mutex candado_;
  std::map<std::string, AutorizacionEmitida, std::less<>> entradas_;
};
EstadoDeAutorizaciones& autorizaciones_del_proceso();

// Una entrada de bitácora que la venta escribe cuando ya tiene número.
struct AnotacionDeAjuste {
  EntradaBitacora entrada;
  bool de_la_venta = true;  // falso para un precio manual: su entidad es el producto
};

// Lo que una venta lleva mientras revisa sus renglones.
struct ControlDeAutorizaciones {
  std::vector<AnotacionDeAjuste> anotaciones;
  std::vector<std::string> autorizaciones;
  std::optional<std::string> usuario_id;
  std::int64_t maximo_bp = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t descuento_renglon_max_bp = 0;
  std::int64_t recargo_renglon_max_bp = 0;
  EstadoDeAutorizaciones* almacen = nullptr;  // el del proceso si es nulo
};

// La tasa más alta que la persona puede dar sin autorización. Cierra: sin usuario, sin
// perfil activo o sin el permiso venta_descuento, un cajero no puede dar nada.
Resultado<std::int64_t> descuento_maximo_leer(Conexion& conexion, const Sesion& sesion);

// El administrador (su id, releído de usuarios) del primer token que cubre la necesidad, o
// ninguno. No quita el token: cubre todo lo que alcance en la misma venta.
Resultado<std::optional<std::string>> autorizacion_consumir(const ControlDeAutorizaciones& control,
                                                            Conexion& conexion,
                                                            const AlcanceDeAutorizacion& necesidad);
// Sin necesidad, nada; si no, el administrador que la cubre o el rechazo no_autorizado.
Resultado<std::optional<std::string>> renglon_exigir_autorizacion(
    const ControlDeAutorizaciones& control, Conexion& conexion, bool necesita, TipoDeAutorizacion tipo,
    std::int64_t tasa_bp);
// El descuento y el recargo de toda la venta sobre lo vendido, con sus anotaciones.
Resultado<void> venta_exigir_autorizacion(ControlDeAutorizaciones& control, Conexion& conexion,
                                          std::int64_t base_cents);
void autorizacion_anotar_en_venta(ControlDeAutorizaciones& control, EntradaBitacora entrada,
                                  bool de_la_venta, const std::optional<std::string>& admin_id);
// Escribe las anotaciones con "Venta N° …" y después quita del almacén todos los tokens
// de la venta, usados o no.
Resultado<void> autorizaciones_anotar_en_bitacora(ControlDeAutorizaciones& control, Conexion& conexion,
                                                  const Sesion& sesion, const std::string& venta_id,
                                                  std::int64_t numero_local,
                                                  const std::string& turno_id);

// El rechazo de un precio manual sin permiso ni autorización.
ErrorZoq precio_manual_no_autorizado();

// PIN de autorización de los administradores.
struct CredencialDeAdmin {
  std::string id;
  std::string nombre;
  std::string hash;
};
Resultado<std::vector<CredencialDeAdmin>> admins_con_pin_listar(Conexion& conexion);
Resultado<bool> admin_pin_existe(Conexion& conexion, const std::string& usuario_id);

struct EstadoDelPin {
  bool faltaCrearlo = false;
};
void to_json(JsonOrdenado& j, const EstadoDelPin& e);

struct AutorizacionConcedida {
  std::string token;
  std::string nombre;
  std::string venceAt;
};
void to_json(JsonOrdenado& j, const AutorizacionConcedida& a);

// RFC 3339 en UTC con "+00:00" y las cifras de fracción que hagan falta (0, 3, 6 o 9).
std::string instante_rfc3339(Instante instante);

// Comandos.
Resultado<std::int64_t> venta_descuento_permitido(EstadoCompartido& estado);
Resultado<EstadoDelPin> admin_pin_estado(EstadoCompartido& estado);
Resultado<void> admin_pin_crear(EstadoCompartido& estado, const std::string& pin,
                                EstadoDeAutorizaciones& almacen);
Resultado<AutorizacionConcedida> venta_autorizar(EstadoCompartido& estado, const std::string& pin,
                                                 const PedidoDeAlcance& alcance,
                                                 EstadoDeAutorizaciones& almacen);

}  // namespace zoq
