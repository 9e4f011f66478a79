// El menú nativo de la ventana. La caja arma la barra entera (completa o simple) para
// el contexto que le manda la interfaz y la instala; elegir un ítem no hace nada acá:
// su identificador va a la interfaz como el evento "menu" y ella decide.
//
// Regla para quien llama: la barra nunca se edita ítem por ítem. Cada contexto nuevo
// arma una barra nueva y reemplaza la anterior con menu_aplicar_contexto, que guarda el
// contexto de la barra instalada en EstadoDelMenu. Nada de esto toca la base.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/candado.hpp"
#include "base/json.hpp"
#include "error/error.hpp"

namespace zoq {

// Lo que la interfaz sabe de su pantalla, en ocho banderas.
struct ContextoMenu {
  bool navegacionBloqueada = false;
  bool pantallaVentaActiva = false;
  bool dialogoAbierto = false;
  bool puedeAdministrarUsuarios = false;
  bool turnoAbierto = false;
  bool puedeAdministrarRespaldos = false;
  bool vinculada = false;
  bool modoSimple = false;

  bool operator==(const ContextoMenu&) const = default;
  static constexpr std::string_view nombre_registro = "ContextoMenu";
};
// Las ocho claves son obligatorias y booleanas; las demás se ignoran.
void from_json(const json& j, ContextoMenu& c);

// El de la barra que se instala al arrancar: sólo la navegación bloqueada.
inline constexpr ContextoMenu CONTEXTO_INICIAL{.navegacionBloqueada = true};

// Si el ítem está habilitado en ese contexto. Un identificador desconocido lo está,
// salvo con un diálogo abierto o la navegación bloqueada.
bool menu_item_habilitado(std::string_view id, const ContextoMenu& contexto);

// La barra como la toma el shell. Una "&" en un texto marca la letra del mnemónico;
// el atajo va en la forma "CmdOrCtrl+T" o "F1" y falta en los ítems deshabilitados.
struct ItemDeMenu {
  std::string id;
  std::string etiqueta;
  bool habilitado = true;
  std::optional<std::string> atajo;
  bool operator==(const ItemDeMenu&) const = default;
};
struct SeparadorDeMenu {
  bool operator==(const SeparadorDeMenu&) const = default;
};
using ElementoDeMenu = std::variant<ItemDeMenu, SeparadorDeMenu>;
struct Submenu {
  std::string titulo;
  std::vector<ElementoDeMenu> elementos;
  bool operator==(const Submenu&) const = default;
};
using BarraDeMenu = std::vector<Submenu>;

// La barra simple con modoSimple, la completa si no.
BarraDeMenu menu_construir(const ContextoMenu& contexto);
BarraDeMenu menu_completo_construir(const ContextoMenu& contexto);

// El shell: arma la barra con sus objetos y la pone en lugar de la anterior, que suelta.
// Si falla, la anterior queda instalada; el error es el texto del shell.
using InstaladorDeMenu = std::function<ResultadoCrudo<void>(const BarraDeMenu&)>;

class EstadoDelMenu {
 public:
  EstadoDelMenu();

  // La ventana, al crearse, se da de alta como shell e instala la barra del contexto
  // aplicado (CONTEXTO_INICIAL al arrancar). Sin shell, no hay barra que rehacer.
  ResultadoCrudo<void> shell_fijar(InstaladorDeMenu instalador);

  ContextoMenu contexto_aplicado();

 private:
  friend Resultado<void> menu_aplicar_contexto(EstadoDelMenu&, const ContextoMenu&);
  struct Datos {
    ContextoMenu contexto_aplicado = CONTEXTO_INICIAL;
    InstaladorDeMenu instalador;
    // Una vez que alguien se cayó con el candado tomado, queda así hasta el final.
    bool marcado = false;
  };
  CandadoEnvenenable<Datos> datos_;
};

// Rehace e instala la barra si el contexto cambió; con el mismo contexto no hace nada.
// Corre en el hilo de la ventana, dentro de la llamada del despachador.
Resultado<void> menu_aplicar_contexto(EstadoDelMenu& estado, const ContextoMenu& contexto);

}  // namespace zoq
