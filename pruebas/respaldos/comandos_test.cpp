// Los comandos de la pantalla de respaldos, por el despachador real.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apoyo/caja_en_archivo.hpp"
#include "plataforma/temporal.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// The inherited exito and error run a command by name; the helpers below check the rows it left in
// the audit table and among the pending events.
class ComandosDeRespaldos : public pruebas::CajaEnArchivo {
 protected:
  // Only builds the path; a test creates the folder to plug the drive in and removes it to pull it
  // out.
  fs::path afuera() const { return carpeta / "pendrive"; }
  std::int64_t auditorias() { return entero("SELECT COUNT(*) FROM bitacora WHERE accion = 'config_respaldos'"); }
  // Counts what is waiting in canal_pendiente, so a kind of event that keeps only its latest row
  // never goes above 1 however often it is raised.
  std::int64_t eventos(const std::string& k) {
    return entero("SELECT COUNT(*) FROM canal_pendiente WHERE k = ?1", k);
  }
};

TEST_F(ComandosDeRespaldos, ListaLoCreadoDelMasNuevoAlMasViejoYUnaCarpetaQueFaltaEsLaListaVacia) {
  EXPECT_EQ(exito("respaldo_listar"), JsonOrdenado::array());
  auto primero = exito("respaldo_crear");
  EXPECT_EQ(primero["motivo"], "manual");
  fs::create_directories(respaldos());
  // The 2099 date in the name puts this file ahead of the backup just made. The .parte beside it
  // must stay out of the list, which is why exactly 2 entries are expected.
  std::ofstream(respaldos() / "zoq-20990101-000000-periodico.sqlite") << "abc";
  std::ofstream(respaldos() / "zoq-20990101-000000-periodico.sqlite.parte") << "a medias";
  auto lista = exito("respaldo_listar");
  ASSERT_EQ(lista.size(), 2u);
  // All of this comes from the file itself: 20990101-000000 in the name becomes creadoAt, the word
  // after it the motivo, and the 3 bytes are the abc written above.
  EXPECT_EQ(lista[0], (JsonOrdenado{{"nombre", "zoq-20990101-000000-periodico.sqlite"},
                                     {"motivo", "periodico"},
                                     {"creadoAt", "2099-01-01T00:00:00.000Z"},
                                     {"bytes", 3}}));
  EXPECT_EQ(lista[1], primero);
  EXPECT_EQ(eventos("respaldo.hecho"), 1);
}

TEST_F(ComandosDeRespaldos, LosDiasSeGuardanConSuAuditoriaYSuEvento) {
  auto estado = exito("respaldo_configurar", {{"cambio", {{"diasDeRetencion", 30}}}});
  EXPECT_EQ(estado["diasDeRetencion"], 30);
  EXPECT_EQ(estado["cadaHoras"], 2);
  EXPECT_EQ(config_de(CLAVE_RESPALDO_DIAS), "30");
  // The 7 before the arrow is the default in force while config has no row for the days.
  EXPECT_EQ(textos("SELECT antes || '→' || despues FROM bitacora"), std::vector<std::string>{"7→30"});
  // Saving the value already stored succeeds but changes nothing, so the audit stays at one row.
  exito("respaldo_configurar", {{"cambio", {{"diasDeRetencion", 30}}}});
  EXPECT_EQ(auditorias(), 1);
  // La bandeja guarda sólo el último "config.respaldos" sin enviar.
  EXPECT_EQ(textos("SELECT d FROM canal_pendiente WHERE k = 'config.respaldos'"),
            std::vector<std::string>{R"({"cadaHoras":2,"copiaExterna":false,"diasDeRetencion":30})"});
  for (int dias : {0, 366}) {
    auto e = error("respaldo_configurar", {{"cambio", {{"diasDeRetencion", dias}}}});
    EXPECT_EQ(e.campo, "diasDeRetencion");
    EXPECT_EQ(e.mensaje, "Elegí entre 1 y 365 días.");
  }
}

