// El actualizador de Linux de punta a punta contra un servidor de mentira en 127.0.0.1:
// un par de claves hecho en la prueba, la pregunta, la bajada con su firma, la revisión de
// que el paquete corre en esta máquina, la versión nueva escrita a prueba al lado del
// ejecutable de una carpeta temporal (que no se toca) y el reinicio anotado.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include <elf.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actualizacion/actualizacion.hpp"
#include "apoyo/caja_con_sesion.hpp"
#include "apoyo/claves_de_version.hpp"
#include "apoyo/servidor_http.hpp"
#include "plataforma/actualizador.hpp"
#include "plataforma/entorno.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

using pruebas::ParDeClaves;

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ActualizadorDeLinux : public pruebas::CajaConSesion {
 protected:
  ParDeClaves claves;
  pruebas::ServidorHttp servidor;
  fs::path carpeta = fs::temp_directory_path() / ("zoq-actualizador-" + std::to_string(::getpid()));
  fs::path ejecutable = carpeta / "zoq";
  // Un programa de verdad de esta máquina: pasa la revisión de lo que corre.
  const std::string paquete = leer("/bin/true");
  std::optional<std::string> falla_al_reiniciar;
  std::vector<std::string> anotado;
  std::vector<std::pair<std::string, json>> avisos;
  ServicioDeVinculacion vinculo{"/tmp", "0.5.0", UrlsDelServicio{"https://app.example", "https://api.example"}};
  std::shared_ptr<ServicioDeActualizacion> s;

  void SetUp() override {
    CajaConSesion::SetUp();
    fs::create_directories(carpeta);
    std::ofstream(ejecutable) << "programa viejo";
    s = servicio_de_actualizacion_crear(buscador_de_linux_crear(config(), [this] { return instalacion(); }),
                                        "0.5.0", true);
    servicios.vinculacion = &vinculo;
    servicios.actualizacion = s;
  }
  void TearDown() override { fs::remove_all(carpeta); }

  ConfiguracionDelActualizador config() const {
    return {servidor.base() + "/zoq/actualizacion/{{target}}/{{arch}}/{{current_version}}", claves.publica_texto(),
            "0.5.0", std::chrono::seconds(10)};
  }
  // El reinicio anotado: qué arranca a prueba, a qué vuelve y si la carpeta de la
  // actualización sigue tomada (para la guardia) mientras tanto.
  Instalacion instalacion() {
    return {ejecutable, [this] { anotado.push_back("antes de salir"); },
            [this](const Relevo& r) -> std::optional<std::string> {
              anotado.push_back(fmt::format("reiniciar {} ({}) o volver a {}, {}",
                                            r.a_prueba.lexically_relative(carpeta).string(),
                                            leer(r.a_prueba) == paquete ? "entera" : "incompleta",
                                            r.ejecutable.filename().string(),
                                            CarpetaDeLaActualizacion::tomar(ejecutable) ? "suelta" : "tomada"));
              return falla_al_reiniciar;
            }};
  }
  const std::string reinicio = "reiniciar .zoq-actualizacion/0.6.0/zoq (entera) o volver a zoq, tomada";
  fs::path a_prueba() const { return carpeta / ".zoq-actualizacion" / "0.6.0"; }
  void publicar(const std::string& version, const std::string& firma, const std::string& notas = "  Arreglos \n") {
    const std::string camino = "/zoq/actualizacion/linux/" + arquitectura_leer() + "/0.5.0";
    servidor.fijar(camino, {200, json{{"version", version}, {"notas", notas}, {"url", servidor.base() + "/paquete"},
                                      {"firma", firma}}
                                     .dump()});
    servidor.fijar("/paquete", {200, paquete});
  }
  void corrida() {
    actualizacion_buscar_y_descargar(*s, [this](std::string_view n, const std::optional<json>& d)
                                              -> ResultadoCrudo<void> {
      avisos.emplace_back(std::string(n), d.value_or(json()));
      return {};
    });
  }
  std::vector<std::string> fases() {
    std::vector<std::string> r;
    for (auto& [n, d] : avisos) r.push_back(n == "actualizacion-cambio" ? d["fase"].get<std::string>() : n);
    return r;
  }
};

