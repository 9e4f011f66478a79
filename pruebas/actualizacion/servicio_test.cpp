// El servicio de actualización con un buscador de mentira: fases, avisos, el paquete que
// se tiene, el calendario de la tarea y el comando que aplica.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>

#include "actualizacion/actualizacion.hpp"
#include "apoyo/caja_con_sesion.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

using pruebas::CajaConSesion;

// Keeps the notices in order of arrival. The mutex covers the write and the summary because a
// search may send its notices from another thread; the tests read `lista` directly once the run
// has returned.
struct Avisos {
  std::mutex m;
  std::vector<std::pair<std::string, json>> lista;
  // The returned function captures `this`, so this object has to outlive whatever still holds the
  // function. A notice without data is stored as a JSON null, which keeps one entry per call.
  AvisadorDeLaInterfaz avisador() {
    return [this](std::string_view n, const std::optional<json>& d) -> ResultadoCrudo<void> {
      std::lock_guard l(m);
      lista.emplace_back(std::string(n), d.value_or(json()));
      return {};
    };
  }
  // "actualizacion-cambio:fase" o el nombre solo para los demás.
  std::vector<std::string> resumen() {
    std::lock_guard l(m);
    std::vector<std::string> r;
    // A change notice must carry a text `fase`, otherwise `get` throws and the test fails. Other
    // names go in bare, so a finished download ends in "actualizacion-cambio:lista",
    // "actualizacion-lista".
    for (auto& [n, d] : lista) r.push_back(n == "actualizacion-cambio" ? n + ":" + d["fase"].get<std::string>() : n);
    return r;
  }
};

// An update with no network or disk behind it: the constructor decides whether the download works,
// `falla_al_instalar` whether the install does, and the rest records what the service did with it.
class Encontrada : public ActualizacionEncontrada {
 public:
  Encontrada(std::string v, std::optional<std::string> notas, bool bajada_anda = true)
      : v_(std::move(v)), notas_(std::move(notas)), bajada_anda_(bajada_anda) {}
  std::string version() const override { return v_; }
  std::optional<std::string> notas() const override { return notas_; }
  ResultadoCrudo<Paquete> descargar() override {
    // This raw reason must not reach the person at the till: the test of failures expects the
    // service's own sentence with the version number instead.
    if (!bajada_anda_) return std::unexpected(std::string("firma inválida: no"));
    // The three bytes are a mark: the apply test compares them to prove that what reaches
    // `instalar` is what was downloaded.
    return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  }
  // Como el de verdad: escribe el paquete, llama a antes_de_reemplazar y recién ahí cambia
  // el programa. `base_libre` mira, desde otro hilo, si la base se puede tomar en cada paso.
  std::optional<std::string> instalar(const Paquete& p, const std::function<void()>& antes_de_reemplazar) override {
    // Recorded before the outcome is known, so a failed install counts too: one failure followed
    // by one success leaves two entries.
    instalados.push_back(p);
    if (base_libre) libre_al_escribir = base_libre();
    if (antes_de_reemplazar) antes_de_reemplazar();
    if (base_libre) libre_al_reemplazar = base_libre();
    // An empty optional means the install went well; a text is the reason it did not.
    return falla_al_instalar;
  }
  std::vector<Paquete> instalados;
  std::optional<std::string> falla_al_instalar;
  // Left empty unless a test needs it; then both results below stay without a value, which differs
  // from a measured false.
  std::function<bool()> base_libre;
  std::optional<bool> libre_al_escribir, libre_al_reemplazar;

 private:
  std::string v_;
  std::optional<std::string> notas_;
  bool bajada_anda_;
};

using Respuesta = ResultadoCrudo<std::shared_ptr<ActualizacionEncontrada>>;

// Answers from a script. With an empty queue it says that nothing is published, which is a null
// pointer and not an error.
class Buscador : public BuscadorDeActualizaciones {
 public:
  Respuesta buscar() override {
    ++preguntas;
    if (respuestas.empty()) return std::shared_ptr<ActualizacionEncontrada>();
    auto r = respuestas.front();
    // The last answer stays and repeats: with A and B queued, the questions get A, B, B, B. A test
    // that queues a single answer can therefore ask as often as it likes.
    if (respuestas.size() > 1) respuestas.pop_front();
    return r;
  }
  std::deque<Respuesta> respuestas;
  int preguntas = 0;
};

