// La única tabla de comandos de la caja. Un comando entra acá cuando su módulo existe.
#include "lib/tabla.hpp"

namespace zoq {
namespace {

const Comando TABLA[] = {
    {"", ModoDeComando::Tarea, nullptr},  // reemplazado por el primer comando real
};

}  // namespace

std::span<const Comando> tabla_de_comandos() { return std::span(TABLA).subspan(1); }

}  // namespace zoq
