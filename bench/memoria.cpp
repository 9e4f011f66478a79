// Las mediciones corren con el repartidor de memoria ajustado como lo deja la caja al arrancar.
#include "plataforma/memoria.hpp"

namespace {

const bool preparada = (zoq::memoria_preparar(), true);

}  // namespace
