// El selector de la carpeta de archivos: el diálogo que instala la ventana y el comando
// que lo abre sin la base tomada.
#include <mutex>

#include <fmt/format.h>

#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "general/elegir_carpeta.hpp"
#include "general/general.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {
namespace {

// Keeps the folder dialog that the window installs and runs it on request. general_elegir_carpeta
// copies the installed callable under m_elector, resolves the starting folder in a short read
// command and only then opens the dialog, so the mutex isn't held while the person chooses.
constexpr std::string_view TITULO = "Carpeta para los archivos";

std::mutex m_elector;
ElectorDeCarpeta elector_instalado;

ElectorDeCarpeta elector_copiar() {
  std::lock_guard g(m_elector);
  // Returns a copy, so installing another selector while a dialog is open only affects later
  // requests.
  return elector_instalado;
}

ErrorZoq dialogo_fallido() {
  return error_nuevo(CodigoDeError::Interno, "No se pudo abrir el diálogo para elegir la carpeta.");
}

}  // namespace

void elector_de_carpeta_instalar(ElectorDeCarpeta elector) {
  std::lock_guard g(m_elector);
  elector_instalado = std::move(elector);
}

Resultado<std::optional<std::string>> general_elegir_carpeta(EstadoCompartido& estado) {
  const ElectorDeCarpeta elegir = elector_copiar();
  const auto inicial =
      TRY(comando_leer(estado, "general_configurar", [](Contexto& x) -> Resultado<std::filesystem::path> {
        return TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
      }));
  // Checked after the read command, so a refused permission is reported before the lack of a
  // window.
  if (!elegir) {
    error_anotar_texto("no se pudo abrir el diálogo de carpetas: la caja corre sin ventana");
    return fallo(error_con_ayuda(dialogo_fallido(),
                                 "La caja está abierta sin ventana. Abrila con su ventana para elegir la carpeta."));
  }
  auto elegida = elegir(TITULO, inicial);
  if (!elegida) {
    error_anotar("no se pudo abrir el diálogo de carpetas: " + elegida.error());
    return fallo(dialogo_fallido());
  }
  // Cancelling is a success without a path; only a dialog that couldn't open is a failure.
  if (!*elegida) return std::optional<std::string>();
  return std::optional<std::string>((*elegida)->string());
}

}  // namespace zoq
