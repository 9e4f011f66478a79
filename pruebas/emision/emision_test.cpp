#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/bandeja.hpp"
#include "apoyo/base.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"

using namespace zoq;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

struct Fila {
  std::int64_t s;
  std::string k;
  std::int64_t h;
  std::string d;
  std::string c;
  std::int64_t creado_at;
};

class Bandeja : public ::testing::Test {
 protected:
  void SetUp() override { (void)errores_recientes(); }

  std::vector<Fila> filas() {
    auto st = c.preparar("SELECT s, k, h, d, c, creado_at FROM canal_pendiente ORDER BY s").value();
    std::vector<Fila> r;
    while (st.paso().value())
      r.push_back({st.entero(0), st.texto(1), st.entero(2), st.texto(3), st.texto(4), st.entero(5)});
    return r;
  }
  std::optional<std::string> config(const char* clave) {
    return c.texto_opcional("SELECT valor FROM config WHERE clave = ?1", clave).value();
  }
  void config_poner(const char* clave, const std::string& valor) {
    ASSERT_TRUE(c.ejecutar("INSERT OR REPLACE INTO config VALUES (?1, ?2, 'x')", clave, valor));
  }
  void fila_poner(std::int64_t s, const char* k, std::int64_t creado_at, const char* d = "{}") {
    ASSERT_TRUE(c.ejecutar("INSERT INTO canal_pendiente VALUES (?1, ?2, ?3, ?4, '', ?3)", s, k,
                           creado_at, d));
  }
  bool cadena_sana() { return pruebas::bandeja_verifica(c); }
  std::string log() {
    std::string r;
    for (auto& l : errores_recientes()) r += l + "\n";
    return r;
  }

  Conexion c = pruebas::base_nueva();
};

}  // namespace

TEST(CanalHuella, DosPrimerasFilasDeUnaBandejaVacia) {
  const auto primera = canal_huella_calcular("", 1, "accion", 5, "{}");
  EXPECT_EQ(primera, "695a11b7a64a1b11ede9f852e503df6ddfa52bb6b8eb83ee79377af9593dbf69");
  EXPECT_EQ(canal_huella_calcular(primera, 2, "error", 6, "{}"),
            "fab452d7e740d620507a038377ed4a05c64d443e8c9882bbafb6f65b8f4409b4");
}

TEST_F(Bandeja, ElPrimerEventoSeNumeraYEncadenaDesdeElVacio) {
  canal_encolar(c, "accion", json::object());
  auto f = filas();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].s, 1);
  EXPECT_EQ(f[0].d, "{}");
  EXPECT_EQ(f[0].creado_at, f[0].h);
  EXPECT_EQ(f[0].c, canal_huella_calcular("", 1, "accion", f[0].h, "{}"));
  EXPECT_EQ(config("canal.s"), "1");
  EXPECT_EQ(config("canal.c"), f[0].c);

  canal_encolar(c, "error", json::object());
  f = filas();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].c, canal_huella_calcular(f[0].c, 2, "error", f[1].h, "{}"));
  EXPECT_TRUE(cadena_sana());
  EXPECT_EQ(log(), "");
}

TEST_F(Bandeja, LaCargaVaCompactaConClavesEnOrdenDeBytes) {
  json datos = {{"zeta", 1}, {"Zeta", nullptr}, {"año", "ñ \"x\"\n\\"}, {"a", {{"b", 2}, {"A", true}}}};
  canal_encolar(c, "accion", datos);
  auto f = filas();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].d, R"({"Zeta":null,"a":{"A":true,"b":2},"año":"ñ \"x\"\n\\","zeta":1})");
}

TEST_F(Bandeja, UnaCargaQueNoEsUtf8NoSeSerializa) {
  canal_encolar(c, "accion", json{{"t", std::string("\xff")}});
  EXPECT_TRUE(filas().empty());
  EXPECT_THAT(log(), HasSubstr("no se serializó el evento «accion» del canal: "));
}

TEST_F(Bandeja, ElLimiteEsDe65536Bytes) {
  // Un texto JSON de n caracteres ocupa n + 2 bytes con sus comillas.
  canal_encolar(c, "accion", json(std::string(65534, 'x')));
  ASSERT_EQ(filas().size(), 1u);
  EXPECT_EQ(filas()[0].d.size(), 65536u);
  EXPECT_EQ(log(), "");

  canal_encolar(c, "accion", json(std::string(65535, 'x')));
  EXPECT_EQ(filas().size(), 1u);
  EXPECT_EQ(config("canal.s"), "1");
  EXPECT_THAT(log(), HasSubstr("no se encoló el evento «accion» del canal: Un evento de más de 64 KB."));
}

