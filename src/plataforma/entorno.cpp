// Las variables de entorno, la arquitectura de la máquina (uname) y los cortes de las
// pruebas de interrupción.
#include "plataforma/entorno.hpp"

#include <sys/utsname.h>

#include <csignal>
#include <cstdlib>

namespace zoq {

std::optional<std::string> entorno_leer(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> entorno_sacar(std::string_view nombre) {
  const std::string variable(nombre);
  auto valor = entorno_leer(variable.c_str());
  if (valor) ::unsetenv(variable.c_str());
  return valor;
}

std::string arquitectura_leer() {
  utsname u{};
  if (uname(&u) != 0) return "desconocida";
  return u.machine;
}

bool corte_de_prueba_pedido(std::string_view paso) {
  static const std::optional<std::string> elegido = entorno_leer("BRASVOLEN_ZOQ_PRUEBA_CORTE");
  return elegido && *elegido == paso;
}

void corte_de_prueba(std::string_view paso) {
  if (corte_de_prueba_pedido(paso)) std::raise(SIGKILL);
}

}  // namespace zoq
