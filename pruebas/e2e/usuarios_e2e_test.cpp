// Personas y bitácora de punta a punta: el primer administrador, los ingresos con clave y
// con PIN, el bloqueo del PIN, el permiso de la bitácora y su planilla.
#include <cstdio>
#include <regex>

#include "apoyo/zip.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;
using zoq::pruebas::zip_leer;

namespace {

// Shared by the fifth wrong PIN and by the correct PIN tried afterwards, which must get the same
// answer.
constexpr const char* BLOQUEO = "Demasiados intentos. Probá de nuevo en 5 minutos.";

// The range leaves a margin on both sides of the current date, so entries stay inside it even if
// the run crosses midnight.
json filtro_de_hoy() { return {{"filtro", {{"desde", fecha_local(-1)}, {"hasta", fecha_local(1)}}}}; }

// El alta de los dos cajeros que la bitácora tiene que mostrar; devuelve el id del de PIN.
std::string cajeros_dar_de_alta(Consola& caja) {
  // The order of the two registrations matters: the log is expected newest first, so Carla,
  // created second, comes before Beto in both the listing and the spreadsheet. Swapping them
  // breaks both tests.
  auto beto = ok_de(caja.pedir("cajero_local_crear", {{"datos", {{"nombre", "Beto Cajero"}, {"pin", "7890"}}}}));
  // The check is an EXPECT because a fatal ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(ok_de(caja.pedir("usuario_crear", {{"datos",
                                                  {{"usuario", "carla"},
                                                   {"nombre", "Carla Ruiz"},
                                                   {"clave", "otra-clave-9"},
                                                   {"rol", "cajero"}}}}))
                  .is_object());
  return beto.value("id", "");
}

// Keeps the order of the reply, so the comparison checks sorting as well as content. A listing
// without "entradas" becomes an empty vector, and the mismatch is reported as an ordinary failure.
std::vector<std::pair<std::string, std::string>> acciones_y_detalles(const json& listado) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& e : listado.value("entradas", json::array())) r.emplace_back(e["accion"], e["detalle"]);
  return r;
}

// La hoja esperada, con {fecha} donde va la hora local de cada renglón: la hora de la
// corrida no es fija, así que la hoja leída pasa por la misma plantilla antes de comparar.
const std::string HOJA_ESPERADA =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
    R"(<sheetFormatPr defaultRowHeight="15"/>)"
    R"(<cols><col min="1" max="1" width="18" customWidth="1" style="2"/><col min="2" max="2" width="22" customWidth="1" style="2"/>)"
    R"(<col min="3" max="3" width="34" customWidth="1" style="2"/><col min="4" max="4" width="26" customWidth="1" style="2"/>)"
    R"(<col min="5" max="5" width="40" customWidth="1" style="2"/><col min="6" max="6" width="24" customWidth="1" style="2"/>)"
    R"(<col min="7" max="7" width="24" customWidth="1" style="2"/><col min="8" max="8" width="12" customWidth="1" style="2"/>)"
    R"(<col min="9" max="9" width="8" customWidth="1"/><col min="10" max="10" width="22" customWidth="1" style="2"/></cols>)"
    R"(<sheetData>)"
    R"(<row r="1"><c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">Fecha y hora</t></is></c>)"
    R"(<c r="B1" s="1" t="inlineStr"><is><t xml:space="preserve">Quién</t></is></c>)"
    R"(<c r="C1" s="1" t="inlineStr"><is><t xml:space="preserve">Qué hizo</t></is></c>)"
    R"(<c r="D1" s="1" t="inlineStr"><is><t xml:space="preserve">Tipo</t></is></c>)"
    R"(<c r="E1" s="1" t="inlineStr"><is><t xml:space="preserve">Sobre qué</t></is></c>)"
    R"(<c r="F1" s="1" t="inlineStr"><is><t xml:space="preserve">Antes</t></is></c>)"
    R"(<c r="G1" s="1" t="inlineStr"><is><t xml:space="preserve">Después</t></is></c>)"
    R"(<c r="H1" s="1" t="inlineStr"><is><t xml:space="preserve">Porcentaje</t></is></c>)"
    R"(<c r="I1" s="1" t="inlineStr"><is><t xml:space="preserve">Turno</t></is></c>)"
    R"(<c r="J1" s="1" t="inlineStr"><is><t xml:space="preserve">Lo autorizó</t></is></c></row>)"
    R"(<row r="2"><c r="A2" s="2" t="inlineStr"><is><t xml:space="preserve">{fecha}</t></is></c>)"
    R"(<c r="B2" s="2" t="inlineStr"><is><t xml:space="preserve">Ana Admin</t></is></c>)"
    R"(<c r="C2" s="2" t="inlineStr"><is><t xml:space="preserve">Dio de alta un usuario</t></is></c>)"
    R"(<c r="D2" s="2" t="inlineStr"><is><t xml:space="preserve">Usuarios y permisos</t></is></c>)"
    R"(<c r="E2" s="2" t="inlineStr"><is><t xml:space="preserve">Carla Ruiz (carla) · cajero</t></is></c></row>)"
    R"(<row r="3"><c r="A3" s="2" t="inlineStr"><is><t xml:space="preserve">{fecha}</t></is></c>)"
    R"(<c r="B3" s="2" t="inlineStr"><is><t xml:space="preserve">Ana Admin</t></is></c>)"
    R"(<c r="C3" s="2" t="inlineStr"><is><t xml:space="preserve">Dio de alta un cajero</t></is></c>)"
    R"(<c r="D3" s="2" t="inlineStr"><is><t xml:space="preserve">Usuarios y permisos</t></is></c>)"
    R"(<c r="E3" s="2" t="inlineStr"><is><t xml:space="preserve">Beto Cajero</t></is></c></row>)"
    R"(</sheetData></worksheet>)";

}  // namespace

