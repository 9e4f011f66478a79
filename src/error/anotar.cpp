#include "error/anotar.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace zoq {
namespace {
thread_local std::deque<std::string> anillo;
std::mutex mutex_carpeta;
std::optional<std::filesystem::path> carpeta;
}  // namespace

void error_anotar(std::string mensaje) {
  std::fprintf(stderr, "[zoq] %s\n", mensaje.c_str());
  if (anillo.size() >= 16) anillo.pop_front();
  anillo.push_back(std::move(mensaje));
}

void error_anotar_texto(std::string_view mensaje) { error_anotar(std::string(mensaje)); }

void carpeta_de_logs_fijar(std::filesystem::path c) {
  std::lock_guard g(mutex_carpeta);
  if (!carpeta) carpeta = std::move(c);
}

std::optional<std::filesystem::path> carpeta_de_logs() {
  std::lock_guard g(mutex_carpeta);
  return carpeta;
}

std::deque<std::string> errores_recientes() { return std::exchange(anillo, {}); }

std::error_code log_anexar(const std::filesystem::path&, std::string_view, std::string_view) {
  return std::make_error_code(std::errc::not_supported);
}

void caja_log_reloj_fijar(RelojMonotono) {}
void caja_log_reiniciar_para_pruebas() {}

}  // namespace zoq
