// La impresora de tickets de la caja: sus ajustes (`config` impresora), las leyendas de
// impuestos del ticket (`config` ticket.impuestos) y los comandos que imprimen o abren el
// cajón. Cada operación que imprime vuelve a leer los ajustes; uno guardado que no se lee
// da los de fábrica y una línea en la salida de error, nunca una falla.
//
// Regla para quien llama: los comandos toman la conexión sólo para leer y armar el
// trabajo, la sueltan y recién entonces esperan a la impresora.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "impresora/ticket.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

namespace zoq {

// --- Ajustes de la impresora ---
// Lectura por las reglas del registro (objeto o lista en orden de declaración); lanza
// ErrorDeDecodificacion. Ni recorta ni valida.
ConfigImpresora config_impresora_desde_json(const json& v);
inline void from_json(const json& j, ConfigImpresora& c) { c = config_impresora_desde_json(j); }
// El texto guardado: once claves en orden, compacto, null lo ausente.
std::string config_impresora_escribir_json(const ConfigImpresora& c);
// El valor JSON con las claves en orden de bytes, para la bitácora y la cuenta.
json config_impresora_poner_en_valor(const ConfigImpresora& c);
void to_json(JsonOrdenado& j, const ConfigImpresora& c);
// Los de fábrica cuando falta o no se lee; sólo falla la base.
Resultado<ConfigImpresora> config_impresora_leer(Conexion& c);
Resultado<ConfigImpresora> config_impresora_validar(ConfigImpresora c);
extern const std::vector<std::pair<std::string, std::string>> ETIQUETAS_IMPRESORA;

struct DatosImpresora {
  ConfigImpresora config;
  static constexpr std::string_view nombre_registro = "ConfigImpresora";
};
inline void from_json(const json& j, DatosImpresora& d) { d.config = config_impresora_desde_json(j); }

Resultado<ConfigImpresora> impresora_leer_config(EstadoCompartido& estado);
Resultado<ConfigImpresora> impresora_guardar_config(EstadoCompartido& estado, const ConfigImpresora& datos);

// --- Leyendas de impuestos ---
struct LineaImpuestoTicket {
  std::string texto;
};
struct ImpuestosDelTicket {
  std::vector<LineaImpuestoTicket> lineas;
  static constexpr std::string_view nombre_registro = "ImpuestosDelTicket";
};
void from_json(const json& j, ImpuestosDelTicket& i);
void to_json(JsonOrdenado& j, const ImpuestosDelTicket& i);
json impuestos_del_ticket_serializar(const ImpuestosDelTicket& i);
std::string impuestos_ticket_escribir_json(const ImpuestosDelTicket& i);
Resultado<ImpuestosDelTicket> impuestos_ticket_leer(Conexion& c);
Resultado<ImpuestosDelTicket> impuestos_ticket_validar(ImpuestosDelTicket i);
std::vector<std::string> impuestos_textos(const ImpuestosDelTicket& i);

Resultado<ImpuestosDelTicket> ticket_impuestos_ver(EstadoCompartido& estado);
Resultado<ImpuestosDelTicket> ticket_impuestos_guardar(EstadoCompartido& estado, const ImpuestosDelTicket& datos);

// --- Comandos de la impresora ---
struct ImpresoraDelSistema {
  std::string nombre;
  bool predeterminada = false;
};
void to_json(JsonOrdenado& j, const ImpresoraDelSistema& i);
Resultado<std::vector<ImpresoraDelSistema>> impresora_listar_del_sistema();
Resultado<ResultadoDeImpresion> impresora_imprimir_prueba(EstadoCompartido& estado);
// Críticos: contenidos por dentro.
Resultado<ResultadoDeImpresion> cajon_abrir(EstadoCompartido& estado, bool con_venta);
Resultado<ResultadoDeImpresion> ticket_imprimir(EstadoCompartido& estado, const std::string& venta_id);

// El pulso del cajón: ESC @ y ESC p 0 25 250.
inline constexpr std::array<std::uint8_t, 7> BYTES_DEL_CAJON = {0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, 0xFA};

// --- El ticket de una venta guardada ---
Resultado<TrabajoDeImpresion> ticket_de_venta_preparar(Conexion& c, const std::string& venta_id);

}  // namespace zoq