TEST_F(Bandeja, TiposRechazadosNoDejanRastro) {
  struct Caso {
    const char* k;
    const char* motivo;
  } casos[] = {
      {"conexion.abierta", "Un evento del servidor no se encola en la caja."},
      {"vinculo.cambiado", "Un evento del servidor no se encola en la caja."},
      {"venta.inventada", "Un evento que no está en el catálogo."},
      {"Accion", "Un evento que no está en el catálogo."},
      {"", "Un evento que no está en el catálogo."},
  };
  for (const auto& caso : casos) {
    canal_encolar(c, caso.k, json::object());
    EXPECT_TRUE(filas().empty()) << caso.k;
    EXPECT_EQ(config("canal.s"), std::nullopt) << caso.k;
    EXPECT_EQ(log(), fmt::format("no se encoló el evento «{}» del canal: {}\n", caso.k, caso.motivo));
  }
  EXPECT_EQ(EVENTOS_DEL_CATALOGO.size(), 50u);
  for (auto k : EVENTOS_DEL_CATALOGO) EXPECT_FALSE(evento_del_servidor(k)) << k;
}

TEST_F(Bandeja, ConLaTelemetriaApagadaNoSeEncolaNiSeAnota) {
  struct Caso {
    const char* valor;
    bool guarda;
  } casos[] = {{"1", false}, {"0", true}, {" 1", true}, {"si", true}};
  for (const auto& caso : casos) {
    config_poner("telemetria.apagada", caso.valor);
    ASSERT_TRUE(c.lote("DELETE FROM canal_pendiente"));
    evento_emitir(c, "caja.abierta", json::object());
    canal_encolar(c, "accion", json::object());
    EXPECT_EQ(filas().size(), caso.guarda ? 2u : 0u) << caso.valor;
    EXPECT_EQ(log(), "") << caso.valor;
  }
}

TEST_F(Bandeja, UnEstadoNuevoReemplazaSusFilasNoEnviadasYLaCadenaSeRehaceAlEntregar) {
  canal_encolar(c, "accion", json::object());
  canal_encolar(c, "config.general", json{{"v", 1}});
  canal_encolar(c, "accion", json{{"n", 2}});
  const std::string c_de_la_tercera = filas()[2].c;
  canal_encolar(c, "config.general", json{{"v", 2}});

  auto f = filas();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].s, 1);
  EXPECT_EQ(f[1].s, 3);
  EXPECT_EQ(f[2].s, 4);
  EXPECT_EQ(f[2].d, R"({"v":2})");
  EXPECT_EQ(config("canal.s"), "4");
  // El reemplazo no reescribe las que siguen: la tercera sale atada a la primera, no a la
  // que se fue, y la cuenta recibe la cadena entera.
  EXPECT_EQ(f[1].c, c_de_la_tercera);
  pruebas::CuentaQueVerifica cuenta;
  ASSERT_TRUE(pruebas::entregar(c, cuenta, false)) << cuenta.errores.front();
  EXPECT_EQ(cuenta.recibidas, (std::vector<std::int64_t>{1, 3, 4}));
  f = filas();
  EXPECT_EQ(f[1].c, canal_huella_calcular(f[0].c, 3, "accion", f[1].h, f[1].d));
  EXPECT_EQ(config("canal.c"), f[2].c);
}

TEST_F(Bandeja, UnEstadoYaEnviadoNoSeReemplaza) {
  canal_encolar(c, "instalacion", json{{"v", 1}});
  config_poner("canal.enviado", "1");
  canal_encolar(c, "instalacion", json{{"v", 2}});
  canal_encolar(c, "negocio.datos", json{{"v", 1}});
  canal_encolar(c, "negocio.datos", json{{"v", 2}});
  // Los tipos que no son de estado se acumulan.
  canal_encolar(c, "onboarding.paso", json{{"v", 1}});
  canal_encolar(c, "onboarding.paso", json{{"v", 2}});

  std::vector<std::pair<std::int64_t, std::string>> quedan;
  for (auto& f : filas()) quedan.emplace_back(f.s, f.k);
  EXPECT_EQ(quedan, (std::vector<std::pair<std::int64_t, std::string>>{
                        {1, "instalacion"},
                        {2, "instalacion"},
                        {4, "negocio.datos"},
                        {5, "onboarding.paso"},
                        {6, "onboarding.paso"}}));
  EXPECT_TRUE(cadena_sana());
}

