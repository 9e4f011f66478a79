// La única tabla de comandos de la caja, armada con las partes de cada subsistema
// (src/lib/comandos_*.cpp).
#include <vector>

#include "lib/tabla.hpp"

namespace zoq {

// Joins the command lists of the subsystems into one table and hands out a view of it. The parts
// are copied in the order listed, with no check for repeated names, so a new subsystem is
// reachable through this table only once its line is added here.
std::span<const Comando> tabla_de_comandos() {
  // Built on the first call and not changed afterwards, which keeps the returned span valid
  // between calls.
  static const std::vector<Comando> tabla = [] {
    std::vector<Comando> t;
    for (auto parte : std::initializer_list<std::span<const Comando>>{
             // una línea por subsistema
             comandos_del_nucleo(),
             comandos_de_turnos(),
             comandos_de_informes(),
             comandos_de_ventas(),
             comandos_de_usuarios(),
             comandos_de_stock(),
             comandos_de_ventana(),
             comandos_generales(),
             comandos_de_semilla(),
             comandos_de_productos(),
             comandos_de_respaldos(),
             comandos_de_importacion(),
             comandos_de_impresora(),
             comandos_de_introduccion(),
             comandos_de_actualizacion(),
             comandos_de_vinculacion(),
             comandos_de_facturacion(),
             comandos_de_telemetria(),
             comandos_de_sincronizacion(),
             comandos_de_sincronizacion_fichas(),
         })
      t.insert(t.end(), parte.begin(), parte.end());
    return t;
  }();
  return tabla;
}

}  // namespace zoq
