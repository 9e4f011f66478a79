// La caja de verdad como la prueba alguien nuevo: la ayuda, una opción mal escrita, una
// segunda caja sobre la misma carpeta, la introducción de una caja recién creada y los
// enlaces que abre en el navegador (con un xdg-open de mentira que anota lo que recibe).
#include <algorithm>
#include <chrono>
#include <thread>

#include "e2e/consola.hpp"
#include "plataforma/temporal.hpp"

using namespace pruebas::e2e;

namespace {

// These tests drive the real binary in two ways. correr launches it through the shell, waits for
// it to end and hands back its exit code and both streams; Consola keeps a box running over a data
// folder so that a test can send it requests and compare the JSON replies. Each test has its own
// temporary folder, so no database passes from one to another. Variables set by the fixture must
// be in place before a Consola starts, because a process takes its environment at launch.
struct Salida {
  int codigo = -1;
  std::string salida;
  std::string errores;
};

// Corre el ejecutable con esos argumentos sobre `datos`, con la entrada cerrada.
Salida correr(const fs::path& datos, const std::vector<std::string>& argumentos) {
  // Both captures live inside the data folder, which must already exist for the shell to open
  // them. A later call on the same folder overwrites them.
  const fs::path afuera = datos / "salida.txt";
  const fs::path errores = datos / "errores.txt";
  // The assignments before the program name apply to this one command, and the quotes keep paths
  // with spaces whole. The empty display variables leave the process without a desktop session.
  std::string orden = "BRASVOLEN_ZOQ_DATOS='" + datos.string() + "' HOME='" + casa_de(datos).string() +
                      "' BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES=1 DISPLAY= WAYLAND_DISPLAY= '" + ::pruebas::binario_de_la_caja() + "'";
  for (const auto& a : argumentos) orden += " '" + a + "'";
  orden += " </dev/null >'" + afuera.string() + "' 2>'" + errores.string() + "'";
  // system returns once the command has ended, so both files are complete when they are read.
  int estado = std::system(orden.c_str());
  auto leer = [](const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  // The status is packed: on Linux an exit code of 1 arrives as 256, and WEXITSTATUS turns it back
  // into 1. With no normal exit the result is -1, which still differs from 0.
  return {WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, leer(afuera), leer(errores)};
}

TEST(CajaE2e, LaAyudaSaleYTerminaYUnaOpcionDesconocidaSeRechaza) {
  CarpetaTemporal datos;
  auto ayuda = correr(datos.ruta, {"--help"});
  EXPECT_EQ(ayuda.codigo, 0) << ayuda.errores;
  // The newline in the last text also checks that the help breaks the line there.
  for (const char* dicho : {"--consola", "--sin-ventana", "BRASVOLEN_ZOQ_DATOS", "BRASVOLEN_ZOQ_PUERTO", "un solo\n"})
    EXPECT_NE(ayuda.salida.find(dicho), std::string::npos) << dicho << "\n" << ayuda.salida;
  // La ayuda no abre la caja: no quedó ninguna base.
  EXPECT_FALSE(fs::exists(datos.ruta / "zoq.sqlite"));

  auto mal = correr(datos.ruta, {"--consla"});
  EXPECT_NE(mal.codigo, 0);
  EXPECT_NE(mal.errores.find("«--consla»"), std::string::npos) << mal.errores;
  EXPECT_FALSE(fs::exists(datos.ruta / "zoq.sqlite"));
}

TEST(CajaE2e, UnaSegundaCajaSinVentanaDiceQueHayOtraYTerminaConError) {
  CarpetaTemporal datos;
  Consola primera(datos.ruta);
  // The reply proves that the first box is up and holds the folder. Without it, the second could
  // get there first.
  ASSERT_TRUE(primera.pedir("app_info").contains("ok"));
  for (const char* modo : {"--consola", "--sin-ventana"}) {
    auto segunda = correr(datos.ruta, {modo});
    EXPECT_NE(segunda.codigo, 0) << modo;
    EXPECT_NE(segunda.errores.find("ya hay otra caja abierta con la carpeta de datos " + datos.ruta.string()),
              std::string::npos)
        << modo << ": " << segunda.errores;
  }
  // The two rejected attempts must leave the first box answering.
  EXPECT_TRUE(primera.pedir("app_info").contains("ok"));
}

class EnlacesE2e : public ::testing::Test {
 protected:
  CarpetaTemporal datos;
  // A separate folder keeps the fake program and its record out of the box's own data.
  CarpetaTemporal programas;
  // Members are initialized in declaration order, so programas has to stay above this line.
  fs::path grabado = programas.ruta / "abiertos.txt";
  std::optional<zoq::prueba::VariableTemporal> camino, grabador, web, app;

  void SetUp() override {
    const fs::path falso = programas.ruta / "xdg-open";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. It writes one line per argument, so an extra argument would show up as
    // an extra line.
    std::ofstream(falso) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$ZOQ_GRABADOR\"\n";
    fs::permissions(falso, fs::perms::owner_all);
    // The first match in PATH wins, so the fake hides any installed xdg-open while other programs
    // are still found.
    camino.emplace("PATH", programas.ruta.string() + ":" + std::getenv("PATH"));
    grabador.emplace("ZOQ_GRABADOR", grabado.string());
    web.emplace("BRASVOLEN_WEB_URL", "  https://web.example// ");
    app.emplace("BRASVOLEN_APP_URL", "https://plataforma.example");
  }
  // xdg-open corre suelto: se espera a que anote las líneas pedidas, que pueden llegar en
  // cualquier orden (vuelven ordenadas).
  std::vector<std::string> abiertos(std::size_t cuantos) {
    std::vector<std::string> lineas;
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      lineas.clear();
      std::ifstream f(grabado);
      for (std::string l; std::getline(f, l);) lineas.push_back(l);
      // Zero lines are satisfied by the first read, even if the file doesn't exist. On timeout the
      // lines found so far are returned, so the caller's comparison fails and shows them.
      if (lineas.size() >= cuantos || std::chrono::steady_clock::now() >= hasta) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::sort(lineas.begin(), lineas.end());
    return lineas;
  }
};

TEST_F(EnlacesE2e, EnlaceAbrirPasaLaDireccionExactaAlNavegador) {
  Consola caja(datos.ruta);
  // Before the first admin exists the request is refused, and it must leave no line in the record
  // either.
  EXPECT_EQ(codigo_de(caja.pedir("enlace_abrir", {{"enlace", "politica_de_privacidad"}})), "no_autorizado");
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));

