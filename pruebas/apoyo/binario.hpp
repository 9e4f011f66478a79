// La caja que lanzan las pruebas de punta a punta: el ejecutable de este mismo árbol de
// compilación (build/zoq, o el sanitizado de build-san/).
#pragma once

namespace pruebas {

const char* binario_de_la_caja();

}  // namespace pruebas
