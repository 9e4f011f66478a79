// Comandos de los ajustes generales de la caja.
#include <array>

#include "general/elegir_carpeta.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

// El diálogo espera a la persona: corre como tarea, con la conexión ya suelta.
Respuesta general_elegir_carpeta_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto elegida = general_elegir_carpeta(estado);
  if (!elegida) return std::move(elegida).error();
  return Exito{json_opcional(*elegida)};
}

constexpr std::array COMANDOS = {
    Comando{"general_elegir_carpeta", ModoDeComando::Tarea, general_elegir_carpeta_manejar},
};

}  // namespace

std::span<const Comando> comandos_generales() { return COMANDOS; }

}  // namespace zoq