// The steps share one console and its current session, so their order matters: each logout
// prepares the next kind of login, and the log is read last, once every login and refusal that
// might have added an entry has happened.
TEST(PuntaAPuntaUsuarios, PrimerAdminIngresosBloqueoDelPinYPermisoDeLaBitacora) {
  CarpetaTemporal d;
  Consola caja(d.ruta);

  auto sesion = ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  EXPECT_EQ(sesion["rol"], "admin");
  EXPECT_EQ(sesion["usuario"], "ana");
  // The second request uses a different username, so the refusal comes from users already existing
  // and not from a duplicate name.
  EXPECT_EQ(codigo_de(caja.pedir("usuario_crear_primer_admin",
                                 {{"datos", {{"nombre", "Otro"}, {"usuario", "otro"}, {"clave", "clave-segura-2"}}}})),
            "ya_hay_usuarios");
  // No login is needed first: creating the administrator left its session open. That is why both
  // entries later name Ana Admin as the author.
  const std::string beto = cajeros_dar_de_alta(caja);
  ASSERT_FALSE(beto.empty());

  caja.pedir("usuario_logout");
  // The username is matched without regard to surrounding blanks or case, so "  ANA  " finds
  // "ana". Comparing usuarioId proves it is the same account.
  auto de_nuevo = ok_de(caja.pedir("usuario_login", {{"usuario", "  ANA  "}, {"clave", "clave-segura-1"}}));
  EXPECT_EQ(de_nuevo["usuarioId"], sesion["usuarioId"]);
  EXPECT_EQ(de_nuevo["rol"], "admin");

  caja.pedir("usuario_logout");
  // A PIN login picks the person by id, not by username, which is why the helper returns Beto's
  // id.
  auto cajero = ok_de(caja.pedir("usuario_login_pin", {{"cajeroId", beto}, {"pin", "7890"}}));
  EXPECT_EQ(cajero["rol"], "cajero");
  EXPECT_EQ(cajero["nombre"], "Beto Cajero");
  // This runs in the cashier's session: the same filter that works for the administrator below
  // must be refused here.
  auto rechazo = caja.pedir("bitacora_listar", filtro_de_hoy());
  EXPECT_EQ(codigo_de(rechazo), "no_autorizado");
  EXPECT_EQ(mensaje_de(rechazo), "Sólo un administrador puede ver la actividad de la caja (quién hizo qué).");

  caja.pedir("usuario_logout");
  // The fifth wrong PIN already gets the lockout message: attempts 1 to 4 answer "PIN incorrecto."
  // and attempt 5 answers BLOQUEO. The earlier successful login does not count towards the five.
  for (int intento = 1; intento <= 5; ++intento)
    EXPECT_EQ(mensaje_de(caja.pedir("usuario_login_pin", {{"cajeroId", beto}, {"pin", "1357"}})),
              intento < 5 ? "PIN incorrecto." : BLOQUEO)
        << "intento " << intento;
  // Bloqueado, ni el PIN bueno entra.
  EXPECT_EQ(mensaje_de(caja.pedir("usuario_login_pin", {{"cajeroId", beto}, {"pin", "7890"}})), BLOQUEO);

  // The lockout on Beto's PIN does not stop the administrator from entering with a password, and
  // reading the log requires that role.
  ok_de(caja.pedir("usuario_login", login_del_admin()));
  auto listado = ok_de(caja.pedir("bitacora_listar", filtro_de_hoy()));
  using Par = std::pair<std::string, std::string>;
  // Equality with the whole vector also checks what is absent: the first administrator's creation,
  // the logins, the wrong PINs and the lockout add no entries to this listing.
  EXPECT_EQ(acciones_y_detalles(listado),
            (std::vector<Par>{{"usuario_alta", "Carla Ruiz (carla) · cajero"}, {"cajero_alta", "Beto Cajero"}}));
  for (const auto& e : listado["entradas"]) EXPECT_EQ(e["usuarioNombre"], "Ana Admin");
  EXPECT_EQ(caja.terminar(), 0);
}

