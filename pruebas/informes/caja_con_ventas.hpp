// La caja con sesión de las pruebas de informes, con ventas guardadas directo en la base.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "apoyo/caja_con_sesion.hpp"
#include "apoyo/ventas_guardadas.hpp"

namespace zoq::pruebas {

// Cambia el huso del proceso mientras vive y lo devuelve al salir.
struct HusoHorario {
  std::string anterior;
  explicit HusoHorario(const char* tz) {
    if (const char* a = std::getenv("TZ")) anterior = a;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~HusoHorario() {
    setenv("TZ", anterior.c_str(), 1);
    tzset();
  }
};

class CajaConVentas : public CajaConSesion {
 protected:
  std::string venta(const VentaGuardada& v) { return venta_guardar(*conexion_tomar(estado), v); }
  std::string venta(std::string fecha, std::int64_t total) { return venta(venta_simple(std::move(fecha), total)); }

  static json rango(std::string desde, std::string hasta) {
    return {{"rango", {{"desde", std::move(desde)}, {"hasta", std::move(hasta)}}}};
  }
  static json rango_y_limite(std::string desde, std::string hasta, std::int64_t limite) {
    auto j = rango(std::move(desde), std::move(hasta));
    j["limite"] = limite;
    return j;
  }
  void responsable_inscripto() { config(CLAVE_COMERCIO, R"({"condicionIva":"responsable_inscripto"})"); }
};

}  // namespace zoq::pruebas
