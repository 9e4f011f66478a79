// Las piezas chicas de un intento de vinculación que el servicio del vínculo guarda: la
// señal de cancelación (que vinculacion_cancelar levanta y la espera mira), el código de
// dispositivo pendiente entre pedirlo y esperarlo, y el reloj de las esperas, que las
// pruebas reemplazan por uno que no duerme.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zoq {

// Una sola bandera que sólo pasa de baja a levantada; quien espera se entera al momento.
class SenalDeCancelacion {
 public:
  void levantar();
  bool levantada() const;
  // Espera hasta `fin` o hasta que se levante; true si está levantada al volver.
  bool esperar_hasta(std::chrono::steady_clock::time_point fin) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool levantada_ = false;
};
using Senal = std::shared_ptr<SenalDeCancelacion>;

struct CodigoPendiente {
  std::string device_code;
  std::string instalacion_id;
  std::chrono::steady_clock::time_point plazo;
  std::uint32_t intervalo_segundos = 1;
};

struct RelojDelVinculo {
  std::function<std::chrono::steady_clock::time_point()> ahora;
  // Duerme la duración o hasta que se levante la señal; true si se canceló.
  std::function<bool(std::chrono::milliseconds, const SenalDeCancelacion&)> esperar;
};
RelojDelVinculo reloj_del_vinculo_real();

}  // namespace zoq
