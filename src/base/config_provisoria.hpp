// Lectura y escritura mínimas de la tabla config para la cola y el canal, mientras
// el almacén de configuración no está en el árbol. Trabajan en la transacción de
// quien llama. Cuando llegue config_leer y compañía, estas funciones se reemplazan
// por aquellas sin tocar a sus usuarios.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.hpp"

namespace zoq::provisorio {

Resultado<std::optional<std::string>> config_leer(Conexion& c, std::string_view clave);
// Entero decimal con signo opcional y nada más; otra cosa, o fuera de rango, es ninguno.
Resultado<std::optional<std::int64_t>> config_leer_entero(Conexion& c, std::string_view clave);
Resultado<void> config_guardar(Conexion& c, std::string_view clave, std::string_view valor);
// "modo" exactamente "produccion".
Resultado<bool> modo_es_produccion(Conexion& c);

}  // namespace zoq::provisorio