// An enabled service at version 0.5.0 over the scripted searcher. `buscador` has to be declared
// before `s`, because members are initialised in that order and `s` is built from it.
class Actualizacion : public ::testing::Test {
 protected:
  std::shared_ptr<Buscador> buscador = std::make_shared<Buscador>();
  std::shared_ptr<ServicioDeActualizacion> s = servicio_de_actualizacion_crear(buscador, "0.5.0", true);
  Avisos avisos;

  void corrida() { actualizacion_buscar_y_descargar(*s, avisos.avisador()); }
  // Leaves the service with `e` downloaded and the notices emptied, so that the caller sees just
  // those of its own next run. The ASSERT leaves this helper, not the test that called it.
  void lista_con(std::shared_ptr<Encontrada> e) {
    buscador->respuestas = {e};
    corrida();
    ASSERT_EQ(actualizacion_estado_leer(*s).fase, FaseDeActualizacion::Lista);
    avisos.lista.clear();
  }
};

// The order matters to whoever listens: the change to `lista` goes out before the separate notice
// with the notes, and the version is already known at `descargando`, the second entry.
TEST_F(Actualizacion, UnaVersionNuevaPasaPorBuscandoDescargandoYLista) {
  buscador->respuestas = {std::make_shared<Encontrada>("0.6.0", "Arreglos")};
  corrida();
  EXPECT_EQ(avisos.resumen(), (std::vector<std::string>{"actualizacion-cambio:buscando", "actualizacion-cambio:descargando",
                                                        "actualizacion-cambio:lista", "actualizacion-lista"}));
  EXPECT_EQ(avisos.lista[1].second["version"], "0.6.0");
  EXPECT_EQ(avisos.lista[3].second, json({{"version", "0.6.0"}, {"notas", "Arreglos"}}));
  // Compared as text so that key order, key names and the explicit null of `mensaje` are checked
  // too, not just the values.
  EXPECT_EQ(JsonOrdenado(actualizacion_estado_leer(*s)).dump(),
            R"({"versionActual":"0.5.0","fase":"lista","version":"0.6.0","notas":"Arreglos","mensaje":null})");
  EXPECT_TRUE(s->pendiente_copiar());
  // If the flag stayed up after the download, later checks would return without asking, as the
  // test with a download in progress shows.
  EXPECT_FALSE(s->descarga_en_curso.load());
}

