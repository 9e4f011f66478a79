// El rubro del negocio con sus capacidades y el formato de las etiquetas de balanza, y
// los catálogos iniciales (semillas) con que arranca una caja nueva.
//
// Reglas para quien llama: rubro_guardar escribe sus tres claves de configuración una por
// una, sin una transacción que las abarque (una falla deja las ya escritas). semilla_cargar
// llena un catálogo vacío en una sola transacción, con la conexión tomada de punta a punta,
// y mientras crea los productos marca el hilo con la siembra en curso para que no salga un
// evento por producto.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "error/error.hpp"
#include "base/rubros.hpp"

namespace zoq {

struct FormatoBalanza {
  std::uint8_t prefijoDesde = 20;
  std::uint8_t prefijoHasta = 29;
  std::uint8_t largoPlu = 5;
  std::string tipo = "peso";  // "peso" (gramos) o "precio" (centavos)
  bool operator==(const FormatoBalanza&) const = default;
  static constexpr std::string_view nombre_registro = "FormatoBalanza";
  static constexpr std::array<std::string_view, 4> claves_en_orden = {"prefijoDesde", "prefijoHasta",
                                                                      "largoPlu", "tipo"};
};
void from_json(const json& j, FormatoBalanza& f);
void to_json(JsonOrdenado& j, const FormatoBalanza& f);

inline const FormatoBalanza FORMATO_BALANZA_ESTANDAR{20, 29, 5, "peso"};

struct RubroDelNegocio {
  std::optional<std::string> rubro;
  std::optional<std::vector<std::string>> capacidades;  // null: nunca elegidas o ilegibles
  FormatoBalanza balanza;
  bool operator==(const RubroDelNegocio&) const = default;
};
void to_json(JsonOrdenado& j, const RubroDelNegocio& r);

// Cada clave ausente o null deja su ajuste como está.
struct CambioDeRubro {
  std::optional<std::string> rubro;
  std::optional<std::vector<std::string>> capacidades;
  std::optional<FormatoBalanza> balanza;
  static constexpr std::string_view nombre_registro = "CambioDeRubro";
  static constexpr std::array<std::string_view, 3> claves_en_orden = {"rubro", "capacidades",
                                                                      "balanza"};
};
void from_json(const json& j, CambioDeRubro& c);

// Un valor guardado ilegible nunca es error: capacidades null, formato estándar.
Resultado<RubroDelNegocio> rubro_del_negocio_leer(Conexion& c);
Resultado<void> formato_balanza_validar(const FormatoBalanza& f);
// "almacen · venta_por_peso, balanza_etiquetas", para la bitácora.
std::string rubro_del_negocio_resumen(const RubroDelNegocio& r);

struct DepartamentoSemilla {
  std::string nombre;
  std::string alicuotaIva;
  static constexpr std::array<std::string_view, 2> claves_en_orden = {"nombre", "alicuotaIva"};
};
struct ProductoSemilla {
  std::string codigo;
  std::string nombre;
  std::string alicuotaIva;
  std::string unidad;
  std::int64_t stockInicialMili = 0;
  static constexpr std::array<std::string_view, 5> claves_en_orden = {
      "codigo", "nombre", "alicuotaIva", "unidad", "stockInicialMili"};
};
struct ArchivoSemilla {
  std::string clave;
  std::string nombre;
  std::string descripcion;
  std::vector<DepartamentoSemilla> departamentos;
  std::vector<ProductoSemilla> productos;
  static constexpr std::array<std::string_view, 5> claves_en_orden = {
      "clave", "nombre", "descripcion", "departamentos", "productos"};
};
void from_json(const json& j, DepartamentoSemilla& d);
void from_json(const json& j, ProductoSemilla& p);
void from_json(const json& j, ArchivoSemilla& a);

struct ResumenDeSemilla {
  std::string clave;
  std::string nombre;
  std::string descripcion;
  std::uint64_t cantidad = 0;
};
void to_json(JsonOrdenado& j, const ResumenDeSemilla& r);

// Una semilla mal armada va a la salida de error y sale como interno.
Resultado<ArchivoSemilla> semilla_leer(std::string_view texto);
// Todas, en el orden de SEMILLAS; la primera que falla corta.
Resultado<std::vector<ArchivoSemilla>> semillas_leer();

// Comandos.
Resultado<RubroDelNegocio> rubro_leer(EstadoCompartido& estado);
Resultado<RubroDelNegocio> rubro_guardar(EstadoCompartido& estado, const CambioDeRubro& cambio);
// No toca la base ni pide sesión.
Resultado<std::vector<ResumenDeSemilla>> semilla_listar_rubros();
// La cantidad de productos creados.
Resultado<std::int64_t> semilla_cargar(EstadoCompartido& estado, std::string_view rubro);

}  // namespace zoq