TEST_F(Bandeja, SinCanalSeSigueDespuesDeLaFilaMasAlta) {
  fila_poner(7, "venta", 1);
  fila_poner(9, "venta", 1);
  canal_encolar(c, "venta", json::object());
  EXPECT_EQ(filas().back().s, 10);

  // Con canal.s presente manda la clave, aunque la tabla se haya vaciado.
  ASSERT_TRUE(c.lote("DELETE FROM canal_pendiente"));
  canal_encolar(c, "venta", json::object());
  EXPECT_EQ(filas().back().s, 11);

  config_poner("canal.s", "no es un número");
  canal_encolar(c, "venta", json::object());
  EXPECT_EQ(filas().back().s, 12);
}

// Sin un número libre hasta el tope, el evento no se pierde: las filas que la cuenta no
// recibió se numeran de nuevo después de canal.enviado y el evento sigue detrás, con la
// cadena rehecha. Si canal.enviado también quedó arriba, se juntan justo sobre el tope.
TEST_F(Bandeja, SinNumerosHastaElTopeSeRenumeraLoQueLaCuentaNoRecibio) {
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  constexpr auto T = CANAL_S_MAXIMO;
  struct Caso {
    const char* nombre;
    std::vector<std::int64_t> filas;  // como las dejó una versión anterior
    std::optional<std::int64_t> enviado;
    bool sin_canal_s;
    std::vector<std::int64_t> despues;  // con el evento nuevo
  };
  for (const auto& caso : std::vector<Caso>{
           {"queda el tope", {T - 1}, std::nullopt, false, {T - 1, T}},
           {"en el tope", {T}, std::nullopt, false, {1, 2}},
           {"sin canal.s, la fila más alta en el tope", {T}, std::nullopt, true, {1, 2}},
           {"al final de los 64 bits", {5, 9, MAXIMO}, 5, false, {5, 6, 7, 8}},
           {"lo entregado también arriba", {MAXIMO - 1, MAXIMO}, MAXIMO, false, {T + 1, T + 2, T + 3}},
       }) {
    ASSERT_TRUE(c.lote("DELETE FROM canal_pendiente; DELETE FROM config"));
    for (auto s : caso.filas) pruebas::fila_de_antes_poner(c, s);
    if (caso.enviado) config_poner("canal.enviado", std::to_string(*caso.enviado));
    if (caso.sin_canal_s) {
      ASSERT_TRUE(c.lote("DELETE FROM config WHERE clave = 'canal.s'"));
    }

    canal_encolar(c, "producto.alta", json::object());
    EXPECT_EQ(pruebas::numeros_de_la_bandeja(c), caso.despues) << caso.nombre;
    EXPECT_EQ(filas().back().k, "producto.alta") << caso.nombre;
    EXPECT_EQ(config("canal.s"), std::to_string(caso.despues.back())) << caso.nombre;
    EXPECT_TRUE(cadena_sana()) << caso.nombre;
    EXPECT_EQ(log(), "") << caso.nombre;
  }
}

