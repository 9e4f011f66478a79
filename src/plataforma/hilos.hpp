// Nombres de hilo: el nombre completo queda para los logs; el núcleo recibe uno
// recortado a 15 bytes, que es lo que Linux admite.
#pragma once

#include <string>
#include <string_view>

namespace zoq {

void hilo_nombrar(std::string_view nombre);
// "main" para el hilo principal sin nombrar, "sin nombre" para cualquier otro.
std::string hilo_nombre();
// Se llama una vez desde main() para reconocer al hilo principal.
void hilo_principal_marcar();

}  // namespace zoq
