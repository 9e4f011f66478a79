// Los avisos a la persona: a la salida de error mientras la ventana no ponga su diálogo.
#include "plataforma/aviso.hpp"

#include <atomic>
#include <cstdio>

#include "error/error.hpp"

namespace zoq {
namespace {

void aviso_a_la_salida_de_error(std::string_view titulo, std::string_view texto, TipoDeAviso) {
  // Joined into one string so the notice goes out in a single fwrite.
  std::string todo = "[zoq] " + std::string(titulo) + "\n" + std::string(texto) + "\n";
  std::fwrite(todo.data(), 1, todo.size(), stderr);
  std::fflush(stderr);
}

// Atomic, so one thread can change the function while another shows a notice. It never holds null:
// it starts with the stderr function, and aviso_mostrador_fijar turns nullptr into that same one,
// which is why aviso_mostrar calls it without checking.
std::atomic<MostradorDeAviso> mostrador{&aviso_a_la_salida_de_error};

}  // namespace

void aviso_mostrar(std::string_view titulo, std::string_view texto, TipoDeAviso tipo) {
  mostrador.load()(titulo, texto, tipo);
}

// exchange swaps and returns the previous function in one step, so a caller can put it back later.
MostradorDeAviso aviso_mostrador_fijar(MostradorDeAviso nuevo) {
  return mostrador.exchange(nuevo ? nuevo : &aviso_a_la_salida_de_error);
}

std::string aviso_armar(std::string_view mensaje, std::optional<std::string_view> ayuda,
                        const std::optional<std::filesystem::path>& ruta) {
  std::string texto = texto_recortar(mensaje);
  if (ayuda) {
    if (auto a = texto_recortar(*ayuda); !a.empty()) texto += "\n\n" + a;
  }
  if (ruta) texto += "\n\nBase de datos: " + ruta->string();
  return texto;
}

}  // namespace zoq