TEST_F(Actualizacion, ConUnaListaCadaRespuestaHaceLoSuyo) {
  auto e = std::make_shared<Encontrada>("0.6.0", std::nullopt);
  struct Caso {
    const char* que;
    Respuesta respuesta;
    FaseDeActualizacion fase;
    // Whether some package is held afterwards, not which one: with 0.7.0 it is true although the
    // 0.6.0 package has been replaced.
    bool sigue_el_paquete;
    std::vector<std::string> avisos;
  };
  // No case expects `buscando`: with a version ready, a new question goes unannounced until its
  // answer changes something. A failed question keeps the package, but an answer of nothing
  // published withdraws it.
  const std::vector<Caso> casos = {
      {"la misma otra vez", std::shared_ptr<ActualizacionEncontrada>(std::make_shared<Encontrada>("0.6.0", std::nullopt)),
       FaseDeActualizacion::Lista, true, {}},
      {"la pregunta falla", std::unexpected(std::string("sin red")), FaseDeActualizacion::Lista, true, {}},
      {"nada publicado", std::shared_ptr<ActualizacionEncontrada>(), FaseDeActualizacion::SinNovedades, false,
       {"actualizacion-cambio:sin_novedades"}},
      {"otra versión", std::shared_ptr<ActualizacionEncontrada>(std::make_shared<Encontrada>("0.7.0", std::nullopt)),
       FaseDeActualizacion::Lista, true,
       {"actualizacion-cambio:descargando", "actualizacion-cambio:lista", "actualizacion-lista"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    // The cases share one service, so each starts by returning it to 0.6.0 ready, even after the
    // case that dropped the package.
    lista_con(e);
    buscador->respuestas = {caso.respuesta};
    corrida();
    EXPECT_EQ(actualizacion_estado_leer(*s).fase, caso.fase);
    EXPECT_EQ(s->pendiente_copiar().has_value(), caso.sigue_el_paquete);
    EXPECT_EQ(avisos.resumen(), caso.avisos);
  }
}

TEST_F(Actualizacion, LasFallasDejanErrorConSuMensaje) {
  buscador->respuestas = {std::unexpected(std::string("sin red"))};
  corrida();
  auto e = actualizacion_estado_leer(*s);
  EXPECT_EQ(e.fase, FaseDeActualizacion::Error);
  EXPECT_EQ(e.mensaje, "No se pudo buscar actualizaciones.");

  buscador->respuestas = {std::make_shared<Encontrada>("0.6.0", std::nullopt, false)};
  corrida();
  e = actualizacion_estado_leer(*s);
  EXPECT_EQ(e.fase, FaseDeActualizacion::Error);
  EXPECT_EQ(e.mensaje, "No se pudo descargar la versión 0.6.0.");
  // The message names 0.6.0, but the state must not offer a version that could not be downloaded.
  EXPECT_EQ(e.version, std::nullopt);
  EXPECT_FALSE(s->pendiente_copiar());
}

TEST_F(Actualizacion, ApagadoNoPreguntaNiAvisa) {
  auto apagado = servicio_de_actualizacion_crear(buscador, "0.5.0", false);
  EXPECT_EQ(actualizacion_comprobar(*apagado, avisos.avisador()), nullptr);
  auto e = actualizacion_estado_leer(*apagado);
  EXPECT_EQ(e.fase, FaseDeActualizacion::Apagado);
  EXPECT_EQ(e.mensaje, std::string(MENSAJE_APAGADO));
  int esperas = 0;
  // The task has to return before its first wait. The callback gives true, which means stop, on
  // its sixth call, so a task that did loop would end in a failed check and not hang.
  actualizador_correr(*apagado, avisos.avisador(), [&](std::chrono::seconds) { return ++esperas > 5; });
  EXPECT_EQ(esperas, 0);
  EXPECT_EQ(buscador->preguntas, 0);
  EXPECT_TRUE(avisos.lista.empty());
}

TEST_F(Actualizacion, MientrasBajaOtraPreguntaNoHaceNada) {
  // Raised by hand to imitate a download under way, without needing a second thread.
  s->descarga_en_curso.store(true);
  EXPECT_EQ(actualizacion_comprobar(*s, avisos.avisador()), nullptr);
  EXPECT_EQ(buscador->preguntas, 0);
  EXPECT_TRUE(avisos.lista.empty());
}

// El calendario con un reloj falso: la corrida n falla según el guion y la espera que
// le sigue queda anotada.
TEST_F(Actualizacion, ElCalendarioReintentaA60_300_900YDespuesCada6Horas) {
  // Five failures, a success, a failure, a success. The first three failures wait 60, 300 and 900
  // s, the fourth falls back to 21600 s, and the fifth starts again at 60. A success also resets
  // the count, so the later failure waits 60.
  const std::vector<bool> falla = {true, true, true, true, true, false, true, false};
  std::vector<long> esperas;
  std::size_t corridas = 0;
  for (bool f : falla)
    buscador->respuestas.push_back(f ? Respuesta(std::unexpected(std::string("sin red")))
                                     : Respuesta(std::shared_ptr<ActualizacionEncontrada>()));
  buscador->respuestas.push_back(std::shared_ptr<ActualizacionEncontrada>());
  actualizador_correr(*s, avisos.avisador(), [&](std::chrono::seconds d) {
    esperas.push_back(static_cast<long>(d.count()));
    // Despite its name it counts waits. The first, of 15 s, comes before any run, so eight runs
    // need nine waits, and the ninth call compares 8 with 8 and stops the task.
    return corridas++ == falla.size();
  });
  EXPECT_EQ(esperas, (std::vector<long>{15, 60, 300, 900, 21600, 60, 21600, 60, 21600}));
  EXPECT_EQ(buscador->preguntas, static_cast<int>(falla.size()));
}

TEST_F(Actualizacion, LaParadaTerminaLaTareaEnLaEspera) {
  s->detener();
  // The stop came before the wait, so it must be remembered: this returns true at once instead of
  // after an hour.
  EXPECT_TRUE(s->plazo_esperar_o_cancelar(std::chrono::seconds(3600)));
  actualizador_correr(*s, avisos.avisador(), [&](std::chrono::seconds d) { return s->plazo_esperar_o_cancelar(d); });
  EXPECT_EQ(buscador->preguntas, 0);

  auto otro = servicio_de_actualizacion_crear(buscador, "0.5.0", true);
  auto tarea = std::async(std::launch::async, [&] {
    actualizador_correr(*otro, {}, [&](std::chrono::seconds d) { return otro->plazo_esperar_o_cancelar(d); });
  });
  // The stop may land before the task starts waiting or in the middle of it; both have to end it.
  otro->detener();
  // Ten seconds is less than the first wait of 15, so finishing in time proves that the wait was
  // cut and did not simply run out.
  EXPECT_EQ(tarea.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(buscador->preguntas, 0);
}

// Un buscador que deja cada pregunta colgada, como un servidor que no contesta, hasta que
// la prueba la suelta o el servicio la corta.
class BuscadorColgado : public BuscadorDeActualizaciones {
 public:
  Respuesta buscar() override {
    std::unique_lock l(m_);
    ++preguntas_;
    // The same condition variable serves both sides: this wakes the test in `esperar_pregunta`,
    // and the wait below releases the mutex so that the test can go on to release or cut the
    // question.
    cv_.notify_all();
    cv_.wait(l, [&] { return !colgar_ || cortado_; });
    // A cut wins over a release and is not undone, so later questions return this error at once.
    if (cortado_) return std::unexpected(std::string("cortado"));
    return std::shared_ptr<ActualizacionEncontrada>();
  }
  void cortar() override {
    std::lock_guard l(m_);
    cortado_ = true;
    cv_.notify_all();
  }
  void soltar() {
    std::lock_guard l(m_);
    colgar_ = false;
    cv_.notify_all();
  }
  // Nobody is notified because raising the flag cannot satisfy a waiting question; it only affects
  // those that arrive later.
  void colgar() {
    std::lock_guard l(m_);
    colgar_ = true;
  }
  // Espera a que llegue la pregunta número `n`.
  void esperar_pregunta(int n) {
    std::unique_lock l(m_);
    // After 30 s it returns without failing by itself; the counts checked later in the test reveal
    // a question that did not arrive.
    cv_.wait_for(l, std::chrono::seconds(30), [&] { return preguntas_ >= n; });
  }
  int preguntas() {
    std::lock_guard l(m_);
    return preguntas_;
  }
  bool cortado() {
    std::lock_guard l(m_);
    return cortado_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int preguntas_ = 0;
  bool colgar_ = true;
  bool cortado_ = false;
};

// Each request gets a turn number. While question 1 hangs, eleven notices share turn 2, so twelve
// requests cost two questions.
TEST(BusquedasDelServicio, LosPedidosDuranteUnaPreguntaSeJuntanYCerrarCortaLaColgada) {
  auto colgado = std::make_shared<BuscadorColgado>();
  auto s = servicio_de_actualizacion_crear(colgado, "0.5.0", true);
  Avisos avisos;
  EXPECT_EQ(s->busqueda_pedir(avisos.avisador()), 1u);
  // Without this wait the notices could arrive before question 1 is out, and the test would not
  // show them joining behind a running one.
  colgado->esperar_pregunta(1);
  for (int i = 0; i < 11; ++i) actualizacion_avisada(*s, avisos.avisador());
  colgado->soltar();
  EXPECT_EQ(s->busqueda_esperar(2, FinDeBusqueda::Bajada).fase, FaseDeActualizacion::SinNovedades);
  EXPECT_EQ(colgado->preguntas(), 2);

  // Al cerrar, la que espera su turno no sale y la colgada se corta.
  colgado->colgar();
  // Turn 3 is left hanging and turn 4 queued behind it, so closing meets both kinds. The count
  // stays at 3 because turn 4 is not asked, and a request after closing gets 0, which is no turn.
  EXPECT_EQ(s->busqueda_pedir(avisos.avisador()), 3u);
  colgado->esperar_pregunta(3);
  EXPECT_EQ(s->busqueda_pedir(avisos.avisador()), 4u);
  s->cerrar();
  EXPECT_TRUE(colgado->cortado());
  EXPECT_EQ(colgado->preguntas(), 3);
  EXPECT_EQ(s->busqueda_pedir(avisos.avisador()), 0u);
  EXPECT_TRUE(s->detenido());
}

class AplicarActualizacion : public CajaConSesion {
 protected:
  std::shared_ptr<Buscador> buscador = std::make_shared<Buscador>();
  ServicioDeVinculacion vinculo{"/tmp", "0.5.0", UrlsDelServicio{"https://app.example", "https://api.example"}};
  std::shared_ptr<Encontrada> encontrada = std::make_shared<Encontrada>("0.6.0", std::nullopt);

  void SetUp() override {
    CajaConSesion::SetUp();
    servicios.vinculacion = &vinculo;
    servicios.actualizacion = servicio_de_actualizacion_crear(buscador, "0.5.0", true);
  }
  // The command answers `descargando` while the download goes on elsewhere, so this polls for up
  // to 5 s (500 times 10 ms). The last check reports the failure if time runs out. The answers
  // must be queued beforehand.
  void corrida_hasta_lista() {
    EXPECT_EQ(exito("actualizacion_buscar", json::object())["fase"], "descargando");
    for (int i = 0; i < 500 && actualizacion_estado_leer(*servicios.actualizacion).fase != FaseDeActualizacion::Lista; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(exito("actualizacion_estado", json::object())["fase"], "lista");
  }
};

TEST_F(AplicarActualizacion, SinVersionListaOConFacturaEnCursoNoInstala) {
  auto sin_lista = error("actualizacion_aplicar", json::object());
  EXPECT_EQ(sin_lista, error_de_validacion("actualizacion", "No hay una versión nueva descargada."));

  buscador->respuestas = {encontrada};
  corrida_hasta_lista();

  {
    // Holding the permit stands for an invoice being issued; it is given back when the block ends,
    // which lets the later attempts through.
    auto factura = vinculo.facturacion_permiso_intentar();
    ASSERT_TRUE(factura);
    EXPECT_EQ(error("actualizacion_aplicar", json::object()),
              error_de_validacion("actualizacion", "Hay una factura en curso. Probá de nuevo en unos segundos."));
  }
  EXPECT_TRUE(encontrada->instalados.empty());

  // Un instalador que no arranca deja la versión lista para probar de nuevo y el vínculo andando.
  encontrada->falla_al_instalar = "no se pudo abrir el instalador: disco lleno";
  // Stopped beforehand so that the check after the failed install means something: the link has to
  // be running again, not merely untouched.
  vinculo.detener();
  auto e = error("actualizacion_aplicar", json::object());
  EXPECT_EQ(e.mensaje, "No se pudo abrir el instalador de la versión nueva.");
  EXPECT_EQ(e.ayuda, "Cerrá la caja y volvé a abrirla para probar de nuevo.");
  EXPECT_FALSE(vinculo.detenido());
  EXPECT_EQ(actualizacion_estado_leer(*servicios.actualizacion).fase, FaseDeActualizacion::Lista);
  encontrada->falla_al_instalar.reset();
  EXPECT_EQ(exito("actualizacion_aplicar", json::object()), JsonOrdenado(nullptr));
  ASSERT_EQ(encontrada->instalados.size(), 2u);
  EXPECT_EQ(*encontrada->instalados[1], (std::vector<std::uint8_t>{1, 2, 3}));
  // El permiso volvió a la compuerta.
  EXPECT_TRUE(vinculo.facturacion_permiso_intentar());
}

// Escribir el paquete (hasta 256 MiB, bajado a disco) no frena a las ventas: la base se toma
// recién para cambiar el programa, y se suelta si el cambio no se hizo.
TEST_F(AplicarActualizacion, LaBaseSeTomaRecienParaCambiarElPrograma) {
  buscador->respuestas = {encontrada};
  corrida_hasta_lista();
  // The attempt is made from another thread, as a sale would compete for the database, and `get`
  // waits for its result before the install moves on.
  encontrada->base_libre = [this] {
    return std::async(std::launch::async, [this] { return estado.conexion.intentar_tomar().has_value(); }).get();
  };
  // The install fails on purpose: the command then returns with the program unchanged, and the
  // last check can see that the database was released.
  encontrada->falla_al_instalar = "no se pudo abrir el instalador: execve: Exec format error";
  EXPECT_EQ(error("actualizacion_aplicar", json::object()).mensaje, "No se pudo abrir el instalador de la versión nueva.");
  EXPECT_EQ(encontrada->libre_al_escribir, true);
  EXPECT_EQ(encontrada->libre_al_reemplazar, false);
  EXPECT_TRUE(estado.conexion.intentar_tomar());
}

TEST_F(AplicarActualizacion, SinSesionLosTresRechazan) {
  sesion_cerrar(estado);
  for (const char* comando : {"actualizacion_estado", "actualizacion_buscar", "actualizacion_aplicar"})
    EXPECT_EQ(error(comando, json::object()).codigo, CodigoDeError::NoAutorizado) << comando;
  // The session is checked before anything else happens, so a rejected search does not reach the
  // searcher.
  EXPECT_EQ(buscador->preguntas, 0);
}

}  // namespace
}  // namespace zoq
