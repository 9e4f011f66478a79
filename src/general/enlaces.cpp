// Los enlaces que la caja abre en el navegador y el evento que cuenta que se abrieron.
#include <fmt/format.h>

#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "general/general.hpp"
#include "plataforma/abrir.hpp"

namespace zoq {

Resultado<void> navegador_abrir(const std::string& direccion, std::string_view plataforma) {
  auto r = direccion_abrir(direccion);
  if (r) return {};
  error_anotar("no se abrió el navegador: " + r.error());
  return fallo(error_nuevo(
      CodigoDeError::Interno, "No se pudo abrir el navegador.",
      fmt::format("Entrá a {} desde otra computadora o desde el celular.", plataforma)));
}

void enlace_abierto_registrar(Conexion& c, std::string_view destino, std::string_view enlace) {
  // Las claves de la carga van en orden de bytes, que acá es también el orden del evento.
  nlohmann::json datos{{"accion", "enlace_abierto"}, {"destino", destino}, {"enlace", enlace}};
  evento_emitir(c, "accion", Resultado<nlohmann::json>(std::move(datos)));
}

}  // namespace zoq