// Ajustes, bitácora y evento son una sola transacción: si la bitácora no se puede escribir
// no queda ni el ajuste ni el evento.
TEST_F(ComandosDeRespaldos, SiLaAuditoriaFallaNoQuedaNada) {
  // Makes the insert into bitacora abort, so the failure comes from the database in the middle of
  // the save and not from checking the input.
  sql("CREATE TRIGGER bitacora_rota BEFORE INSERT ON bitacora BEGIN SELECT RAISE(ABORT, 'rota'); END");
  // The folder must exist, or the change would be turned down as invalid and never reach the
  // broken table.
  fs::create_directories(afuera());
  auto e = error("respaldo_configurar", {{"cambio", {{"diasDeRetencion", 30}, {"copiaExterna", afuera().string()}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::Base);
  EXPECT_EQ(config_de(CLAVE_RESPALDO_DIAS), std::nullopt);
  EXPECT_EQ(config_de(CLAVE_RESPALDO_COPIA_EXTERNA), std::nullopt);
  EXPECT_EQ(eventos("config.respaldos"), 0);
  EXPECT_TRUE(avisos_vistos().empty());
}

TEST_F(ComandosDeRespaldos, UnaCarpetaExternaNuevaRecibeElUltimoRespaldoYLosQueSiguen) {
  exito("respaldo_crear");
  // respaldos() exists by now, thanks to respaldo_crear, so it gets past the first check and is
  // refused only for being the till's own folder.
  for (auto [carpeta_, mensaje] : std::initializer_list<std::pair<fs::path, const char*>>{
           {carpeta / "no-existe", "Esa carpeta no existe. Elegí otra."},
           {respaldos(), "Elegí una carpeta distinta de la de la caja."}}) {
    auto e = error("respaldo_configurar", {{"cambio", {{"copiaExterna", carpeta_.string()}}}});
    EXPECT_EQ(e.mensaje, mensaje);
    EXPECT_EQ(e.campo, "copiaExterna");
  }
  fs::create_directories(afuera());
  auto estado = exito("respaldo_configurar", {{"cambio", {{"copiaExterna", "  " + afuera().string() + " "}}}});
  EXPECT_EQ(estado["copiaExterna"]["carpeta"], afuera().string());
  EXPECT_EQ(estado["copiaExterna"]["disponible"], true);
  // No backup was made since the folder was set, so the equal lists show that configuring it
  // copied the existing one.
  EXPECT_EQ(archivos_de(afuera()), archivos_de(respaldos()));
  EXPECT_EQ(textos("SELECT despues FROM bitacora WHERE detalle = 'Copia en otra carpeta'"),
            std::vector<std::string>{afuera().string()});

  // Desenchufada: el respaldo local sale igual y la falla de la copia queda a la vista.
  fs::remove_all(afuera());
  // This succeeds although the copy cannot be made: the local backup decides the result, and the
  // failed copy is only recorded in fallos.
  exito("respaldo_crear");
  auto despues = exito("respaldo_estado");
  EXPECT_EQ(despues["copiaExterna"]["disponible"], false);
  ASSERT_EQ(despues["fallos"].size(), 1u);
  EXPECT_EQ(despues["fallos"][0]["donde"], "copia_externa");
  EXPECT_EQ(despues["fallos"][0]["mensaje"], "No se pudo copiar el respaldo a «" + afuera().string() + "».");

  // A path of nothing but blanks switches the copy off and also clears the recorded failure.
  auto sin = exito("respaldo_configurar", {{"cambio", {{"copiaExterna", "   "}}}});
  EXPECT_EQ(sin["copiaExterna"], nullptr);
  EXPECT_EQ(sin["fallos"], JsonOrdenado::array());
  EXPECT_EQ(textos("SELECT despues FROM bitacora ORDER BY rowid DESC LIMIT 1"), std::vector<std::string>{"—"});
}

// La otra carpeta es de otros también (un pendrive, una compartida) y los nombres se
// adivinan: un enlace plantado con el nombre de la copia o de su ".parte" no hace escribir
// la base encima de lo que apunta; se saca, la copia queda como archivo propio y el log lo
// dice. Lo que no se puede sacar (una carpeta) hace fallar la copia sin tocar nada.
TEST_F(ComandosDeRespaldos, LaCopiaAfueraNoSigueUnEnlacePlantadoConSuNombre) {
  const auto momento = std::chrono::sys_days(std::chrono::year(2025) / 3 / 14) + std::chrono::hours(9);
  const Respaldo r = respaldo_escribir(*conexion_tomar(estado()), MotivoDeRespaldo::Manual, momento).value();
  const fs::path hecho = respaldos() / r.nombre;
  config(CLAVE_RESPALDO_COPIA_EXTERNA, afuera().string());
  const fs::path ajeno = carpeta / "ajeno.txt";
  const fs::path identidad = carpeta / "instalacion.dat";
  enum Plantado { Nada, Enlace, EnlaceRoto, Carpeta };
  // log is a fmt template that gets the backup's name twice; a template with one placeholder
  // ignores the second. It is null where the copy fails, so those cases must leave the loop body
  // before it is formatted.
  const struct {
    const char* que;
    Plantado en_la_parte, en_el_final;
    ResultadoDeCopia resultado;
    const char* log;  // lo que queda en respaldos.log, o nada
  } casos[] = {
      {"enlace en el .parte", Enlace, Nada, ResultadoDeCopia::Copiada, "con el nombre {}.parte: se sacó"},
      {"enlace en el nombre final", Nada, Enlace, ResultadoDeCopia::Copiada, "con el nombre {}: se sacó"},
      {"enlaces en los dos", Enlace, Enlace, ResultadoDeCopia::Copiada,
       "con el nombre {}.parte y otro con el nombre {}: se sacó"},
      {"enlace roto en el .parte", EnlaceRoto, Nada, ResultadoDeCopia::Copiada, "con el nombre {}.parte: se sacó"},
      {"carpeta en el .parte", Carpeta, Nada, ResultadoDeCopia::Fallida, nullptr},
      {"carpeta en el nombre final", Nada, Carpeta, ResultadoDeCopia::Fallida, nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    // Each case starts from nothing, because a log line left by the one before could satisfy the
    // search below. no-existe must be missing too, or the broken link would have a target.
    fs::remove_all(afuera());
    fs::create_directories(afuera());
    fs::remove(carpeta / "respaldos.log");
    fs::remove(carpeta / "no-existe");
    std::ofstream(ajeno) << "del usuario";
    std::ofstream(identidad) << "identidad";
    // create_symlink takes the target first and the link second. The folder gets a child because a
    // plain remove deletes an empty directory but not a full one.
    auto plantar = [&](Plantado p, const fs::path& nombre, const fs::path& destino) {
      if (p == Enlace) fs::create_symlink(destino, nombre);
      if (p == EnlaceRoto) fs::create_symlink(carpeta / "no-existe", nombre);
      if (p == Carpeta) fs::create_directories(nombre / "algo");
    };
    plantar(caso.en_la_parte, afuera() / (r.nombre + ".parte"), ajeno);
    plantar(caso.en_el_final, afuera() / r.nombre, identidad);

    EXPECT_EQ(copia_externa_hacer(*conexion_tomar(estado()), hecho, r, momento), caso.resultado);
    EXPECT_TRUE(prueba::archivo_leer(ajeno) == "del usuario") << "se escribió a través del enlace";
    EXPECT_TRUE(prueba::archivo_leer(identidad) == "identidad") << "se escribió a través del enlace";
    // Writing through a broken link would create its target, so the target's absence is the check
    // for that case.
    EXPECT_FALSE(fs::exists(carpeta / "no-existe"));
    const std::string log = prueba::archivo_leer(carpeta / "respaldos.log");
    if (caso.resultado == ResultadoDeCopia::Fallida) {
      EXPECT_EQ(log, "");
      EXPECT_TRUE(fs::is_directory(afuera() / (caso.en_la_parte == Carpeta ? r.nombre + ".parte" : r.nombre)));
      continue;
    }
    // symlink_status looks at the entry itself; plain status would follow a link to a regular file
    // and pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(afuera() / r.nombre)));
    EXPECT_TRUE(prueba::archivo_leer(afuera() / r.nombre) == prueba::archivo_leer(hecho));
    // Looks at the entry itself here too, because exists on a path follows links and would miss a
    // broken one left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(afuera() / (r.nombre + ".parte"))));
    EXPECT_NE(log.find(fmt::format("copia del respaldo {}: en {} había un enlace {}", r.nombre, afuera().string(),
                                   fmt::format(fmt::runtime(caso.log), r.nombre, r.nombre))),
              std::string::npos)
        << log;
  }
}

// La rotación de la otra carpeta borra sólo archivos comunes de ella: un enlace con nombre
// de respaldo viejo no se borra ni se sigue.
TEST_F(ComandosDeRespaldos, LaRotacionDeAfueraNoBorraPorUnEnlace) {
  fs::create_directories(afuera());
  const fs::path ajeno = carpeta / "zoq-20200101-000000-manual.sqlite";
  std::ofstream(ajeno) << "del usuario";
  fs::create_symlink(ajeno, afuera() / ajeno.filename());
  const auto momento = std::chrono::sys_days(std::chrono::year(2025) / 3 / 14);
  auto nombre = [&](int i) {
    return afuera() / respaldo_nombre_armar(momento + std::chrono::seconds(i), MotivoDeRespaldo::Manual, 1);
  };
  for (int i = 0; i < 12; ++i) std::ofstream(nombre(i)) << "viejo";
  // With 30 days gone by, the 1 day of retention covers none of the 12 files and only the quota of
  // 10 for manual backups counts: 0 and 1 go, 2 to 11 stay.
  respaldos_rotar(afuera(), MotivoDeRespaldo::Manual, 1, {}, momento + std::chrono::days(30));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(fs::exists(nombre(i)), i >= 2) << i;
  EXPECT_TRUE(fs::is_symlink(afuera() / ajeno.filename()));
  EXPECT_EQ(prueba::archivo_leer(ajeno), "del usuario");
}

}  // namespace

namespace {

// Filled by grabar, a plain function with no state of its own, so it lives outside the test and
// must be cleared before use.
std::vector<std::vector<std::string>> lanzados;
ResultadoCrudo<void> grabar(const std::vector<std::string>& argv) {
  lanzados.push_back(argv);
  return {};
}
ResultadoCrudo<void> no_arranca(const std::vector<std::string>&) {
  return std::unexpected("no hay programa");
}

TEST_F(ComandosDeRespaldos, AbrirLaCarpetaLaCreaYLaMuestra) {
  lanzados.clear();
  lanzador_fijar(&grabar);
  EXPECT_EQ(exito("respaldo_abrir_carpeta"), nullptr);
  EXPECT_TRUE(fs::is_directory(respaldos()));
  ASSERT_EQ(lanzados.size(), 1u);
  // Only the last argument is checked: the folder goes there, whatever program comes before it.
  EXPECT_EQ(lanzados[0].back(), respaldos().string());
  lanzador_fijar(&no_arranca);
  auto e = error("respaldo_abrir_carpeta");
  EXPECT_EQ(e.codigo, CodigoDeError::Interno);
  EXPECT_EQ(e.mensaje, "No se pudo abrir la carpeta de respaldos.");
}

}  // namespace
