// Respaldos, restauración y reinicio de punta a punta, con la caja de verdad en consola.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/migraciones.hpp"
#include "base/sqlite.hpp"
#include "e2e/consola.hpp"
#include "plataforma/temporal.hpp"
#include "respaldos/respaldos.hpp"

using namespace pruebas::e2e;

namespace {

std::string nombre_de(const json& respaldo) { return respaldo.value("nombre", ""); }

// Los archivos (no carpetas) de una carpeta.
std::vector<std::string> archivos_en(const fs::path& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec))
    if (e.is_regular_file()) r.push_back(e.path().filename().string());
  return r;
}

std::string config_en(const fs::path& base, const std::string& clave) {
  auto c = zoq::Conexion::abrir(base.string()).value();
  return c.texto_opcional("SELECT valor FROM config WHERE clave = ?1", clave).value().value_or("");
}

}  // namespace

TEST(PuntaAPuntaRespaldos, DosEnUnSegundoRestaurarYReiniciar) {
  CarpetaTemporal d;
  const fs::path base = d.ruta / "zoq.sqlite";
  std::string id;
  {
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    // Dos respaldos en el mismo segundo: el segundo lleva "-2". El reloj es el de verdad,
    // así que se prueba hasta que dos caigan en el mismo segundo.
    bool mismo_segundo = false;
    for (int intento = 0; intento < 5 && !mismo_segundo; ++intento) {
      const std::string a = nombre_de(ok_de(caja.pedir("respaldo_crear")));
      const std::string b = nombre_de(ok_de(caja.pedir("respaldo_crear")));
      if (a.substr(0, 19) != b.substr(0, 19)) continue;
      mismo_segundo = true;
      EXPECT_TRUE(a.ends_with("-manual.sqlite") || a.find("-manual-") != std::string::npos) << a;
      if (a.ends_with("-manual.sqlite")) {
        EXPECT_EQ(b, a.substr(0, a.size() - 7) + "-2.sqlite");
      }
    }
    EXPECT_TRUE(mismo_segundo);
    auto lista = ok_de(caja.pedir("respaldo_listar"));
    ASSERT_FALSE(lista.empty());
    const std::string elegido = nombre_de(lista.back());

    id = config_en(base, "instalacion_id");
    EXPECT_TRUE(id.starts_with("ins_")) << id;
    ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Yerba 1 kg"}, {"precioFinalCents", 350000}}}}));
    EXPECT_EQ(ok_de(caja.pedir("respaldo_restaurar", {{"nombre", elegido}})), nullptr);
    EXPECT_EQ(config_en(base, "instalacion_id"), id);
    EXPECT_EQ(codigo_de(caja.pedir("respaldo_listar")), "no_autorizado");
    ok_de(caja.pedir("usuario_login", login_del_admin()));
    bool antes_de_restaurar = false;
    for (const auto& r : ok_de(caja.pedir("respaldo_listar")))
      antes_de_restaurar = antes_de_restaurar || r.value("motivo", "") == "antes_de_restaurar";
    EXPECT_TRUE(antes_de_restaurar);

    EXPECT_EQ(ok_de(caja.pedir("caja_reiniciar", {{"confirmacion", "REINICIAR"}})), nullptr);
    EXPECT_EQ(caja.terminar(), 0);
  }
  EXPECT_EQ(config_en(base, "instalacion_id"), id);
  EXPECT_TRUE(archivos_en(d.ruta / "respaldos").empty());
  {
    auto c = zoq::Conexion::abrir(base.string()).value();
    EXPECT_EQ(c.entero("PRAGMA user_version").value(), zoq::VERSION_ESQUEMA);
    EXPECT_EQ(c.entero("SELECT COUNT(*) FROM usuarios").value(), 0);
    EXPECT_EQ(c.entero("SELECT COUNT(*) FROM productos").value(), 0);
  }
  std::vector<std::string> zips;
  for (const auto& n : archivos_en(casa_de(d.ruta) / "Downloads"))
    if (n.starts_with("brasvolen-zoq-reinicio-") && n.ends_with(".zip")) zips.push_back(n);
  ASSERT_EQ(zips.size(), 1u);
  const std::string orden = "unzip -tq '" + (casa_de(d.ruta) / "Downloads" / zips[0]).string() + "' >/dev/null";
  EXPECT_EQ(std::system(orden.c_str()), 0) << orden;
}