TEST_F(ActualizadorDeLinux, BajaVerificaYReiniciaConLaNuevaAPrueba) {
  publicar("0.6.0", claves.firmar("0.6.0", paquete));
  corrida();
  EXPECT_EQ(fases(), (std::vector<std::string>{"buscando", "descargando", "lista", "actualizacion-lista"}));
  EXPECT_EQ(avisos.back().second, json({{"version", "0.6.0"}, {"notas", "Arreglos"}}));
  auto pedidos = servidor.pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_NE(pedidos[0].cabecera.find("\r\nBrasvolen-Version: 0.5.0"), std::string::npos) << pedidos[0].cabecera;
  EXPECT_NE(pedidos[0].cabecera.find("\r\nUser-Agent: Brasvolen ZOQ/0.5.0"), std::string::npos);
  EXPECT_EQ(leer(ejecutable), "programa viejo");  // nada se escribe antes de aplicar

  EXPECT_EQ(exito("actualizacion_aplicar", json::object()), JsonOrdenado(nullptr));
  // El ejecutable sigue siendo el de siempre: la nueva lo reemplaza recién confirmada.
  EXPECT_EQ(leer(ejecutable), "programa viejo");
  EXPECT_EQ(fs::status(a_prueba() / "zoq").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(carpeta / ".zoq-actualizacion").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(anotado, (std::vector<std::string>{"antes de salir", reinicio}));
}

// Si la versión nueva no llega a ocupar el proceso (execve falla: un disco montado sin
// permiso de ejecutar, falta memoria), se borra, la carpeta queda suelta y la versión sigue
// lista para aplicarla otra vez.
TEST_F(ActualizadorDeLinux, UnReinicioQueNoPudoDejaElProgramaViejoYLaVersionLista) {
  publicar("0.6.0", claves.firmar("0.6.0", paquete));
  corrida();
  falla_al_reiniciar = "execve: Permission denied";
  auto e = error("actualizacion_aplicar", json::object());
  EXPECT_EQ(e.mensaje, "No se pudo abrir el instalador de la versión nueva.");
  EXPECT_EQ(leer(ejecutable), "programa viejo");
  EXPECT_FALSE(fs::exists(a_prueba()));
  EXPECT_TRUE(CarpetaDeLaActualizacion::tomar(ejecutable));
  EXPECT_EQ(actualizacion_estado_leer(*s).fase, FaseDeActualizacion::Lista);

  falla_al_reiniciar.reset();
  anotado.clear();
  EXPECT_EQ(exito("actualizacion_aplicar", json::object()), JsonOrdenado(nullptr));
  EXPECT_EQ(leer(a_prueba() / "zoq"), paquete);
  EXPECT_EQ(anotado.back(), reinicio);
}

// Un paquete firmado para la versión pero que esta máquina no puede correr (otra máquina,
// otro sistema, un instalador de Windows, una biblioteca, un intérprete que no está) no
// queda listo: la bajada falla y el programa no se toca.
TEST_F(ActualizadorDeLinux, UnPaqueteQueEstaMaquinaNoCorreNoQuedaListo) {
  auto con = [&](std::size_t desde, std::string bytes) {
    std::string p = paquete;
    p.replace(desde, bytes.size(), bytes);
    return p;
  };
  auto de16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
  const std::string interprete = "/lib64/ld-linux-x86-64.so.2";
  const auto en_interprete = paquete.find(interprete);
  ASSERT_NE(en_interprete, std::string::npos);
  const struct {
    const char* que;
    std::string paquete;
    const char* detalle;
  } casos[] = {
      {"un instalador de Windows", "MZ\x90\0" + std::string(4000, '\0'), "es un programa de Windows"},
      {"un guion", "#!/bin/sh\nexit 0\n", "no es un ejecutable ELF"},
      {"de otra máquina", con(18, de16(EM_AARCH64)), "es para aarch64 y esta caja es para x86_64"},
      {"de 32 bits", con(4, "\x01"), "es de 32 bits"},
      {"de otro orden de bytes", con(5, "\x02"), "tiene otro orden de bytes"},
      {"de otro sistema", con(7, "\x09"), "es para otro sistema (OSABI 9)"},
      {"un objeto", con(16, de16(ET_REL)), "no es un programa (tipo ELF 1)"},
      {"cortado", paquete.substr(0, 100), "sus encabezados de programa no están en el archivo"},
      {"sin su intérprete", con(en_interprete, "/lib64/ld-linux-x86-64.so.9"),
       "pide el intérprete «/lib64/ld-linux-x86-64.so.9», que esta máquina no tiene"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    EXPECT_EQ(paquete_ejecutable_revisar({reinterpret_cast<const std::uint8_t*>(caso.paquete.data()),
                                          caso.paquete.size()}),
              std::unexpected(std::string(caso.detalle)));
  }
  const auto& aarch64 = casos[2].paquete;
  servidor.fijar("/paquete", {200, aarch64});
  const std::string camino = "/zoq/actualizacion/linux/" + arquitectura_leer() + "/0.5.0";
  servidor.fijar(camino, {200, json{{"version", "0.6.0"}, {"notas", nullptr}, {"url", servidor.base() + "/paquete"},
                                    {"firma", claves.firmar("0.6.0", aarch64)}}
                                   .dump()});
  corrida();
  EXPECT_EQ(fases(), (std::vector<std::string>{"buscando", "descargando", "error"}));
  EXPECT_EQ(actualizacion_estado_leer(*s).mensaje, "No se pudo descargar la versión 0.6.0.");
  EXPECT_EQ(error("actualizacion_aplicar", json::object()).mensaje, "No hay una versión nueva descargada.");
  EXPECT_EQ(leer(ejecutable), "programa viejo");
  EXPECT_EQ(paquete_ejecutable_revisar({reinterpret_cast<const std::uint8_t*>(paquete.data()), paquete.size()}),
            ResultadoCrudo<void>{});
}

TEST_F(ActualizadorDeLinux, UnPaqueteQueNoPasaLaFirmaNoSeInstala) {
  ParDeClaves otras;
  const struct {
    const char* que;
    std::string firma;
  } casos[] = {
      {"un byte cambiado", claves.firmar("0.6.0", paquete + "!")},
      {"firmado para otra versión", claves.firmar("0.6.1", paquete)},
      {"otra clave", otras.firmar("0.6.0", paquete)},
      {"firma rota", "no es base64"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    avisos.clear();
    publicar("0.6.0", caso.firma);
    corrida();
    EXPECT_EQ(fases(), (std::vector<std::string>{"buscando", "descargando", "error"}));
    EXPECT_EQ(actualizacion_estado_leer(*s).mensaje, "No se pudo descargar la versión 0.6.0.");
    EXPECT_EQ(error("actualizacion_aplicar", json::object()).mensaje, "No hay una versión nueva descargada.");
    EXPECT_EQ(leer(ejecutable), "programa viejo");
    EXPECT_FALSE(fs::exists(carpeta / ".zoq-actualizacion"));
  }
  EXPECT_TRUE(anotado.empty());
}

TEST_F(ActualizadorDeLinux, LaPreguntaSinNovedadesOVieja) {
  const std::string camino = "/zoq/actualizacion/linux/" + arquitectura_leer() + "/0.5.0";
  servidor.fijar(camino, {204, ""});
  corrida();
  EXPECT_EQ(fases(), (std::vector<std::string>{"buscando", "sin_novedades"}));
  // No se vuelve atrás: la misma versión o una más vieja cuentan como nada publicado.
  for (const char* v : {"0.5.0", "0.4.9"}) {
    avisos.clear();
    publicar(v, claves.firmar(v, paquete));
    corrida();
    EXPECT_EQ(fases(), (std::vector<std::string>{"buscando", "sin_novedades"})) << v;
  }
  servidor.fijar(camino, {500, "no"});
  avisos.clear();
  corrida();
  EXPECT_EQ(fases(), (std::vector<std::string>{"buscando", "error"}));
}

TEST(Actualizador, SoloHttpsSalvoHaciaLaMaquina) {
  ParDeClaves claves;
  auto r = actualizador_preguntar({"http://example.com/zoq/{{current_version}}", claves.publica_texto(), "0.5.0",
                                   std::chrono::seconds(1)});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no es una dirección https"), std::string::npos) << r.error();
  auto cabecera = actualizador_preguntar({"https://example.com/", claves.publica_texto(), "0.5\n.0",
                                          std::chrono::seconds(1)});
  ASSERT_FALSE(cabecera);
  EXPECT_TRUE(cabecera.error().starts_with("la cabecera de la versión no sirve: ")) << cabecera.error();
}

TEST(Actualizador, LaClaveDeLaConfiguracionTieneSuForma) {
  auto config = configuracion_del_actualizador("0.5.0");
  EXPECT_EQ(config.clave_publica.size(), 152u);
  EXPECT_TRUE(config.direccion.starts_with("https://")) << config.direccion;
  EXPECT_TRUE(config.direccion.ends_with("/zoq/actualizacion/{{target}}/{{arch}}/{{current_version}}"));
  // Se lee como clave: una firma cualquiera falla por la firma, no por la clave.
  auto f = firma_verificar(config.clave_publica, "0.6.0", {}, ParDeClaves().firmar("0.6.0", ""));
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "la firma es de otra clave");
  EXPECT_EQ(ParDeClaves().publica_texto().size(), 152u);
}

TEST(Actualizador, VersionesSeComparanPorNumero) {
  EXPECT_EQ(version_comparar("0.10.0", "0.9.9"), 1);
  EXPECT_EQ(version_comparar("1.0.0", "1.0.0"), 0);
  EXPECT_EQ(version_comparar("0.5.0", "0.5.1"), -1);
  EXPECT_EQ(version_comparar("0.5", "0.5.0"), std::nullopt);
  EXPECT_EQ(version_comparar("0.5.x", "0.5.0"), std::nullopt);
}

}  // namespace
}  // namespace zoq
