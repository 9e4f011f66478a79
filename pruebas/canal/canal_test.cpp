// El canal contra la cuenta falsa (websocket de verdad con `ws`, que verifica firma y
// cadena): lotes, acks, saludos, revocación y malas conductas; y las piezas puras.
#include <gtest/gtest.h>

#include <future>

#include "apoyo/cuenta_vinculable.hpp"
#include "canal/canal.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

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

// Una conexión de mentira que saluda y no deja mandar lotes.
class ConexionQueNoManda final : public ConexionDelCanal {
 public:
  ResultadoCrudo<void> enviar(std::string_view texto) override {
    if (texto.starts_with("{\"e\"")) return std::unexpected(std::string("cortado"));
    return {};
  }
  ResultadoCrudo<std::optional<std::string>> recibir() override {
    std::unique_lock g(m_);
    if (!saludo_dado_) {
      saludo_dado_ = true;
      return std::optional<std::string>(R"({"t":"hola","ahora":)" + std::to_string(ahora_en_ms()) +
                                        R"(,"instalacion":"i","ultimoAck":0})");
    }
    cv_.wait(g, [this] { return cerrada_; });
    return std::optional<std::string>{};
  }
  void cerrar() override {
    std::lock_guard g(m_);
    cerrada_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool saludo_dado_ = false, cerrada_ = false;
};
struct ConectorDeMentira final : ConectorDelCanal {
  Conectada conectar(const DestinoDelCanal&, const std::vector<std::pair<std::string, std::string>>&) override {
    return std::make_shared<ConexionQueNoManda>();
  }
};

TEST_F(Canal, LoEntregadoSeMarcaAntesDeMandarYUnReemplazoNoLoToca) {
  {
    auto c = conexion_tomar(estado);
    config_emitir_evento(*c, "general", json{{"empezarEn", "venta"}});
  }
  config.conector = std::make_shared<ConectorDeMentira>();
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

}  // namespace
