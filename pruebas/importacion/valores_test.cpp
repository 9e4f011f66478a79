// La lectura de celdas y los textos de los criterios: tablas de casos, sin base.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "base/json.hpp"
#include "importacion/importacion.hpp"

namespace zoq {
namespace {

// Lo que un lector devuelve, como texto comparable: "-" ausente, el número, o el mensaje.
std::string como_texto(const LecturaDeCelda& l) {
  // The error has to be ruled out first, because dereferencing a reading that failed is undefined.
  // After that the first star gives the optional and the second the number, so a blank cell gives
  // "-" and an amount of 150 gives "150".
  if (!l) return l.error();
  return *l ? std::to_string(**l) : "-";
}

// Both columns are plain text: esperado is compared with what como_texto returns, so a number, "-"
// and an error message can share one table.
struct Caso {
  const char* celda;
  const char* esperado;
};

// Amounts come out in hundredths, so "1.5" is 150. With both separators present, the last one
// marks the decimals. A lone dot before three digits groups thousands ("1.500" is 150000), but not
// after a zero ("0.500" is 50) or after four digits ("1234.567" fails). A lone comma is decimal,
// so "1,234" has too many decimals, while a repeated one groups. Long tails such as "2,4500000001"
// are rounded to 245, yet "2,455" is refused. The ceiling looks at the value and not the length:
// "0000000001" passes.
TEST(CeldasDePlanilla, Importes) {
  const Caso casos[] = {
      {"$ 1.234,50", "123450"},
      {"1.234,50", "123450"},
      {"1,234.50", "123450"},
      {"ARS 1234.5", "123450"},
      {"ars", "-"},
      {" ", "-"},
      {"\u00a0$\u00a0", "-"},
      {"1.500", "150000"},
      {"1.5", "150"},
      {"1.50", "150"},
      {"0.500", "50"},
      {"-1.500", "-150000"},
      {"1234.567", "Tiene más de dos decimales."},
      {"12,5", "1250"},
      {"1,234", "Tiene más de dos decimales."},
      {"1,234,567", "123456700"},
      {"1.234.567", "123456700"},
      {"12.", "No es un importe válido."},
      {".5", "No es un importe válido."},
      {"1e3", "No es un importe válido."},
      {"+5", "No es un importe válido."},
      {"--5", "No es un importe válido."},
      {"-5", "-500"},
      {"1000000000", "El importe es demasiado grande."},
      {"999999999,99", "99999999999"},
      {"0000000001", "100"},
      {"2,4500000001", "245"},
      {"12,300000000000001", "1230"},
      {"2,455", "Tiene más de dos decimales."},
      {"12,305", "Tiene más de dos decimales."},
  };
  for (const auto& c : casos) EXPECT_EQ(como_texto(importe_leer(c.celda)), c.esperado) << c.celda;
}

TEST(CeldasDePlanilla, CantidadesYEnteros) {
  // Quantities are in thousandths, so "1,5" is 1500 and a fourth decimal is an error. A group that
  // starts from a lone zero cannot be thousands, which is why "0,350,000" is refused instead of
  // being read as 350000.
  const Caso cantidades[] = {{"1,5", "1500"},
                             {"24", "24000"},
                             {"-0.350", "-350"},
                             {"0,350.5", "No es una cantidad válida."},
                             {"0,350,000", "No es una cantidad válida."},
                             {"0,0005", "Tiene más de tres decimales."},
                             {"x", "No es una cantidad válida."},
                             {"1000000000", "La cantidad es demasiado grande."}};
  for (const auto& c : cantidades) EXPECT_EQ(como_texto(cantidad_leer(c.celda)), c.esperado) << c.celda;
  // Decimals are tolerated when they are zero: "5,00" is 5 but "5,5" fails. An empty cell is
  // absent, not an error.
  const Caso enteros[] = {{"5,00", "5"},
                          {"5", "5"},
                          {"5,5", "Tiene que ser un número entero."},
                          {"abc", "No es un número válido."},
                          {"1000000000", "El número es demasiado grande."},
                          {"", "-"}};
  for (const auto& c : enteros) EXPECT_EQ(como_texto(entero_leer(c.celda)), c.esperado) << c.celda;
}

// Los textos que la interfaz lee igual, de la tabla que corre ella también.
TEST(CeldasDePlanilla, ComoLaInterfaz) {
  // The path is joined by literal concatenation, so ZOQ_CASOS must expand to a quoted string.
  std::ifstream f(ZOQ_CASOS "/numeros.json");
  const auto leidos = json::parse(f).at("leidos");
  // Without this check an empty list would run the loop zero times and the test would pass having
  // compared nothing.
  ASSERT_FALSE(leidos.empty());
  for (const auto& c : leidos) {
    const auto l = cantidad_leer(c.at("texto").get<std::string>());
    const auto esperado = c.at("milesimas");
    // A null in milesimas means the reading must fail, whatever the message; otherwise the value
    // is a string compared with the output of como_texto.
    if (esperado.is_null())
      EXPECT_FALSE(l) << c;
    else
      EXPECT_EQ(como_texto(l), esperado.get<std::string>()) << c;
  }
}

TEST(CeldasDePlanilla, TextosConTopeYBlancos) {
  PlanDeFila plan;
  ValoresDeFila v{{"nombre", "  Yerba \t  mate  "},
                  {"notas", " uno\n\n  dos "},
                  {"largo", std::string(201, 'x')},
                  {"vacio", " \u3000 "}};
  // Runs of blanks inside nombre collapse to one space, while notas loses its outer blanks and
  // keeps its inner line breaks and spaces.
  EXPECT_EQ(texto_leer(v, "nombre", 200, plan), "Yerba mate");
  EXPECT_EQ(texto_leer(v, "notas", 500, plan), "uno\n\n  dos");
  EXPECT_EQ(texto_leer(v, "vacio", 200, plan), std::nullopt);
  EXPECT_EQ(texto_leer(v, "falta", 200, plan), std::nullopt);
  // Blank, missing and overlong texts all return nullopt, so the plan is what tells them apart. It
  // must still be untouched here, before the 201-character text adds its error and changes accion.
  EXPECT_EQ(plan.accion, AccionDeFila::SinCambios);
  EXPECT_EQ(texto_leer(v, "largo", 200, plan), std::nullopt);
  EXPECT_EQ(plan.errores.at("largo"), "Tiene más de 200 caracteres.");
  EXPECT_EQ(plan.accion, AccionDeFila::Error);

  // 500 caracteres (no bytes) pasan; 501, con cualquier clave, no.
  PlanDeFila largas;
  // The accented text is built in a loop because "á" takes two bytes in UTF-8 and does not fit the
  // repeat constructor, which takes one char. Its 500 characters are 1000 bytes and must pass.
  celdas_largas_marcar({{"cualquiera", std::string(501, 'a')}, {"nombre", std::string(250, 'n') + std::string(250, 'x')},
                        {"acentos", [] { std::string s; for (int i = 0; i < 500; ++i) s += "á"; return s; }()}},
                       largas);
  // Comparing the whole map also proves that the two 500-character cells left no error.
  EXPECT_EQ(largas.errores, (std::map<std::string, std::string>{{"cualquiera", "Tiene más de 500 caracteres."}}));
}

// Errors and warnings are kept in separate maps, so one key can hold both. A warning leaves accion
// as it was, and one that arrives after an error does not lower it.
TEST(CeldasDePlanilla, ElPrimerMensajeDeCadaClaveQueda) {
  PlanDeFila plan;
  fila_aviso_agregar(plan, "precioFinal", "Sin precio: queda pendiente de precio.");
  EXPECT_EQ(plan.accion, AccionDeFila::SinCambios);
  fila_error_agregar(plan, "precioFinal", "El precio no puede ser negativo.");
  fila_error_agregar(plan, "precioFinal", "Otro.");
  fila_aviso_agregar(plan, "precioFinal", "Otro aviso.");
  EXPECT_EQ(plan.errores.at("precioFinal"), "El precio no puede ser negativo.");
  EXPECT_EQ(plan.avisos.at("precioFinal"), "Sin precio: queda pendiente de precio.");
  EXPECT_EQ(plan.accion, AccionDeFila::Error);
}

TEST(CeldasDePlanilla, FormasLlanasYClavesDeNombre) {
  EXPECT_EQ(texto_aplanar("Diez_Cinco"), "diezcinco");
  EXPECT_EQ(texto_aplanar("No gravado"), "nogravado");
  EXPECT_EQ(texto_aplanar("Código de barras"), "codigodebarras");
  // Ñ and Ú lose their marks, but Ã and Ç are dropped whole, leaving "nandu" plus "rbol".
  EXPECT_EQ(texto_aplanar("ÑANDÚ Ãrbol Ç"), "nandurbol");
  // Unlike texto_aplanar, this key keeps accents and single spaces, and the no-break space counts
  // as a blank.
  EXPECT_EQ(nombre_clave("  Yerba   MATE\u00a0Azúcar "), "yerba mate azúcar");
  EXPECT_NE(nombre_clave("Azúcar"), nombre_clave("Azucar"));

  std::unordered_map<std::string, std::uint32_t> vistos;
  // Each call returns the number stored before for that key and replaces it with its own, so the
  // third call gets 5 and not 2.
  EXPECT_EQ(repeticion_registrar(vistos, "779", 2), std::nullopt);
  EXPECT_EQ(repeticion_registrar(vistos, "779", 5), 2u);
  EXPECT_EQ(repeticion_registrar(vistos, "779", 9), 5u);
}

TEST(CeldasDePlanilla, TextosDeCriterio) {
  // The input is in hundredths; zero decimals are left out, and 5 is padded to "0,05".
  EXPECT_EQ(importe_texto(150000), "$ 1.500");
  EXPECT_EQ(importe_texto(150050), "$ 1.500,50");
  EXPECT_EQ(importe_texto(5), "$ 0,05");
}

TEST(CeldasDePlanilla, TopeDeFilas) {
  // The accepted range is 1 to 20000, both ends included.
  EXPECT_EQ(filas_verificar(0).error(), error_de_validacion("filas", "La planilla no tiene filas con datos."));
  EXPECT_TRUE(filas_verificar(1));
  EXPECT_TRUE(filas_verificar(20000));
  EXPECT_EQ(filas_verificar(20001).error(),
            error_con_ayuda(error_de_validacion("filas", "La planilla tiene 20.001 filas y se importan hasta 20.000 por vez."),
                            "Partila en varias planillas."));
  EXPECT_EQ(filas_verificar(1000000).error().mensaje,
            "La planilla tiene 1.000.000 filas y se importan hasta 20.000 por vez.");
}

TEST(CeldasDePlanilla, Alicuotas) {
  const std::pair<const char*, const char*> casos[] = {
      {"21%", "VEINTIUNO"},  {"21", "VEINTIUNO"}, {"0,21", "VEINTIUNO"},   {"veintiuno", "VEINTIUNO"},
      {"10,5", "DIEZ_CINCO"}, {"Diez_Cinco", "DIEZ_CINCO"}, {"diez cinco", "DIEZ_CINCO"}, {"0", "CERO"},
      {"0,210", "VEINTIUNO"}, {" 0.210 ", "VEINTIUNO"}, {"No gravada", "NO_GRAVADO"}, {"Exenta", "EXENTO"},   {"27 %", "VEINTISIETE"},
      {"5", "CINCO"},
  };
  for (auto [celda, clave] : casos) {
    auto a = alicuota_leer(celda);
    // The message after the macro is evaluated on failure alone, so a.error() is not touched when
    // there is a value.
    ASSERT_TRUE(a) << celda << ": " << a.error();
    EXPECT_EQ(*a, clave) << celda;
  }
  EXPECT_EQ(alicuota_leer("19").error(), "La alícuota «19» no existe. Usá 0, 5, 10,5, 21 o 27.");
  EXPECT_EQ(alicuota_leer("%").error(), "La alícuota «%» no existe. Usá 0, 5, 10,5, 21 o 27.");
  // Blank is a successful reading with no rate inside, whereas a lone "%" is an error.
  EXPECT_EQ(*alicuota_leer("  "), std::nullopt);
}

// Un criterio con sólo modo y valor, para la validación.
CriterioPrecios criterio(std::string modo, std::string valor) {
  CriterioPrecios k;
  k.modo = std::move(modo);
  k.valor = std::move(valor);
  return k;
}

TEST(PreciosMasivos, ValidacionDelCambio) {
  // A percentage is expected in hundredths of a point (10,5 gives 1050) and a fixed price in
  // hundredths of the currency (1549 gives 154900).
  struct CasoDeCambio {
    const char* modo;
    const char* valor;
    std::int64_t esperado;  // -1: error
    const char* mensaje;
  };
  const CasoDeCambio casos[] = {
      {"aumento", "10 %", 1000, ""},
      {"aumento", "10%", 1000, ""},
      {"aumento", "10", 1000, ""},
      {"aumento", "10,5", 1050, ""},
      {"aumento", "0.500", 50, ""},
      {"aumento", "1000", 100000, ""},
      {"aumento", "1000,01", -1, "Es un aumento demasiado grande: hasta 1.000 %."},
      {"aumento", "0", -1, "El porcentaje tiene que ser mayor que cero."},
      {"aumento", "", -1, "Poné el porcentaje."},
      {"aumento", "diez", -1, "No es un porcentaje válido."},
      {"aumento", "1,234", -1, "Tiene más de dos decimales."},
      {"aumento", "9999999999", -1, "No es un porcentaje válido."},
      {"baja", "99,99", 9999, ""},
      {"baja", "100", -1, "Una baja tiene que ser de menos del 100 %."},
      {"fijo", "1549", 154900, ""},
      {"fijo", "", -1, "Poné el precio."},
      {"fijo", "0", -1, "El precio tiene que ser mayor que cero."},
      {"fijo", "100000000,01", -1, "El precio es demasiado grande."},
      {"fijo", "1,234", -1, "Tiene más de dos decimales."},
      {"otro", "10", -1, "Elegí subir, bajar o poner un precio fijo."},
  };
  for (const auto& c : casos) {
    auto r = cambio_de_precio_validar(criterio(c.modo, c.valor));
    if (c.esperado >= 0) {
      ASSERT_TRUE(r) << c.modo << " " << c.valor << ": " << r.error().mensaje;
      EXPECT_EQ(r->valor, c.esperado) << c.valor;
    } else {
      ASSERT_FALSE(r) << c.modo << " " << c.valor;
      EXPECT_EQ(r.error().mensaje, c.mensaje) << c.modo << " " << c.valor;
      // An unknown modo is blamed on that field, the other failures on valor. Wrapping in
      // std::string makes the comparison look at the text and not at pointers.
      EXPECT_EQ(r.error().campo, std::string(c.modo) == "otro" ? "modo" : "valor");
    }
  }
}

TEST(PreciosMasivos, PrecioNuevoEn128BitsConElTopeAlFinal) {
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  const CambioDePrecio diez{ModoDePrecio::Aumento, 1000}, baja_diez{ModoDePrecio::Baja, 1000};
  // Percentages round half up to the hundredth: 999 at 110 % is 1098.9, so 1099, and 5 at 90 % is
  // 4.5, so 5. The last argument is the rounding step, and 0 leaves the result unstepped.
  EXPECT_EQ(precio_nuevo_calcular(999, diez, 0), 1099);
  EXPECT_EQ(precio_nuevo_calcular(5, baja_diez, 0), 5);
  EXPECT_EQ(precio_nuevo_calcular(100, {ModoDePrecio::Baja, 9999}, 0), 0);
  EXPECT_EQ(precio_nuevo_calcular(0, diez, 0), 0);
  // A fixed price ignores the current one, here 1, and goes to the nearest multiple of the step,
  // with halves going up: 154900 drops to 150000 and 155000 rises to 160000.
  EXPECT_EQ(precio_nuevo_calcular(1, {ModoDePrecio::Fijo, 154900}, 10000), 150000);
  EXPECT_EQ(precio_nuevo_calcular(1, {ModoDePrecio::Fijo, 155000}, 10000), 160000);
  EXPECT_EQ(precio_nuevo_calcular(1, {ModoDePrecio::Fijo, 1499}, 1000), 1000);
  EXPECT_EQ(precio_nuevo_calcular(1, {ModoDePrecio::Fijo, 1500}, 1000), 2000);
  // Cerca del máximo: el producto por el factor no entra en 64 bits, y sumar medio paso
  // tampoco; el tope va recién después de redondear.
  EXPECT_EQ(precio_nuevo_calcular(MAX, {ModoDePrecio::Aumento, 100000}, 10000), MAX);
  EXPECT_EQ(precio_nuevo_calcular(MAX - 10, {ModoDePrecio::Aumento, 1}, 0), MAX);
  EXPECT_EQ(precio_nuevo_calcular(MAX, {ModoDePrecio::Baja, 1}, 0),
            static_cast<std::int64_t>((static_cast<__int128>(MAX) * 9999 + 5000) / 10000));
  // MAX - 100 ends in 5707, so the step of 10000 would round it up past MAX. The capped result is
  // therefore not a multiple of the step.
  EXPECT_EQ(precio_nuevo_calcular(MAX - 100, {ModoDePrecio::Fijo, MAX - 100}, 10000), MAX);
  EXPECT_EQ(precio_nuevo_calcular(MAX, {ModoDePrecio::Baja, 1}, 10000) % 10000, 0);
}

}  // namespace
}  // namespace zoq
