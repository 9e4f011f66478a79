// Lo que un proceso local cualquiera puede mandarle a la consola de la caja, y lo que puede
// contestarle una cuenta hostil: cada línea tiene su contestación y la caja sigue atendiendo
// después.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <tuple>

#include "base/sqlite.hpp"
#include "e2e/consola.hpp"
#include "e2e/vinculada.hpp"

namespace pruebas::e2e {
namespace {

std::string corchetes(int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); }

TEST(PuntaAPuntaEntradaHostil, UnAnidamientoSinFinSeRechazaSinTirarLaConsola) {
  CarpetaTemporal datos;
  Consola caja(datos.ruta);
  for (const auto& linea : {R"({"id":1,"comando":"app_info","argumentos":{"a":)" + corchetes(100000) + "}}",
                            R"({"id":)" + corchetes(70000) + R"(,"comando":"app_info"})"}) {
    const std::string r = caja.linea_cruda(linea);
    ASSERT_FALSE(r.empty()) << "la consola se cayó";
    const json respuesta = json::parse(r);
    EXPECT_EQ(respuesta["id"], nullptr);
    EXPECT_EQ(respuesta["rechazo"], "el JSON anida más de 64 listas u objetos");
  }
  EXPECT_TRUE(ok_de(caja.pedir("app_info")).is_object());
  EXPECT_EQ(caja.terminar(), 0);
}

// Cuántas veces la caja anotó la respuesta a la subida de su venta pendiente (y el último
// error), leído de su base mientras corre.
std::pair<std::int64_t, std::string> intentos_de_la_venta(const fs::path& datos) {
  auto c = zoq::Conexion::abrir((datos / "zoq.sqlite").string());
  if (!c) return {0, ""};
  auto intentos = c->entero("SELECT coalesce(max(intentos), 0) FROM cola_sync WHERE entidad = 'venta'");
  auto error = c->texto_opcional("SELECT ultimo_error FROM cola_sync WHERE entidad = 'venta'");
  return {intentos.value_or(0), error && *error ? **error : ""};
}

// La cuenta contesta la subida con un envelope de cien mil listas una dentro de otra (200
// KB, dentro del MiB que se acepta): es una respuesta sin envelope, la caja sigue
// contestando y, arrancada otra vez con la venta todavía pendiente, tampoco se cae.
TEST(PuntaAPuntaEntradaHostil, UnaRespuestaDeLaCuentaSinFondoNoTiraLaCaja) {
  CarpetaTemporal datos;
  zoq::pruebas::CuentaFalsa cuenta;
  VinculoConLaCuentaFalsa vinculo(datos.ruta, cuenta);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const json hostil = {{"texto", R"({"ok":true,"data":)" + corchetes(100000) + "}"}};
  cuenta.guionar("POST", "/cajas/caja-7/ventas", std::vector<json>(10, hostil));

  std::int64_t intentos = 0;
  for (int arranque = 0; arranque < 2; ++arranque) {
    Consola caja(datos.ruta);
    if (arranque == 0) {
      ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
      ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}));
      ok_de(caja.pedir("venta_registrar", venta_de_un_pan()));
    } else {
      ok_de(caja.pedir("usuario_login", login_del_admin()));
    }
    ok_de(caja.pedir("sincronizacion_ahora"));
    // Una vuelta espera a lo sumo 30 s; el resto del plazo es para una máquina cargada.
    const auto antes = intentos;
    std::string error;
    for (const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         intentos == antes && std::chrono::steady_clock::now() < hasta;
         std::this_thread::sleep_for(std::chrono::milliseconds(200)))
      std::tie(intentos, error) = intentos_de_la_venta(datos.ruta);
    // Si la caja se cayó, esto lo dice con su salida de error.
    EXPECT_TRUE(ok_de(caja.pedir("app_info")).is_object());
    ASSERT_GT(intentos, antes) << "la caja no anotó la respuesta (arranque " << arranque << ")";
    EXPECT_EQ(error, "Brasvolen contestó algo que la caja no esperaba: Otra 200 «la respuesta no trae el envelope de Brasvolen»");
    EXPECT_EQ(caja.terminar(), 0);
  }
}

