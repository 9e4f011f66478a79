// La entrada de inicio automático de XDG: leerla y escribirla o borrarla.
#include "plataforma/autoarranque.hpp"

#include <sstream>
#include <system_error>

#include "plataforma/datos.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/relevo.hpp"

namespace zoq {
namespace fs = std::filesystem;

ResultadoCrudo<fs::path> autoarranque_archivo() {
  auto config = carpeta_de_configuracion();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / (std::string(APLICACION_ID) + ".desktop");
}

bool autoarranque_leer() {
  auto archivo = autoarranque_archivo();
  if (!archivo) return false;
  // Sin esperar a nadie: un caño con nombre en su lugar cuenta como que no está.
  auto texto = archivo_leer_con_tope(*archivo, TOPE_DE_UN_ARCHIVO_DEL_ESCRITORIO);
  if (!texto || !*texto) return false;
  std::istringstream f(**texto);
  std::string linea;
  while (std::getline(f, linea))
    if (linea == "Hidden=true") return false;
  return true;
}

ResultadoCrudo<void> autoarranque_cambiar(bool encendido) {
  auto archivo = autoarranque_archivo();
  if (!archivo) return std::unexpected(archivo.error());
  std::error_code ec;
  if (!encendido) {
    fs::remove(*archivo, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  // El de la instalación: una versión a prueba corre desde una carpeta que no dura.
  const fs::path ejecutable = programa_que_corre().instalado;
  if (ejecutable.empty()) return std::unexpected(std::string("no se sabe dónde está el programa"));
  if (auto e = carpeta_asegurar(archivo->parent_path())) return std::unexpected(e.message());
  // Exec va entre comillas: una carpeta con blancos no parte la orden; las comillas, la
  // barra invertida y el signo de pesos del camino se escapan como pide el formato.
  std::string exec;
  for (char c : ejecutable.string()) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') exec += '\\';
    exec += c;
  }
  std::ostringstream texto;
  texto << "[Desktop Entry]\nType=Application\nName=Brasvolen ZOQ\nExec=\"" << exec
        << "\"\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
  const std::string s = texto.str();
  if (auto e = archivo_reemplazar(*archivo, bytes_de(s)))
    return std::unexpected(e.message());
  return {};
}

}  // namespace zoq
