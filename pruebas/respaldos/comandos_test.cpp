// Los comandos de la pantalla de respaldos, por el despachador real.
#include <gtest/gtest.h>

#include "apoyo/caja_en_archivo.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

class ComandosDeRespaldos : public pruebas::CajaEnArchivo {
 protected:
  fs::path afuera() const { return carpeta / "pendrive"; }
  std::int64_t auditorias() { return entero("SELECT COUNT(*) FROM bitacora WHERE accion = 'config_respaldos'"); }
  std::int64_t eventos(const std::string& k) {
    return entero("SELECT COUNT(*) FROM canal_pendiente WHERE k = ?1", k);
  }
};

TEST_F(ComandosDeRespaldos, ListaLoCreadoDelMasNuevoAlMasViejoYUnaCarpetaQueFaltaEsLaListaVacia) {
  EXPECT_EQ(exito("respaldo_listar"), JsonOrdenado::array());
  auto primero = exito("respaldo_crear");
  EXPECT_EQ(primero["motivo"], "manual");
  fs::create_directories(respaldos());
  std::ofstream(respaldos() / "zoq-20990101-000000-periodico.sqlite") << "abc";
  std::ofstream(respaldos() / "zoq-20990101-000000-periodico.sqlite.parte") << "a medias";
  auto lista = exito("respaldo_listar");
  ASSERT_EQ(lista.size(), 2u);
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
  EXPECT_EQ(textos("SELECT antes || '→' || despues FROM bitacora"), std::vector<std::string>{"7→30"});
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
  sql("CREATE TRIGGER bitacora_rota BEFORE INSERT ON bitacora BEGIN SELECT RAISE(ABORT, 'rota'); END");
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
  EXPECT_EQ(archivos_de(afuera()), archivos_de(respaldos()));
  EXPECT_EQ(textos("SELECT despues FROM bitacora WHERE detalle = 'Copia en otra carpeta'"),
            std::vector<std::string>{afuera().string()});

  // Desenchufada: el respaldo local sale igual y la falla de la copia queda a la vista.
  fs::remove_all(afuera());
  exito("respaldo_crear");
  auto despues = exito("respaldo_estado");
  EXPECT_EQ(despues["copiaExterna"]["disponible"], false);
  ASSERT_EQ(despues["fallos"].size(), 1u);
  EXPECT_EQ(despues["fallos"][0]["donde"], "copia_externa");
  EXPECT_EQ(despues["fallos"][0]["mensaje"], "No se pudo copiar el respaldo a «" + afuera().string() + "».");

  auto sin = exito("respaldo_configurar", {{"cambio", {{"copiaExterna", "   "}}}});
  EXPECT_EQ(sin["copiaExterna"], nullptr);
  EXPECT_EQ(sin["fallos"], JsonOrdenado::array());
  EXPECT_EQ(textos("SELECT despues FROM bitacora ORDER BY rowid DESC LIMIT 1"), std::vector<std::string>{"—"});
}

}  // namespace

namespace {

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
  EXPECT_EQ(lanzados[0].back(), respaldos().string());
  lanzador_fijar(&no_arranca);
  auto e = error("respaldo_abrir_carpeta");
  EXPECT_EQ(e.codigo, CodigoDeError::Interno);
  EXPECT_EQ(e.mensaje, "No se pudo abrir la carpeta de respaldos.");
}

}  // namespace