// Un respaldo armado por otro con objetos que se hacen pasar por los de SQLite: un
// disparador que, en cada venta, cambia el nombre y el precio de todos los productos, y un
// índice único que frena la segunda venta del turno. La restauración lo rechaza, queda en
// el log, y la caja sigue vendiendo con sus productos como estaban.
TEST(PuntaAPuntaRespaldos, UnRespaldoConObjetosDisfrazadosDeSQLiteNoEntra) {
  CarpetaTemporal d;
  const fs::path base = d.ruta / "zoq.sqlite";
  const std::string armado = "zoq-20250101-000000-manual.sqlite";
  std::string producto;
  {
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    producto = ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Yerba 1 kg"}, {"precioFinalCents", 350000}}}}))
                   .value("id", "");
    const std::string respaldo = nombre_de(ok_de(caja.pedir("respaldo_crear")));
    EXPECT_EQ(caja.terminar(), 0);
    fs::copy_file(d.ruta / "respaldos" / respaldo, d.ruta / "respaldos" / armado);
  }
  {
    auto c = zoq::Conexion::abrir((d.ruta / "respaldos" / armado).string()).value();
    ASSERT_TRUE(c.lote(
        "CREATE UNIQUE INDEX ajeno ON ventas (turno_id);"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET name = 'sqlite_u', sql = replace(sql, 'ajeno', 'sqlite_u') WHERE name = 'ajeno';"
        "INSERT INTO sqlite_master VALUES ('trigger', 'sqlite_zz', 'ventas', 0, 'CREATE TRIGGER sqlite_zz AFTER "
        "INSERT ON ventas BEGIN UPDATE productos SET nombre = ''Cambiado'', precio_final_cents = 1; END');"));
  }

  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_login", login_del_admin()));
  EXPECT_EQ(mensaje_de(caja.pedir("respaldo_restaurar", {{"nombre", armado}})),
            "Ese respaldo está dañado y no se puede restaurar.");
  ok_de(caja.pedir("usuario_login", login_del_admin()));
  ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}));
  const json yerba = {{"datos", {{"items", {{{"productoId", producto}, {"cantidadMili", 1000}, {"precioFinalCents", 350000}}}},
                                 {"pagos", {{{"medio", "efectivo"}, {"importeCents", 350000}}}}}}};
  ok_de(caja.pedir("venta_registrar", yerba));
  ok_de(caja.pedir("venta_registrar", yerba));
  auto c = zoq::Conexion::abrir(base.string()).value();
  EXPECT_EQ(c.texto_opcional("SELECT nombre || ' ' || precio_final_cents FROM productos").value(), "Yerba 1 kg 350000");
  EXPECT_EQ(c.entero("SELECT count(*) FROM sqlite_master WHERE name IN ('sqlite_zz', 'sqlite_u')").value(), 0);
  std::ifstream log(d.ruta / "caja.log");
  const std::string anotado((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(anotado.contains(armado + " no se puede restaurar: tiene ")) << anotado;
}

namespace {

// La caja de la que parte cada corte: un respaldo hecho con la telemetría prendida y, después,
// más avisos en el canal y la telemetría apagada. Restaurarlo o reiniciar no puede prender la
// telemetría ni atrasar la numeración del canal, se corte donde se corte.
struct CajaParaCortar {
  CarpetaTemporal d;
  std::string respaldo;
  std::map<std::string, std::string> conservadas;

  CajaParaCortar() {
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Yerba 1 kg"}, {"precioFinalCents", 350000}}}}));
    respaldo = nombre_de(ok_de(caja.pedir("respaldo_crear")));
    ok_de(caja.pedir("respaldo_crear"));  // su aviso adelanta canal.s más allá del respaldo
    ok_de(caja.pedir("telemetria_configurar", {{"encendida", false}}));
    EXPECT_EQ(caja.terminar(), 0);
    for (const char* clave : {"instalacion_id", "canal.s", "canal.c", "telemetria.apagada"})
      conservadas[clave] = config_en(d.ruta / "zoq.sqlite", clave);
    EXPECT_EQ(conservadas["telemetria.apagada"], "1");
    EXPECT_NE(conservadas["canal.s"], config_en(d.ruta / "respaldos" / respaldo, "canal.s"));
  }
};

// Los archivos de trabajo que un corte deja y el arranque siguiente tiene que haber borrado.
std::vector<std::string> restos_en(const fs::path& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".parte") || n.find(".tmp") != std::string::npos || n.find(".parcial") != std::string::npos)
      r.push_back(n);
  }
  return r;
}

