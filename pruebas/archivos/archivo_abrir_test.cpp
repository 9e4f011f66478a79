/*
 * Checks which paths archivo_abrir accepts and which command it launches for them, without opening
 * real programs. The fixture installs grabar as the launcher, which notes each command in lanzados
 * and fails when lanzar_falla is set. Both are globals because a free function cannot reach the
 * fixture, so SetUp resets them before each test. The last test leaves the fixture aside and
 * exercises the real launcher.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "archivos/archivo_abrir.hpp"
#include "error/anotar.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::prueba;
namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>> lanzados;
bool lanzar_falla = false;

// The command is noted before the simulated failure, so a test can tell a launch that failed from
// one never attempted.
ResultadoCrudo<void> grabar(const std::vector<std::string>& argv) {
  lanzados.push_back(argv);
  if (lanzar_falla) return std::unexpected("No such file or directory");
  return {};
}

// Carpeta de salida con una planilla en una subcarpeta y vecinos que no deben abrirse.
class ArchivoAbrir : public ::testing::Test {
 protected:
  void SetUp() override {
    lanzados.clear();
    lanzar_falla = false;
    anterior = lanzador_fijar(&grabar);
    fs::create_directories(salida / "sub");
    fs::create_directories(t / "salida-vieja");
    for (auto* nombre : {"sub/Ventas.XLSX", "etiquetas.pdf", "copia.zip", "datos.csv", "programa.exe",
                         "sin_extension", ".pdf"})
      std::ofstream(salida / nombre) << "x";
    std::ofstream(t / "afuera.pdf") << "x";
    std::ofstream(t / "salida-vieja" / "a.pdf") << "x";
    // Each link tests a different thing: the first leaves the output folder, the second stays
    // inside but leads to a forbidden extension, and the third is acceptable on both counts. The
    // link's own name ends in .pdf in all three, so the name alone cannot decide.
    fs::create_symlink(t / "afuera.pdf", salida / "enlace-afuera.pdf");
    fs::create_symlink(salida / "programa.exe", salida / "disfrazado.pdf");
    fs::create_symlink(salida / "etiquetas.pdf", salida / "enlace-adentro.pdf");
  }
  // The launcher outlives the fixture: if grabar stayed installed, the Lanzador test below would
  // record the command instead of trying to run it.
  void TearDown() override { lanzador_fijar(anterior); }

  // Must be declared before salida, whose initializer uses it; members are initialized in
  // declaration order.
  CarpetaTemporal t;
  fs::path salida = t / "salida";
  Lanzador anterior = nullptr;
};

TEST_F(ArchivoAbrir, RechazaTodoLoQueNoEsDeLaCarpetaDeSalida) {
  const std::string casos[] = {
      "",
      (salida / "programa.exe").string(),
      (salida / "datos.csv").string(),
      (salida / "sin_extension").string(),
      (salida / ".pdf").string(),
      (salida / "sub").string(),                      // una subcarpeta
      (t / "afuera.pdf").string(),
      (salida / ".." / "afuera.pdf").string(),
      (t / "salida-vieja" / "a.pdf").string(),        // prefijo de texto, no de carpeta
      (salida / "enlace-afuera.pdf").string(),
      (salida / "disfrazado.pdf").string(),           // el destino es un .exe
      (salida / "no-existe.pdf").string(),
      "salida/etiquetas.pdf",                         // relativa
      t.ruta().string(),
  };
  for (const auto& ruta : casos) {
    // Asking only for the containing folder must not relax the check, so each path is tried both
    // ways.
    for (bool en_la_carpeta : {false, true}) {
      auto r = archivo_abrir(salida, ruta, en_la_carpeta);
      ASSERT_FALSE(r) << ruta;
      // The same error is expected for every reason, so the answer does not reveal whether a file
      // outside the folder exists.
      EXPECT_EQ(r.error(), error_nuevo(CodigoDeError::NoEncontrado, "No encontramos ese archivo.",
                                       "Puede que lo hayas movido o borrado."))
          << ruta;
    }
  }
  EXPECT_TRUE(lanzados.empty());
  // A missing output folder rejects even a PDF that does exist.
  EXPECT_FALSE(archivo_abrir(t / "no-hay-salida", (salida / "etiquetas.pdf").string(), false));
}

TEST_F(ArchivoAbrir, AbreLoDeAdentroConLaRutaTalComoLlego) {
  struct Caso {
    std::string ruta;
    bool en_la_carpeta;
    std::string argumento;
  };
  // The expected argument keeps ".." and links unresolved: the path is resolved to judge it, not
  // to launch it. With en_la_carpeta the argument is the parent, so "sub/Ventas.XLSX" gives "sub".
  // The output folder itself is accepted, unlike its subfolders, and the extension may be in
  // capitals.
  const Caso casos[] = {
      {(salida / "sub" / "Ventas.XLSX").string(), false, (salida / "sub" / "Ventas.XLSX").string()},
      {(salida / "sub" / ".." / "copia.zip").string(), false,
       (salida / "sub" / ".." / "copia.zip").string()},
      {(salida / "enlace-adentro.pdf").string(), false, (salida / "enlace-adentro.pdf").string()},
      {salida.string(), false, salida.string()},
      {(salida / "etiquetas.pdf").string(), true, salida.string()},
      {(salida / "sub" / "Ventas.XLSX").string(), true, (salida / "sub").string()},
  };
  for (const auto& c : casos) {
    lanzados.clear();
    auto r = archivo_abrir(salida, c.ruta, c.en_la_carpeta);
    ASSERT_TRUE(r) << c.ruta;
    EXPECT_TRUE(r->is_null());
    ASSERT_EQ(lanzados.size(), 1u) << c.ruta;
    EXPECT_EQ(lanzados[0], (std::vector<std::string>{"xdg-open", c.argumento})) << c.ruta;
  }
}

TEST_F(ArchivoAbrir, SiElProgramaNoArrancaSeAnotaPeroNoEsError) {
  lanzar_falla = true;
  // The comparison below expects exactly one message, so anything noted earlier has to be taken
  // out first.
  errores_recientes();
  auto ruta = (salida / "etiquetas.pdf").string();
  EXPECT_TRUE(archivo_abrir(salida, ruta, false));
  EXPECT_EQ(lanzados.size(), 1u);
  EXPECT_EQ(errores_recientes(),
            std::deque<std::string>{"no se pudo abrir " + ruta +
                                    " en el Explorador: No such file or directory"});
}

TEST(Lanzador, ElDeVerdadDevuelveLaFallaDeArranque) {
  // Con PATH vacío xdg-open no se encuentra: la falla vuelve como texto, no como excepción.
  VariableTemporal path("PATH", "/no-existe");
  auto r = abrir_con_el_sistema("/tmp");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
