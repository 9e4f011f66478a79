// El selector de carpetas para la carpeta de archivos o la de la copia de respaldos: sólo
// devuelve la ruta elegida (ninguna si la persona canceló); guardarla es de quien la pidió.
// La conexión se suelta antes de mostrar el diálogo, así la caja sigue mientras se elige.
#pragma once

#include <optional>
#include <string>

#include "base/estado.hpp"
#include "error/error.hpp"
#include "plataforma/dialogos.hpp"

namespace zoq {

// La ventana instala su selector una vez; sin ventana (consola, --sin-ventana) no hay
// ninguno y el comando contesta que no hay diálogo.
void elector_de_carpeta_instalar(ElectorDeCarpeta elector);

Resultado<std::optional<std::string>> general_elegir_carpeta(EstadoCompartido& estado);

}  // namespace zoq
