// Las actualizaciones con la caja de verdad. Las búsquedas, vinculada a la cuenta falsa: el
// canal empuja los avisos y el servidor de versiones es un proxy de esta prueba que tarda
// lo que ella quiera; los avisos no frenan los comandos, se juntan en pocas búsquedas, y
// cerrar la caja con búsquedas en fila termina bien. El relevo, con una copia de la caja
// que pregunta a un servidor de la prueba y verifica con una clave de la prueba: un
// paquete que esta máquina no corre no queda listo, uno que se cae devuelve la caja con su
// programa, uno que arranca queda en su lugar al confirmarse y un corte en cualquier
// momento deja un programa que arranca, todo por la consola.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <elf.h>
#include <fmt/format.h>

#include "apoyo/bandeja.hpp"
#include "apoyo/claves_de_version.hpp"
#include "apoyo/proxy_retenido.hpp"
#include "apoyo/servidor_http.hpp"
#include "base/sqlite.hpp"
#include "e2e/vinculada.hpp"
#include "plataforma/actualizador.hpp"
#include "plataforma/entorno.hpp"
#include "plataforma/temporal.hpp"
#include "reinicio/migracion_a_prueba.hpp"

using namespace pruebas::e2e;
using namespace std::chrono_literals;

namespace {

// "anfitrión:443" de la dirección de versiones con que se compiló la caja.
std::string destino_de_las_versiones() {
  const std::string direccion = zoq::configuracion_del_actualizador(ZOQ_VERSION).direccion;
  const std::string sin_esquema = direccion.substr(direccion.find("://") + 3);
  return sin_esquema.substr(0, sin_esquema.find('/')) + ":443";
}

class BusquedasE2e : public ::testing::Test {
 protected:
  CarpetaTemporal datos;
  zoq::pruebas::CuentaFalsa cuenta;
  std::optional<VinculoConLaCuentaFalsa> vinculo;
  std::optional<zoq::pruebas::ProxyRetenido> versiones;
  std::optional<Consola> caja;

  // La caja con las búsquedas prendidas y el canal saludado; cada pedido al servidor de
  // versiones tarda `demora` salvo que la prueba lo suelte antes.
  void arrancar(std::chrono::milliseconds demora) {
    vinculo.emplace(datos.ruta, cuenta);
    versiones.emplace(destino_de_las_versiones(), "Brasvolen ZOQ/" ZOQ_VERSION, demora);
    caja.emplace(datos.ruta, std::vector<std::string>{"BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES=0",
                                                      "https_proxy=" + versiones->url(),
                                                      "no_proxy=127.0.0.1,localhost"});
    ok_de(caja->pedir("app_info"));
    const auto hasta = std::chrono::steady_clock::now() + 60s;
    while (cuenta.controlar("GET", "/_control/canal").value("saludos", 0) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), hasta) << "el canal no saludó a la cuenta";
      std::this_thread::sleep_for(50ms);
    }
  }
  void avisos_de_version_nueva(int cuantos) {
    for (int i = 0; i < cuantos; ++i)
      cuenta.controlar("POST", "/_control/canal/empujar", {{"json", {{"t", "aviso"}, {"que", "actualizacion"}}}});
  }
};

TEST_F(BusquedasE2e, LosAvisosNoFrenanLosComandosYSeJuntanEnPocasBusquedas) {
  ASSERT_NO_FATAL_FAILURE(arrancar(10min));  // cada pedido espera a que la prueba lo suelte
  avisos_de_version_nueva(12);
  ASSERT_TRUE(versiones->esperar_pedidos(1, 60s)) << "ningún aviso llegó a preguntar";
  // Con la pregunta colgada del servidor, los comandos contestan igual. El plazo sólo lo
  // agota una caja que los tiene detrás de las búsquedas.
  for (int i = 0; i < 3; ++i) {
    const auto r = caja->esperar(caja->mandar("app_info"), 30s);
    ASSERT_TRUE(r) << "app_info no contestó con las búsquedas esperando al servidor";
    ok_de(*r);
  }
  // Los otros once avisos (y la búsqueda del calendario, si le tocó) esperan juntos: al
  // soltar la primera, sigue una sola que ve las mismas novedades.
  versiones->soltar();
  ASSERT_TRUE(versiones->esperar_pedidos(2, 60s)) << "los avisos que esperaban no dejaron una búsqueda";
  versiones->soltar();
  std::this_thread::sleep_for(2s);
  versiones->soltar();
  EXPECT_LE(versiones->pedidos(), 3u);
  EXPECT_TRUE(versiones->rechazados().empty()) << versiones->rechazados().front();
  EXPECT_EQ(caja->terminar(), 0);
}