TEST_F(Bandeja, UnaFallaAlInsertarNoRompeLaTransaccionDeQuienLlama) {
  canal_encolar(c, "config.general", json{{"v", 1}});
  const auto antes = filas();
  const auto s_antes = config("canal.s"), c_antes = config("canal.c");
  ASSERT_TRUE(c.lote(R"(CREATE TRIGGER falla BEFORE INSERT ON canal_pendiente
                         WHEN NEW.d = '{"v":2}' BEGIN SELECT RAISE(ABORT, 'no'); END;)"));

  auto tx = Transaccion::empezar(c);
  ASSERT_TRUE(tx);
  config_poner("propio", "de quien llama");
  canal_encolar(c, "config.general", json{{"v", 2}});
  EXPECT_FALSE(c.en_autocommit());
  ASSERT_TRUE(tx->confirmar());

  // El borrado de la fila reemplazada también volvió atrás.
  auto despues = filas();
  ASSERT_EQ(despues.size(), 1u);
  EXPECT_EQ(despues[0].c, antes[0].c);
  EXPECT_EQ(config("canal.s"), s_antes);
  EXPECT_EQ(config("canal.c"), c_antes);
  EXPECT_EQ(config("propio"), "de quien llama");
  EXPECT_THAT(log(), HasSubstr("no se encoló el evento «config.general» del canal: No se pudo "
                               "leer o escribir en la base local de la caja."));
}

TEST_F(Bandeja, SinLaTablaElEventoSePierdeYLaCajaSigue) {
  ASSERT_TRUE(c.lote("DROP TABLE canal_pendiente"));
  auto tx = Transaccion::empezar(c);
  ASSERT_TRUE(tx);
  config_poner("propio", "1");
  canal_encolar(c, "accion", json::object());
  ASSERT_TRUE(tx->confirmar());
  EXPECT_EQ(config("propio"), "1");
  EXPECT_EQ(config("canal.s"), std::nullopt);

  // Fuera de una transacción el punto de guardado hace de transacción y no queda abierto.
  canal_encolar(c, "accion", json::object());
  EXPECT_TRUE(c.en_autocommit());
  EXPECT_THAT(log(), HasSubstr("no se encoló el evento «accion» del canal: "));
}

TEST_F(Bandeja, EmitirAnotaLaCargaFallidaYNoEncola) {
  evento_emitir(c, "venta", std::unexpected(error_nuevo(CodigoDeError::NoEncontrado, "No está.")));
  EXPECT_TRUE(filas().empty());
  EXPECT_EQ(log(), "no se armó el evento «venta»: No está.\n");
}

TEST_F(Bandeja, LaCargaMasivaDescartaLosEventosDeCatalogoYStock) {
  const char* descartados[] = {"producto.alta", "producto.cambio", "stock.ajuste"};
  {
    CargaMasivaEnCurso masiva;
    {
      CargaMasivaEnCurso anidada;
    }
    EXPECT_TRUE(carga_masiva_en_curso());
    for (auto k : descartados) evento_emitir(c, k, json::object());
    // Aun con una carga fallida: se descarta sin anotar.
    evento_emitir(c, "producto.alta", std::unexpected(error_nuevo(CodigoDeError::Base, "x")));
    evento_emitir(c, "accion", json::object());
    evento_emitir(c, "producto.baja", json::object());
    // La marca es del hilo: otro hilo encola lo suyo.
    std::thread([] { EXPECT_FALSE(carga_masiva_en_curso()); }).join();
  }
  EXPECT_FALSE(carga_masiva_en_curso());
  evento_emitir(c, "producto.alta", json::object());

  std::vector<std::string> tipos;
  for (auto& f : filas()) tipos.push_back(f.k);
  EXPECT_EQ(tipos, (std::vector<std::string>{"accion", "producto.baja", "producto.alta"}));
  EXPECT_EQ(log(), "");
}

TEST_F(Bandeja, RecortarVenceLosDeComportamientoPorCreadoAtYLoEntregadoQuedaComoAncla) {
  const std::int64_t ahora = 1'000'000'000'000;
  const std::int64_t limite = ahora - EVENTO_VIDA_MS;
  fila_poner(1, "accion", limite - 1);  // entregada, sin confirmar: su huella espera el ack
  fila_poner(2, "venta", limite - 1000);
  fila_poner(3, "accion", limite);
  fila_poner(4, "caja.cerrada_inesperada", limite - 5);
  fila_poner(5, "error", ahora);
  config_poner("canal.enviado", "1");
  config_poner("canal.c", "intacto");
  ASSERT_TRUE(canal_recortar(c, ahora));

  std::vector<std::string> quedan;
  for (auto& f : filas()) quedan.push_back(std::to_string(f.s) + " " + f.k);
  EXPECT_EQ(quedan, (std::vector<std::string>{"1 ", "2 venta", "3 accion", "5 error"}));
  // Borrar no reescribe ninguna huella ni canal.c: la cadena sale bien igual.
  for (auto& f : filas()) EXPECT_EQ(f.c, "") << f.s;
  EXPECT_EQ(config("canal.c"), "intacto");
  EXPECT_TRUE(cadena_sana());

  // Lo que se juntó vencido se va de a CANAL_BORRADOS_POR_EVENTO por vez.
  for (std::int64_t s = 6; s < 6 + CANAL_BORRADOS_POR_EVENTO + 7; ++s) fila_poner(s, s % 2 ? "accion" : "error", 0);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(filas().size(), 4u + 7u);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(filas().size(), 4u);
}

TEST_F(Bandeja, RecortarPasadoElTopeSeLlevaUnaPorEventoDeMas) {
  const std::int64_t ahora = 1'000'000'000'000;
  const char* LLENAR = R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
                          INSERT INTO canal_pendiente SELECT i, 'venta', ?2, '{}', '', ?2 FROM n)";
  const auto contar = [&](const char* sql) { return c.entero(sql).value(); };
  const auto eventos = [&] { return contar("SELECT count(*) FROM canal_pendiente WHERE k <> ''"); };
  const auto el_mas_viejo = [&] { return contar("SELECT min(s) FROM canal_pendiente WHERE k <> ''"); };
  ASSERT_TRUE(c.ejecutar(LLENAR, CANAL_FILAS_MAXIMO, ahora));
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(eventos(), CANAL_FILAS_MAXIMO);

  // Uno de más: se va el de comportamiento aunque sea el más nuevo.
  fila_poner(CANAL_FILAS_MAXIMO + 1, "accion", ahora);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'accion'"), 0);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente"), CANAL_FILAS_MAXIMO);
  // Sin ninguno, el más viejo, y queda anotado; entregado, queda como ancla y no cuenta.
  fila_poner(CANAL_FILAS_MAXIMO + 2, "venta", ahora);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(el_mas_viejo(), 2);
  EXPECT_EQ(log(), "la bandeja está llena: se descartó el evento 1 «venta»\n");
  config_poner("canal.enviado", "5");
  fila_poner(CANAL_FILAS_MAXIMO + 3, "venta", ahora);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(el_mas_viejo(), 3);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE s = 2 AND k = '' AND d = ''"), 1);
  EXPECT_EQ(eventos(), CANAL_FILAS_MAXIMO);
  // Un ancla no se vuelve a descartar: el tope cuenta eventos.
  fila_poner(CANAL_FILAS_MAXIMO + 4, "venta", ahora);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(el_mas_viejo(), 4);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = ''"), 2);
  EXPECT_EQ(eventos(), CANAL_FILAS_MAXIMO);

  // Muchos de más (una base que llegó así): de a CANAL_BORRADOS_POR_EVENTO.
  config_poner("canal.enviado", "0");
  ASSERT_TRUE(c.ejecutar("INSERT INTO canal_pendiente SELECT s + 100000, k, h, d, c, creado_at FROM canal_pendiente "
                         "WHERE k <> '' ORDER BY s LIMIT ?1",
                         CANAL_BORRADOS_POR_EVENTO + 10));
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(eventos(), CANAL_FILAS_MAXIMO + 10);
  ASSERT_TRUE(canal_recortar(c, ahora));
  EXPECT_EQ(eventos(), CANAL_FILAS_MAXIMO);
  (void)log();
  EXPECT_TRUE(cadena_sana());
}