  EXPECT_EQ(ok_de(caja.pedir("enlace_abrir", {{"enlace", "politica_de_privacidad"}})), json());
  EXPECT_EQ(ok_de(caja.pedir("enlace_abrir", {{"enlace", "informe_en_platform"}})), json());
  // Sin vincular, la cuenta no se abre; el mismo destino por enlace_abrir sí.
  auto cuenta = caja.pedir("cuenta_abrir_en_el_navegador");
  EXPECT_EQ(codigo_de(cuenta), "modo_prueba");
  EXPECT_EQ(mensaje_de(cuenta), "Abrir la cuenta de Brasvolen necesita una cuenta de Brasvolen vinculada, y esta "
                                "caja todavía no tiene una.");
  EXPECT_EQ(ok_de(caja.pedir("enlace_abrir", {{"enlace", "aviso_cuenta_fiscal"}})), json());
  EXPECT_TRUE(caja.pedir("enlace_abrir", {{"enlace", "la_tienda"}}).contains("rechazo"));

  const std::string consulta = "?origen=caja&utm_source=zoq&utm_medium=caja&utm_campaign=";
  // Six requests leave three lines, because the refused ones open nothing. The list is in sorted
  // order: "/?" comes before "/s", and plataforma before web.
  EXPECT_EQ(abiertos(3), (std::vector<std::string>{
                             "https://plataforma.example/" + consulta + "aviso_cuenta_fiscal",
                             "https://plataforma.example/sucursales/tablero" + consulta + "informe_en_platform",
                             "https://web.example/legal/privacidad" + consulta + "politica_de_privacidad",
                         }));
}

TEST_F(EnlacesE2e, UnaDireccionQueNoEsWebNoSeAbre) {
  // Replaces the value from SetUp, and has to happen before the box starts.
  web.emplace("BRASVOLEN_WEB_URL", "ftp://web.example");
  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  auto r = caja.pedir("enlace_abrir", {{"enlace", "politica_de_privacidad"}});
  EXPECT_EQ(mensaje_de(r), "No se pudo abrir el navegador.");
  EXPECT_EQ(r["error"]["ayuda"], "Entrá a brasvolen.com desde cualquier otra computadora o del celular.");
  EXPECT_TRUE(abiertos(0).empty());
}

TEST(IntroduccionE2e, UnaCajaNuevaEmpiezaLaIntroduccionYElAsistente) {
  CarpetaTemporal datos;
  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  EXPECT_EQ(ok_de(caja.pedir("introduccion_estado")), json({{"paso", "primer_producto"}, {"estado", "en_curso"}}));
  auto pasos = ok_de(caja.pedir("primeros_pasos_estado"));
  EXPECT_EQ(pasos["mostrarAsistente"], true);
  EXPECT_EQ(pasos["turno"], false);
  EXPECT_EQ(ok_de(caja.pedir("introduccion_siguiente", {{"desde", "primer_producto"}}))["paso"], "primera_venta");
  auto actualizacion = ok_de(caja.pedir("actualizacion_estado"));
  EXPECT_EQ(actualizacion["fase"], "apagado");
  EXPECT_EQ(actualizacion["versionActual"], ZOQ_VERSION);
}

TEST(AutoarranqueE2e, LaEntradaDelEscritorioApareceYDesaparece) {
  CarpetaTemporal datos;
  // The entry is looked for under the test's own home, the same casa_de that correr passes as
  // HOME.
  const fs::path entrada = casa_de(datos.ruta) / ".config/autostart/app.brasvolen.zoq.desktop";
  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  EXPECT_EQ(ok_de(caja.pedir("general_ver"))["arrancarConWindows"], false);
  EXPECT_EQ(ok_de(caja.pedir("general_guardar", {{"cambio", {{"arrancarConWindows", true}}}}))["arrancarConWindows"],
            true);
  // Stops the test here if there is no file, since the next steps read it.
  ASSERT_TRUE(fs::exists(entrada));
  std::ifstream f(entrada);
  std::string texto((std::istreambuf_iterator<char>(f)), {});
  // canonical resolves symbolic links and relative parts, so the entry must hold the full real
  // path, in double quotes.
  EXPECT_NE(texto.find(std::string("Exec=\"") + fs::canonical(::pruebas::binario_de_la_caja()).string() + "\""), std::string::npos)
      << texto;
  EXPECT_EQ(ok_de(caja.pedir("general_guardar", {{"cambio", {{"arrancarConWindows", false}}}}))["arrancarConWindows"],
            false);
  EXPECT_FALSE(fs::exists(entrada));
}

}  // namespace