// Lo que la caja deja en la carpeta de datos (sin la casa ni la salida de error de la
// prueba) que otro usuario de la máquina puede leer o recorrer.
std::vector<std::string> ajenos_pueden_leer(const fs::path& datos) {
  std::vector<std::string> r;
  struct stat st {};
  if (stat(datos.c_str(), &st) == 0 && (st.st_mode & 077)) r.push_back(".");
  for (auto it = fs::recursive_directory_iterator(datos); it != fs::recursive_directory_iterator(); ++it) {
    const auto relativa = fs::relative(it->path(), datos).string();
    if (relativa == "casa" || relativa == "consola-stderr.txt") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077))
      r.push_back(relativa + " " + std::to_string(st.st_mode & 0777));
  }
  return r;
}

// Otro usuario de la máquina que copia la base saca un PIN de cuatro cifras de su hash en
// minutos: todo lo de la caja es sólo del dueño, aunque la carpeta ya existiera abierta, y
// lo que una versión anterior dejó abierto se cierra al arrancar.
// Un caño con nombre puesto en lugar de un archivo que la caja no escribió (en la carpeta de
// datos, los que lee al arrancar; en la casa, los del escritorio que leen los ajustes, la
// carpeta Descargas con la conexión de la caja tomada) no la deja esperando a quien escriba:
// contesta, y de lo suyo que no pudo leer dice en el log por qué.
TEST(PuntaAPuntaEntradaHostil, UnCanoEnLugarDeUnArchivoNoTrabaLaCaja) {
  struct Caso {
    const char* archivo;  // dentro de la carpeta de datos
    const char* comando;
    bool se_anota;
  };
  const Caso casos[] = {
      {"instalacion.dat", "app_info", true},
      {"vinculacion.dat", "app_info", true},
      {"telemetria-panico", "app_info", false},
      {"telemetria-sesion-abierta", "app_info", false},
      {"casa/.config/user-dirs.dirs", "general_ver", false},
      {"casa/.config/autostart/app.brasvolen.zoq.desktop", "general_ver", false},
  };
  for (const auto& [archivo, comando, se_anota] : casos) {
    CarpetaTemporal datos;
    const auto cano = datos.ruta / archivo;
    fs::create_directories(cano.parent_path());
    ASSERT_EQ(mkfifo(cano.c_str(), 0600), 0);
    Consola caja(datos.ruta);
    constexpr auto PLAZO = std::chrono::seconds(30);  // sólo un resguardo contra la caja trabada
    const auto admin = caja.esperar(caja.mandar("usuario_crear_primer_admin", ingreso_del_admin()), PLAZO);
    const auto r = admin ? caja.esperar(caja.mandar(comando), PLAZO) : std::nullopt;
    if (!r) {
      ADD_FAILURE() << "con un caño en " << archivo << " la caja no contestó";
      caja.matar();
      continue;
    }
    EXPECT_TRUE(r->contains("ok")) << archivo << ": " << r->dump();
    EXPECT_EQ(caja.terminar(), 0) << archivo;
    std::ifstream f(datos.ruta / "consola-stderr.txt");
    const std::string errores((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(errores.contains(cano.string() + " no es un archivo común"), se_anota) << errores;
  }
}

TEST(PuntaAPuntaEntradaHostil, LaCarpetaDeDatosEsSoloDelDueno) {
  CarpetaTemporal datos;
  fs::permissions(datos.ruta, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  {
    Consola caja(datos.ruta);
    ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    ok_de(caja.pedir("respaldo_crear"));
    EXPECT_EQ(ajenos_pueden_leer(datos.ruta), std::vector<std::string>{}) << "con la caja abierta";
    EXPECT_EQ(caja.terminar(), 0);
  }
  EXPECT_EQ(ajenos_pueden_leer(datos.ruta), std::vector<std::string>{}) << "con la caja cerrada";

  // Como lo dejaba una versión anterior: todo legible por los demás.
  for (const auto& e : fs::recursive_directory_iterator(datos.ruta))
    if (!e.is_symlink()) fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
  fs::permissions(datos.ruta, fs::perms(0755));
  {
    Consola caja(datos.ruta);
    EXPECT_TRUE(ok_de(caja.pedir("app_info")).is_object());
    EXPECT_EQ(ajenos_pueden_leer(datos.ruta), std::vector<std::string>{}) << "al volver a abrir";
  }
}

}  // namespace
}  // namespace pruebas::e2e
