// La bitácora: un renglón por cada acto sensible de la caja (precios, cajón, descuentos,
// ventas anuladas, stock, personas, configuración). bitacora_registrar es su único
// escritor y corre sobre la conexión y dentro de la transacción de quien llama, así el
// acto y su renglón se confirman juntos o no se confirma ninguno. Las funciones de texto
// son puras y no fallan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "informes_excel/informes_excel.hpp"

namespace zoq {

enum class AccionBitacora : std::uint8_t {
  PrecioCambiado,
  PreciosMasivos,
  CajonSinVenta,
  TurnoPasado,
  DescuentoEnVenta,
  RecargoEnVenta,
  PrecioManual,
  VentaCancelada,
  RenglonBorrado,
  VentaAnulada,
  StockAjustado,
  UsuarioAlta,
  UsuarioBaja,
  UsuarioReactivado,
  UsuarioClaveRestablecida,
  UsuarioPerfilAsignado,
  PinDeAutorizacion,
  PerfilAlta,
  PerfilCambio,
  PerfilBaja,
  CajeroAlta,
  CajeroCambio,
  CajeroBaja,
  CajeroReactivado,
  ConfigComercio,
  ConfigMediosPago,
  ConfigImpresora,
  ConfigGeneral,
  ConfigRespaldos,
};
inline constexpr std::size_t CANTIDAD_DE_ACCIONES_DE_BITACORA = 29;

struct CategoriaBitacora {
  std::string_view clave;
  std::string_view etiqueta;
};
// Las 7 categorías en su orden fijo.
extern const std::array<CategoriaBitacora, 7> CATEGORIAS_DE_BITACORA;

// Nombre guardado, entidad, clave de categoría y etiqueta de la acción.
std::string_view accion_bitacora_guardar(AccionBitacora a);
std::string_view accion_bitacora_entidad(AccionBitacora a);
// Una acción leída de la tabla: una de las 29, o el texto de una que no está en la lista.
using AccionLeida = std::variant<AccionBitacora, std::string>;
AccionLeida accion_bitacora_leer(std::string_view guardada);
std::string bitacora_etiqueta(const AccionLeida& a);
// La clave de la categoría; vacía para una acción fuera de la lista.
std::string bitacora_categoria(const AccionLeida& a);
std::vector<std::pair<std::string, std::string>> bitacora_categorias_listar();

struct EntradaBitacora {
  AccionBitacora accion;
  std::optional<std::string> entidad_id;
  std::string detalle;
  std::optional<std::string> antes;
  std::optional<std::string> despues;
  std::optional<std::int64_t> porcentaje_bp;
  std::optional<std::string> turno_id;
  std::optional<std::string> autorizado_por_usuario_id;
};

// Un entidad_id vacío es ninguno.
EntradaBitacora entrada_bitacora_crear(AccionBitacora accion, std::string_view entidad_id,
                                       std::string detalle);
EntradaBitacora entrada_bitacora_poner_cambio(EntradaBitacora e, std::string antes,
                                              std::string despues);
EntradaBitacora entrada_bitacora_poner_despues(EntradaBitacora e, std::string despues);
EntradaBitacora entrada_bitacora_poner_turno(EntradaBitacora e, std::string turno_id);

// Escribe la entrada para la persona de la sesión; no revisa la sesión.
Resultado<void> bitacora_registrar(Conexion& conexion, const Sesion& sesion,
                                   const EntradaBitacora& entrada);

// Recorta blancos y deja a lo sumo 200 caracteres.
std::string texto_de_bitacora_recortar(std::string_view texto);
// Un valor JSON como texto corto (a lo sumo 40 caracteres).
std::string valor_describir(const json& valor);
// Antes y después de un cambio de ajustes; ninguno si no son objetos o no cambió nada.
std::optional<std::pair<std::string, std::string>> cambios_describir(
    const json& antes, const json& despues,
    const std::vector<std::pair<std::string, std::string>>& etiquetas);
// "Perfil: X · PIN nuevo", cualquiera de las dos partes sola, o vacío.
std::string cambio_de_cajero_describir(const std::optional<std::string>& perfil, bool pin_nuevo);

// Listado, planilla y anotaciones de la pantalla de venta.
struct FiltroBitacora {
  std::string desde;
  std::string hasta;
  std::optional<std::string> usuarioId;
  std::optional<std::string> categoria;
  std::optional<std::int64_t> limite;
  static constexpr std::string_view nombre_registro = "FiltroBitacora";
};
void from_json(const json& j, FiltroBitacora& f);

struct FilaBitacora {
  std::string id;
  std::string creadoAt;
  std::optional<std::string> usuarioId;
  std::string usuarioNombre;
  std::string accion;
  std::string etiqueta;
  std::string categoria;
  std::string entidad;
  std::optional<std::string> entidadId;
  std::string detalle;
  std::optional<std::string> antes;
  std::optional<std::string> despues;
  std::optional<std::int64_t> porcentajeBp;
  std::optional<std::int64_t> turnoNumero;
  std::optional<std::string> autorizadoPorNombre;
  bool atencion = false;
};
JsonOrdenado fila_bitacora_a_json(const FilaBitacora& f);

struct PersonaDeBitacora {
  std::optional<std::string> id;
  std::string nombre;
};

struct ListadoDeBitacora {
  std::vector<FilaBitacora> entradas;
  bool hayMas = false;
  std::vector<PersonaDeBitacora> personas;
  std::vector<std::pair<std::string, std::string>> categorias;
};
JsonOrdenado listado_de_bitacora_a_json(const ListadoDeBitacora& l);

enum class QuePasoEnLaVenta { VentaCancelada, RenglonBorrado };
struct AnotacionDeVenta {
  QuePasoEnLaVenta quePaso = QuePasoEnLaVenta::VentaCancelada;
  std::string descripcion;
  std::int64_t renglones = 0;
  std::int64_t totalCents = 0;
  static constexpr std::string_view nombre_registro = "AnotacionDeVenta";
};
void from_json(const json& j, AnotacionDeVenta& a);

// Permiso bitacora_ver, rango, filtros y la consulta; compartida por listado y planilla.
Resultado<ListadoDeBitacora> bitacora_consultar(Conexion& c, const Sesion& sesion,
                                                const FiltroBitacora& filtro);
FilaBitacora bitacora_fila_leer(const Sentencia& st);
// Las diez celdas de cada fila de la planilla, en el orden del listado.
std::vector<std::vector<CeldaDePlanilla>> bitacora_filas_de_planilla(
    const std::vector<FilaBitacora>& filas,
    const std::vector<std::pair<std::string, std::string>>& categorias);
// La hoja "Actividad" de la planilla, con sus diez columnas.
HojaDePlanilla bitacora_hoja_armar(const ListadoDeBitacora& listado);

// Comandos.
Resultado<JsonOrdenado> bitacora_listar(EstadoCompartido& estado, const FiltroBitacora& filtro);
Resultado<JsonOrdenado> bitacora_exportar_excel(EstadoCompartido& estado, const FiltroBitacora& filtro);
Resultado<void> bitacora_anotar_venta(EstadoCompartido& estado, const AnotacionDeVenta& datos);

}  // namespace zoq
