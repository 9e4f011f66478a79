// El nombre de cada hilo con pthread, recortado a lo que admite Linux, y el hilo
// principal.
#include "plataforma/hilos.hpp"

#include <pthread.h>

#include <optional>
#include <thread>

namespace zoq {
namespace {
thread_local std::optional<std::string> nombre_del_hilo;
std::thread::id hilo_principal;
}  // namespace

void hilo_nombrar(std::string_view nombre) {
  nombre_del_hilo = std::string(nombre);
  std::string corto(nombre.substr(0, 15));
  pthread_setname_np(pthread_self(), corto.c_str());
}

std::string hilo_nombre() {
  if (nombre_del_hilo) return *nombre_del_hilo;
  return std::this_thread::get_id() == hilo_principal ? "main" : "sin nombre";
}

void hilo_principal_marcar() { hilo_principal = std::this_thread::get_id(); }

}  // namespace zoq
