// Las barras del menú nativo (completa y simple) armadas para el contexto de la interfaz,
// con qué ítem está habilitado en cada uno.
#include "menu/menu.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace zoq {
namespace {

// Una fila de la tabla de una barra; sin id es un separador.
struct Fila {
  const char* id;
  const char* etiqueta;
  const char* atajo;  // el que lleva mientras está habilitado
};
// barra_armar tests only the id, so the other two nulls are not read.
constexpr Fila SEPARADOR{nullptr, nullptr, nullptr};

// The list does not own its rows: copying a Menu copies no Fila, it only refers to the same array.
// That suits the constant tables below, which live as long as the program.
struct Menu {
  const char* titulo;
  std::initializer_list<Fila> filas;
};

// Los atajos de venta son F1 y de F3 a F7: F2, Enter y Escape quedan para la pantalla.
const std::initializer_list<Menu> BARRA_COMPLETA = {
    {"&Archivo",
     {{"venta.nueva", "Nueva venta", "CmdOrCtrl+T"},
      {"pestana.cerrar", "Cerrar pestaña", "CmdOrCtrl+W"},
      SEPARADOR,
      {"app.sincronizar", "Sincronizar ahora", "CmdOrCtrl+R"},
      SEPARADOR,
      {"archivo.cerrar_sesion", "Cerrar sesión", nullptr},
      {"archivo.salir", "Salir", nullptr}}},
    {"&Venta",
     {{"venta.buscar", "Buscar producto", "F1"},
      {"venta.cantidad", "Cambiar cantidad", "F3"},
      {"venta.descuento_item", "Descuento o recargo del ítem", "F4"},
      {"venta.descuento_total", "Descuento o recargo de la venta", "F5"},
      {"venta.cliente", "Elegir cliente", "F6"},
      SEPARADOR,
      {"venta.cobrar", "Cobrar (Enter)", nullptr},
      {"venta.devolucion", "Devolución", "F7"},
      {"venta.cancelar", "Cancelar venta (Esc)", nullptr}}},
    {"&Caja",
     {{"caja.abrir_turno", "Abrir turno…", nullptr},
      {"caja.movimiento", "Movimiento de caja…", "CmdOrCtrl+M"},
      {"caja.cerrar_turno", "Cerrar turno y arqueo…", nullptr},
      SEPARADOR,
      {"caja.abrir_cajon", "Abrir cajón", nullptr}}},
    {"&Ver",
     {{"ver.inicio", "Inicio", nullptr},
      {"ver.productos", "Productos", "CmdOrCtrl+P"},
      {"ver.clientes", "Clientes", "CmdOrCtrl+L"},
      {"ver.proveedores", "Proveedores", nullptr},
      {"ver.caja", "Caja", "CmdOrCtrl+K"},
      {"ver.informes", "Informes", "CmdOrCtrl+I"},
      SEPARADOR,
      {"ver.tema", "Cambiar tema", nullptr},
      {"ver.pantalla_completa", "Pantalla completa", nullptr}}},
    {"&Configuración",
     {{"configuracion.general", "General", nullptr},
      {"configuracion.impresora", "Impresora del ticket", nullptr},
      {"configuracion.comercio", "Comercio", nullptr},
      {"configuracion.medios_pago", "Medios de pago", nullptr},
      {"configuracion.usuarios", "Usuarios", nullptr},
      {"configuracion.perfiles", "Perfiles", nullptr},
      {"configuracion.mi_clave", "Mi usuario", nullptr},
      {"configuracion.cuenta", "Cuenta de Brasvolen", nullptr},
      {"configuracion.respaldos", "Respaldos y datos", nullptr}}},
    {"A&yuda",
     {{"ayuda.atajos", "Atajos del teclado", nullptr},
      {"ayuda.estado", "Estado de la sincronización", nullptr},
      {"ayuda.acerca", "Acerca de Brasvolen ZOQ", nullptr}}},
};

// Sin "&Archivo": en modo simple no hay "Salir", queda el botón de cerrar de la ventana.
const std::initializer_list<Menu> BARRA_SIMPLE = {
    {"&Venta",
     {{"venta.nueva", "Nueva venta", "CmdOrCtrl+T"},
      SEPARADOR,
      {"venta.cobrar", "Cobrar (Enter)", nullptr},
      {"venta.cancelar", "Cancelar venta (Esc)", nullptr}}},
    {"&Caja",
     {{"caja.abrir_turno", "Abrir turno…", nullptr},
      {"caja.movimiento", "Movimiento de caja…", "CmdOrCtrl+M"},
      {"caja.cerrar_turno", "Cerrar turno y arqueo…", nullptr}}},
    {"&Productos", {{"ver.productos", "Ver los productos", "CmdOrCtrl+P"}}},
    {"A&yuda",
     {{"ayuda.atajos", "Atajos del teclado", nullptr},
      {"ver.tema", "Cambiar tema", nullptr},
      {"ayuda.acerca", "Acerca de Brasvolen ZOQ", nullptr}}},
};

// Walks the table in order and copies its texts into strings, so the finished bar does not point
// back into it. The context never adds or removes rows: BARRA_SIMPLE always gives four submenus
// and BARRA_COMPLETA six, and only the enabled flag and the shortcut vary.
BarraDeMenu barra_armar(std::initializer_list<Menu> tabla, const ContextoMenu& contexto) {
  BarraDeMenu barra;
  for (const auto& menu : tabla) {
    Submenu s{menu.titulo, {}};
    for (const auto& f : menu.filas) {
      // This test has to come before the id is used, because making a string_view or a string from
      // a null pointer is undefined behaviour.
      if (!f.id) {
        s.elementos.emplace_back(SeparadorDeMenu{});
        continue;
      }
      bool habilitado = menu_item_habilitado(f.id, contexto);
      std::optional<std::string> atajo;
      // Both conditions are needed: a disabled item must not carry its shortcut, and a null one
      // cannot be assigned to a string. With pantallaVentaActiva false, "venta.buscar" goes out
      // disabled and without its F1.
      if (habilitado && f.atajo) atajo = f.atajo;
      s.elementos.emplace_back(ItemDeMenu{f.id, f.etiqueta, habilitado, std::move(atajo)});
    }
    barra.push_back(std::move(s));
  }
  return barra;
}

// Compares the text and not the pointers, so an id from the table matches a literal written
// elsewhere.
bool es_uno_de(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// A flag added to ContextoMenu needs its line here too, or it keeps its default of false whatever
// the interface sends.
void from_json(const json& j, ContextoMenu& c) {
  c.navegacionBloqueada = campo_requerido<bool>(j, "navegacionBloqueada");
  c.pantallaVentaActiva = campo_requerido<bool>(j, "pantallaVentaActiva");
  c.dialogoAbierto = campo_requerido<bool>(j, "dialogoAbierto");
  c.puedeAdministrarUsuarios = campo_requerido<bool>(j, "puedeAdministrarUsuarios");
  c.turnoAbierto = campo_requerido<bool>(j, "turnoAbierto");
  c.puedeAdministrarRespaldos = campo_requerido<bool>(j, "puedeAdministrarRespaldos");
  c.vinculada = campo_requerido<bool>(j, "vinculada");
  c.modoSimple = campo_requerido<bool>(j, "modoSimple");
}

// The first rule that matches decides, so the order of the tests is their precedence: the general
// blocks come first, then the rules for single items, and last the default.
bool menu_item_habilitado(std::string_view id, const ContextoMenu& c) {
  if (id == "ver.pantalla_completa") return false;
  // Con un diálogo abierto sólo se puede salir; con la navegación bloqueada, además,
  // mirar los atajos y el "Acerca de". El orden importa: el diálogo manda.
  if (c.dialogoAbierto) return id == "archivo.salir";
  // CONTEXTO_INICIAL ends here: at startup the bar is complete, but only these three items
  // respond.
  if (c.navegacionBloqueada) return es_uno_de(id, {"ayuda.atajos", "ayuda.acerca", "archivo.salir"});
  // "venta.nueva" is left out on purpose of the rule: it falls through to the end and can be
  // chosen from other screens.
  if (es_uno_de(id, {"venta.buscar", "venta.cantidad", "venta.descuento_item",
                     "venta.descuento_total", "venta.cliente", "venta.cobrar", "venta.devolucion",
                     "venta.cancelar"}))
    return c.pantallaVentaActiva;
  // The printer, the shop data and "configuracion.mi_clave" are not in this list, so they stay
  // enabled without this permission.
  if (es_uno_de(id, {"ver.inicio", "ver.informes", "configuracion.general",
                     "configuracion.medios_pago", "configuracion.usuarios",
                     "configuracion.perfiles", "configuracion.cuenta"}))
    return c.puedeAdministrarUsuarios;
  // Needs both flags, while synchronising needs only the first. A linked till whose user is not an
  // administrator can synchronise but not open this status.
  if (id == "ayuda.estado") return c.vinculada && c.puedeAdministrarUsuarios;
  if (id == "app.sincronizar") return c.vinculada;
  // The opposite of the rule for "caja.movimiento" and "caja.cerrar_turno" below, so opening a
  // shift and closing it are never enabled together.
  if (id == "caja.abrir_turno") return !c.turnoAbierto;
  if (id == "configuracion.respaldos") return c.puedeAdministrarRespaldos;
  if (es_uno_de(id, {"caja.movimiento", "caja.cerrar_turno"})) return c.turnoAbierto;
  // A new table row that depends on some condition needs its rule above, since otherwise it ends
  // up enabled here.
  return true;
}

// Does not look at modoSimple: it gives the complete bar even when that flag is set.
BarraDeMenu menu_completo_construir(const ContextoMenu& contexto) {
  return barra_armar(BARRA_COMPLETA, contexto);
}

BarraDeMenu menu_construir(const ContextoMenu& contexto) {
  if (!contexto.modoSimple) return menu_completo_construir(contexto);
  return barra_armar(BARRA_SIMPLE, contexto);
}

// Starts with CONTEXTO_INICIAL and no installer, so applying that same context first counts as no
// change.
EstadoDelMenu::EstadoDelMenu() : datos_("El estado del menú", Datos{}) {}

// The installer is stored before it is used, so it stays registered even if this first
// installation fails. It runs with the lock held and must not call back into this object.
ResultadoCrudo<void> EstadoDelMenu::shell_fijar(InstaladorDeMenu instalador) {
  auto g = datos_.tomar();
  g->instalador = std::move(instalador);
  // An empty function removes the shell. Calling it would throw std::bad_function_call, so the
  // method ends here without building a bar.
  if (!g->instalador) return {};
  return g->instalador(menu_construir(g->contexto_aplicado));
}

// Returns a copy made while the lock is still held.
ContextoMenu EstadoDelMenu::contexto_aplicado() { return datos_.tomar()->contexto_aplicado; }

Resultado<void> menu_aplicar_contexto(EstadoDelMenu& estado, const ContextoMenu& contexto) {
  auto g = estado.datos_.tomar();
  // Nothing here sets marcado back to false, so after one poisoned lock every later call ends in
  // the same error.
  if (g.estaba_envenenado()) g->marcado = true;
  if (g->marcado)
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo leer el estado del menú."));
  // Compares all eight flags, so a change in one that alters no item still rebuilds the bar.
  if (g->contexto_aplicado == contexto) return {};
  // Sin ventana (la caja sin pantalla) no hay barra instalada que rehacer.
  if (g->instalador) {
    // The shell's text goes to stderr and the caller gets a general message. Returning here leaves
    // contexto_aplicado as it was, so sending the same context again retries instead of passing
    // for unchanged.
    if (auto r = g->instalador(menu_construir(contexto)); !r) {
      std::fprintf(stderr, "[zoq] no se pudo actualizar el menú: %s\n", r.error().c_str());
      return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo actualizar el menú de la caja."));
    }
  }
  // Saved last, once the bar is in place. Without an installer it is saved all the same, and
  // shell_fijar builds from it when the window appears.
  g->contexto_aplicado = contexto;
  return {};
}

}  // namespace zoq
