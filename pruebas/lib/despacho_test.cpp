/*
 * Checks the path of a command from its name and JSON arguments to the callback that receives the
 * answer. Most dispatch tests run against a small table defined here, while two others inspect the
 * real table for repeated names and for agreement with the shared list. The console test feeds
 * whole lines and reads back one answer for each. The last tests cover the strict JSON reader,
 * which refuses repeated keys and excessive nesting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "lib/consola.hpp"
#include "lib/tabla.hpp"

using namespace zoq;

namespace {

struct Registro {
  std::int64_t cantidad = 0;
  std::optional<std::string> nota;
  // The dispatcher's rejections quote this name, which is why the tests look for "struct Registro"
  // in the text.
  static constexpr std::string_view nombre_registro = "Registro";
};
// The JSON library finds this function by the type of its second argument. A missing cantidad is
// an error, while a null nota simply leaves the optional empty.
void from_json(const json& j, Registro& r) {
  r.cantidad = campo_requerido<std::int64_t>(j, "cantidad");
  r.nota = campo_opcional<std::string>(j, "nota");
}

// Counts how often the command bodies ran. It is atomic because a command of mode Tarea need not
// run on the test's own thread.
std::atomic<int> corridas{0};

// Each entry stands for one behaviour: a plain success, an echo of typed arguments, an inline
// error and a thrown exception.
const Comando TABLA_DE_PRUEBA[] = {
    {"app_info", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       ++corridas;
       // z comes before a on purpose: a container that sorts its keys would swap them, and the
       // test on names would notice.
       return Exito{JsonOrdenado{{"z", 1}, {"a", 2}}};
     }},
    {"eco_registro", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       // The arguments are taken before the counter goes up, so a rejected call leaves corridas as
       // it was.
       auto r = a.tomar<Registro>("datos");
       ++corridas;
       return Exito{JsonOrdenado{{"cantidad", r.cantidad}, {"nota", r.nota.value_or("-")}}};
     }},
    {"en_linea", ModoDeComando::EnLinea,
     [](const Argumentos&) -> Respuesta { return error_nuevo(CodigoDeError::NoEncontrado, "No."); }},
    {"se_cae", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta { throw std::runtime_error("invariante rota"); }},
};

// Turns the callback style into a plain call by waiting on a future. The optional pointer also
// gives back whether the table knew the name.
Respuesta llamar(std::string nombre, json argumentos, Despacho* despacho = nullptr) {
  Servicios servicios;
  std::promise<Respuesta> p;
  auto f = p.get_future();
  auto d = despachar_en(TABLA_DE_PRUEBA, servicios,
                        Llamada{std::move(nombre), std::move(argumentos),
                                [&p](Respuesta r) { p.set_value(std::move(r)); }});
  if (despacho) *despacho = d;
  // When no command matched, nobody will call the callback, and waiting on the future would block
  // for ever.
  if (d == Despacho::NoAtendido) return Rechazo{"no atendido"};
  return f.get();
}

}  // namespace

// Un nombre repetido en la tabla dejaría uno de los dos comandos sin atender nunca.
TEST(Despacho, CadaNombreDeLaTablaApareceUnaSolaVez) {
  std::map<std::string_view, int> vistos;
  for (const auto& c : tabla_de_comandos()) ++vistos[c.nombre];
  for (const auto& [nombre, veces] : vistos) EXPECT_EQ(veces, 1) << nombre;
  // Without this, an empty table would pass, since the loop above would have nothing to check.
  EXPECT_FALSE(vistos.empty());
}

// La interfaz revisa su mapa de comandos contra "interfaz" del mismo archivo. Un comando
// que la caja renombra o saca, o uno nuevo que no dice si la interfaz lo llama, falla acá.
TEST(Despacho, LaTablaEsLaDeLaListaCompartida) {
  std::ifstream f(ZOQ_CASOS "/comandos.json");
  auto compartidos = json::parse(f);
  std::set<std::string> esperados;
  // insert reports false for a name already present, so a command listed twice, in one list or
  // across both, is caught here.
  for (const char* lista : {"interfaz", "solo_caja"})
    for (const auto& nombre : compartidos.at(lista).get<std::vector<std::string>>())
      EXPECT_TRUE(esperados.insert(nombre).second) << nombre << " aparece dos veces en comandos.json";
  std::set<std::string> propios;
  for (const auto& c : tabla_de_comandos()) propios.emplace(c.nombre);
  // Comparing whole sets fails in both directions: a command missing from the file and one that
  // only the file has.
  EXPECT_EQ(propios, esperados);
}

TEST(Despacho, NombresSeComparanByteAByte) {
  // Other letter case, a space on either side, a shortened name and the empty string must all
  // miss: names are neither trimmed nor matched by prefix.
  for (const char* nombre : {"APP_INFO", " app_info", "app_info ", "app_inf", "x", ""}) {
    Despacho d;
    llamar(nombre, json::object(), &d);
    EXPECT_EQ(d, Despacho::NoAtendido) << nombre;
  }
  Despacho d;
  auto r = llamar("app_info", json::object(), &d);
  EXPECT_EQ(d, Despacho::Atendido);
  // El resultado conserva el orden de claves del registro.
  EXPECT_EQ(std::get<Exito>(r).valor.dump(), R"({"z":1,"a":2})");
}

TEST(Despacho, ArgumentosQueNoSePuedenTomarSeRechazanAntesDeCorrer) {
  struct Caso {
    json argumentos;
    std::string debe_decir;
  };
  // Nothing is converted to fit: "3" isn't read as a number and 1.5 isn't cut down to 1.
  // 9223372036854775808 is one above the largest signed 64-bit value, so it must be refused and
  // not wrap to a negative.
  const Caso casos[] = {
      {json::object(), "`datos`"},
      {{{"datos", {{"cantidad", "3"}}}}, "struct Registro"},
      {{{"datos", {{"cantidad", 1.5}}}}, "struct Registro"},
      {{{"datos", {{"cantidad", 9223372036854775808ull}}}}, "fuera de rango"},
      {{{"datos", {{"nota", "x"}}}}, "cantidad"},
      {{{"datos", 4}}, "struct Registro"},
  };
  // Other tests raise the same counter, so only the difference within this test means anything.
  int antes = corridas;
  for (const auto& caso : casos) {
    auto r = llamar("eco_registro", caso.argumentos);
    ASSERT_TRUE(std::holds_alternative<Rechazo>(r)) << caso.argumentos;
    EXPECT_NE(std::get<Rechazo>(r).texto.find(caso.debe_decir), std::string::npos)
        << std::get<Rechazo>(r).texto;
  }
  EXPECT_EQ(corridas, antes);
  // Una clave de más no cambia nada.
  auto r = llamar("eco_registro", {{"datos", {{"cantidad", 3}, {"nota", nullptr}}}, {"otra", 1}});
  EXPECT_EQ(std::get<Exito>(r).valor.dump(), R"({"cantidad":3,"nota":"-"})");
}

TEST(Despacho, EnLineaContestaAntesDeVolverYUnaCaidaNoEsErrorZoq) {
  Servicios servicios;
  bool contesto = false;
  // Uses the dispatcher directly because llamar waits for the answer and would hide whether it
  // came before the call returned.
  despachar_en(TABLA_DE_PRUEBA, servicios,
               Llamada{"en_linea", json::object(), [&](Respuesta r) {
                         contesto = std::holds_alternative<ErrorZoq>(r);
                       }});
  EXPECT_TRUE(contesto);
  // An exception inside a command becomes a Rechazo, kept apart from the ErrorZoq that a command
  // returns on purpose.
  EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar("se_cae", json::object())));
}

TEST(Consola, UnaRespuestaPorLineaEmparejadaPorId) {
  // Each line fails in its own way: an unknown name, text that isn't JSON, a repeated key, an
  // array in place of an object, and no command. A bad line must not stop the ones after it.
  std::istringstream entrada(
      "{\"id\":1,\"comando\":\"APP_INFO\",\"argumentos\":{}}\n"
      "no es json\n"
      "{\"id\":2,\"comando\":\"x\",\"comando\":\"y\"}\n"
      "[1,2]\n"
      "{\"id\":\"tres\",\"argumentos\":{}}\n");
  std::ostringstream salida;
  Servicios servicios;
  // Rejected requests don't count as a failure of the console, which still ends with 0 once the
  // input runs out.
  EXPECT_EQ(consola_correr(servicios, entrada, salida), 0);
  std::istringstream lineas(salida.str());
  std::string linea;
  std::vector<json> respuestas;
  while (std::getline(lineas, linea)) respuestas.push_back(json::parse(linea));
  ASSERT_EQ(respuestas.size(), 5u);
  for (const auto& r : respuestas) EXPECT_TRUE(r.contains("rechazo")) << r;
  EXPECT_EQ(respuestas[0]["id"], 1);
  // The id comes back with the type it had, a number for the first line and a string for the last.
  EXPECT_EQ(respuestas[4]["id"], "tres");
}

// Only keys of the same object clash. The same name in a nested object or in two neighbouring ones
// is accepted.
TEST(JsonEstricto, ClavesRepetidasEnCualquierNivel) {
  EXPECT_FALSE(json_estricto(R"({"a":1,"a":2})"));
  EXPECT_FALSE(json_estricto(R"({"a":{"b":1,"b":1}})"));
  EXPECT_TRUE(json_estricto(R"({"a":{"b":1},"b":{"b":2}})"));
  EXPECT_TRUE(json_estricto(R"([{"a":1},{"a":1}])"));
}

// Hasta el tope se lee; un nivel más se rechaza, sea lista u objeto, esté donde esté, y una
// clave repetida después de lo hondo no desarma la cuenta de claves.
TEST(JsonEstricto, LaProfundidadTieneTope) {
  // Wraps a 1 in n levels: with n = 2 and square brackets it gives [[1]].
  const auto anidado = [](int n, std::string_view abre, std::string_view cierra) {
    std::string s;
    for (int i = 0; i < n; ++i) s += abre;
    s += "1";
    for (int i = 0; i < n; ++i) s += cierra;
    return s;
  };
  const int tope = PROFUNDIDAD_MAXIMA_JSON;
  EXPECT_TRUE(json_estricto(anidado(tope, "[", "]")));
  EXPECT_TRUE(json_estricto(anidado(tope, R"({"a":)", "}")));
  // Los corchetes y las comillas escapadas de un texto no abren ni cierran nada.
  EXPECT_TRUE(json_estricto(anidado(tope, "[", "]").insert(tope, R"("\"[[[)" + std::string(100, '{') + R"(\\",)")));
  // The wrapped texts put tope levels inside one more container, which makes tope + 1. Two of them
  // also repeat a key after the deep part, and the error must still be the one about depth. With
  // 100000 levels the reader has to answer the same way and not exhaust the stack.
  for (const auto& texto : {anidado(tope + 1, "[", "]"), anidado(tope + 1, R"({"a":)", "}"),
                            R"({"x":)" + anidado(tope, "[", "]") + R"(,"y":1,"y":2})",
                            R"([1,)" + anidado(tope, R"({"k":)", "}") + R"(,{"b":1,"b":2}])",
                            anidado(100000, "[", "]")}) {
    std::string error;
    EXPECT_FALSE(json_estricto(texto, &error)) << texto.substr(0, 80);
    EXPECT_EQ(error, fmt::format("el JSON anida más de {} listas u objetos", tope));
  }
}