TEST_F(BusquedasE2e, CerrarLaCajaConBusquedasEnFilaTerminaBien) {
  ASSERT_NO_FATAL_FAILURE(arrancar(1s));
  avisos_de_version_nueva(12);
  ASSERT_TRUE(versiones->esperar_pedidos(1, 60s)) << "ningún aviso llegó a preguntar";
  // La pregunta en curso se corta y las que esperaban no salen: nada queda hablando con la
  // red cuando el proceso suelta sus bibliotecas.
  EXPECT_EQ(caja->terminar(), 0);
  EXPECT_TRUE(versiones->rechazados().empty()) << versiones->rechazados().front();
}

}  // namespace

namespace {

using zoq::prueba::archivo_leer;

const std::string NO_QUEDO = "actualización: la versión 0.6.0 no llegó a quedar andando y volvió la anterior";

std::size_t reemplazar_todas(std::string& bytes, const std::string& que, const std::string& por) {
  std::size_t veces = 0;
  for (auto i = bytes.find(que); i != std::string::npos; i = bytes.find(que, i + por.size()), ++veces)
    bytes.replace(i, que.size(), por);
  return veces;
}

// La caja que se actualiza: una copia de la de este árbol en la que la dirección de las
// versiones y la clave con que se compiló se cambian por las de la prueba, del mismo largo
// (lo que sería una compilación de prueba con esos dos ajustes). Sin la información de
// depuración, así es chica y sirve también de paquete.
class RelevoE2e : public ::testing::Test {
 protected:
  CarpetaTemporal datos;
  zoq::pruebas::ServidorHttp servidor;
  zoq::pruebas::ParDeClaves claves;
  fs::path programa = datos.ruta / "programa" / "zoq";
  std::string original;
  std::string manifiesto;  // el camino que pregunta la copia
  std::optional<Consola> caja;

  void SetUp() override {
    fs::create_directories(programa.parent_path());
    const std::string copiar = "objcopy --strip-debug '" + std::string(::pruebas::binario_de_la_caja()) + "' '" +
                               programa.string() + "'";
    ASSERT_EQ(std::system(copiar.c_str()), 0) << copiar;
    std::string bytes = archivo_leer(programa);
    const auto compilada = zoq::configuracion_del_actualizador(ZOQ_VERSION);
    const auto camino = compilada.direccion.find("/zoq/");
    const std::string base = servidor.base() + "/";
    ASSERT_TRUE(camino != std::string::npos && camino > base.size()) << compilada.direccion;
    const std::string direccion = base + std::string(camino - base.size(), 'x') + compilada.direccion.substr(camino);
    ASSERT_GE(reemplazar_todas(bytes, compilada.direccion, direccion), 1u);
    ASSERT_EQ(claves.publica_texto().size(), compilada.clave_publica.size());
    ASSERT_GE(reemplazar_todas(bytes, compilada.clave_publica, claves.publica_texto()), 1u);
    zoq::prueba::archivo_escribir(programa, bytes);
    ::chmod(programa.c_str(), 0755);
    original = bytes;
    manifiesto = direccion.substr(servidor.base().size());
    reemplazar_todas(manifiesto, "{{target}}", "linux");
    reemplazar_todas(manifiesto, "{{arch}}", zoq::arquitectura_leer());
    reemplazar_todas(manifiesto, "{{current_version}}", ZOQ_VERSION);
  }

