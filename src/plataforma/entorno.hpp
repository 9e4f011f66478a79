// Variables de entorno del proceso y lo que el sistema dice de la máquina.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoq {

// El valor tal cual, o ninguno si la variable no está.
std::optional<std::string> entorno_leer(const char* nombre);
// Lo mismo, y la variable sale del entorno: lo que el proceso viejo le pasó al nuevo no
// llega a los que este lance.
std::optional<std::string> entorno_sacar(std::string_view nombre);

// La arquitectura de la máquina ("x86_64"), o "desconocida".
std::string arquitectura_leer();

// Sólo para las pruebas de cortes: si BRASVOLEN_ZOQ_PRUEBA_CORTE nombra este paso, el
// proceso muere ahí mismo con SIGKILL, sin cerrar ni bajar nada, como en un corte de luz.
// Sin la variable no hace nada.
void corte_de_prueba(std::string_view paso);
// Si BRASVOLEN_ZOQ_PRUEBA_CORTE nombra este paso, sin cortar nada: para quien corta después
// de fork, donde no se puede leer el entorno.
bool corte_de_prueba_pedido(std::string_view paso);

}  // namespace zoq
