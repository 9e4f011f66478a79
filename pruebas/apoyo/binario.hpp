// La caja que lanzan las pruebas de punta a punta: el ejecutable de este mismo árbol de
// compilación (build/zoq, o el sanitizado de build-san/).
#pragma once

namespace pruebas {

const char* binario_de_la_caja();
// La versión nueva de mentira de las pruebas del relevo (pruebas/actualizacion/paquete_de_prueba.cpp).
const char* paquete_de_prueba();

}  // namespace pruebas
