// El canal contra la cuenta falsa (websocket de verdad con `ws`, que verifica firma y
// cadena): lotes, acks, saludos, revocación y malas conductas; y las piezas puras.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <future>
#include <limits>

#include "apoyo/bandeja.hpp"
#include "apoyo/base.hpp"
#include "apoyo/cuenta_vinculable.hpp"
#include "apoyo/puerto_libre.hpp"
#include "canal/canal.hpp"
#include "canal/cola_del_lector.hpp"
#include "error/anotar.hpp"
#include "lib/app_info.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::pruebas;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Corre `f` en un hilo suelto y da su resultado si terminó en `plazo`: una caja colgada hace
// fallar la prueba en vez de colgarla.
template <class F>
std::optional<std::invoke_result_t<F>> antes_de(std::chrono::seconds plazo, F f) {
  auto promesa = std::make_shared<std::promise<std::invoke_result_t<F>>>();
  auto fin = promesa->get_future();
  std::thread([promesa, f = std::move(f)]() mutable { promesa->set_value(f()); }).detach();
  if (fin.wait_for(plazo) != std::future_status::ready) return std::nullopt;
  return fin.get();
}

// Espera a que `listo` se cumpla, a lo sumo `plazo`.
template <class F>
bool esperar_que(F&& listo, std::chrono::seconds plazo = 30s) {
  for (auto hasta = std::chrono::steady_clock::now() + plazo; !listo(); std::this_thread::sleep_for(20ms))
    if (std::chrono::steady_clock::now() >= hasta) return false;
  return true;
}

// Plazos cortos para que una prueba no espere los de verdad. El 101 de a un byte llega más
// seguido que `recibir`: sólo una hora fija lo corta.
constexpr PlazosDelCanal PLAZOS_BREVES{.resolver = 2s, .conectar = 2s, .enviar = 2s, .recibir = 1s, .apertura = 3s};

struct Canal : CajaVinculable {
  std::mutex m_areas;
  std::vector<AvisoDelServidor> areas;
  std::shared_ptr<AppDeLaCaja> app;
  ConfigDelCanal config;

  void SetUp() override {
    CajaVinculable::SetUp();
    app = std::make_shared<AppDeLaCaja>(estado, *servicio,
                                        AvisosParaLaSincronizacion{.areas_pendientes =
                                                                       [this](const AvisoDelServidor& a) {
                                                                         std::lock_guard g(m_areas);
                                                                         areas.push_back(a);
                                                                       },
                                                                   .actualizacion_buscar = {}});
    config = config_del_canal_armar(cuenta.url() + "/zoq/ws", "1.2.3", app, conector_del_canal_crear("pruebas"),
                                    identidad);
    config.intervalo_envio = std::chrono::milliseconds(20);
    config.sondeo = std::chrono::milliseconds(20);
  }
  void eventos_encolar(int cuantos) {
    auto c = conexion_tomar(estado);
    for (int i = 0; i < cuantos; ++i) canal_encolar(*c, "accion", json{{"accion", "x"}, {"n", i}});
  }
  json canal_falso() { return cuenta.controlar("GET", "/_control/canal"); }
  int contador(const char* nombre) { return canal_falso().at(nombre).get<int>(); }
  // El hilo con los plazos cortos y sin azar en la espera, que vuelve a intentar enseguida.
  void hilo_breve() {
    config.conector = conector_del_canal_crear("pruebas", PLAZOS_BREVES);
    config.espera_base = 20ms;
    config.espera_tope = 100ms;
    config.espera_azar = 0ms;
  }
  // La interfaz sigue atendida mientras el canal pelea con su servidor.
  bool app_info_contesta() {
    return antes_de(60s, [this] { return app_info(estado, *servicio, "1.2.3").has_value(); }).value_or(false);
  }
  void canal_guionar(json cambios) { cuenta.controlar("POST", "/_control/canal", cambios); }
  // Corre una sesión hasta que `listo` se cumple (o pasan 20 s) y la para.
  template <class F>
  ResultadoDeSesion sesion_hasta(F&& listo) {
    config.detener->store(false);
    auto sesion = std::async(std::launch::async, [this] { return canal_sesion_ejecutar(config); });
    auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!listo() && std::chrono::steady_clock::now() < hasta &&
           sesion.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    config.detener->store(true);
    return sesion.get();
  }
  std::int64_t pendientes() { return entero("SELECT count(*) FROM canal_pendiente"); }
  void ventas_encolar(const std::vector<std::string>& ids) {
    auto c = conexion_tomar(estado);
    for (const auto& id : ids) canal_encolar(*c, "venta", json{{"id", id}});
  }
  // Lo que la cuenta guardó (sólo lo que confirmó) de ese tipo, por s.
  json guardados(const char* k) { return cuenta.controlar("POST", "/_control/canal/guardados", {{"k", k}}); }
  std::vector<std::string> ids_de_ventas_guardadas() {
    std::vector<std::string> r;
    for (const auto& e : guardados("venta")) r.push_back(json::parse(e.at("d").get<std::string>()).at("id"));
    return r;
  }
  // Que la cuenta haya recibido hasta la s dada, o que haya rechazado algo.
  bool recibido_hasta(std::int64_t s) {
    const json canal = canal_falso();
    return canal.at("ultimaRecibida") == s || !canal.at("errores").empty();
  }
  // Una sesión que corre mientras la prueba hace lo suyo; se para al salir del bloque.
  struct SesionDeFondo {
    ConfigDelCanal& config;
    std::future<ResultadoDeSesion> sesion;
    explicit SesionDeFondo(ConfigDelCanal& c)
        : config((c.detener->store(false), c)),
          sesion(std::async(std::launch::async, [&c] { return canal_sesion_ejecutar(c); })) {}
    ~SesionDeFondo() {
      config.detener->store(true);
      sesion.wait();
    }
  };
  std::vector<std::size_t> tamanos_de_lotes() {
    std::vector<std::size_t> r;
    auto canal = canal_falso();
    for (const auto& l : canal.at("lotes")) r.push_back(l.size());
    return r;
  }
};