  void publicar(const std::string& paquete) {
    servidor.fijar(manifiesto, {200, json{{"version", "0.6.0"}, {"notas", nullptr},
                                          {"url", servidor.base() + "/paquete"},
                                          {"firma", claves.firmar("0.6.0", paquete)}}
                                         .dump()});
    servidor.fijar("/paquete", {200, paquete});
  }
  // `entorno`: de más para esta caja (y para la versión nueva que la releve).
  void arrancar(std::vector<std::string> entorno = {}, bool grupo_propio = false) {
    entorno.push_back("BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES=0");
    caja.emplace(datos.ruta, entorno, programa, grupo_propio);
    ok_de(caja->pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    ok_de(caja->pedir("producto_crear", {{"datos", {{"nombre", "Yerba 1 kg"}, {"precioFinalCents", 350000}}}}));
  }
  // El estado en que termina una búsqueda pedida ahora, con su bajada; vacío si la caja no
  // contesta.
  json buscar_hasta_que_termine() {
    ok_de(caja->pedir("actualizacion_buscar"));
    for (int i = 0; i < 600; ++i) {
      const json estado = ok_de(caja->pedir("actualizacion_estado"));
      if (!estado.is_object()) return json::object();
      if (estado["fase"] != "buscando" && estado["fase"] != "descargando") return estado;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return json::object();
  }
  // Donde corre a prueba la versión nueva hasta quedar confirmada.
  fs::path a_prueba() const { return programa.parent_path() / ".zoq-actualizacion" / "0.6.0"; }
  bool corre_a_prueba() const { return programa_del_proceso() == a_prueba() / "zoq"; }
  // La caja misma con algo de más al final (lo que sigue al ELF no se carga), como versión
  // nueva; vacía con los sanitizadores, donde la caja pesa más que lo que se baja de un
  // paquete (unos 440 MB sin depuración).
  std::string version_nueva() const {
    const std::string nueva = original + "\nversión 0.6.0\n";
    return nueva.size() > zoq::PAQUETE_TOPE ? std::string() : nueva;
  }
  static bool esperar(const std::function<bool()>& listo) {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!listo()) {
      if (std::chrono::steady_clock::now() > hasta) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  zoq::Conexion base() const { return zoq::Conexion::abrir((datos.ruta / "zoq.sqlite").string()).value(); }
  std::int64_t productos() {
    return base().entero("SELECT COUNT(*) FROM productos WHERE nombre = 'Yerba 1 kg'").value();
  }
  fs::path marca() const { return datos.ruta / zoq::MARCA_DE_MIGRACION_A_PRUEBA; }
  fs::path programa_del_proceso() const {
    std::error_code ec;
    return caja->pid() > 0 ? fs::read_symlink("/proc/" + std::to_string(caja->pid()) + "/exe", ec) : fs::path();
  }
};

// Firmados para la versión, pero no son programas de esta máquina: la bajada falla, nada
// queda para aplicar y el programa sigue igual.
TEST_F(RelevoE2e, UnPaqueteQueEstaMaquinaNoCorreNoQuedaListo) {
  std::string otra_maquina = archivo_leer("/bin/false");
  otra_maquina[18] = static_cast<char>(EM_AARCH64);
  otra_maquina[19] = 0;
  const struct {
    std::string paquete;
    const char* log;
  } casos[] = {
      {"MZ\x90" + std::string(5000, 'w'), "no corre en esta máquina: es un programa de Windows"},
      {otra_maquina, "no corre en esta máquina: es para aarch64"},
  };
  publicar(casos[0].paquete);
  arrancar();
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.log);
    publicar(caso.paquete);
    const json estado = buscar_hasta_que_termine();
    EXPECT_EQ(estado.value("fase", json()), "error");
    EXPECT_EQ(estado.value("mensaje", json()), "No se pudo descargar la versión 0.6.0.");
    EXPECT_EQ(mensaje_de(caja->pedir("actualizacion_aplicar")), "No hay una versión nueva descargada.");
    EXPECT_TRUE(archivo_leer(programa) == original);
    EXPECT_NE(archivo_leer(datos.ruta / "caja.log").find(caso.log), std::string::npos);
  }
  EXPECT_EQ(caja->terminar(), 0);
}

// Una versión que se cae antes de avisar que arrancó (sale enseguida con una falla) o
// justo después: la guardia arranca el programa de siempre con la misma consola, que sigue
// contestando con los datos de siempre. El ejecutable nunca dejó de ser el de antes.
struct CaidaDeLaNueva {
  const char* nombre;
  bool de_mentira;  // la versión de mentira de las pruebas; si no, /bin/false
  const char* modo;
};

void PrintTo(const CaidaDeLaNueva& c, std::ostream* os) { *os << c.nombre; }

class CaidasDelRelevo : public RelevoE2e, public ::testing::WithParamInterface<CaidaDeLaNueva> {};

TEST_P(CaidasDelRelevo, DevuelvenLaCajaConSuPrograma) {
  const auto& caso = GetParam();
  publicar(archivo_leer(caso.de_mentira ? ::pruebas::paquete_de_prueba() : "/bin/false"));
  arrancar({std::string("ZOQ_PAQUETE_DE_PRUEBA=") + caso.modo});
  ASSERT_EQ(buscar_hasta_que_termine().value("fase", json()), "lista");
  const int aplicar = caja->mandar("actualizacion_aplicar");
  ASSERT_TRUE(esperar([&] { return archivo_leer(datos.ruta / "caja.log").find(NO_QUEDO) != std::string::npos; }))
      << "la caja no volvió con el programa anterior";
  EXPECT_TRUE(archivo_leer(programa) == original);
  EXPECT_FALSE(fs::exists(a_prueba()));
  const json info = ok_de(caja->pedir("app_info"));
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["version"], ZOQ_VERSION);
  EXPECT_EQ(info["sesion"], nullptr);  // es otro arranque
  EXPECT_FALSE(caja->respuestas().contains(aplicar));
  // El proceso que lanzó la prueba terminó con el programa que se cayó; la caja siguió en
  // el que lanzó la guardia, con la misma entrada y salida.
  EXPECT_EQ(caja->terminar(), 1);
  EXPECT_EQ(productos(), 1);
}

INSTANTIATE_TEST_SUITE_P(RelevoE2e, CaidasDelRelevo,
                         ::testing::Values(CaidaDeLaNueva{"SaleSinAvisar", false, ""},
                                           CaidaDeLaNueva{"AvisaYSeCae", true, "avisa_y_cae"}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// Una versión que arranca corre a prueba desde su carpeta, con el ejecutable de siempre en
// su lugar; al cerrarse en orden queda confirmada y recién ahí ocupa el lugar del programa.
// Una que migró la base (esta misma, con la base bajada un esquema) no tiene prueba: ya
// está en el lugar del programa cuando contesta. Aplicar por la consola no se traba
// esperando la entrada.
struct ConfirmacionDelRelevo {
  const char* nombre;
  bool migra;
};

void PrintTo(const ConfirmacionDelRelevo& c, std::ostream* os) { *os << c.nombre; }

class ConfirmacionesDelRelevo : public RelevoE2e, public ::testing::WithParamInterface<ConfirmacionDelRelevo> {};

TEST_P(ConfirmacionesDelRelevo, UnaVersionQueArrancaQuedaEnSuLugar) {
  const bool migra = GetParam().migra;
  const std::string nueva = version_nueva();
  if (nueva.empty()) GTEST_SKIP() << "esta caja pesa más que lo que se baja de un paquete";
  publicar(nueva);
  arrancar();
  if (migra) {
    ASSERT_TRUE(base().lote(fmt::format("PRAGMA user_version = {}", zoq::VERSION_ESQUEMA - 1)));
  }
  ASSERT_EQ(buscar_hasta_que_termine().value("fase", json()), "lista");
  const int aplicar = caja->mandar("actualizacion_aplicar");
  if (migra) {
    ASSERT_TRUE(esperar([&] { return programa_del_proceso() == programa && archivo_leer(programa) == nueva; }))
        << "la versión que migró no quedó en su lugar al arrancar";
    EXPECT_FALSE(fs::exists(marca()));
  } else {
    ASSERT_TRUE(esperar([&] { return corre_a_prueba(); })) << "la versión nueva no arrancó";
    EXPECT_TRUE(archivo_leer(programa) == original);
  }
  // Contesta otro arranque: la sesión de antes quedó en el proceso viejo.
  const json info = ok_de(caja->pedir("app_info"));
  ASSERT_TRUE(info.is_object());
  EXPECT_EQ(info["sesion"], nullptr);
  ok_de(caja->pedir("usuario_login", login_del_admin()));
  EXPECT_FALSE(caja->respuestas().contains(aplicar));
  EXPECT_EQ(caja->terminar(), 0);
  ASSERT_TRUE(esperar([&] { return archivo_leer(programa) == nueva && !fs::exists(a_prueba()); }))
      << "la versión nueva no quedó en su lugar";
  EXPECT_EQ(productos(), 1);
  EXPECT_EQ(base().entero("PRAGMA user_version").value(), zoq::VERSION_ESQUEMA);
  EXPECT_EQ(archivo_leer(datos.ruta / "caja.log").find(NO_QUEDO), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RelevoE2e, ConfirmacionesDelRelevo,
                         ::testing::Values(ConfirmacionDelRelevo{"AlCerrarseEnOrden", false},
                                           ConfirmacionDelRelevo{"AlAvisarSiMigroLaBase", true}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// Un corte en cualquier momento de la actualización (se cierra la sesión o se corta la luz
// y muere todo el grupo, o muere sólo la caja vieja, sólo la guardia o la nueva) deja un
// ejecutable que arranca una caja con sus datos: el de siempre mientras la nueva no quedó
// confirmada, el nuevo si ya lo estaba.
enum class ComoTermina {
  MatarElGrupo,  // con la versión nueva corriendo
  SeCorta,       // el corte mata a la caja vieja mientras aplica
  CerrarLaEntrada,
};
struct CorteDelRelevo {
  const char* nombre;
  bool la_de_verdad;     // la caja misma como versión nueva; si no, la de mentira
  const char* modo;      // de la de mentira
  const char* corte;     // BRASVOLEN_ZOQ_PRUEBA_CORTE
  ComoTermina termina;
  bool queda_la_nueva;
  bool anota;            // el renglón de la versión que no quedó andando
};

void PrintTo(const CorteDelRelevo& c, std::ostream* os) { *os << c.nombre; }

class CortesDelRelevo : public RelevoE2e, public ::testing::WithParamInterface<CorteDelRelevo> {};

TEST_P(CortesDelRelevo, DejanUnaCajaQueArranca) {
  const auto& caso = GetParam();
  const std::string nueva = caso.la_de_verdad ? version_nueva() : archivo_leer(::pruebas::paquete_de_prueba());
  if (nueva.empty()) GTEST_SKIP() << "esta caja pesa más que lo que se baja de un paquete";
  publicar(nueva);
  arrancar({std::string("ZOQ_PAQUETE_DE_PRUEBA=") + caso.modo, std::string("BRASVOLEN_ZOQ_PRUEBA_CORTE=") + caso.corte},
           /*grupo_propio=*/true);
  ASSERT_EQ(buscar_hasta_que_termine().value("fase", json()), "lista");
  caja->mandar("actualizacion_aplicar");
  if (caso.termina != ComoTermina::SeCorta) {
    ASSERT_TRUE(esperar([&] { return caso.la_de_verdad ? corre_a_prueba() : fs::exists(datos.ruta / "paquete-corrio"); }))
        << "la versión nueva no arrancó";
  }
  if (caso.termina == ComoTermina::MatarElGrupo) caja->matar_el_grupo();
  if (caso.la_de_verdad) ok_de(caja->pedir("app_info"));
  const int codigo = caja->terminar();
  if (caso.termina == ComoTermina::SeCorta) {
    EXPECT_EQ(codigo, -1) << "el corte no mató a la caja vieja";
  }
  if (caso.queda_la_nueva) {
    ASSERT_TRUE(esperar([&] { return archivo_leer(programa) == nueva; })) << "la versión nueva no quedó en su lugar";
  }

  caja.emplace(datos.ruta, std::vector<std::string>{}, programa);
  const json info = ok_de(caja->pedir("app_info"));
  ASSERT_TRUE(info.is_object()) << "el programa instalado no arrancó una caja";
  EXPECT_EQ(info["version"], ZOQ_VERSION);
  ok_de(caja->pedir("usuario_login", login_del_admin()));
  EXPECT_EQ(caja->terminar(), 0);
  EXPECT_TRUE(archivo_leer(programa) == (caso.queda_la_nueva ? nueva : original));
  EXPECT_FALSE(fs::exists(a_prueba()));
  EXPECT_EQ(productos(), 1);
  EXPECT_EQ(archivo_leer(datos.ruta / "caja.log").find(NO_QUEDO) != std::string::npos, caso.anota);
}

INSTANTIATE_TEST_SUITE_P(
    RelevoE2e, CortesDelRelevo,
    ::testing::Values(
        // Lo que muestra la falla: una versión que no avisa y sale con 1 a los 4 s.
        CorteDelRelevo{"ElGrupoMientrasLaNuevaCorre", false, "falla", "", ComoTermina::MatarElGrupo, false, true},
        CorteDelRelevo{"LaGuardiaAlEmpezar", false, "falla", "relevo:vigilando", ComoTermina::CerrarLaEntrada, false,
                       true},
        CorteDelRelevo{"LaGuardiaDespuesDelAviso", false, "avisa_y_espera", "relevo:arranco",
                       ComoTermina::CerrarLaEntrada, false, true},
        CorteDelRelevo{"LaCajaViejaAMedioEscribir", false, "", "actualizacion:parte", ComoTermina::SeCorta, false,
                       false},
        CorteDelRelevo{"LaCajaViejaConLaNuevaEscrita", false, "", "actualizacion:a_prueba", ComoTermina::SeCorta,
                       false, true},
        CorteDelRelevo{"LaGuardiaConLaNuevaYaEnSuLugar", true, "", "relevo:confirmada", ComoTermina::CerrarLaEntrada,
                       true, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Una versión nueva que sube el esquema de la base (la de mentira: con la marca y el
// respaldo de una caja a prueba, un esquema más y lo que el trabajo de fondo alcanza a hacer
// antes de avisar) y no llega a avisar que arrancó: la caja que vuelve, la de la guardia o
// la del arranque siguiente, pone la base en su respaldo antes de abrirla, con la bandeja
// que la cuenta sigue y un renglón en caja.log. Un corte a mitad de la vuelta lo termina el
// arranque siguiente; sin un respaldo sano la base queda como está y la caja no la abre.
// Una que avisa ya quedó confirmada.
enum class ComoSeVa { LaGuardiaLaTrae, SeCortaLaLuz };
enum class ElRespaldo { Sano, Falta, Danado };
enum class QuedaLaBase { LaDeAntes, SinMigrar, Rechazada, LaNueva };
struct MigracionDelRelevo {
  const char* nombre;
  const char* modo;
  const char* corte;
  ComoSeVa se_va;
  ElRespaldo respaldo;
  QuedaLaBase queda;
};

void PrintTo(const MigracionDelRelevo& m, std::ostream* os) { *os << m.nombre; }

class MigracionesDelRelevo : public RelevoE2e, public ::testing::WithParamInterface<MigracionDelRelevo> {};

const std::string VOLVIO = "migró la base y no llegó a arrancar; la base volvió al respaldo";

// El que hizo la versión nueva: la caja de antes empezó con una base vacía y no migró nada.
std::string respaldo_de_antes_de_migrar(const fs::path& datos) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(datos / "respaldos", ec))
    if (e.path().filename().string().ends_with("-antes-de-migrar.sqlite")) return e.path().filename().string();
  return {};
}

std::size_t veces(const std::string& texto, const std::string& que) {
  std::size_t n = 0;
  for (auto i = texto.find(que); i != std::string::npos; i = texto.find(que, i + 1)) ++n;
  return n;
}

TEST_P(MigracionesDelRelevo, NoDejanUnaBaseQueLaCajaNoAbra) {
  const auto& caso = GetParam();
  const std::string nueva = archivo_leer(::pruebas::paquete_de_prueba());
  publicar(nueva);
  arrancar({std::string("ZOQ_PAQUETE_DE_PRUEBA=") + caso.modo, std::string("BRASVOLEN_ZOQ_PRUEBA_CORTE=") + caso.corte},
           /*grupo_propio=*/true);
  ASSERT_EQ(buscar_hasta_que_termine().value("fase", json()), "lista");
  caja->mandar("actualizacion_aplicar");
  ASSERT_TRUE(esperar([&] { return fs::exists(datos.ruta / "paquete-corrio"); })) << "la versión nueva no arrancó";
  const fs::path bandeja = datos.ruta / "paquete-bandeja";
  if (caso.queda == QuedaLaBase::LaNueva) {
    // Confirmada mientras sigue andando, y la marca ya no está.
    ASSERT_TRUE(esperar([&] { return archivo_leer(programa) == nueva && !fs::exists(marca()); }))
        << "la versión que migró y avisó no quedó en su lugar";
    EXPECT_EQ(programa_del_proceso(), programa);
    EXPECT_EQ(caja->terminar(), 0);
    ASSERT_TRUE(esperar([&] { return !fs::exists(a_prueba()); })) << "la guardia no ordenó la carpeta";
    EXPECT_EQ(base().entero("PRAGMA user_version").value(), zoq::VERSION_ESQUEMA + 1);
    EXPECT_EQ(archivo_leer(datos.ruta / "caja.log").find(NO_QUEDO), std::string::npos);
    return;
  }
  if (caso.se_va == ComoSeVa::SeCortaLaLuz) {
    ASSERT_TRUE(esperar([&] { return fs::exists(bandeja); })) << "la versión nueva no migró";
    caja->matar_el_grupo();
  } else if (!*caso.corte) {
    // La caja que trajo la guardia ya volvió con la base y atiende en la misma consola.
    ASSERT_TRUE(esperar([&] { return archivo_leer(datos.ruta / "caja.log").find(VOLVIO) != std::string::npos; }))
        << "la base no volvió a su respaldo";
    const json info = ok_de(caja->pedir("app_info"));
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["version"], ZOQ_VERSION);
  }
  caja->terminar();
  const std::string respaldo = respaldo_de_antes_de_migrar(datos.ruta);
  ASSERT_FALSE(respaldo.empty()) << "la versión nueva no respaldó la base antes de migrarla";
  if (caso.respaldo == ElRespaldo::Falta) fs::remove(datos.ruta / "respaldos" / respaldo);
  if (caso.respaldo == ElRespaldo::Danado)
    zoq::prueba::archivo_escribir(datos.ruta / "respaldos" / respaldo, std::string(8192, 'x'));

  caja.emplace(datos.ruta, std::vector<std::string>{}, programa);
  if (caso.queda == QuedaLaBase::Rechazada) {
    EXPECT_EQ(caja->terminar(), 1);
    EXPECT_NE(archivo_leer(datos.ruta / "arranque.log").find("son de una versión más nueva"), std::string::npos);
    EXPECT_NE(archivo_leer(datos.ruta / "caja.log").find("no se pudo volver al respaldo " + respaldo),
              std::string::npos);
    EXPECT_EQ(base().entero("PRAGMA user_version").value(), zoq::VERSION_ESQUEMA + 1);
    EXPECT_TRUE(fs::exists(marca()));
    return;
  }
  const json info = ok_de(caja->pedir("app_info"));
  ASSERT_TRUE(info.is_object()) << "el programa instalado no arrancó una caja";
  EXPECT_EQ(info["version"], ZOQ_VERSION);
  ok_de(caja->pedir("usuario_login", login_del_admin()));
  EXPECT_EQ(caja->terminar(), 0);
  EXPECT_TRUE(archivo_leer(programa) == original);
  EXPECT_FALSE(fs::exists(a_prueba()));
  EXPECT_FALSE(fs::exists(marca()));
  auto c = base();
  EXPECT_EQ(c.entero("PRAGMA user_version").value(), zoq::VERSION_ESQUEMA);
  EXPECT_EQ(productos(), 1);
  EXPECT_EQ(c.entero("SELECT COUNT(*) FROM productos WHERE id = 'de-la-0-6'").value(), 0);
  const std::string log = archivo_leer(datos.ruta / "caja.log");
  EXPECT_EQ(veces(log, VOLVIO), caso.queda == QuedaLaBase::LaDeAntes ? 1u : 0u) << log;
  if (caso.queda != QuedaLaBase::LaDeAntes) return;
  EXPECT_NE(log.find("la versión 0.6.0 " + VOLVIO + " " + respaldo), std::string::npos) << log;
  // La cuenta tiene lo que la nueva le hizo confirmar: la caja le manda, atado a eso, lo que
  // le faltaba y lo que se encoló después.
  const json dejado = json::parse(archivo_leer(bandeja));
  zoq::pruebas::CuentaQueVerifica cuenta;
  cuenta.ultimo_ack = dejado["ack"];
  cuenta.huellas[cuenta.ultimo_ack] = dejado["c_ack"];
  zoq::pruebas::reconectar(c, cuenta);
  EXPECT_TRUE(zoq::pruebas::entregar(c, cuenta)) << cuenta.errores.front();
  const auto faltaban = dejado["filas"].get<std::vector<std::int64_t>>();
  ASSERT_GE(cuenta.recibidas.size(), faltaban.size() + 1);
  EXPECT_EQ(std::vector(cuenta.recibidas.begin(), cuenta.recibidas.begin() + std::ssize(faltaban)), faltaban);
}

INSTANTIATE_TEST_SUITE_P(
    RelevoE2e, MigracionesDelRelevo,
    ::testing::Values(
        MigracionDelRelevo{"SeCaeTrasMigrar", "migra_y_cae", "", ComoSeVa::LaGuardiaLaTrae, ElRespaldo::Sano,
                           QuedaLaBase::LaDeAntes},
        MigracionDelRelevo{"SeCortaLaLuzConLaBaseMigrada", "migra_y_espera", "", ComoSeVa::SeCortaLaLuz,
                           ElRespaldo::Sano, QuedaLaBase::LaDeAntes},
        MigracionDelRelevo{"LaMatanConLaMarcaYSinMigrar", "migra_y_cae", "migracion:anotada", ComoSeVa::LaGuardiaLaTrae,
                           ElRespaldo::Sano, QuedaLaBase::SinMigrar},
        MigracionDelRelevo{"SeCortaLaVueltaAntesDeLaCopia", "migra_y_cae", "vuelta:preparada",
                           ComoSeVa::LaGuardiaLaTrae, ElRespaldo::Sano, QuedaLaBase::LaDeAntes},
        MigracionDelRelevo{"SeCortaLaVueltaConLaCopiaHecha", "migra_y_cae", "vuelta:hecha", ComoSeVa::LaGuardiaLaTrae,
                           ElRespaldo::Sano, QuedaLaBase::LaDeAntes},
        MigracionDelRelevo{"SinElRespaldo", "migra_y_espera", "", ComoSeVa::SeCortaLaLuz, ElRespaldo::Falta,
                           QuedaLaBase::Rechazada},
        MigracionDelRelevo{"ConElRespaldoDanado", "migra_y_espera", "", ComoSeVa::SeCortaLaLuz, ElRespaldo::Danado,
                           QuedaLaBase::Rechazada},
        MigracionDelRelevo{"AvisaQueArranco", "migra_y_avisa", "", ComoSeVa::LaGuardiaLaTrae, ElRespaldo::Sano,
                           QuedaLaBase::LaNueva}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
