// Planillas de la caja: la importación de productos, clientes y proveedores desde las
// filas que la interfaz lee del libro del usuario, los cambios de precio en masa, el
// registro de operaciones masivas, y la exportación de fichas y plantillas en .xlsx.
//
// Reglas para quien llama: la vista previa y la confirmación planifican cada una contra
// los datos de su momento (nunca se confía en una vista previa anterior); la confirmación
// de una importación y la aplicación de precios en masa escriben todo en una sola
// transacción, con la marca de carga masiva puesta mientras escriben producto por
// producto, así los eventos de cada producto no llegan a la bandeja.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "importacion/valores.hpp"
#include "informes_excel/informes_excel.hpp"

namespace zoq {

enum class EntidadDePlanilla { Productos, Clientes, Proveedores };
std::string_view entidad_de_planilla_texto(EntidadDePlanilla e);
// Sólo la forma exacta ("productos", no "Productos" ni " productos").
Resultado<EntidadDePlanilla> entidad_de_planilla_leer(std::string_view texto);

enum class EjemploDeColumna { Texto, Numero };

struct ColumnaDePlanilla {
  std::string_view clave;
  std::string_view titulo;
  std::span<const std::string_view> alias;
  std::string_view ejemplo;  // vacío: la plantilla deja la celda sin escribir
  double ancho;
  bool numerica;  // el ejemplo es de tipo número exactamente en estas
};
// La tabla fija de la entidad, en el orden de plantillas, exportaciones y encabezados.
std::span<const ColumnaDePlanilla> columnas_de(EntidadDePlanilla e);

// Una fila de la planilla del usuario: {"numero", "valores"} o [numero, valores] o [numero].
struct FilaPlanilla {
  std::uint32_t numero = 0;
  ValoresDeFila valores;
  static constexpr std::string_view nombre_registro = "FilaPlanilla";
  static constexpr std::array<std::string_view, 2> claves_en_orden = {"numero", "valores"};
  static constexpr std::size_t minimo_en_lista = 1;
};
void from_json(const json& j, FilaPlanilla& f);

inline constexpr std::size_t FILAS_MAXIMAS = 20000;
// Entre 1 y 20.000 filas; si no, el error de validación sobre "filas".
Resultado<void> filas_verificar(std::size_t cantidad);

// numero, accion, valores, errores, avisos; los mapas, en orden de bytes de sus claves.
JsonOrdenado plan_de_fila_a_json(const PlanDeFila& p);

// Los cuatro conteos de un plan.
struct ConteoDeAcciones {
  std::uint64_t crear = 0;
  std::uint64_t actualizar = 0;
  std::uint64_t sin_cambios = 0;
  std::uint64_t error = 0;
};
ConteoDeAcciones acciones_contar(std::span<const PlanDeFila> planes);
// El mismo error con "Fila {numero}: " antes del mensaje.
ErrorZoq error_de_fila_prefijar(ErrorZoq error, std::uint32_t numero);

// Una celda de IVA (ya recortada) en la clave guardada (VEINTIUNO…), ausente, o el mensaje.
ResultadoCrudo<std::optional<std::string>> alicuota_leer(std::string_view texto);

// Registro de operaciones masivas: una fila por importación que escribió algo y por
// cambio de precios aplicado. Corre en la transacción de quien llama; no revisa permisos.
enum class TipoDeOperacionMasiva { Precios, Importacion };
Resultado<void> operacion_masiva_registrar(Conexion& c, TipoDeOperacionMasiva tipo,
                                           std::string_view entidad, std::string_view criterio,
                                           std::uint64_t cantidad,
                                           const std::optional<std::string>& usuario_id);

// El argumento `criterio` de los precios en masa; toda clave puede faltar.
struct CriterioPrecios {
  std::string alcance;
  std::optional<std::string> proveedorId;
  std::vector<std::string> ids;
  std::string modo;
  std::string valor;
  std::string redondeo;
  static constexpr std::string_view nombre_registro = "CriterioPrecios";
};
void from_json(const json& j, CriterioPrecios& c);

enum class ModoDePrecio { Aumento, Baja, Fijo };
struct CambioDePrecio {
  ModoDePrecio modo;
  std::int64_t valor;  // puntos básicos en aumento y baja, centavos en fijo
};
Resultado<CambioDePrecio> cambio_de_precio_validar(const CriterioPrecios& criterio);
// El precio nuevo en 128 bits: porcentaje redondeado a la mitad para arriba, después el
// paso de redondeo (0: ninguno), y recién al final el tope de 64 bits.
std::int64_t precio_nuevo_calcular(std::int64_t precio, const CambioDePrecio& cambio,
                                   std::int64_t paso_cents);

enum class EstadoDePrecio { Cambia, SinCambio, QuedaEnCero };
struct FilaDePrecio {
  std::string id;
  std::string nombre;
  std::optional<std::string> codigo;
  std::int64_t precio_actual_cents = 0;
  std::int64_t precio_nuevo_cents = 0;
  EstadoDePrecio estado = EstadoDePrecio::SinCambio;
};
struct PlanDePrecios {
  CambioDePrecio cambio;
  std::string criterio;
  std::vector<FilaDePrecio> filas;
  std::uint64_t cambian = 0;
  std::uint64_t sin_cambio = 0;
  std::uint64_t quedan_en_cero = 0;
};
// Sólo lee. Los errores son de validación sobre el campo del criterio que falló.
Resultado<PlanDePrecios> precios_masivos_planificar(Conexion& c, const CriterioPrecios& criterio);

// Comandos.
Resultado<JsonOrdenado> importacion_columnas(EstadoCompartido& estado, std::string_view entidad);
Resultado<JsonOrdenado> importacion_previsualizar(EstadoCompartido& estado, std::string_view entidad,
                                                  const std::vector<FilaPlanilla>& filas);
Resultado<JsonOrdenado> importacion_confirmar(EstadoCompartido& estado, std::string_view entidad,
                                              const std::vector<FilaPlanilla>& filas);
Resultado<ArchivoExportado> importacion_plantilla(EstadoCompartido& estado, std::string_view entidad);
Resultado<ArchivoExportado> exportacion_planilla(EstadoCompartido& estado, std::string_view entidad);
Resultado<JsonOrdenado> precios_masivos_previsualizar(EstadoCompartido& estado,
                                                      const CriterioPrecios& criterio);
Resultado<JsonOrdenado> precios_masivos_aplicar(EstadoCompartido& estado, const CriterioPrecios& criterio);
Resultado<JsonOrdenado> precios_masivos_historial(EstadoCompartido& estado, std::uint32_t limite);

}  // namespace zoq
