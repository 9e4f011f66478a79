// Comandos del núcleo.
#include <array>

#include "archivos/archivo_abrir.hpp"
#include "base/estado.hpp"
#include "comando/comando.hpp"
#include "general/general.hpp"
#include "lib/app_info.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

// Holds two core commands: one reports on the application, the other opens a file. The first joins
// the shared state, the linking service and the version carried by Argumentos; the second goes
// through archivo_abrir_comando, which looks up the output folder and then opens the path.
Respuesta app_info_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& vinculacion = a.servicio_de_vinculacion("servicioDeVinculacion");
  return responder_con(app_info(estado, vinculacion, a.version()));
}

// La carpeta de salida se resuelve con la base tomada; el programa se lanza ya sin ella.
Resultado<nlohmann::json> archivo_abrir_comando(EstadoCompartido& estado, const std::string& ruta,
                                                bool en_la_carpeta) {
  // Two TRY levels are at work: the inner one leaves the lambda with the error, and the outer one
  // leaves archivo_abrir_comando with it, so nothing is opened if the folder can't be resolved.
  // The lambda spells out its return type because its error and path returns would not deduce to
  // one type.
  const auto carpeta = TRY(comando_leer(estado, SIN_PERMISO, [](Contexto& x) -> Resultado<std::filesystem::path> {
    return TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
  }));
  return archivo_abrir(carpeta, ruta, en_la_carpeta);
}

Respuesta archivo_abrir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto ruta = a.tomar<std::string>("ruta");
  auto en_la_carpeta = a.tomar<bool>("enLaCarpeta");
  return responder_con(archivo_abrir_comando(estado, ruta, en_la_carpeta));
}

constexpr std::array COMANDOS = {
    Comando{"app_info", ModoDeComando::Tarea, app_info_manejar},
    Comando{"archivo_abrir", ModoDeComando::Tarea, archivo_abrir_manejar},
};

}  // namespace

std::span<const Comando> comandos_del_nucleo() { return COMANDOS; }

}  // namespace zoq
