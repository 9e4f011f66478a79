/*
 * Checks which menu entries a context enables, how the full and the simple bar are laid out, and
 * how a change of context reaches the window. The context is a set of flags; from it the bar is
 * built as plain data, which an installer function then hands to the shell. EstadoDelMenu
 * remembers the last context applied, so the same one isn't installed twice and a failed one can
 * be tried again. The closing tests send the context as JSON through the dispatcher and follow it
 * to the window's thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "lib/tabla.hpp"
#include "menu/menu.hpp"

using namespace zoq;

namespace {

// Flattens the sections into one list in bar order. get_if gives null for anything that isn't an
// item, which is how separators drop out. The items are copied, so the result outlives a temporary
// bar.
std::vector<ItemDeMenu> items_de(const BarraDeMenu& barra) {
  std::vector<ItemDeMenu> r;
  for (const auto& s : barra)
    for (const auto& e : s.elementos)
      if (auto* i = std::get_if<ItemDeMenu>(&e)) r.push_back(*i);
  return r;
}

// A set lets the tests compare which entries are on or off without depending on their order in the
// bar.
std::set<std::string> ids_de(const BarraDeMenu& barra, bool habilitados) {
  std::set<std::string> r;
  for (const auto& i : items_de(barra))
    if (i.habilitado == habilitados) r.insert(i.id);
  return r;
}

// The titles keep their & mark, so the expected values must include it.
std::vector<std::string> titulos_de(const BarraDeMenu& barra) {
  std::vector<std::string> r;
  for (const auto& s : barra) r.push_back(s.titulo);
  return r;
}

// Un contexto de trabajo normal: administrador, sin diálogo, sin turno.
constexpr ContextoMenu TRABAJANDO{.puedeAdministrarUsuarios = true,
                                  .puedeAdministrarRespaldos = true};

}  // namespace

// Each case names only the enabled or only the disabled entries, whichever says more. An entry
// that changes sides shows up as a difference in the set.
TEST(MenuHabilitado, TablaDeContextos) {
  struct Caso {
    const char* nombre;
    ContextoMenu contexto;
    bool listar_habilitados;  // si no, se listan los deshabilitados
    std::set<std::string> esperados;
  };
  // These entries need the sale screen, so they are off in each context below that lists disabled
  // entries without it. venta.nueva isn't among them because it works from elsewhere.
  const std::set<std::string> VENTA = {"venta.buscar",     "venta.cantidad",
                                       "venta.descuento_item", "venta.descuento_total",
                                       "venta.cliente",    "venta.cobrar",
                                       "venta.devolucion", "venta.cancelar"};
  // Takes the first set by value, so adding to it leaves VENTA untouched for the next case.
  auto con = [](std::set<std::string> a, std::initializer_list<std::string> b) {
    a.insert(b);
    return a;
  };
  // An open dialog leaves only Salir, even with the sale active. Blocked navigation without a
  // dialog also keeps two help entries, and wins over sale, shift and link. With sale, shift, link
  // and both permissions just two entries stay off: full screen, and opening a shift, because one
  // is already open.
  const Caso casos[] = {
      {"al arrancar", CONTEXTO_INICIAL, true, {"archivo.salir", "ayuda.atajos", "ayuda.acerca"}},
      {"diálogo y navegación bloqueada",
       {.navegacionBloqueada = true, .dialogoAbierto = true},
       true,
       {"archivo.salir"}},
      {"diálogo sobre la venta",
       {.pantallaVentaActiva = true, .dialogoAbierto = true, .puedeAdministrarUsuarios = true},
       true,
       {"archivo.salir"}},
      {"bloqueada gana a la venta activa",
       {.navegacionBloqueada = true, .pantallaVentaActiva = true, .turnoAbierto = true,
        .vinculada = true},
       true,
       {"archivo.salir", "ayuda.atajos", "ayuda.acerca"}},
      {"admin fuera de la venta, sin turno ni vínculo", TRABAJANDO, false,
       con(VENTA, {"ver.pantalla_completa", "app.sincronizar", "ayuda.estado", "caja.movimiento",
                   "caja.cerrar_turno"})},
      {"venta activa con turno abierto",
       {.pantallaVentaActiva = true, .puedeAdministrarUsuarios = true, .turnoAbierto = true,
        .puedeAdministrarRespaldos = true, .vinculada = true},
       false,
       {"ver.pantalla_completa", "caja.abrir_turno"}},
      {"vinculada sin administrar usuarios",
       {.vinculada = true},
       false,
       con(VENTA, {"ver.pantalla_completa", "ayuda.estado", "caja.movimiento",
                   "caja.cerrar_turno", "configuracion.respaldos", "ver.inicio", "ver.informes",
                   "configuracion.general", "configuracion.medios_pago",
                   "configuracion.usuarios", "configuracion.perfiles", "configuracion.cuenta"})},
      {"sólo respaldos, sin usuarios",
       {.puedeAdministrarRespaldos = true},
       false,
       con(VENTA, {"ver.pantalla_completa", "app.sincronizar", "ayuda.estado", "caja.movimiento",
                   "caja.cerrar_turno", "ver.inicio", "ver.informes", "configuracion.general",
                   "configuracion.medios_pago", "configuracion.usuarios",
                   "configuracion.perfiles", "configuracion.cuenta"})},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ids_de(menu_completo_construir(c.contexto), c.listar_habilitados), c.esperados)
        << c.nombre;
}

TEST(MenuHabilitado, IdentificadorDesconocidoSigueLasReglasGenerales) {
  // An id with no rule of its own is enabled by default but still yields to an open dialog and to
  // the blocked state at startup, so a new entry behaves sensibly before anyone writes a rule for
  // it.
  EXPECT_TRUE(menu_item_habilitado("informes.nuevo", {}));
  EXPECT_FALSE(menu_item_habilitado("informes.nuevo", {.dialogoAbierto = true}));
  EXPECT_FALSE(menu_item_habilitado("informes.nuevo", CONTEXTO_INICIAL));
  // modoSimple no cambia la regla, sólo la barra.
  for (const auto& i : items_de(menu_completo_construir({.modoSimple = true})))
    EXPECT_EQ(i.habilitado, menu_item_habilitado(i.id, {})) << i.id;
}

TEST(MenuBarra, CompletaYSimple) {
  EXPECT_EQ(titulos_de(menu_construir(TRABAJANDO)),
            (std::vector<std::string>{"&Archivo", "&Venta", "&Caja", "&Ver", "&Configuración",
                                      "A&yuda"}));
  // menu_construir picks the layout from modoSimple, unlike menu_completo_construir, which gives
  // the full bar whatever the flag says.
  auto simple = menu_construir({.pantallaVentaActiva = true, .modoSimple = true});
  EXPECT_EQ(titulos_de(simple),
            (std::vector<std::string>{"&Venta", "&Caja", "&Productos", "A&yuda"}));
  // La simple no ofrece "Salir"; cobrar y cancelar quedan habilitados en la venta.
  EXPECT_EQ(ids_de(simple, true),
            (std::set<std::string>{"venta.nueva", "venta.cobrar", "venta.cancelar",
                                   "caja.abrir_turno", "ver.productos", "ayuda.atajos",
                                   "ver.tema", "ayuda.acerca"}));
  auto venta = simple[0].elementos;
  // The positions used below are only valid if the section has exactly these four elements,
  // separator included.
  ASSERT_EQ(venta.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<SeparadorDeMenu>(venta[1]));

  // El mismo identificador con otra etiqueta en cada barra.
  EXPECT_EQ(std::get<ItemDeMenu>(simple[2].elementos[0]),
            (ItemDeMenu{"ver.productos", "Ver los productos", true, "CmdOrCtrl+P"}));
  auto completa = menu_construir(TRABAJANDO);
  EXPECT_EQ(std::get<ItemDeMenu>(completa[3].elementos[1]),
            (ItemDeMenu{"ver.productos", "Productos", true, "CmdOrCtrl+P"}));
  // Los tres de la caja terminan en el carácter de puntos suspensivos, no en tres puntos.
  EXPECT_EQ(std::get<ItemDeMenu>(completa[2].elementos[0]).etiqueta, "Abrir turno\u2026");
}

TEST(MenuBarra, UnItemDeshabilitadoNoLlevaAtajo) {
  // Collects id and shortcut, and checks on the way that any item carrying a shortcut is enabled.
  // Otherwise a key could trigger an action that the menu shows as unavailable.
  auto atajos = [](const ContextoMenu& c) {
    std::map<std::string, std::string> r;
    for (const auto& i : items_de(menu_construir(c)))
      if (i.atajo) {
        EXPECT_TRUE(i.habilitado) << i.id;
        r[i.id] = *i.atajo;
      }
    return r;
  };
  // The entries that are enabled at startup have no shortcut of their own, so the map is empty.
  EXPECT_TRUE(atajos(CONTEXTO_INICIAL).empty());
  auto todos = atajos({.pantallaVentaActiva = true, .puedeAdministrarUsuarios = true,
                       .turnoAbierto = true, .vinculada = true});
  // The full map also catches shortcuts that should not exist: venta.cobrar and venta.cancelar are
  // enabled in this context and still carry none.
  EXPECT_EQ(todos, (std::map<std::string, std::string>{
                       {"venta.nueva", "CmdOrCtrl+T"},   {"pestana.cerrar", "CmdOrCtrl+W"},
                       {"app.sincronizar", "CmdOrCtrl+R"}, {"venta.buscar", "F1"},
                       {"venta.cantidad", "F3"},         {"venta.descuento_item", "F4"},
                       {"venta.descuento_total", "F5"},  {"venta.cliente", "F6"},
                       {"venta.devolucion", "F7"},       {"caja.movimiento", "CmdOrCtrl+M"},
                       {"ver.productos", "CmdOrCtrl+P"}, {"ver.clientes", "CmdOrCtrl+L"},
                       {"ver.caja", "CmdOrCtrl+K"},      {"ver.informes", "CmdOrCtrl+I"}}));
  // Sin turno, Ctrl+M no está en la barra.
  EXPECT_FALSE(atajos(TRABAJANDO).contains("caja.movimiento"));
}

namespace {

// Un shell que anota cada barra instalada y puede fallar o caerse a pedido.
struct ShellDePrueba {
  // Holds only the bars that were really installed; an attempt that fails or throws adds nothing,
  // so the size counts the successes.
  std::vector<BarraDeMenu> instaladas;
  std::optional<std::string> falla;
  bool caerse = false;
  // The lambda keeps a pointer to this object, so the object must stay alive while the installer
  // can be called. In return, changing falla or caerse takes effect on the next call without
  // fixing the shell again.
  InstaladorDeMenu instalador() {
    return [this](const BarraDeMenu& b) -> ResultadoCrudo<void> {
      if (caerse) throw std::runtime_error("el shell se cayó");
      if (falla) return std::unexpected(*falla);
      instaladas.push_back(b);
      return {};
    };
  }
};

}  // namespace

TEST(MenuAplicarContexto, SoloRehaceCuandoCambia) {
  EstadoDelMenu estado;
  ShellDePrueba shell;
  // Fixing the shell installs a bar at once, built from the initial context, so the counts in
  // these tests start at 1.
  ASSERT_TRUE(estado.shell_fijar(shell.instalador()));
  ASSERT_EQ(shell.instaladas.size(), 1u);
  EXPECT_EQ(shell.instaladas[0], menu_construir(CONTEXTO_INICIAL));

  // The context is already the applied one, so the call succeeds without touching the shell.
  ASSERT_TRUE(menu_aplicar_contexto(estado, CONTEXTO_INICIAL));
  EXPECT_EQ(shell.instaladas.size(), 1u);

  ASSERT_TRUE(menu_aplicar_contexto(estado, TRABAJANDO));
  // Of these two equal calls only the first installs, which takes the count from 1 to 2.
  ASSERT_TRUE(menu_aplicar_contexto(estado, TRABAJANDO));
  ASSERT_EQ(shell.instaladas.size(), 2u);
  EXPECT_EQ(shell.instaladas[1], menu_construir(TRABAJANDO));

  auto simple = TRABAJANDO;
  // This flag enables or disables nothing, but it changes which bar is shown, so it has to count
  // as a different context.
  simple.modoSimple = true;
  ASSERT_TRUE(menu_aplicar_contexto(estado, simple));
  ASSERT_EQ(shell.instaladas.size(), 3u);
  EXPECT_EQ(titulos_de(shell.instaladas[2])[0], "&Venta");
  EXPECT_EQ(estado.contexto_aplicado(), simple);
}

TEST(MenuAplicarContexto, FallaDelShellDejaLaBarraAnterior) {
  EstadoDelMenu estado;
  ShellDePrueba shell;
  ASSERT_TRUE(estado.shell_fijar(shell.instalador()));
  shell.falla = "sin memoria";
  // The shell's own reason goes to the error output, while the returned error carries a general
  // message. Capturing the output lets the test check both sides.
  testing::internal::CaptureStderr();
  auto r = menu_aplicar_contexto(estado, TRABAJANDO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[zoq] no se pudo actualizar el menú: sin memoria\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Interno);
  EXPECT_EQ(r.error().mensaje, "No se pudo actualizar el menú de la caja.");
  EXPECT_FALSE(r.error().ayuda);
  // The context must not advance when the installation fails. If it did, the next call with the
  // same context would look already applied and the old bar would stay.
  EXPECT_EQ(estado.contexto_aplicado(), CONTEXTO_INICIAL);

  // El mismo contexto se vuelve a intentar.
  shell.falla.reset();
  ASSERT_TRUE(menu_aplicar_contexto(estado, TRABAJANDO));
  // The initial bar and the successful retry make 2; the failed attempt isn't counted.
  EXPECT_EQ(shell.instaladas.size(), 2u);
  EXPECT_EQ(estado.contexto_aplicado(), TRABAJANDO);
}

TEST(MenuAplicarContexto, UnaCaidaConElCandadoTomadoLoDejaMarcadoParaSiempre) {
  EstadoDelMenu estado;
  ShellDePrueba shell;
  ASSERT_TRUE(estado.shell_fijar(shell.instalador()));
  shell.caerse = true;
  // The exception reaches the caller and isn't turned into an error result. The cast to void
  // discards a value that is never produced.
  EXPECT_THROW((void)menu_aplicar_contexto(estado, TRABAJANDO), std::runtime_error);
  shell.caerse = false;
  // The shell works again, but the state stays marked. CONTEXTO_INICIAL is the last context that
  // was applied, and it fails too, so the mark is checked before deciding that nothing has
  // changed.
  for (auto contexto : {TRABAJANDO, CONTEXTO_INICIAL, TRABAJANDO}) {
    auto r = menu_aplicar_contexto(estado, contexto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, CodigoDeError::Interno);
    EXPECT_EQ(r.error().mensaje, "No se pudo leer el estado del menú.");
  }
  // Only the bar from shell_fijar is there: the later calls never reach the shell.
  EXPECT_EQ(shell.instaladas.size(), 1u);
}

TEST(MenuAplicarContexto, SinVentanaGuardaElContexto) {
  EstadoDelMenu estado;
  // No shell has been fixed, so there is nothing to install; the call must still succeed and
  // remember the context.
  ASSERT_TRUE(menu_aplicar_contexto(estado, TRABAJANDO));
  EXPECT_EQ(estado.contexto_aplicado(), TRABAJANDO);
}

namespace {

// Writes out each flag under its field name, giving the tests below a complete object from which
// to remove or spoil one key at a time.
json contexto_json(const ContextoMenu& c) {
  return {{"navegacionBloqueada", c.navegacionBloqueada},
          {"pantallaVentaActiva", c.pantallaVentaActiva},
          {"dialogoAbierto", c.dialogoAbierto},
          {"puedeAdministrarUsuarios", c.puedeAdministrarUsuarios},
          {"turnoAbierto", c.turnoAbierto},
          {"puedeAdministrarRespaldos", c.puedeAdministrarRespaldos},
          {"vinculada", c.vinculada},
          {"modoSimple", c.modoSimple}};
}

Respuesta llamar(Servicios& servicios, std::string nombre, json argumentos) {
  // A plain optional is enough, with no future to wait on, because this command answers inline,
  // before the dispatcher returns.
  std::optional<Respuesta> r;
  auto d = comando_despachar(servicios, Llamada{std::move(nombre), std::move(argumentos),
                                                [&r](Respuesta x) { r = std::move(x); }});
  EXPECT_EQ(d, Despacho::Atendido);
  // En línea: ya contestó cuando el despachador vuelve.
  EXPECT_TRUE(r.has_value());
  // If the answer didn't come, the check above has already failed; the substitute avoids reading
  // an empty optional.
  return r ? std::move(*r) : Rechazo{"sin respuesta"};
}

}  // namespace

TEST(MenuAplicarContexto, ElComandoDecodificaElContextoEstricto) {
  EstadoDelMenu estado;
  ShellDePrueba shell;
  ASSERT_TRUE(estado.shell_fijar(shell.instalador()));
  Servicios servicios{.menu = &estado};

  auto con_extra = contexto_json(TRABAJANDO);
  // Unknown keys are tolerated, so a caller that sends more than the till knows can still set its
  // menu.
  con_extra["otraCosa"] = "se ignora";
  auto r = llamar(servicios, "menu_aplicar_contexto", {{"contexto", con_extra}});
  ASSERT_TRUE(std::holds_alternative<Exito>(r));
  EXPECT_TRUE(std::get<Exito>(r).valor.is_null());
  EXPECT_EQ(estado.contexto_aplicado(), TRABAJANDO);

  auto sin_clave = contexto_json(CONTEXTO_INICIAL);
  // A missing key isn't taken as false: modoSimple is false in this context, and leaving it out is
  // still a rejection.
  sin_clave.erase("modoSimple");
  auto no_booleano = contexto_json(CONTEXTO_INICIAL);
  // The number 1 must not pass for true; only a JSON boolean is accepted.
  no_booleano["turnoAbierto"] = 1;
  for (const auto& argumentos :
       {json::object(), json{{"contexto", sin_clave}}, json{{"contexto", no_booleano}}}) {
    auto rechazo = llamar(servicios, "menu_aplicar_contexto", argumentos);
    ASSERT_TRUE(std::holds_alternative<Rechazo>(rechazo)) << argumentos;
  }
  EXPECT_NE(std::get<Rechazo>(llamar(servicios, "menu_aplicar_contexto",
                                     {{"contexto", no_booleano}}))
                .texto.find("struct ContextoMenu"),
            std::string::npos);
  // The rejected calls left no trace: the context is still TRABAJANDO, and the 2 bars are the
  // initial one and the one from the accepted call.
  EXPECT_EQ(estado.contexto_aplicado(), TRABAJANDO);
  EXPECT_EQ(shell.instaladas.size(), 2u);

  // With no menu state among the services, the command must reject the call and not follow a null
  // pointer.
  Servicios sin_menu;
  EXPECT_TRUE(std::holds_alternative<Rechazo>(
      llamar(sin_menu, "menu_aplicar_contexto", {{"contexto", contexto_json(TRABAJANDO)}})));
}

TEST(MenuAplicarContexto, ElComandoCorreEnElHiloDeLaVentana) {
  EstadoDelMenu estado;
  std::thread::id hilo_del_shell;
  // This first runs right here, on the test's thread, when the shell is fixed. The command later
  // overwrites the recorded id, so the comparison below proves that the installer ran again on
  // another thread.
  ASSERT_TRUE(estado.shell_fijar([&](const BarraDeMenu&) -> ResultadoCrudo<void> {
    hilo_del_shell = std::this_thread::get_id();
    return {};
  }));

  // Una "ventana" de prueba: un hilo que corre lo que le pasan y espera a que termine.
  std::thread::id hilo_de_la_ventana;
  bool abierta = true;
  Servicios servicios{.menu = &estado,
                      .en_el_hilo_de_la_ventana = [&](const std::function<void()>& f) {
                        // Returning false means the function wasn't run, which the command has to
                        // report to its caller.
                        if (!abierta) return false;
                        std::thread t([&] {
                          hilo_de_la_ventana = std::this_thread::get_id();
                          f();
                        });
                        // Waiting for the thread keeps the captured references valid while f runs,
                        // and makes both recorded ids readable afterwards without a race.
                        t.join();
                        return true;
                      }};
  auto r = llamar(servicios, "menu_aplicar_contexto", {{"contexto", contexto_json(TRABAJANDO)}});
  ASSERT_TRUE(std::holds_alternative<Exito>(r));
  EXPECT_EQ(hilo_del_shell, hilo_de_la_ventana);
  EXPECT_NE(hilo_del_shell, std::this_thread::get_id());

  // Once the window is gone the task is refused: the command answers with a rejection, and the
  // applied context stays at TRABAJANDO because nothing was installed.
  abierta = false;
  auto cerrada = llamar(servicios, "menu_aplicar_contexto",
                        {{"contexto", contexto_json(CONTEXTO_INICIAL)}});
  EXPECT_TRUE(std::holds_alternative<Rechazo>(cerrada));
  EXPECT_EQ(estado.contexto_aplicado(), TRABAJANDO);
}
