// Interno del módulo: los dos planificadores de filas y sus escrituras, que usan la vista
// previa y la confirmación de una importación.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/estado.hpp"
#include "importacion/importacion.hpp"

namespace zoq {

// Productos.
struct ProductoExistente {
  std::string id;
  std::string nombre;
  std::optional<std::string> codigo;
  std::optional<std::string> codigo_barras;
  bool activo = true;
  bool controla_stock = false;
  std::int64_t stock_mili = 0;
  std::int64_t costo_promedio_cents = 0;
  std::int64_t precio_final_cents = 0;
  std::string alicuota_iva;
  std::int64_t stock_minimo = 0;
};

struct ProductoDePlanilla {
  std::optional<std::string> nombre;
  std::optional<std::string> codigoInterno;
  std::optional<std::string> codigoBarras;
  std::optional<std::int64_t> precioFinalCents;
  std::optional<std::int64_t> costoCents;
  std::optional<std::string> alicuotaIva;
  std::optional<std::int64_t> stockMili;
  std::optional<std::int64_t> stockMinimo;
};

// Sin existente: crear. Con existente (tal como estaba al planificar): actualizar.
struct ProductoPlanificado {
  std::uint32_t numero = 0;
  ProductoDePlanilla valores;
  std::optional<ProductoExistente> existente;
};

struct PlanDeProductos {
  std::vector<PlanDeFila> filas;
  std::vector<ProductoPlanificado> escrituras;
};
Resultado<PlanDeProductos> productos_planificar(Conexion& c, const std::vector<FilaPlanilla>& filas);
// Para cada clave de nombre (nombre_clave) pedida que tenga alguno, los rowid de los
// productos sin código de barras ni código interno con esa clave, en orden de rowid.
Resultado<std::unordered_map<std::string, std::vector<std::int64_t>>> productos_sin_codigo_por_nombre(
    Conexion& c, const std::unordered_set<std::string>& claves);
// `admin` es la copia de la sesión con rol de administrador; `usuario_id`, quien importa.
Resultado<void> producto_planificado_aplicar(Conexion& c, const Sesion& admin,
                                             const std::optional<std::string>& usuario_id,
                                             const ProductoPlanificado& p);

// Clientes y proveedores.
struct FichaDePlanilla {
  std::optional<std::int64_t> doc_tipo;
  std::optional<std::string> nombre;
  std::optional<std::string> nombre_fantasia;
  std::optional<std::string> doc_nro;
  std::optional<std::string> condicion_iva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
  std::optional<std::string> cbu;
  std::optional<std::string> alias_cbu;
  bool operator==(const FichaDePlanilla&) const = default;
};

struct FichaPlanificada {
  FichaDePlanilla ficha;
  std::uint32_t numero = 0;
  std::optional<std::string> id;  // con id: actualizar
  bool estaba_activa = true;
};

struct PlanDeFichas {
  std::vector<PlanDeFila> filas;
  std::vector<FichaPlanificada> escrituras;
};
Resultado<PlanDeFichas> fichas_planificar(Conexion& c, EntidadDePlanilla entidad,
                                          const std::vector<FilaPlanilla>& filas);
Resultado<void> ficha_planificada_aplicar(Conexion& c, EntidadDePlanilla entidad, const FichaPlanificada& f);

// Sólo las cifras ASCII, en orden.
std::string documento_solo_digitos(std::string_view texto);

}  // namespace zoq
