// El 401 de la cuenta: la revocación instalada al arrancar, que corre sólo si la clave
// rechazada sigue siendo la viva.
#include "vinculacion/clave_rechazada.hpp"

#include <mutex>

#include "base/config.hpp"
#include "error/anotar.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

std::mutex m_revocar;
RevocarVinculo revocar_instalado;

}  // namespace

void revocacion_instalar(RevocarVinculo revocar) {
  std::lock_guard g(m_revocar);
  revocar_instalado = std::move(revocar);
}

TrasClaveRechazada clave_rechazada_atender(ServicioDeVinculacion& s, std::string_view clave_enviada) {
  auto vivo = datos_de_la_boveda_leer(s);
  if (!vivo || vivo->clave != clave_enviada) return TrasClaveRechazada::SinVinculo;
  RevocarVinculo revocar;
  {
    std::lock_guard g(m_revocar);
    revocar = revocar_instalado;
  }
  if (!revocar) {
    error_anotar("la cuenta rechazó la clave de la caja y la vuelta a práctica no está disponible");
    return TrasClaveRechazada::NoSeRevoco;
  }
  return revocar(s) ? TrasClaveRechazada::Revocada : TrasClaveRechazada::NoSeRevoco;
}

}  // namespace zoq
