// Comandos de planillas: importación, plantillas, exportación y precios en masa.

#include "importacion/importacion.hpp"
#include "lib/tabla.hpp"
#include "plataforma/memoria.hpp"

namespace zoq {

namespace {

using Filas = std::vector<FilaPlanilla>;

// Each entry ties a command name to a mode and a captureless lambda that reads the arguments by
// key, calls one function with the shared state and turns its result into a Respuesta through
// responder_con. The two import commands that take rows keep that reply in a local and call
// memoria_devolver before returning it; the others return it directly. A new command needs only a
// new entry, since the array length follows from the list.
const Comando COMANDOS[] = {
    {"importacion_columnas", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(importacion_columnas(a.estado(), a.tomar<std::string>("entidad")));
     }},
    // Con las filas ya soltadas, lo que armaron vuelve al sistema.
    {"importacion_previsualizar", ModoDeComando::Lento,
     [](const Argumentos& a) -> Respuesta {
       // entidad is taken in its own statement because C++ does not fix the order in which the
       // arguments of one call are evaluated; this way it is read before filas.
       auto entidad = a.tomar<std::string>("entidad");
       // The rows stay an unnamed temporary, which dies at the end of this statement. Kept in a
       // named local, they would still hold their memory when memoria_devolver runs.
       auto r = responder_con(importacion_previsualizar(a.estado(), entidad, a.tomar<Filas>("filas")));
       memoria_devolver();
       return r;
     }},
    {"importacion_confirmar", ModoDeComando::Lento,
     [](const Argumentos& a) -> Respuesta {
       auto entidad = a.tomar<std::string>("entidad");
       auto r = responder_con(importacion_confirmar(a.estado(), entidad, a.tomar<Filas>("filas")));
       memoria_devolver();
       return r;
     }},
    {"importacion_plantilla", ModoDeComando::Lento,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(importacion_plantilla(a.estado(), a.tomar<std::string>("entidad")));
     }},
    {"exportacion_planilla", ModoDeComando::Lento,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(exportacion_planilla(a.estado(), a.tomar<std::string>("entidad")));
     }},
    {"precios_masivos_previsualizar", ModoDeComando::Lento,
     [](const Argumentos& a) -> Respuesta {
       // The preview and the apply command read the same CriterioPrecios type under the same key,
       // so one argument object fits both.
       return responder_con(precios_masivos_previsualizar(a.estado(), a.tomar<CriterioPrecios>("criterio")));
     }},
    {"precios_masivos_aplicar", ModoDeComando::Lento,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(precios_masivos_aplicar(a.estado(), a.tomar<CriterioPrecios>("criterio")));
     }},
    {"precios_masivos_historial", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(precios_masivos_historial(a.estado(), a.tomar<std::uint32_t>("limite")));
     }},
};

}  // namespace

std::span<const Comando> comandos_de_importacion() { return COMANDOS; }

}  // namespace zoq