// Con una cuenta que recibe y no confirma, la caja deja de entregar al tener
// CANAL_SIN_CONFIRMAR_MAXIMO filas entregadas, eventos o anclas, y sigue cuando un ack las baja.
TEST_F(Bandeja, LoEntregadoSinConfirmarTieneTope) {
  ASSERT_TRUE(c.ejecutar(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
                            INSERT INTO canal_pendiente SELECT i, iif(i % 2, 'venta', ''), 0, '{}', '', 0 FROM n)",
                         CANAL_SIN_CONFIRMAR_MAXIMO + 1));
  config_poner("canal.enviado", std::to_string(CANAL_SIN_CONFIRMAR_MAXIMO));
  EXPECT_TRUE(canal_lote_tomar(c).value().empty());
  pruebas::ack_aplicar(c, 1);
  const auto lote = canal_lote_tomar(c).value();
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_EQ(lote[0].s, CANAL_SIN_CONFIRMAR_MAXIMO + 1);
}

// Lo que sale hacia la cuenta se encadena desde la última fila entregada o, sin ninguna,
// desde la última confirmada; se guarda en cada fila y, si llega a la más nueva, en canal.c.
TEST_F(Bandeja, LoQueSaleSeEncadenaDesdeLaUltimaEntregadaOLaConfirmada) {
  fila_poner(4, "venta", 1);
  fila_poner(5, "venta", 2);
  fila_poner(6, "venta", 3);
  ASSERT_TRUE(c.lote("UPDATE canal_pendiente SET c = 'vieja' || s"));
  config_poner("canal.c_ack", "ack");

  // Sin canal.enviado todo está sin entregar y la base es canal.c_ack; de a dos no llega a
  // la más nueva y canal.c queda como estaba.
  auto lote = canal_por_entregar_leer(c, 2).value();
  ASSERT_EQ(lote.size(), 2u);
  EXPECT_EQ(lote[0].c, canal_huella_calcular("ack", 4, "venta", 1, "{}"));
  EXPECT_EQ(lote[1].c, canal_huella_calcular(lote[0].c, 5, "venta", 2, "{}"));
  EXPECT_EQ(filas()[1].c, lote[1].c);
  EXPECT_EQ(filas()[2].c, "vieja6");
  EXPECT_EQ(config("canal.c"), std::nullopt);

  // Las entregadas conservan su c; la base es la última de ellas.
  ASSERT_TRUE(c.lote("UPDATE canal_pendiente SET c = 'enviada' || s"));
  config_poner("canal.enviado", "5");
  lote = canal_por_entregar_leer(c, 50).value();
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_EQ(lote[0].c, canal_huella_calcular("enviada5", 6, "venta", 3, "{}"));
  auto f = filas();
  EXPECT_EQ(f[0].c, "enviada4");
  EXPECT_EQ(f[1].c, "enviada5");
  EXPECT_EQ(f[2].c, lote[0].c);
  EXPECT_EQ(config("canal.c"), lote[0].c);
}

