// Comandos del núcleo.
#include <array>

#include "lib/app_info.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

Respuesta app_info_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& vinculacion = a.servicio_de_vinculacion("servicioDeVinculacion");
  return responder_con(app_info(estado, vinculacion, a.version()));
}

constexpr std::array COMANDOS = {
    Comando{"app_info", ModoDeComando::Tarea, app_info_manejar},
};

}  // namespace

std::span<const Comando> comandos_del_nucleo() { return COMANDOS; }

}  // namespace zoq
