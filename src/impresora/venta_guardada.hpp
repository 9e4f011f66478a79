// La venta guardada como la leen los tickets (el de venta y el de anulación): cabecera,
// renglones y pagos en el orden en que se guardaron, con los importes derivados de la
// venta. Sólo lee, sobre la conexión que quien llama ya tomó.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct RenglonGuardado {
  std::string id;
  std::optional<std::string> devuelve_venta_item_id;
  std::optional<std::string> departamento_id;
  std::string descripcion;
  std::int64_t cantidad_mili = 0;
  std::int64_t precio_final_cents = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
};

struct PagoGuardado {
  std::string medio;
  std::int64_t importe_cents = 0;
  std::optional<std::string> medio_nombre;
  std::int64_t recargo_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t ajuste_bp = 0;
};

struct VentaGuardada {
  std::int64_t numero_local = 0;
  std::string fecha;
  std::int64_t receptor_doc_tipo = 99;
  std::string receptor_doc_nro, receptor_nombre;
  std::int64_t subtotal_cents = 0, descuento_cents = 0, recargo_cents = 0, total_cents = 0, vuelto_cents = 0;
  std::vector<RenglonGuardado> renglones;
  std::vector<PagoGuardado> pagos;
};

// Sin fila: no_encontrado "Esa venta no está en la caja.".
Resultado<VentaGuardada> venta_guardada_cargar(Conexion& c, const std::string& venta_id);

struct PagoAgrupado {
  std::string etiqueta;
  std::int64_t importe_cents = 0;
  std::string medio;
};
// Lo pagado por medio: el vuelto sale de los pagos en efectivo, en orden; los de igual
// etiqueta y medio se suman y los que quedan en cero no van.
std::vector<PagoAgrupado> pagos_agrupar(const std::vector<PagoGuardado>& pagos, std::int64_t total_cents);

}  // namespace zoq
