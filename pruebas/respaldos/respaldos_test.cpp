/*
 * Checks the backup functions directly, without going through commands: how a name is written and
 * read back, how the base is copied, and which old copies are deleted. The name ties these
 * together, since rotation reads the date and motive from it, so a test ages a backup just by
 * naming it. The time is passed in from MOMENTO and AHORA, so nothing waits. Tests that touch
 * files get their own temporary folder with a small base in it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/migraciones.hpp"
#include "base/sqlite.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// 2025-03-14 09:30:05.750 UTC
const sys_seconds MOMENTO = sys_days(year(2025) / March / 14) + hours(9) + minutes(30) + seconds(5);
// The extra 750 ms show that a backup keeps whole seconds: AHORA gives 093005 in the name and a
// creado_at of 09:30:05.000.
const system_clock::time_point AHORA = MOMENTO + milliseconds(750);

TEST(NombresDeRespaldo, SoloSeLeeLaFormaExactaQueSeEscribe) {
  struct Caso {
    std::string nombre;
    std::optional<NombreDeRespaldo> esperado;
  };
  // The refused names break one rule each. Counter 1 is written as no counter at all, so -1 is not
  // accepted, nor are -0 and the padded -02; 4294967296 is 2^32, one more than 32 bits hold;
  // February 30 and hour 24 do not exist. Upper and lower case matter.
  const Caso casos[] = {
      {"zoq-20250314-093005-manual.sqlite", NombreDeRespaldo{MOMENTO, MotivoDeRespaldo::Manual, 1}},
      {"zoq-20250314-093005-manual-2.sqlite", NombreDeRespaldo{MOMENTO, MotivoDeRespaldo::Manual, 2}},
      {"zoq-20250314-093005-antes-de-borrar-12.sqlite",
       NombreDeRespaldo{MOMENTO, MotivoDeRespaldo::AntesDeBorrar, 12}},
      {"zoq-20250314-093005-cierre-turno.sqlite",
       NombreDeRespaldo{MOMENTO, MotivoDeRespaldo::CierreTurno, 1}},
      {"zoq-20250314-093005-antes-de-migrar.sqlite",
       NombreDeRespaldo{MOMENTO, MotivoDeRespaldo::AntesDeMigrar, 1}},
      {"zoq-20250314-093005-manual-1.sqlite", std::nullopt},
      {"zoq-20250314-093005-manual-0.sqlite", std::nullopt},
      {"zoq-20250314-093005-manual-02.sqlite", std::nullopt},
      {"zoq-20250314-093005-manual-4294967296.sqlite", std::nullopt},
      {"ZOQ-20250314-093005-manual.sqlite", std::nullopt},
      {"zoq-20250314-093005-manual.SQLITE", std::nullopt},
      {"zoq-20250314-093005-otra-cosa.sqlite", std::nullopt},
      {"zoq-20250230-093005-manual.sqlite", std::nullopt},
      {"zoq-20250314-243005-manual.sqlite", std::nullopt},
      {"zoq-20250314-093005-manual.sqlite.parte", std::nullopt},
      {"zoq-20250314-093005manual.sqlite", std::nullopt},
  };
  for (const auto& caso : casos) EXPECT_EQ(respaldo_nombre_leer(caso.nombre), caso.esperado) << caso.nombre;
  EXPECT_EQ(respaldo_nombre_armar(MOMENTO, MotivoDeRespaldo::Periodico, 3),
            "zoq-20250314-093005-periodico-3.sqlite");
}

// The base is zoq.sqlite inside carpeta_, so its backups belong in carpeta_/respaldos.
class Respaldos : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = fs::temp_directory_path() / ("zoq-respaldos-" + id_nuevo());
    fs::create_directories(carpeta_);
    c_ = Conexion::abrir((carpeta_ / "zoq.sqlite").string()).value();
    ASSERT_TRUE(c_.lote("CREATE TABLE t (x TEXT) STRICT; INSERT INTO t VALUES ('dato')"));
    errores_recientes();
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  // Not created by SetUp: some tests need it missing or put something else in its place.
  fs::path respaldos() const { return carpeta_ / "respaldos"; }

  fs::path carpeta_;
  Conexion c_;
};

TEST_F(Respaldos, CopiaLaBaseConUnContadorPorSegundo) {
  fs::create_directories(respaldos());
  // Un nombre que solo difiere en mayúsculas ocupa el lugar del 2 y un ".parte" que dejó
  // un corte no traba el respaldo.
  { std::ofstream(respaldos() / "zoq-20250314-093005-MANUAL-2.sqlite") << "x"; }
  { std::ofstream(respaldos() / "zoq-20250314-093005-manual.sqlite.parte") << "a medias"; }

  std::vector<std::string> nombres;
  for (int i = 0; i < 3; ++i) {
    auto r = respaldo_hacer_o_fallar(c_, MotivoDeRespaldo::Manual, AHORA);
    ASSERT_TRUE(r) << error_depurar(r.error());
    nombres.push_back(r->nombre);
    EXPECT_EQ(r->creado_at, "2025-03-14T09:30:05.000Z");
    EXPECT_EQ(r->bytes, fs::file_size(respaldos() / r->nombre));
  }
  // The first takes the name without a counter. The next cannot have 2, which MANUAL-2 occupies
  // since case is ignored when looking for a free name, and lands on 3; the last gets 4.
  EXPECT_EQ(nombres, (std::vector<std::string>{"zoq-20250314-093005-manual.sqlite",
                                               "zoq-20250314-093005-manual-3.sqlite",
                                               "zoq-20250314-093005-manual-4.sqlite"}));
  for (const auto& e : fs::directory_iterator(respaldos()))
    EXPECT_FALSE(e.path().string().ends_with(".parte")) << e.path();

  // Opening the copy and reading the row shows that it is a usable database, not just a file of
  // the right size.
  auto copia = Conexion::abrir((respaldos() / nombres[0]).string()).value();
  EXPECT_EQ(copia.texto_opcional("SELECT x FROM t").value(), "dato");
}

// Cada falla deja el error del motivo y ningún archivo con nombre de respaldo.
TEST_F(Respaldos, UnaFallaNoDejaMedioArchivoConElNombreFinal) {
  const std::string final_ = "zoq-20250314-093005-antes-de-migrar.sqlite";
  // trabar receives the path of the backups folder and blocks one step; detalle is how the logged
  // cause must begin.
  struct Caso {
    std::string que;
    std::function<void(const fs::path&)> trabar;
    std::string detalle;
  };
  // The cases stop the backup one step later each time: making the folder, writing the .parte with
  // VACUUM INTO, and giving it the final name. The blocking directories hold adentro because an
  // empty one could simply be removed.
  const Caso casos[] = {
      {"carpeta ocupada por un archivo",
       [](const fs::path& r) { std::ofstream(r) << "x"; }, "no se pudo crear "},
      {"la parte no se puede escribir",
       [&](const fs::path& r) {
         fs::create_directories(r / (final_ + ".parte") / "adentro");
       },
       "VACUUM INTO "},
      {"el nombre final no se puede ocupar",
       [&](const fs::path& r) { fs::create_directories(r / final_ / "adentro"); },
       "no se pudo dejar "},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    fs::remove_all(respaldos());
    caso.trabar(respaldos());
    auto r = respaldo_hacer_o_fallar(c_, MotivoDeRespaldo::AntesDeMigrar, AHORA);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
    EXPECT_EQ(r.error().mensaje, "No se pudo respaldar la base de la caja antes de actualizarla, "
                                 "así que no se actualizó nada.");
    EXPECT_EQ(r.error().ayuda, "Fijate que el disco tenga lugar y que el antivirus no esté "
                               "bloqueando la carpeta de datos. Los datos siguen intactos.");
    // Asks for a regular file and not for mere existence, because two cases leave a directory
    // under one of these names.
    EXPECT_FALSE(fs::is_regular_file(respaldos() / final_));
    EXPECT_FALSE(fs::is_regular_file(respaldos() / (final_ + ".parte")));
    auto log = errores_recientes();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("no se pudo crear el respaldo antes-de-migrar: " + caso.detalle))
        << log.back();
  }
}

TEST_F(Respaldos, UnaBaseSinArchivoNoTieneCarpetaDeRespaldos) {
  EXPECT_EQ(carpeta_de_respaldos_ubicar(c_), respaldos());
  // SQLite has no file path to give for a base like :memory:, so there is no place beside it for
  // backups.
  for (auto ruta : {":memory:", ""}) {
    auto c = Conexion::abrir(ruta).value();
    EXPECT_EQ(carpeta_de_respaldos_ubicar(c), std::nullopt) << ruta;
    auto r = respaldo_escribir(c, MotivoDeRespaldo::Manual, AHORA);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "la base no está en un archivo");
  }
}

TEST_F(Respaldos, ElListadoSalteaCarpetasEnlacesYNombresQueNoSonUtf8) {
  fs::create_directories(respaldos() / "sub");
  { std::ofstream(respaldos() / "a.sqlite") << "x"; }
  { std::ofstream(respaldos() / "mal\xff.sqlite") << "x"; }
  fs::create_symlink(respaldos() / "a.sqlite", respaldos() / "enlace.sqlite");
  // Byte 0xff never appears in valid UTF-8, so that name is skipped. a.sqlite stays although it is
  // no backup name: the listing does not judge that, and cuantos filters with
  // respaldo_nombre_leer.
  EXPECT_EQ(archivos_de_carpeta_listar(respaldos()).value(), std::vector<std::string>{"a.sqlite"});
  EXPECT_FALSE(archivos_de_carpeta_listar(carpeta_ / "no-existe"));
}

// Un archivo vacío con nombre de respaldo en `carpeta`, del momento dado.
void respaldo_falso(const fs::path& carpeta, sys_seconds fecha, MotivoDeRespaldo motivo, std::uint32_t n = 1) {
  std::ofstream(carpeta / respaldo_nombre_armar(fecha, motivo, n)) << "x";
}

std::size_t cuantos(const fs::path& carpeta, MotivoDeRespaldo motivo) {
  std::size_t n = 0;
  // Held in a local because looping straight over value() of a temporary can leave the loop
  // reading a destroyed vector.
  const auto nombres = archivos_de_carpeta_listar(carpeta).value();
  for (const auto& nombre : nombres)
    if (auto r = respaldo_nombre_leer(nombre); r && r->motivo == motivo) ++n;
  return n;
}

TEST_F(Respaldos, LaRotacionGuardaLosMasNuevosDeCadaMotivoYNadaMas) {
  struct Caso {
    MotivoDeRespaldo motivo;
    std::size_t guardados;
  };
  const Caso casos[] = {{MotivoDeRespaldo::CierreTurno, 14}, {MotivoDeRespaldo::Manual, 10},
                        {MotivoDeRespaldo::AntesDeMigrar, 3},  {MotivoDeRespaldo::AntesDeRestaurar, 3},
                        {MotivoDeRespaldo::AntesDeBorrar, 3},  {MotivoDeRespaldo::Periodico, 12}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(motivo_palabra(caso.motivo));
    // With 0 extra the folder holds exactly the quota and nothing may go; with 1 extra only the
    // oldest goes.
    for (std::size_t sobran : {0u, 1u}) {
      fs::remove_all(respaldos());
      fs::create_directories(respaldos());
      // Todos más viejos que la protección por días; uno de otro motivo no cuenta.
      for (std::size_t i = 0; i < caso.guardados + sobran; ++i)
        respaldo_falso(respaldos(), MOMENTO - days(30) - hours(i), caso.motivo);
      const auto otro = caso.motivo == MotivoDeRespaldo::Manual ? MotivoDeRespaldo::CierreTurno
                                                                 : MotivoDeRespaldo::Manual;
      // At 400 days it is the oldest file in the folder, so it would be the first to go if motives
      // shared a quota.
      respaldo_falso(respaldos(), MOMENTO - days(400), otro);
      respaldos_rotar(respaldos(), caso.motivo, 7, {}, AHORA);
      EXPECT_EQ(cuantos(respaldos(), caso.motivo), caso.guardados);
      EXPECT_EQ(cuantos(respaldos(), otro), 1u);
      // For CierreTurno the quota is 14, so this is the file with i = 14, at 30 days and 14 hours.
      // With 0 extra it was never created.
      const auto mas_viejo = respaldo_nombre_armar(MOMENTO - days(30) - hours(caso.guardados), caso.motivo, 1);
      EXPECT_FALSE(fs::exists(respaldos() / mas_viejo));
    }
  }
}

TEST_F(Respaldos, LaRotacionRespetaLosDiasYLaListaDeLosQueSeGuardan) {
  fs::create_directories(respaldos());
  // These twelve fill the periodic quota alone. The one at 23 hours is the 13th and survives only
  // because it is under 1 day old; the one at 25 hours has neither protection.
  for (int i = 0; i < 12; ++i) respaldo_falso(respaldos(), MOMENTO - minutes(i), MotivoDeRespaldo::Periodico);
  respaldo_falso(respaldos(), MOMENTO - hours(23), MotivoDeRespaldo::Periodico);
  respaldo_falso(respaldos(), MOMENTO - hours(25), MotivoDeRespaldo::Periodico);
  respaldos_rotar(respaldos(), MotivoDeRespaldo::Periodico, 1, {}, AHORA);
  EXPECT_TRUE(fs::exists(respaldos() / respaldo_nombre_armar(MOMENTO - hours(23), MotivoDeRespaldo::Periodico, 1)));
  EXPECT_FALSE(fs::exists(respaldos() / respaldo_nombre_armar(MOMENTO - hours(25), MotivoDeRespaldo::Periodico, 1)));

  for (int i = 0; i < 5; ++i) respaldo_falso(respaldos(), MOMENTO - hours(i), MotivoDeRespaldo::AntesDeRestaurar);
  const std::string elegido = respaldo_nombre_armar(MOMENTO - hours(4), MotivoDeRespaldo::AntesDeRestaurar, 1);
  // With 0 days, only the quota of 3 and the list protect. Hours 0, 1 and 2 stay by quota, hour 4
  // because it is listed, and hour 3 goes, which leaves 4. The nullopt in the list protects
  // nothing.
  respaldos_rotar(respaldos(), MotivoDeRespaldo::AntesDeRestaurar, 0, {std::nullopt, elegido}, AHORA);
  EXPECT_EQ(cuantos(respaldos(), MotivoDeRespaldo::AntesDeRestaurar), 4u);
  EXPECT_TRUE(fs::exists(respaldos() / elegido));
  EXPECT_FALSE(fs::exists(respaldos() / respaldo_nombre_armar(MOMENTO - hours(3), MotivoDeRespaldo::AntesDeRestaurar, 1)));
}

TEST_F(Respaldos, LosDiasDeRetencionFueraDeRangoSonSiete) {
  ASSERT_TRUE(c_.lote("CREATE TABLE config (clave TEXT PRIMARY KEY, valor TEXT, actualizado_at TEXT)"));
  EXPECT_EQ(respaldo_dias_leer(c_), 7);
  // Spaces and a plus sign are accepted. A number outside 1 to 365 falls back to the default and
  // is not pulled to the nearest limit, so 366 gives 7 and not 365.
  for (auto [guardado, dias] : std::initializer_list<std::pair<const char*, std::int64_t>>{
           {" 30 ", 30}, {"+365", 365}, {"1", 1}, {"0", 7}, {"366", 7}, {"-5", 7}, {"abc", 7}, {"", 7}}) {
    ASSERT_TRUE(c_.ejecutar("INSERT OR REPLACE INTO config VALUES ('respaldo_dias', ?1, 'x')", guardado));
    EXPECT_EQ(respaldo_dias_leer(c_), dias) << guardado;
  }
}

}  // namespace