TEST_F(Canal, CientoVeinteFilasSalenEn505020YSeBorranAlConfirmar) {
  eventos_encolar(120);
  ASSERT_EQ(pendientes(), 120);
  EXPECT_EQ(sesion_hasta([&] { return pendientes() == 0; }), ResultadoDeSesion::Saludada);
  EXPECT_EQ(tamanos_de_lotes(), (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_TRUE(canal_falso().at("errores").empty());  // la cadena verificó en la cuenta
  EXPECT_EQ(pendientes(), 0);
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'canal.enviado'"), (std::vector<std::string>{"120"}));
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'canal.c_ack'").at(0).size(), 64u);
}

TEST_F(Canal, UnUltimoAckDe40RebobinaYSeReenvia) {
  canal_guionar({{"ackear", false}});
  eventos_encolar(100);
  sesion_hasta([&] { return tamanos_de_lotes().size() == 2; });
  EXPECT_EQ(pendientes(), 100);  // sin ack nada se borra
  canal_guionar({{"ackear", true}, {"ultimoAck", 40}});
  sesion_hasta([&] { return pendientes() == 0; });
  EXPECT_EQ(tamanos_de_lotes(), (std::vector<std::size_t>{50, 50, 50, 10}));
  EXPECT_EQ(canal_falso().at("lotes").at(2).at(0), 41);
  EXPECT_TRUE(canal_falso().at("errores").empty());
}

// Lo que la cuenta recibió y todavía no confirmó, si vence, queda como ancla: al reconectar
// le vuelve a llegar lo demás desde lo que confirmó, en orden, con la cadena entera, y lo
// vencido, entregado o no, no deja hueco en ella.
TEST_F(Canal, TrasLaLimpiezaYUnaReconexionLaCuentaRecibeTodoEnOrden) {
  canal_guionar({{"ackear", false}});
  eventos_encolar(100);
  sesion_hasta([&] { return tamanos_de_lotes().size() == 2; });
  sql("UPDATE canal_pendiente SET creado_at = 0 WHERE s IN (60, 70)");
  eventos_encolar(3);
  // La 103 vence sin entregar: la limpieza del evento siguiente se la lleva.
  sql("UPDATE canal_pendiente SET creado_at = 0 WHERE s = 103");
  eventos_encolar(1);
  EXPECT_EQ(pendientes(), 103);
  canal_guionar({{"ackear", true}, {"ultimoAck", 40}});
  sesion_hasta([&] { return pendientes() == 0; });
  const json cuenta_vio = canal_falso();
  EXPECT_TRUE(cuenta_vio.at("errores").empty()) << cuenta_vio.at("errores").dump();
  std::vector<std::int64_t> reenviados;
  for (std::size_t i = 2; i < cuenta_vio.at("lotes").size(); ++i)
    for (const auto& s : cuenta_vio.at("lotes").at(i)) reenviados.push_back(s);
  std::vector<std::int64_t> esperados;
  for (std::int64_t s = 41; s <= 104; ++s)
    if (s != 60 && s != 70 && s != 103) esperados.push_back(s);
  EXPECT_EQ(reenviados, esperados);
}

TEST_F(Canal, UnHolaAdelantadoCorrigeElRelojYUn401PorLaHoraReintenta) {
  canal_guionar({{"holaAdelantoMs", 45000}});
  // Se espera a que la caja haya leído el saludo, no a que la cuenta lo haya mandado.
  sesion_hasta([&] { return config.desfase_reloj_ms->load() != 0; });
  EXPECT_NEAR(static_cast<double>(config.desfase_reloj_ms->load()), 45000.0, 2000.0);
  // La cuenta con el reloj diez minutos adelante rechaza el saludo y dice su hora.
  config.desfase_reloj_ms->store(0);
  canal_guionar({{"holaAdelantoMs", 0}, {"relojDesfaseMs", 600000}});
  EXPECT_EQ(canal_sesion_ejecutar(config), ResultadoDeSesion::RelojCorregido);
  EXPECT_NEAR(static_cast<double>(config.desfase_reloj_ms->load()), 600000.0, 2000.0);
  // Con el desfase corregido la firma ya entra en el plazo y la sesión entrega. Como arriba,
  // se espera a la caja (el ack llega detrás del saludo), no a la cuenta, que cuenta el
  // saludo al mandarlo.
  eventos_encolar(1);
  EXPECT_EQ(sesion_hasta([&] { return pendientes() == 0; }), ResultadoDeSesion::Saludada);
  EXPECT_EQ(canal_falso().at("saludos"), 2);
}

TEST_F(Canal, UnaCajaRevocadaDesvincula) {
  vincular_por_navegador();
  canal_guionar({{"ackear", false}, {"caja", {{"estado", "revocada"}}}});  // sin ack la bandeja queda a la vista
  sesion_hasta([&] { return !servicio->vinculo_copiar(); });
  EXPECT_FALSE(servicio->vinculo_copiar());
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'modo'"), (std::vector<std::string>{"prueba"}));
  EXPECT_EQ(cargas("desvinculacion"), (std::vector<std::string>{R"({"origen":"platform"})"}));
}

TEST_F(Canal, LaCajaVinculadaDespiertaLasAreasYUnAvisoLaSuya) {
  vincular_por_navegador();
  canal_guionar({{"caja", {{"estado", "vinculada"}, {"sucursal", {{"id", "suc-2"}, {"nombre", "Norte"}}}}}});
  sesion_hasta([&] {
    std::lock_guard g(m_areas);
    if (areas.size() < 2) return false;
    cuenta.controlar("POST", "/_control/canal/empujar", {{"json", {{"t", "aviso"}, {"que", "stock"}}}});
    return areas.size() >= 3;
  });
  std::lock_guard g(m_areas);
  ASSERT_GE(areas.size(), 3u);
  EXPECT_EQ(areas[1].areas, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
  EXPECT_EQ(areas.back().areas, (std::array<bool, 8>{false, false, false, true, false, false, false, false}));
  // La sucursal nueva quedó en la bóveda y en el espejo.
  EXPECT_EQ(servicio->vinculo_copiar()->espejo.sucursal.nombre, "Norte");
  EXPECT_EQ(espejo_vinculacion_leer(*conexion_tomar(estado)).value()->sucursal.id, "suc-2");
  EXPECT_TRUE(servicio->resultado_del_canal().value_or(false));
}

TEST_F(Canal, UnFrameDeMasOBinarioTerminaLaSesion) {
  // La cuenta falsa cuenta los saludos desde que arrancó: cada mensaje se empuja recién
  // cuando saludó la sesión de ese turno, no una anterior que ya cerró.
  auto saludos = [&] { return canal_falso().at("saludos").get<int>(); };
  for (json conducta : {json{{"enorme", 262145}}, json{{"binario", 10}}}) {
    const int antes = saludos();
    bool empujado = false;
    auto r = sesion_hasta([&] {
      if (!empujado && saludos() > antes) {
        cuenta.controlar("POST", "/_control/canal/empujar", conducta);
        empujado = true;
      }
      return false;  // termina sola
    });
    EXPECT_EQ(r, ResultadoDeSesion::Saludada) << conducta;
  }
  // Un JSON roto, o uno de cien mil niveles (que no se arma: el tope de 127 se mide antes
  // de leer), sólo se anota: la sesión sigue y entrega. Los eventos se encolan recién
  // después de empujarlos, así el ack de su lote llega detrás de ellos por el mismo socket:
  // sin pendientes, la caja ya leyó los dos.
  const int antes = saludos();
  bool empujado = false;
  const std::string hondo = R"({"t":"ack","s":1,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  ::testing::internal::CaptureStderr();
  sesion_hasta([&] {
    if (!empujado && saludos() > antes) {
      for (const auto& texto : {std::string("{roto"), hondo})
        cuenta.controlar("POST", "/_control/canal/empujar", {{"texto", texto}});
      eventos_encolar(3);
      empujado = true;
    }
    return empujado && pendientes() == 0;
  });
  const std::string anotado = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(empujado);
  EXPECT_EQ(pendientes(), 0);
  EXPECT_NE(anotado.find("un mensaje del canal no se entiende: recursion limit exceeded at line 1 column 148"),
            std::string::npos)
      << anotado.substr(0, 2000);
}

TEST_F(Canal, ElSilencioDelServidorTerminaLaSesion) {
  // Sin saludo y sin pong: los ping salen bien, pero del otro lado no llega nada.
  canal_guionar({{"sinHola", true}, {"sinPong", true}});
  config.silencio_maximo = std::chrono::milliseconds(300);
  config.intervalo_ping = std::chrono::milliseconds(100);
  auto r = std::async(std::launch::async, [this] { return canal_sesion_ejecutar(config); });
  ASSERT_EQ(r.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(r.get(), ResultadoDeSesion::SinSaludo);
}

std::string hola(std::int64_t ultimo_ack) {
  return fmt::format(R"({{"t":"hola","ahora":{},"instalacion":"i","ultimoAck":{}}})", ahora_en_ms(), ultimo_ack);
}

// Una conexión de mentira: entrega los frames dados y después el fin (con `terminar`) o nada
// hasta que la cierran. Anota lo que se le manda; con `lotes_fallan` no deja mandar lotes.
class ConexionGuionada final : public ConexionDelCanal {
 public:
  ConexionGuionada(std::vector<std::string> frames, bool terminar, bool lotes_fallan = false)
      : frames_(std::move(frames)), terminar_(terminar), lotes_fallan_(lotes_fallan) {}
  ResultadoCrudo<void> enviar(std::string_view texto) override {
    if (lotes_fallan_ && texto.starts_with("{\"e\"")) return std::unexpected(std::string("cortado"));
    std::lock_guard g(m_);
    enviados_.emplace_back(texto);
    return {};
  }
  ResultadoCrudo<std::optional<std::string>> recibir() override {
    std::unique_lock g(m_);
    if (siguiente_ < frames_.size()) return std::optional<std::string>(frames_[siguiente_++]);
    if (!terminar_) cv_.wait(g, [this] { return cerrada_; });
    return std::optional<std::string>{};
  }
  void cerrar() override {
    std::lock_guard g(m_);
    cerrada_ = true;
    cv_.notify_all();
  }
  // Los lotes mandados, cada uno como la lista de sus s.
  std::vector<std::vector<std::int64_t>> lotes() {
    std::lock_guard g(m_);
    std::vector<std::vector<std::int64_t>> r;
    for (const auto& t : enviados_)
      if (t.starts_with("{\"e\"")) {
        const json lote = json::parse(t);
        r.emplace_back();
        for (const auto& e : lote.at("e")) r.back().push_back(e.at("s"));
      }
    return r;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> frames_, enviados_;
  std::size_t siguiente_ = 0;
  bool terminar_, lotes_fallan_, cerrada_ = false;
};
struct ConectorGuionado final : ConectorDelCanal {
  std::shared_ptr<ConexionGuionada> conexion;
  explicit ConectorGuionado(std::shared_ptr<ConexionGuionada> c) : conexion(std::move(c)) {}
  Conectada conectar(const DestinoDelCanal&, const std::vector<std::pair<std::string, std::string>>&) override {
    return conexion;
  }
};

TEST_F(Canal, LoEntregadoSeMarcaAntesDeMandarYUnReemplazoNoLoToca) {
  {
    auto c = conexion_tomar(estado);
    config_emitir_evento(*c, "general", json{{"empezarEn", "venta"}});
  }
  config.conector = std::make_shared<ConectorGuionado>(
      std::make_shared<ConexionGuionada>(std::vector{hola(0)}, false, /*lotes_fallan=*/true));
  EXPECT_EQ(canal_sesion_ejecutar(config), ResultadoDeSesion::Saludada);
  // El envío falló, pero la fila ya estaba marcada: la cuenta pudo haberla recibido.
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'canal.enviado'"), (std::vector<std::string>{"1"}));
  {
    auto c = conexion_tomar(estado);
    config_emitir_evento(*c, "general", json{{"empezarEn", "inicio"}});
  }
  // El reemplazo de un evento de estado no borra lo que pudo haber salido.
  EXPECT_EQ(textos("SELECT s FROM canal_pendiente ORDER BY s"), (std::vector<std::string>{"1", "2"}));
}

// Los datos de uso se apagan con un lote entregado y sin confirmar, la cuenta lo confirma
// tarde (o nunca) y se vuelven a prender: lo que se encola después se ata a lo que la cuenta
// tiene, en la misma conexión y tras reconectar, y le llega una sola vez. El ack tardío no
// encontraba su fila y la cadena quedaba atada a una huella vieja en cada saludo.
TEST_F(Canal, ApagarLosDatosDeUsoConUnLoteEnCaminoNoCortaLaCadena) {
  std::vector<std::string> ventas;
  for (const bool ack_tardio : {true, false}) {
    SCOPED_TRACE(ack_tardio ? "ack tardío" : "sin ack");
    const std::string v = ack_tardio ? "tardio-" : "sin-ack-";
    {
      SesionDeFondo sesion(config);
      canal_guionar({{"ackear", false}});
      eventos_encolar(23);
      const std::int64_t ultima = std::stoll(textos("SELECT valor FROM config WHERE clave = 'canal.s'").at(0));
      ASSERT_TRUE(esperar_que([&] { return recibido_hasta(ultima); }));
      exito("telemetria_configurar", {{"encendida", false}});
      if (ack_tardio) {
        cuenta.controlar("POST", "/_control/canal/ack", {{"s", ultima}});
        ASSERT_TRUE(esperar_que([&] { return pendientes() == 0; }));
      }
      canal_guionar({{"ackear", true}});
      exito("telemetria_configurar", {{"encendida", true}});
      ventas_encolar({v + "1", v + "2"});
      ASSERT_TRUE(esperar_que([&] { return pendientes() == 0 || !canal_falso().at("errores").empty(); }));
    }
    ventas_encolar({v + "3"});
    sesion_hasta([&] { return pendientes() == 0 || !canal_falso().at("errores").empty(); });
    for (const char* n : {"1", "2", "3"}) ventas.push_back(v + n);
    ASSERT_EQ(canal_falso().at("errores"), json::array());
    EXPECT_EQ(ids_de_ventas_guardadas(), ventas);
  }
  EXPECT_EQ(guardados("accion").size(), 46u);
  EXPECT_EQ(guardados("config.telemetria").size(), 2u);
}

// Con la bandeja en el tope (o pasada, como la deja una base de antes) y todo entregado sin
// confirmar, cada venta descarta el evento de comportamiento más viejo aunque ya haya salido
// o, sin ninguno, el más viejo, y lo anota; nunca el suyo. Lo entregado queda como ancla: la
// cuenta lo confirma, reconecta y guarda todo lo que recibió, cada venta una sola vez. Antes
// cada venta se borraba a sí misma, y con la bandeja pasada del tope la limpieza se llevaba
// la última entregada y la cuenta rechazaba el lote siguiente.
struct BandejaLlena {
  const char* nombre;
  std::int64_t filas;
  std::int64_t primera_accion;  // hay 40 seguidas; las demás son "stock.ajuste"
  std::int64_t acciones_descartadas;
  std::int64_t viejas_descartadas;  // las de s más baja, cada una anotada
};
void PrintTo(const BandejaLlena& caso, std::ostream* os) { *os << caso.nombre; }
struct ConLaBandejaLlena : Canal, ::testing::WithParamInterface<BandejaLlena> {};

TEST_P(ConLaBandejaLlena, CadaVentaLlegaUnaVez) {
  const BandejaLlena& caso = GetParam();
  {
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->ejecutar(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
                               INSERT INTO canal_pendiente
                               SELECT i, iif(i BETWEEN ?2 AND ?2 + 39, 'accion', 'stock.ajuste'), ?3, '{}', '', ?3 FROM n)",
                            caso.filas, caso.primera_accion, ahora_en_ms()));
    ASSERT_TRUE(config_guardar(*c, CLAVE_CANAL_S, std::to_string(caso.filas)));
  }
  std::vector<std::string> ids = {"v1", "v2", "v3", "v4", "v5"}, anotados;
  {
    SesionDeFondo sesion(config);
    canal_guionar({{"ackear", false}});
    ASSERT_TRUE(esperar_que([&] { return recibido_hasta(caso.filas); }, 120s));
    (void)errores_recientes();
    ::testing::internal::CaptureStderr();  // una línea por cada evento descartado
    for (const auto& id : ids) {
      ventas_encolar({id});
      for (auto& linea : errores_recientes()) anotados.push_back(std::move(linea));
    }
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(esperar_que([&] { return recibido_hasta(caso.filas + 5); }, 60s));
    EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k <> ''"), CANAL_FILAS_MAXIMO);
    std::vector<std::int64_t> anclas;
    for (std::int64_t s = 1; s <= caso.viejas_descartadas; ++s) anclas.push_back(s);
    for (std::int64_t i = 0; i < caso.acciones_descartadas; ++i) anclas.push_back(caso.primera_accion + i);
    EXPECT_EQ(conexion_tomar(estado)->enteros("SELECT s FROM canal_pendiente WHERE k = '' ORDER BY s").value(), anclas);
    cuenta.controlar("POST", "/_control/canal/ack");
    ASSERT_TRUE(esperar_que([&] { return pendientes() == 0; }, 60s));
  }
  canal_guionar({{"ackear", true}});
  ventas_encolar({"v6"});
  ids.push_back("v6");
  sesion_hasta([&] { return pendientes() == 0; });
  const json cuenta_vio = canal_falso();
  ASSERT_EQ(cuenta_vio.at("errores"), json::array());
  EXPECT_EQ(ids_de_ventas_guardadas(), ids);
  EXPECT_EQ(cuenta_vio.at("guardados"), caso.filas + 6);
  if (caso.viejas_descartadas) {
    ASSERT_FALSE(anotados.empty());
    EXPECT_EQ(anotados.back(),
              fmt::format("la bandeja está llena: se descartó el evento {} «stock.ajuste»", caso.viejas_descartadas));
  } else {
    EXPECT_EQ(anotados, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Canal, ConLaBandejaLlena,
                         ::testing::Values(BandejaLlena{"EnElTope", CANAL_FILAS_MAXIMO, 1001, 5, 0},
                                           BandejaLlena{"PasadaDelTope", CANAL_FILAS_MAXIMO + 300,
                                                        CANAL_FILAS_MAXIMO + 261, 40, 265}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// Un ack grande se borra de a CANAL_BORRADOS_POR_ACK filas, cada tanda con la base tomada
// aparte, así una venta entra entre una y otra; canal.c_ack queda en la huella de la última
// confirmada y lo que sigue queda en la bandeja.
TEST(AckDelCanal, UnAckGrandeSeBorraDeATandasSoltandoLaBase) {
  struct BaseContada final : AppDelCanal {
    Conexion c = base_nueva();
    std::vector<std::int64_t> borradas_por_vez;
    std::int64_t filas() { return c.entero("SELECT count(*) FROM canal_pendiente").value(); }
    bool con_base(const std::function<void(Conexion&)>& operacion) override {
      const std::int64_t antes = filas();
      operacion(c);
      borradas_por_vez.push_back(antes - filas());
      return true;
    }
    std::optional<std::string> clave() override { return std::nullopt; }
    void conectado(bool) override {}
    void aplicar_caja(std::optional<CajaDelCanal>) override {}
    void avisar(AreaDeAviso, std::optional<CajaDelCanal>) override {}
  };
  auto app = std::make_shared<BaseContada>();
  const std::int64_t confirmadas = 2 * CANAL_BORRADOS_POR_ACK + CANAL_BORRADOS_POR_ACK / 2;
  for (std::int64_t s = 1; s <= confirmadas + 10; ++s) fila_de_antes_poner(app->c, s);
  const auto huella = app->c.texto_opcional("SELECT c FROM canal_pendiente WHERE s = ?1", confirmadas).value();
  ConfigDelCanal config;
  config.app = app;
  ASSERT_TRUE(canal_ack_confirmar(config, confirmadas));
  EXPECT_EQ(app->borradas_por_vez, (std::vector<std::int64_t>{CANAL_BORRADOS_POR_ACK, CANAL_BORRADOS_POR_ACK,
                                                               CANAL_BORRADOS_POR_ACK / 2}));
  EXPECT_EQ(config_leer(app->c, CLAVE_CANAL_C_ACK).value(), huella);
  EXPECT_EQ(app->c.entero("SELECT min(s) FROM canal_pendiente").value(), confirmadas + 1);
  EXPECT_EQ(app->filas(), 10);
}

TEST(EsperaDelCanal, CreceHasta256YDespuesQuedaEn300MasElAzar) {
  ConfigDelCanal config;
  std::vector<std::int64_t> segundos;
  for (std::uint32_t n = 1; n <= 11; ++n)
    segundos.push_back(canal_espera_calcular(config, n, 0).count() / 1000);
  EXPECT_EQ(segundos, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
  EXPECT_EQ(canal_espera_calcular(config, 0, 0), std::chrono::seconds(1));
  EXPECT_EQ(canal_espera_calcular(config, 1, 60000), std::chrono::milliseconds(61000));
  EXPECT_EQ(canal_espera_calcular(config, 1, 60001), std::chrono::milliseconds(1000));
  EXPECT_EQ(canal_espera_calcular(config, 4000000000u, 4294967295u), std::chrono::milliseconds(300000 + 4294967295u % 60001));
  EXPECT_EQ(canal_espera_tras_panico(0), std::chrono::seconds(5));
  EXPECT_EQ(canal_espera_tras_panico(1), std::chrono::seconds(5));
  EXPECT_EQ(canal_espera_tras_panico(2), std::chrono::seconds(15));
  EXPECT_EQ(canal_espera_tras_panico(3), std::chrono::seconds(60));
  EXPECT_EQ(canal_espera_tras_panico(4000000000u), std::chrono::seconds(300));
}

TEST(SaludoDelCanal, SoloMasDeTreintaSegundosCambianElReloj) {
  EXPECT_EQ(desfase_del_saludo(1'000'030'000, 1'000'000'000), std::nullopt);
  EXPECT_EQ(desfase_del_saludo(1'000'030'001, 1'000'000'000), 30001);
  EXPECT_EQ(desfase_del_saludo(1'000'000'000, 1'000'030'001), -30001);
}

TEST_F(Canal, ElHiloParaEnMedioSegundoDuranteUnaEsperaLarga) {
  config.url = "http://127.0.0.1:1/zoq/ws";  // nadie escucha: cada sesión falla al toque
  config.azar = [] { return 60000u; };
  std::atomic<int> sesiones{0};
  auto app_anterior = config.app;
  struct Contadora final : AppDelCanal {
    std::atomic<int>& n;
    explicit Contadora(std::atomic<int>& n) : n(n) {}
    bool con_base(const std::function<void(Conexion&)>&) override { return false; }
    std::optional<std::string> clave() override { return std::nullopt; }
    void conectado(bool) override { ++n; }
    void aplicar_caja(std::optional<CajaDelCanal>) override {}
    void avisar(AreaDeAviso, std::optional<CajaDelCanal>) override {}
  };
  config.app = std::make_shared<Contadora>(sesiones);
  config.sondeo = std::chrono::milliseconds(500);
  HiloDelCanal hilo(config);
  while (sesiones.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto antes = std::chrono::steady_clock::now();
  EXPECT_TRUE(hilo.detener_y_esperar(std::chrono::seconds(5)));
  // Corta el sondeo de medio segundo, no la espera de 61 s; el margen es para una máquina
  // cargada.
  EXPECT_LE(std::chrono::steady_clock::now() - antes, std::chrono::seconds(10));
  EXPECT_EQ(sesiones.load(), 1);  // la espera de 61 s no dejó empezar otra
}

TEST(MensajesDelServidor, TiposEstrictosYCamposDeMasIgnorados) {
  auto ack = mensaje_del_servidor_leer(R"({"x":[{"y":[1]}],"s":7,"t":"ack"})");
  ASSERT_TRUE(ack);
  EXPECT_EQ(std::get<Ack>(*ack).s, 7);
  auto hola = mensaje_del_servidor_leer(R"({"t":"hola","ahora":1,"instalacion":"i","ultimoAck":0,"caja":{}})");
  ASSERT_TRUE(hola);
  EXPECT_EQ(std::get<Hola>(*hola).caja, CajaDelCanal{});
  auto aviso = mensaje_del_servidor_leer(R"({"t":"aviso","que":"stock"})");
  EXPECT_EQ(std::get<Aviso>(*aviso).que, AreaDeAviso::Stock);
  EXPECT_EQ(std::get<ErrorDelCanal>(*mensaje_del_servidor_leer(R"({"t":"error","codigo":"x","s":null})")).s, std::nullopt);
  struct Caso {
    std::string texto;
    std::string motivo;
  };
  for (const auto& caso : std::vector<Caso>{
           {R"({"t":"ack"})", "missing field `s`"},
           {R"({"t":"ack","s":"7"})", "invalid type: string \"7\", expected i64"},
           {R"({"t":"ack","s":7.0})", "invalid type: floating point `7.0`, expected i64"},
           {R"({"t":"Ack","s":7})", "unknown variant `Ack`, expected one of `hola`, `ack`, `aviso`, `error`"},
           {R"({"s":7})", "missing field `t`"},
           {R"({"t":"hola","ahora":1,"instalacion":"i"})", "missing field `ultimoAck`"},
           {R"({"t":"hola","ahora":1,"instalacion":"i","ultimoAck":0,"caja":{"bloqueada":null}})",
            "invalid type: null, expected a boolean"},
           {R"({"t":"aviso","que":"Stock"})",
            "unknown variant `Stock`, expected one of `cambios`, `cajeros`, `catalogo`, `stock`, `clientes`, "
            "`proveedores`, `datos_fiscales`, `comprobantes`, `vinculo`, `actualizacion`"},
           {R"([1])", "invalid type: sequence, expected internally tagged enum MensajeDelServidor"},
           {R"({"t":"ack","s":7,"s":8})", "duplicate field `s`"},
           {R"({"t":"hola","ahora":1,"instalacion":"i","ultimoAck":0,"caja":{"bloqueada":true,"bloqueada":false}})",
            "duplicate field `bloqueada`"},
           {"", "EOF while parsing a value at line 1 column 0"},
           {"{\"t\":\"ack\",\n\"s\":", "EOF while parsing a value at line 2 column 4"},
           {"[1", "EOF while parsing a list at line 1 column 2"},
           {R"({"t")", "EOF while parsing an object at line 1 column 4"},
           {R"({"t":"ac)", "EOF while parsing a string at line 1 column 8"},
           {R"({"t":"ack","s":7} x)", "trailing characters at line 1 column 19"},
           {"[1 2]", "expected `,` or `]` at line 1 column 4"},
           {R"({"t" 1})", "expected `:` at line 1 column 6"},
           {"{1:2}", "key must be a string at line 1 column 2"},
           {R"({"t":tru})", "expected value at line 1 column 9"},
           {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"}}) {
    auto m = mensaje_del_servidor_leer(caso.texto);
    ASSERT_FALSE(m) << caso.texto;
    EXPECT_EQ(m.error(), caso.motivo) << caso.texto;
  }
  // Un miembro que no se lee puede venir repetido, y 127 niveles todavía se leen.
  auto con_repetido = mensaje_del_servidor_leer(R"({"x":1,"x":{"y":2,"y":3},"t":"ack","s":7})");
  ASSERT_TRUE(con_repetido) << con_repetido.error();
  EXPECT_EQ(std::get<Ack>(*con_repetido).s, 7);
  auto hondo = R"({"t":"ack","s":7,"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(mensaje_del_servidor_leer(hondo));
}

TEST(LoteDelCanal, CompactoOrdenadoYConLaCargaComoTexto) {
  EXPECT_EQ(lote_del_canal_armar({{3, "venta", 9, R"({"a":1})", "ff"}}),
            R"({"e":[{"c":"ff","d":"{\"a\":1}","h":9,"k":"venta","s":3}],"t":"ev"})");
}

// Un servidor que acepta conexiones y nunca dice nada: ni TLS ni HTTP.
class EscuchaMuda {
 public:
  EscuchaMuda() {
    const auto escucha = puerto_libre_escuchar(8);
    fd_ = escucha.fd;
    puerto_ = escucha.puerto;
    hilo_ = std::thread([this] {
      while (!fin_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); c >= 0) {
          std::lock_guard g(m_);
          conexiones_.push_back(c);
        }
      }
    });
  }
  ~EscuchaMuda() {
    fin_ = true;
    hilo_.join();
    for (int c : conexiones_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t puerto() const { return puerto_; }
  int aceptadas() {
    std::lock_guard g(m_);
    return static_cast<int>(conexiones_.size());
  }

 private:
  int fd_ = -1;
  std::uint16_t puerto_ = 0;
  std::atomic<bool> fin_{false};
  std::mutex m_;
  std::vector<int> conexiones_;
  std::thread hilo_;
};

// Tres servidores que no terminan de abrir: la apertura vuelve con su error, el hilo vuelve a
// intentar mientras la caja atiende, y en cuanto el servidor se porta bien, entrega.
TEST_F(Canal, UnaAperturaQueNoTerminaVenceYElHiloVuelveAIntentar) {
  EscuchaMuda muda;
  struct Caso {
    std::string nombre;
    json guion;  // nulo: el servidor mudo de TLS, que nunca se porta bien
    std::string url;
    std::string anotado;
  };
  const std::vector<Caso> casos = {
      {"sin respuesta", {{"apertura", "muda"}}, cuenta.url() + "/zoq/ws",
       R"(el canal no abrió: SinRed("no se abrió el websocket: se venció el plazo"))"},
      {"el 101 de a un byte", {{"apertura", "goteo"}, {"goteoMs", 250}}, cuenta.url() + "/zoq/ws",
       R"(el canal no abrió: SinRed("no se abrió el websocket: se venció el plazo"))"},
      {"TLS sin respuesta", nullptr, fmt::format("https://127.0.0.1:{}/zoq/ws", muda.puerto()),
       R"(el canal no abrió: SinRed("falló el TLS con 127.0.0.1: se venció el plazo"))"},
  };
  hilo_breve();
  eventos_encolar(1);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    if (!caso.guion.is_null()) canal_guionar(caso.guion);
    config.url = caso.url;
    auto intentos = [&] { return caso.guion.is_null() ? muda.aceptadas() : contador("aperturas"); };
    auto sola = antes_de(30s, [config = config] {
      auto r = canal_sesion_ejecutar(config);
      return std::pair(r, errores_recientes());
    });
    if (!sola) {
      ADD_FAILURE() << "la apertura no volvió";
      continue;
    }
    EXPECT_EQ(sola->first, ResultadoDeSesion::SinSaludo);
    EXPECT_THAT(sola->second, Contains(caso.anotado));

    const int antes = intentos(), saludos = contador("saludos");
    config.detener->store(false);  // lo levantó el hilo del caso anterior
    HiloDelCanal hilo(config);
    EXPECT_TRUE(esperar_que([&] { return intentos() >= antes + 2; })) << "el hilo no volvió a intentar";
    EXPECT_TRUE(app_info_contesta());
    if (!caso.guion.is_null()) {
      canal_guionar({{"apertura", nullptr}});
      EXPECT_TRUE(esperar_que([&] { return contador("saludos") > saludos && pendientes() == 0; }));
      eventos_encolar(1);  // para el caso que sigue
    }
    ASSERT_TRUE(hilo.detener_y_esperar(30s));
  }
}

// La cuenta deja de leer con lotes de sobra para llenar los buffers del socket: el envío vence,
// la sesión termina y el hilo vuelve a conectar; cuando la cuenta lee otra vez, todo llega.
TEST_F(Canal, UnServidorQueNoLeeCortaElEnvioYElHiloVuelveAConectar) {
  {
    auto c = conexion_tomar(estado);
    for (int i = 0; i < 200; ++i) canal_encolar(*c, "accion", json{{"accion", std::string(60000, 'x')}, {"n", i}});
  }
  ASSERT_EQ(pendientes(), 200);
  canal_guionar({{"noLeer", true}});
  hilo_breve();
  ::testing::internal::CaptureStderr();
  HiloDelCanal hilo(config);
  EXPECT_TRUE(esperar_que([&] { return contador("saludos") >= 2; })) << "la primera sesión quedó trabada";
  EXPECT_TRUE(app_info_contesta());
  canal_guionar({{"noLeer", false}});
  EXPECT_TRUE(esperar_que([&] { return pendientes() == 0; }, 60s));
  EXPECT_TRUE(hilo.detener_y_esperar(30s));
  const std::string anotado = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(anotado, HasSubstr("no se mandaron los eventos: no se mandó el mensaje: se venció el plazo"));
  EXPECT_TRUE(canal_falso().at("errores").empty());
}

std::size_t memoria_residente() {
  std::size_t total = 0, residente = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu %zu", &total, &residente) != 2) residente = 0;
    std::fclose(f);
  }
  return residente * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Mil acks válidos de casi 256 KiB tan rápido como se los toma: la memoria no crece con ellos
// (el lector espera a la sesión), la caja atiende y la sesión sigue entregando después.
TEST_F(Canal, UnaInundacionDeAcksNoHaceCrecerLaMemoria) {
  constexpr int CUANTOS = 1000;
  config.detener->store(false);
  auto sesion = std::async(std::launch::async, [this] { return canal_sesion_ejecutar(config); });
  ASSERT_TRUE(esperar_que([&] { return contador("saludos") >= 1; }));
  const std::size_t antes = memoria_residente();
  std::size_t maxima = antes;
  cuenta.controlar("POST", "/_control/canal/inundar", {{"cuantos", CUANTOS}, {"bytes", MENSAJE_DEL_CANAL_TOPE - 64}});
  bool contesto = false;
  EXPECT_TRUE(esperar_que([&] {
    maxima = std::max(maxima, memoria_residente());
    contesto = contesto || app_info_contesta();
    return contador("inundados") == CUANTOS;
  }, 120s));
  EXPECT_TRUE(contesto);
  eventos_encolar(3);  // su ack llega detrás de la inundación
  EXPECT_TRUE(esperar_que([&] {
    maxima = std::max(maxima, memoria_residente());
    return pendientes() == 0;
  }, 120s));
  config.detener->store(true);
  EXPECT_EQ(sesion.get(), ResultadoDeSesion::Saludada);
  // Sin tope la cola guarda cientos de MiB; con él, unos pocos.
  EXPECT_LT(maxima - antes, std::size_t{64} << 20);
}

TEST(ColaDelLector, ElLectorEsperaAlTopeYSeLoSueltaAlAbandonarla) {
  ColaDelLector cola;
  const std::string grande(MENSAJE_DEL_CANAL_TOPE - 64, 'a');
  std::atomic<int> puestos{0};
  std::thread lector([&] {
    for (int i = 0; i < 200 && cola.poner({grande, std::nullopt}); ++i) ++puestos;
  });
  // Una sesión lenta saca cincuenta, en orden de llegada y enteros.
  for (int i = 0; i < 50; ++i) {
    ColaDelLector::Item item;
    ASSERT_EQ(cola.esperar(10s, item), ColaDelLector::Espera::Item);
    EXPECT_EQ(item.texto, grande);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(cola.bytes_maximos(), ColaDelLector::BYTES_TOPE);
  cola.abandonar();  // el lector que esperaba lugar se suelta
  lector.join();
  EXPECT_LE(puestos.load(), 50 + static_cast<int>(ColaDelLector::BYTES_TOPE / grande.size()));
}

// Un saludo sube la numeración hasta el tope de los saludos; más arriba sólo se sigue si
// confirma lo que la caja ya numeró. Uno que no se sigue no toca nada, y el evento siguiente
// siempre tiene su número, después de lo que la cuenta dijo tener.
TEST(BandejaDelSaludo, SoloSeSigueLoQueDejaNumerarDespues) {
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  constexpr auto B = CANAL_S_SALUDO_MAXIMO;
  struct Caso {
    std::vector<std::int64_t> filas;  // las deja una versión anterior; canal.s queda en la última
    std::optional<std::int64_t> enviado;
    bool sin_canal_s;
    std::int64_t ultimo_ack;
    std::optional<std::int64_t> tope;   // el del motivo, si no se sigue
    std::vector<std::int64_t> despues;  // con un evento encolado tras el saludo
  };
  for (const auto& caso : std::vector<Caso>{
           {{15, 20}, std::nullopt, false, 500, std::nullopt, {501}},
           {{15, 20}, std::nullopt, false, B, std::nullopt, {B + 1}},
           {{15, 20}, 15, false, B + 1, B, {15, 20, 21}},
           {{15, 20}, 15, false, MAXIMO - 1, B, {15, 20, 21}},
           {{B + 8, B + 10}, std::nullopt, false, B + 9, std::nullopt, {B + 10, B + 11}},
           {{B + 8, B + 10}, B + 8, false, B + 11, B + 10, {B + 8, B + 10, B + 11}},
           {{7, 9}, std::nullopt, true, 8, std::nullopt, {9, 10}},
           // Lo que dejó un saludo de 2^63 − 2 que una versión anterior siguió: arriba del tope
           // de los saludos ninguno deja lugar para numerar debajo de CANAL_S_MAXIMO lo que espera.
           {{MAXIMO}, MAXIMO, false, MAXIMO - 1, B, {CANAL_S_MAXIMO + 1, CANAL_S_MAXIMO + 2}},
           {{MAXIMO}, MAXIMO, false, CANAL_S_MAXIMO, B, {CANAL_S_MAXIMO + 1, CANAL_S_MAXIMO + 2}},
           {{MAXIMO - 1, MAXIMO}, MAXIMO - 1, false, CANAL_S_MAXIMO - 1, B,
            {CANAL_S_MAXIMO + 1, CANAL_S_MAXIMO + 2, CANAL_S_MAXIMO + 3}},
           {{MAXIMO}, MAXIMO, false, B + 1, B, {CANAL_S_MAXIMO + 1, CANAL_S_MAXIMO + 2}},
           {{MAXIMO}, MAXIMO, false, B, std::nullopt, {B + 1, B + 2}},
           {{MAXIMO}, MAXIMO, false, 0, std::nullopt, {1, 2}},
       }) {
    const auto nombre = fmt::format("{} con canal.s {} ({} sin canal.s)", caso.ultimo_ack, caso.filas.back(),
                                    caso.sin_canal_s);
    Conexion c = base_nueva();
    for (auto s : caso.filas) fila_de_antes_poner(c, s);
    if (caso.enviado) {
      ASSERT_TRUE(config_guardar(c, CLAVE_CANAL_ENVIADO, std::to_string(*caso.enviado)));
    }
    if (caso.sin_canal_s) {
      ASSERT_TRUE(c.lote("DELETE FROM config WHERE clave = 'canal.s'"));
    }
    const auto config_antes = c.entero("SELECT count(*) FROM config").value();
    const auto enviado_antes = config_leer(c, CLAVE_CANAL_ENVIADO).value();

    auto motivo = canal_hola_preparar(c, caso.ultimo_ack);
    ASSERT_TRUE(motivo) << nombre;
    if (caso.tope) {
      EXPECT_EQ(*motivo, fmt::format("invalid value: integer `{}`, expected an i64 up to {}", caso.ultimo_ack,
                                     *caso.tope))
          << nombre;
      EXPECT_EQ(numeros_de_la_bandeja(c), caso.filas) << nombre;
      EXPECT_EQ(config_leer(c, CLAVE_CANAL_S).value(), std::to_string(caso.filas.back())) << nombre;
      EXPECT_EQ(config_leer(c, CLAVE_CANAL_ENVIADO).value(), enviado_antes) << nombre;
      EXPECT_EQ(c.entero("SELECT count(*) FROM config").value(), config_antes) << nombre;
    } else {
      EXPECT_EQ(*motivo, std::nullopt) << nombre;
    }
    (void)errores_recientes();
    canal_encolar(c, "producto.alta", json::object());
    EXPECT_EQ(numeros_de_la_bandeja(c), caso.despues) << nombre;
    EXPECT_TRUE(bandeja_verifica(c)) << nombre;
    EXPECT_TRUE(errores_recientes().empty()) << nombre;
  }
}

// Ningún saludo hace perder un evento. Uno que subiría la numeración más allá de lo que la
// caja puede seguir (2^63 − 2, o uno más que el tope de los saludos) no se sigue y no toca
// nada; el tope mismo y 0 se siguen; y uno que confirma lo que la caja numeró arriba del tope
// también. La cuenta falsa verifica la cadena como un par JSON: un número que no guarda
// exacto la rompe y la fila no se confirma.
TEST_F(Canal, NingunSaludoHaceQueSePierdaUnEvento) {
  auto clave = [&](const char* k) { return textos(fmt::format("SELECT valor FROM config WHERE clave = '{}'", k)); };
  auto canal_s = [&] { return std::stoll(clave("canal.s").at(0)); };
  auto encolar_y_entregar = [&](int cuantos) {
    eventos_encolar(cuantos);
    return esperar_que([&] { return pendientes() == 0; });
  };
  config.detener->store(false);
  auto sesion = std::async(std::launch::async, [this] { return canal_sesion_ejecutar(config); });
  // Declarada después de la sesión, la para antes de esperarla aunque la prueba corte antes.
  struct Parar {
    ConfigDelCanal& config;
    ~Parar() { config.detener->store(true); }
  } parar{config};
  ASSERT_TRUE(encolar_y_entregar(2));

  ::testing::internal::CaptureStderr();
  const std::string tope = std::to_string(CANAL_S_SALUDO_MAXIMO);
  for (auto [ultimo_ack, se_sigue] : std::vector<std::pair<std::string, bool>>{
           {"9223372036854775806", false}, {std::to_string(CANAL_S_SALUDO_MAXIMO + 1), false}, {tope, true}, {"0", true}}) {
    const std::int64_t antes = canal_s();
    cuenta.controlar("POST", "/_control/canal/empujar",
                     {{"texto", fmt::format(R"({{"t":"hola","ahora":{},"instalacion":"i","ultimoAck":{}}})",
                                            ahora_en_ms(), ultimo_ack)}});
    // Lo que se encola después de un saludo que se sigue tiene que numerarse después de él.
    if (se_sigue) {
      ASSERT_TRUE(esperar_que([&] { return clave("canal.enviado").at(0) == ultimo_ack; })) << ultimo_ack;
    }
    // El ack de estos llega detrás del saludo: entregados, la caja ya lo leyó.
    ASSERT_TRUE(encolar_y_entregar(2)) << ultimo_ack;
    const std::int64_t base = ultimo_ack == tope ? CANAL_S_SALUDO_MAXIMO : antes;
    EXPECT_EQ(canal_s(), base + 2) << ultimo_ack;
  }
  config.detener->store(true);
  EXPECT_EQ(sesion.get(), ResultadoDeSesion::Saludada);
  const std::string anotado = ::testing::internal::GetCapturedStderr();
  for (const char* ultimo_ack : {"9223372036854775806", "4503599627370496"})
    EXPECT_THAT(anotado, HasSubstr(fmt::format("un mensaje del canal no se entiende: invalid value: integer `{}`, "
                                               "expected an i64 up to 4503599627370495",
                                               ultimo_ack)));

  // Al reconectar, la cuenta saluda con lo último que confirmó, arriba del tope: se sigue.
  eventos_encolar(2);
  sesion_hasta([&] { return pendientes() == 0; });
  EXPECT_EQ(pendientes(), 0);
  const json cuenta_vio = canal_falso();
  EXPECT_TRUE(cuenta_vio.at("errores").empty());
  std::vector<std::int64_t> entregados, esperados{1, 2, 3, 4, 5, 6};
  for (const auto& lote : cuenta_vio.at("lotes"))
    for (const auto& s : lote) entregados.push_back(s);
  for (std::int64_t i = 1; i <= 6; ++i) esperados.push_back(CANAL_S_SALUDO_MAXIMO + i);
  EXPECT_EQ(entregados, esperados);
}

// Una bandeja que una versión anterior dejó sin números (siguió un saludo de 2^63 − 2 y dio
// el último): lo que se encola mientras tanto espera, y el primer saludo que se sigue la
// numera después de lo que la cuenta tiene, así que la cuenta recibe todo con su cadena.
TEST_F(Canal, UnaBandejaQueQuedoSinNumerosSeEntregaEnteraTrasElSaludo) {
  {
    auto c = conexion_tomar(estado);
    fila_de_antes_poner(*c, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(config_guardar(*c, CLAVE_CANAL_ENVIADO, std::to_string(std::numeric_limits<std::int64_t>::max())));
  }
  eventos_encolar(2);
  EXPECT_EQ(pendientes(), 3);
  sesion_hasta([&] { return pendientes() == 0; });
  eventos_encolar(1);
  sesion_hasta([&] { return pendientes() == 0; });
  EXPECT_EQ(pendientes(), 0);
  const json cuenta_vio = canal_falso();
  EXPECT_TRUE(cuenta_vio.at("errores").empty()) << cuenta_vio.dump();
  EXPECT_EQ(cuenta_vio.at("lotes"), json::parse("[[1,2,3],[4]]"));
}

}  // namespace