TEST(PuntaAPuntaUsuarios, LaActividadSaleEnUnaPlanillaQueAbreUnLectorDeVerdad) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  cajeros_dar_de_alta(caja);

  // Con blancos alrededor de las fechas: el nombre sale de las fechas leídas.
  const std::string desde = fecha_local(-1), hasta = fecha_local(1);
  // The padded dates must be trimmed before they are used. If the raw text reached the file name,
  // the path would contain extra spaces and differ from the expected one.
  auto r = ok_de(caja.pedir("bitacora_exportar_excel",
                            {{"filtro", {{"desde", " " + desde + " "}, {"hasta", hasta + " "}}}}));
  // The download folder hangs from the home derived from the temporary directory, so the export
  // stays within the run's own files.
  const fs::path esperado = casa_de(d.ruta) / "Downloads" / ("Actividad Brasvolen ZOQ " + desde + " a " + hasta + ".xlsx");
  EXPECT_EQ(r.value("ruta", ""), esperado.string());
  // The count covers the entries only. The sheet has a third row, the header, as the reader
  // confirms below.
  EXPECT_EQ(r.value("filas", -1), 2);
  EXPECT_EQ(caja.terminar(), 0);
  ASSERT_TRUE(fs::exists(esperado));

  // Matches a stamp such as "05/03/2026 14:07". The pattern stops at the minutes, so if seconds
  // were added they would survive the replacement and break the comparison with the template.
  const std::regex hora(R"(\d\d/\d\d/\d{4} \d\d:\d\d)");
  const std::string hoja = zip_leer(esperado, "xl/worksheets/sheet1.xml");
  // Counting the stamps first separates a wrong date format from other differences. The iterators
  // refer to both hoja and hora, so the two must be named objects that outlive them.
  EXPECT_EQ(std::distance(std::sregex_iterator(hoja.begin(), hoja.end(), hora), std::sregex_iterator()), 2) << hoja;
  // The comparison covers the entire XML text, so a change to a column width, a style index or the
  // attribute order also requires updating HOJA_ESPERADA.
  EXPECT_EQ(std::regex_replace(hoja, hora, "{fecha}"), HOJA_ESPERADA);

  // The skip leaves the test at this point, so a machine without the Python library still runs all
  // the checks above and only misses the independent reading.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "falta python3-openpyxl para abrir la planilla con un lector de verdad";
  // The shell receives the script between single quotes, so the Python code uses only double
  // quotes inside. The path is quoted too because the file name contains spaces; it arrives whole
  // as sys.argv[1].
  const std::string lector =
      "/usr/bin/python3 -c 'import json, sys, openpyxl\n"
      "libro = openpyxl.load_workbook(sys.argv[1])\n"
      "print(json.dumps({\"hojas\": libro.sheetnames,"
      " \"filas\": [list(f) for f in libro[\"Actividad\"].iter_rows(values_only=True)]}))' '" +
      esperado.string() + "'";
  FILE* p = popen(lector.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string salida;
  // The output may exceed one buffer, so blocks are appended until fread returns 0. Only the n
  // bytes just read are added, since the buffer has no terminator.
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  // pclose waits for Python and returns its exit status. Checking it before parsing reports a
  // script failure as such and not as invalid JSON.
  ASSERT_EQ(pclose(p), 0) << salida;
  auto libro = json::parse(salida);
  EXPECT_EQ(libro["hojas"], json::array({"Actividad"}));
  // One header plus two entries. It is fatal because the checks below index up to row 2.
  ASSERT_EQ(libro["filas"].size(), 3u);
  EXPECT_EQ(libro["filas"][0],
            json::array({"Fecha y hora", "Quién", "Qué hizo", "Tipo", "Sobre qué", "Antes", "Después", "Porcentaje",
                         "Turno", "Lo autorizó"}));
  // Row 2 is the older entry, Beto's; columns 2 and 4 are "Qué hizo" and "Sobre qué", counting
  // from zero.
  EXPECT_EQ(libro["filas"][2][2], "Dio de alta un cajero");
  EXPECT_EQ(libro["filas"][2][4], "Beto Cajero");
}