// Una limpieza cortada por la mitad (o una base restaurada) puede dejar huellas que no
// siguen la cadena: lo que sale igual la sigue, desde lo que la cuenta confirmó.
TEST_F(Bandeja, HuellasCortadasALaMitadSalenEncadenadas) {
  for (int i = 0; i < 120; ++i) canal_encolar(c, "venta", json{{"n", i}});
  pruebas::CuentaQueVerifica cuenta;
  ASSERT_TRUE(pruebas::entregar(c, cuenta));
  for (int i = 0; i < 120; ++i) canal_encolar(c, i % 3 ? "venta" : "accion", json{{"n", i}});
  ASSERT_TRUE(c.lote("DELETE FROM canal_pendiente WHERE s IN (150, 151, 190)"));
  ASSERT_TRUE(c.lote("UPDATE canal_pendiente SET c = 'a medias' WHERE s > 170"));
  ASSERT_TRUE(pruebas::entregar(c, cuenta)) << cuenta.errores.front();
  EXPECT_EQ(cuenta.recibidas.size(), 237u);
  EXPECT_EQ(filas().size(), 0u);
  // Lo que se encola después se ata a la última que salió.
  canal_encolar(c, "venta", json::object());
  ASSERT_TRUE(pruebas::entregar(c, cuenta)) << cuenta.errores.front();
}

// La cuenta verifica lo que recibe después de cada clase de borrado: el ack, el reemplazo,
// el vencimiento y el tope, también con filas que recibió sin confirmar y le vuelven a
// llegar, en orden y sin repetir lo confirmado, tras reconectar.
TEST_F(Bandeja, LaCuentaVerificaLoQueRecibeDespuesDeCadaBorrado) {
  pruebas::CuentaQueVerifica cuenta;
  const auto encolar = [&](int cuantas, const char* k = "venta") {
    for (int i = 0; i < cuantas; ++i) canal_encolar(c, k, json{{"n", i}});
  };
  const auto vencer = [&](const char* cuales) {
    ASSERT_TRUE(c.lote(std::string("UPDATE canal_pendiente SET creado_at = 0 WHERE s IN ") + cuales));
  };
  encolar(10);
  ASSERT_TRUE(pruebas::entregar(c, cuenta));

  // Reemplazo y vencimiento de filas sin entregar.
  encolar(3, "accion");
  canal_encolar(c, "config.general", json{{"v", 1}});
  encolar(3);
  canal_encolar(c, "config.general", json{{"v", 2}});
  vencer("(12)");
  encolar(1);
  EXPECT_EQ(c.entero("SELECT count(*) FROM canal_pendiente WHERE s IN (12, 14)").value(), 0);
  ASSERT_TRUE(pruebas::entregar(c, cuenta)) << cuenta.errores.front();

  // Entregadas sin confirmar: vencen mientras esperan el ack y la limpieza no las toca;
  // tras reconectar le llegan otra vez a la cuenta desde lo que confirmó.
  encolar(60, "accion");
  ASSERT_TRUE(pruebas::entregar(c, cuenta, false));
  const auto confirmadas = cuenta.ultimo_ack;
  vencer("(25, 40, 79)");
  encolar(1);
  EXPECT_EQ(c.entero("SELECT count(*) FROM canal_pendiente WHERE s IN (25, 40, 79)").value(), 3);
  pruebas::reconectar(c, cuenta);
  const auto antes = cuenta.recibidas.size();
  ASSERT_TRUE(pruebas::entregar(c, cuenta)) << cuenta.errores.front();
  EXPECT_EQ(cuenta.recibidas[antes], confirmadas + 1);

  // El tope, con filas por entregar de por medio.
  ASSERT_TRUE(c.ejecutar(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
                            INSERT INTO canal_pendiente SELECT 1000 + i, iif(i % 7, 'venta', 'error'), i, '{}', '', ?2 FROM n)",
                         CANAL_FILAS_MAXIMO, ahora_en_ms()));
  ASSERT_TRUE(config_guardar(c, CLAVE_CANAL_S, std::to_string(1000 + CANAL_FILAS_MAXIMO)));
  encolar(3);
  EXPECT_EQ(c.entero("SELECT count(*) FROM canal_pendiente").value(), CANAL_FILAS_MAXIMO);
  ASSERT_TRUE(pruebas::entregar(c, cuenta)) << cuenta.errores.front();
  EXPECT_EQ(filas().size(), 0u);
}