// Mata la caja en `paso` mientras corre el comando, la vuelve a abrir y mira lo que quedó.
void cortar_y_revisar(const CajaParaCortar& origen, const std::string& paso, const std::string& comando,
                      const json& argumentos) {
  SCOPED_TRACE(paso);
  CarpetaTemporal d;
  // Sólo carpetas y archivos comunes: el socket de la instancia, si quedó, no se copia.
  for (const auto& e : fs::recursive_directory_iterator(origen.d.ruta)) {
    const fs::path destino = d.ruta / fs::relative(e.path(), origen.d.ruta);
    if (e.is_directory()) fs::create_directories(destino);
    else if (e.is_regular_file()) fs::copy_file(e.path(), destino);
  }
  {
    Consola caja(d.ruta, {"BRASVOLEN_ZOQ_PRUEBA_CORTE=" + paso});
    ok_de(caja.pedir("usuario_login", login_del_admin()));
    caja.mandar(comando, argumentos);
    EXPECT_FALSE(caja.siguiente_respuesta()) << "la caja no pasó por " << paso;
    EXPECT_EQ(caja.terminar(), -1);
  }
  {
    Consola caja(d.ruta);
    caja.pedir("app_info");
    EXPECT_EQ(caja.terminar(), 0);
  }
  const fs::path base = d.ruta / "zoq.sqlite";
  for (const auto& [clave, valor] : origen.conservadas) EXPECT_EQ(config_en(base, clave), valor) << clave;
  auto c = zoq::Conexion::abrir(base.string()).value();
  EXPECT_EQ(c.entero("SELECT COUNT(*) FROM canal_pendiente").value(), 0);
  EXPECT_EQ(restos_en(d.ruta / "respaldos"), std::vector<std::string>{});
  EXPECT_EQ(restos_en(casa_de(d.ruta) / "Downloads"), std::vector<std::string>{});
}

}  // namespace

TEST(PuntaAPuntaRespaldos, UnCorteEnCualquierPasoDeLaRestauracionConservaLoDeLaInstalacion) {
  CajaParaCortar origen;
  for (const char* paso : {"restaurar:revisado", "respaldo:parte", "restaurar:respaldado", "restaurar:preparado",
                           "reemplazo:copiado", "reemplazo:abierto", "reemplazo:claves", "reemplazo:reconciliado"})
    cortar_y_revisar(origen, paso, "respaldo_restaurar", {{"nombre", origen.respaldo}});
}

TEST(PuntaAPuntaRespaldos, UnCorteEnCualquierPasoDelReinicioConservaLoDeLaInstalacion) {
  CajaParaCortar origen;
  for (const char* paso : {"exportar:base_copiada", "reiniciar:exportado", "verificar:extraida",
                           "reiniciar:verificado", "reiniciar:preparado", "reemplazo:copiado", "reemplazo:abierto",
                           "reemplazo:claves", "reemplazo:reconciliado", "reiniciar:respaldos_borrados"})
    cortar_y_revisar(origen, paso, "caja_reiniciar", {{"confirmacion", "REINICIAR"}});
}

// La otra carpeta de los respaldos es de otros también, y el nombre del próximo respaldo
// se adivina: quien plantó ahí enlaces con los nombres de los próximos segundos (a la
// identidad de la caja y a un archivo del usuario) no consigue que la base se escriba
// encima de ellos. La copia queda como archivo propio y "respaldos.log" dice qué se sacó.
TEST(PuntaAPuntaRespaldos, UnEnlacePlantadoEnLaOtraCarpetaNoSeSigue) {
  CarpetaTemporal d;
  const fs::path afuera = d.ruta / "pendrive";
  fs::create_directories(afuera);
  const fs::path del_usuario = d.ruta / "notas.txt";
  std::ofstream(del_usuario) << "notas del usuario";
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  ok_de(caja.pedir("respaldo_configurar", {{"cambio", {{"copiaExterna", afuera.string()}}}}));
  const std::string identidad = zoq::prueba::archivo_leer(d.ruta / "instalacion.dat");
  ASSERT_FALSE(identidad.empty());
  const auto ahora = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int s = 0; s < 30; ++s) {
    const std::string nombre = zoq::respaldo_nombre_armar(ahora + std::chrono::seconds(s), zoq::MotivoDeRespaldo::Manual, 1);
    fs::create_symlink(d.ruta / "instalacion.dat", afuera / (nombre + ".parte"));
    fs::create_symlink(del_usuario, afuera / nombre);
  }
  const std::string nombre = nombre_de(ok_de(caja.pedir("respaldo_crear")));
  ASSERT_TRUE(nombre.ends_with("-manual.sqlite")) << nombre;
  EXPECT_TRUE(zoq::prueba::archivo_leer(d.ruta / "instalacion.dat") == identidad) << "se escribió la identidad";
  EXPECT_TRUE(zoq::prueba::archivo_leer(del_usuario) == "notas del usuario") << "se escribió el archivo del usuario";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(afuera / nombre)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(afuera / (nombre + ".parte"))));
  EXPECT_TRUE(zoq::prueba::archivo_leer(afuera / nombre) == zoq::prueba::archivo_leer(d.ruta / "respaldos" / nombre));
  const std::string log = zoq::prueba::archivo_leer(d.ruta / "respaldos.log");
  EXPECT_NE(log.find("copia del respaldo " + nombre + ": en " + afuera.string() + " había un enlace con el nombre " +
                     nombre + ".parte y otro con el nombre " + nombre + ": se sacó sin seguirlo"),
            std::string::npos)
      << log;
  EXPECT_EQ(ok_de(caja.pedir("respaldo_estado"))["fallos"], json::array());
  EXPECT_EQ(caja.terminar(), 0);
}