TEST_F(Bandeja, AyudasDeLasCargas) {
  EXPECT_EQ(evento_texto_o_nulo(std::string("  ")), json(nullptr));
  EXPECT_EQ(evento_texto_o_nulo(std::nullopt), json(nullptr));
  EXPECT_EQ(evento_texto_o_nulo(std::string(" x ")), json("x"));

  EXPECT_EQ(evento_modo_leer(c), "pruebas");
  config_poner("modo", "produccion");
  EXPECT_EQ(evento_modo_leer(c), "real");
  config_poner("modo", "Produccion");
  EXPECT_EQ(evento_modo_leer(c), "pruebas");
  ASSERT_TRUE(c.lote("DROP TABLE config"));
  EXPECT_EQ(evento_modo_leer(c), "pruebas");
  (void)errores_recientes();
}

TEST(InterfazAvisar, LlegaAlAvisadorYUnaFallaSoloVaALaSalidaDeError) {
  interfaz_avisar("sin-avisador");  // antes de la ventana: no pasa nada

  std::vector<std::pair<std::string, std::optional<json>>> recibidos;
  interfaz_avisador_instalar([&](std::string_view nombre, const std::optional<json>& datos)
                                 -> ResultadoCrudo<void> {
    recibidos.emplace_back(std::string(nombre), datos);
    if (nombre == "roto") return std::unexpected("la vista no está");
    return {};
  });
  (void)errores_recientes();
  interfaz_avisar("vinculacion-cambio");
  interfaz_avisar_con_datos("progreso", json{{"n", 1}});
  ::testing::internal::CaptureStderr();
  interfaz_avisar("roto");
  const std::string salida = ::testing::internal::GetCapturedStderr();
  interfaz_avisador_instalar(nullptr);

  ASSERT_EQ(recibidos.size(), 3u);
  EXPECT_EQ(recibidos[0].first, "vinculacion-cambio");
  EXPECT_EQ(recibidos[0].second, std::nullopt);
  EXPECT_EQ(recibidos[1].second, json({{"n", 1}}));
  EXPECT_EQ(salida, "[zoq] no se pudo emitir roto: la vista no está\n");
  EXPECT_TRUE(errores_recientes().empty());
}

TEST(BanderaDeEntorno, SoloApagaUnValorConContenidoQueNoEsCero) {
  struct Caso {
    std::optional<std::string> valor;
    bool apagada;
  } casos[] = {
      {std::nullopt, false}, {"", false},   {" \t ", false}, {"0", false},  {" 0 ", false},
      {"\xff", false},       {"1", true},   {"no", true},    {"00", true},  {" si ", true},
  };
  for (const auto& caso : casos) {
    auto lector = [&](const char* nombre) {
      EXPECT_STREQ(nombre, "BRASVOLEN_ZOQ_SIN_TELEMETRIA");
      return caso.valor;
    };
    EXPECT_EQ(bandera_de_entorno_apagada("BRASVOLEN_ZOQ_SIN_TELEMETRIA", lector), caso.apagada)
        << caso.valor.value_or("<ausente>");
  }
}
