// Las claves y los PIN se verifican y se hashean con la base suelta: una venta no espera a
// Argon2, el desenlace de un ingreso se decide con lo que cambió mientras se verificaba, y
// un hash que la caja no puede verificar nunca cuenta como un PIN o una clave equivocados.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "apoyo/llamar.hpp"
#include "control_de_ventas/control_de_ventas.hpp"
#include "lib/despacho.hpp"
#include "turnos/caja.hpp"

using namespace zoq;
using namespace std::chrono_literals;

namespace {

// Sólo para que una prueba que falla no se cuelgue: nada de esto mide tiempos.
constexpr auto PLAZO = 10s;

// Quién calcula, para las pruebas de orden: cada hilo se nombra antes de su primer cálculo.
thread_local std::string quien_calcula;

// Lo que los observadores vieron: cuántas veces pidió turno cada uno y en qué orden calcularon.
struct Fila {
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, int> pedidos;
  std::vector<std::string> orden;

  void pidio() {
    {
      std::lock_guard g(m);
      ++pedidos[quien_calcula];
    }
    cv.notify_all();
  }
  // Devuelve si es el primero en calcular.
  bool calcula() {
    std::lock_guard g(m);
    orden.push_back(quien_calcula);
    return orden.size() == 1;
  }
  bool esperar_pedido(const std::string& quien) {
    std::unique_lock g(m);
    return cv.wait_for(g, PLAZO, [&] { return pedidos[quien] > 0; });
  }
};

struct Verificacion : pruebas::CajaConTurnos {
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "0.1.0"};
  EstadoDeAutorizaciones almacen;
  // Lo que el observador mandó a otro hilo; se espera al final, con la base ya suelta.
  std::vector<std::future<void>> aparte;

  void TearDown() override {
    argon2_observador_fijar({});
    argon2_observador_en_turno_fijar({});
    for (auto& f : aparte) f.get();
  }
  Sesion administradora() { return sesion_leer(estado).value(); }
  // Si la conexión de escritura está libre, mirado desde otro hilo: el que calcula no puede
  // probar un candado que quizás tiene él mismo.
  static bool libre(EstadoCompartido& e) {
    return std::async(std::launch::async, [&e] { return e.conexion.intentar_tomar().has_value(); }).get();
  }
  // Una sentencia desde otro hilo, como la escribiría otro comando mientras se verifica.
  void otro_comando(std::string sentencia) {
    auto f = std::async(std::launch::async, [this, s = std::move(sentencia)] { sql(s); });
    EXPECT_EQ(f.wait_for(PLAZO), std::future_status::ready) << "la base seguía tomada mientras se verificaba";
    aparte.push_back(std::move(f));
  }
};

TEST_F(Verificacion, NingunCalculoDeArgon2CorreConLaBaseTomada) {
  const auto beto = cajero("Beto", "7890");
  ASSERT_TRUE(admin_pin_crear(estado, "2580", almacen));
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_PASE_DE_TURNO_RAPIDO, "1"));
  const auto turno = abrir();
  // Un cajero de la cuenta (entra sólo vinculada): su ingreso revisa también los PIN locales.
  const auto de_la_cuenta = clave_hashear("3691").value();
  sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at, brasvolen_cajero_id) "
      "VALUES ('cta', 'cajero-cta', 'De la cuenta', 'cajero', '" + de_la_cuenta + "', 'x', 'x', 'cta')");
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion"));
  const auto admin = administradora();
  auto como_admin = [&] { sesion_guardar(estado, admin); };

  EstadoCompartido otra{pruebas::base_nueva()};
  EstadoCompartido* mirado = &estado;
  std::atomic<int> calculos = 0, con_la_base_tomada = 0;
  argon2_observador_fijar([&] {
    ++calculos;
    if (!libre(*mirado)) ++con_la_base_tomada;
  });
  std::string ana;
  struct Caso {
    const char* que;
    std::function<bool()> hacer;
    bool anda;
  };
  const Caso casos[] = {
      {"ingreso con clave", [&] { return usuario_login(estado, "saliente", "clave-segura").has_value(); }, true},
      {"clave equivocada", [&] { return usuario_login(estado, "saliente", "otra").has_value(); }, false},
      {"usuario que no está", [&] { return usuario_login(estado, "nadie", "x").has_value(); }, false},
      {"ingreso con PIN", [&] { return usuario_login_pin(estado, beto, "7890").has_value(); }, true},
      {"PIN equivocado", [&] { return usuario_login_pin(estado, beto, "1357").has_value(); }, false},
      {"cajero de la cuenta", [&] { return usuario_login_pin(estado, "cta", "3691").has_value(); }, true},
      {"alta de un cajero",
       [&] {
         como_admin();
         return cajero_local_crear(estado, {"Carla", "2468", {}}).has_value();
       },
       true},
      {"alta con un PIN que ya se usa", [&] { return cajero_local_crear(estado, {"Dani", "7890", {}}).has_value(); },
       false},
      {"PIN nuevo de un cajero", [&] { return cajero_local_editar(estado, beto, {"Beto", "8024", {}}).has_value(); },
       true},
      {"reactivación",
       [&] { return cajero_local_baja(estado, beto) && cajero_local_reactivar(estado, beto, "8135"); }, true},
      {"usuario nuevo",
       [&] {
         auto r = usuario_crear(estado, NuevoUsuario{"ana", "Ana", "clave-de-ana", RolZoq::Cajero});
         if (r) ana = (*r)["id"].get<std::string>();
         return r.has_value();
       },
       true},
      {"clave restablecida", [&] { return usuario_restablecer_clave(estado, ana, "otra-clave").has_value(); }, true},
      {"PIN de autorización", [&] { return admin_pin_crear(estado, "1593", almacen).has_value(); }, true},
      {"autorización de una venta",
       [&] {
         return venta_autorizar(estado, "1593", PedidoDeAlcance{TipoDeAutorizacion::Descuento, 1000, {}, {}}, almacen)
             .has_value();
       },
       true},
      {"quién recibe el turno", [&] { return turno_pasar_verificar(estado, Entrante{"pin", beto, "8135"}).has_value(); },
       true},
      {"pase de turno",
       [&] {
         return turno_pasar(estado, PasarTurno{turno.id, 0, {}, 0, 0, Entrante{"pin", beto, "8135"}}, {}).has_value();
       },
       true},
      {"clave propia",
       [&] {
         como_admin();
         return usuario_cambiar_clave(estado, *admin.usuarioId, "clave-segura", "clave-nueva").has_value();
       },
       true},
      {"primer administrador de otra caja",
       [&] {
         mirado = &otra;
         return usuario_crear_primer_admin(otra, PrimerAdmin{"Dueña", "duena", "clave-segura"}, introduccion_empezar)
             .has_value();
       },
       true},
  };
  for (const auto& c : casos) {
    calculos = 0;
    con_la_base_tomada = 0;
    EXPECT_EQ(c.hacer(), c.anda) << c.que;
    EXPECT_GT(calculos, 0) << c.que;
    EXPECT_EQ(con_la_base_tomada, 0) << c.que;
  }
}

// Mientras un PIN se verifica (acá, sin terminar hasta que la venta se registra), la venta
// entra: con la verificación adentro del candado, esperaba todo el cálculo.
TEST_F(Verificacion, UnaVentaNoEsperaAQueTermineLaVerificacionDeUnPin) {
  const auto beto = cajero("Beto", "7890");
  abrir();
  sql("INSERT INTO productos (id, nombre, precio_final_cents, alicuota_iva, creado_at, actualizado_at) "
      "VALUES ('p1', 'Yerba', 2500, 'VEINTIUNO', 'x', 'x')");
  std::promise<void> en_curso, vendida;
  auto venta_lista = vendida.get_future();
  std::atomic<bool> primera = true, a_tiempo = false;
  argon2_observador_fijar([&] {
    if (!primera.exchange(false)) return;
    en_curso.set_value();
    a_tiempo = venta_lista.wait_for(PLAZO) == std::future_status::ready;
  });
  auto ingreso = std::async(std::launch::async, [&] { return usuario_login_pin(estado, beto, "7890"); });
  ASSERT_EQ(en_curso.get_future().wait_for(PLAZO), std::future_status::ready);
  pruebas::exito(servicios, "venta_registrar",
                 {{"datos",
                   {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}}}},
                    {"pagos", {{{"medio", "efectivo"}, {"importeCents", 2500}}}}}}});
  vendida.set_value();
  auto sesion = ingreso.get();
  ASSERT_TRUE(sesion) << sesion.error().mensaje;
  EXPECT_TRUE(a_tiempo) << "la venta esperó a que terminara la verificación del PIN";
  EXPECT_EQ(contar("SELECT count(*) FROM ventas"), 1);
}

// Lo que otro comando escribe mientras el PIN se verifica (con la base suelta) decide el
// desenlace: la fila se vuelve a leer en la transacción que lo escribe.
TEST_F(Verificacion, LoQueCambiaMientrasSeVerificaDecideElIngreso) {
  const auto beto = cajero("Beto", "7890");
  const auto como_estaba = texto("SELECT clave_hash FROM usuarios WHERE id = '" + beto + "'").value();
  const auto otro_pin = clave_hashear("2468").value();
  const std::string donde = " WHERE id = '" + beto + "'";
  const std::string bloqueo = "Demasiados intentos. Probá de nuevo en 5 minutos.";
  struct Caso {
    const char* que;
    std::string cambio;
    const char* tecleado;
    std::optional<std::string> rechazo;  // ninguno: entra
    std::int64_t intentos;
    bool bloqueado;
  };
  const Caso casos[] = {
      {"le pusieron otro PIN: entra con el nuevo", "UPDATE usuarios SET clave_hash = '" + otro_pin + "'", "2468",
       std::nullopt, 0, false},
      {"le pusieron otro PIN: el viejo ya no entra", "UPDATE usuarios SET clave_hash = '" + otro_pin + "'", "7890",
       "PIN incorrecto.", 1, false},
      {"lo dieron de baja", "UPDATE usuarios SET activo = 0", "7890", "Ese cajero no está habilitado.", 0, false},
      {"otro intento lo bloqueó: el PIN bueno no entra",
       "UPDATE usuarios SET intentos_fallidos = 0, bloqueado_hasta = '2100-01-01T00:00:00.000Z'", "7890", bloqueo, 0,
       true},
      {"otros cuatro intentos contaron: éste es el quinto", "UPDATE usuarios SET intentos_fallidos = 4", "1357",
       bloqueo, 0, true},
  };
  for (const auto& c : casos) {
    sql("UPDATE usuarios SET clave_hash = '" + como_estaba +
        "', activo = 1, intentos_fallidos = 0, bloqueado_hasta = NULL" + donde);
    const auto antes = administradora();
    std::atomic<bool> primera = true;
    argon2_observador_fijar([&] {
      if (primera.exchange(false)) otro_comando(c.cambio + donde);
    });
    auto r = usuario_login_pin(estado, beto, c.tecleado);
    argon2_observador_fijar({});
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error().mensaje), c.rechazo) << c.que;
    EXPECT_EQ(contar("SELECT intentos_fallidos FROM usuarios" + donde), c.intentos) << c.que;
    EXPECT_EQ(texto("SELECT bloqueado_hasta FROM usuarios" + donde).has_value(), c.bloqueado) << c.que;
    EXPECT_EQ(sesion_leer(estado)->nombre, r ? "Beto" : antes.nombre) << c.que;
    sesion_guardar(estado, antes);
  }
}

// Cinco PIN equivocados que se verifican a la vez (los cinco leyeron la fila antes de que
// alguno escribiera) cuentan cinco: cuatro "PIN incorrecto." y un bloqueo.
TEST_F(Verificacion, CincoPinEquivocadosALaVezCuentanCinco) {
  const auto beto = cajero("Beto", "7890");
  constexpr int CUANTOS = 5;
  std::atomic<int> llegados = 0;
  std::atomic<bool> juntos = true;
  argon2_observador_fijar([&] {
    ++llegados;
    const auto hasta = std::chrono::steady_clock::now() + PLAZO;
    while (llegados < CUANTOS && std::chrono::steady_clock::now() < hasta) std::this_thread::sleep_for(1ms);
    if (llegados < CUANTOS) juntos = false;
  });
  std::vector<std::future<Resultado<JsonOrdenado>>> intentos;
  for (int i = 0; i < CUANTOS; ++i)
    intentos.push_back(std::async(std::launch::async, [&] { return usuario_login_pin(estado, beto, "1357"); }));
  std::map<std::string, int> respuestas;
  for (auto& f : intentos) {
    auto r = f.get();
    ++respuestas[r ? "entró" : r.error().mensaje];
  }
  EXPECT_TRUE(juntos) << "las verificaciones no corrieron a la vez";
  EXPECT_EQ(respuestas, (std::map<std::string, int>{{"PIN incorrecto.", 4},
                                                    {"Demasiados intentos. Probá de nuevo en 5 minutos.", 1}}));
  EXPECT_EQ(contar("SELECT intentos_fallidos FROM usuarios WHERE id = '" + beto + "'"), 0);
  EXPECT_TRUE(texto("SELECT bloqueado_hasta FROM usuarios WHERE id = '" + beto + "'"));
}

// Un hash y una verificación hacen la misma fila: mientras uno calcula (acá, retenido
// adentro de su turno), el otro llega y espera sin empezar; cuando el primero termina, entra.
TEST_F(Verificacion, UnHashYUnaVerificacionNoCalculanALaVez) {
  const auto guardado = clave_hashear("clave-segura").value();
  const std::function<void()> hashear = [] { ASSERT_TRUE(clave_hashear("otra-clave")); };
  const std::function<void()> verificar = [&] {
    ASSERT_TRUE(clave_verificar("clave-segura", guardado).value_or(false));
  };
  struct Caso {
    const char* que;
    const std::function<void()>& primero;
    const std::function<void()>& segundo;
  };
  const Caso casos[] = {
      {"un hash retiene, una verificación espera", hashear, verificar},
      {"una verificación retiene, un hash espera", verificar, hashear},
  };
  for (const auto& c : casos) {
    std::promise<void> adentro, soltar, llego, entro;
    auto suelto = soltar.get_future().share();
    std::atomic<int> antes = 0, en_turno = 0;
    argon2_observador_fijar([&] {
      if (++antes == 2) llego.set_value();
    });
    argon2_observador_en_turno_fijar([&] {
      if (++en_turno == 1) {
        adentro.set_value();
        (void)suelto.wait_for(PLAZO);
      } else {
        entro.set_value();
      }
    });
    auto primero = std::async(std::launch::async, c.primero);
    ASSERT_EQ(adentro.get_future().wait_for(PLAZO), std::future_status::ready) << c.que;
    auto segundo = std::async(std::launch::async, c.segundo);
    auto entrado = entro.get_future();
    EXPECT_EQ(llego.get_future().wait_for(PLAZO), std::future_status::ready) << c.que;
    // Sólo puede pasar sin razón (el segundo todavía no había llegado a pedir su turno), nunca
    // fallar sin razón.
    EXPECT_EQ(entrado.wait_for(100ms), std::future_status::timeout) << c.que << ": calcularon a la vez";
    soltar.set_value();
    EXPECT_EQ(entrado.wait_for(PLAZO), std::future_status::ready) << c.que;
    primero.get();
    segundo.get();
    argon2_observador_fijar({});
    argon2_observador_en_turno_fijar({});
  }
}

// Un hash guardado que pide más de lo que la caja calcula (acá m = 131073, uno más que el
// tope) no se puede verificar: quien teclea lo correcto recibe el motivo y qué hacer, y
// nada cuenta como intento equivocado ni llega a frenar nada.
TEST_F(Verificacion, UnHashQueLaCajaNoPuedeVerificarNoCuentaComoEquivocado) {
  const auto beto = cajero("Beto", "7890");
  ASSERT_TRUE(admin_pin_crear(estado, "2580", almacen));
  const auto admin = administradora();
  sql("UPDATE usuarios SET clave_hash = replace(clave_hash, 'm=19456', 'm=131073'), "
      "pin_autorizacion_hash = replace(pin_autorizacion_hash, 'm=19456', 'm=131073')");
  auto error_de = [](auto r) { return r ? std::optional<ErrorZoq>() : std::optional(r.error()); };
  struct Caso {
    const char* que;
    std::function<std::optional<ErrorZoq>()> intentar;
    const char* mensaje;
    const char* ayuda;
  };
  const Caso casos[] = {
      {"PIN de un cajero", [&] { return error_de(usuario_login_pin(estado, beto, "7890")); },
       "No se pudo revisar el PIN de este cajero.",
       "Un administrador le tiene que poner un PIN nuevo en Configuración › Usuarios › Cajeros con PIN."},
      {"contraseña", [&] { return error_de(usuario_login(estado, "saliente", "clave-segura")); },
       "No se pudo revisar la contraseña de este usuario.", "Un administrador te la tiene que restablecer."},
      {"PIN de autorización",
       [&] {
         return error_de(
             venta_autorizar(estado, "2580", PedidoDeAlcance{TipoDeAutorizacion::Descuento, 1000, {}, {}}, almacen));
       },
       "No se pudo revisar el PIN de Saliente.", "Saliente tiene que crear su PIN de nuevo: la caja se lo pide al entrar."},
      {"contraseña actual", [&] { return error_de(usuario_cambiar_clave(estado, admin_id, "clave-segura", "otra-más")); },
       "No se pudo revisar tu contraseña actual.", "Pedile a un administrador que te la restablezca."},
  };
  for (const auto& c : casos) {
    testing::internal::CaptureStderr();
    // Más veces que las que bloquean.
    for (int i = 0; i < 6; ++i) {
      auto e = c.intentar();
      ASSERT_TRUE(e) << c.que;
      EXPECT_EQ(e->codigo, CodigoDeError::Interno) << c.que;
      EXPECT_EQ(e->mensaje, c.mensaje) << c.que;
      EXPECT_EQ(e->ayuda, c.ayuda) << c.que;
    }
    const auto anotado = testing::internal::GetCapturedStderr();
    EXPECT_NE(anotado.find("pide 131073 KiB de memoria y la caja verifica con hasta 131072"), std::string::npos)
        << c.que << ": " << anotado;
    sesion_guardar(estado, admin);
  }
  EXPECT_EQ(contar("SELECT count(*) FROM usuarios WHERE intentos_fallidos <> 0 OR bloqueado_hasta IS NOT NULL"), 0);
  EXPECT_EQ(contar("SELECT count(*) FROM config WHERE clave LIKE 'autorizacion.%'"), 0);
  // Al entrar, la caja le vuelve a pedir el PIN que no sirve.
  EXPECT_TRUE(admin_pin_estado(estado)->faltaCrearlo);
}

// Lo de quien espera en el mostrador pasa adelante del trabajo de un administrador: con un
// alta calculando (retenida en su primer cálculo) y otro cálculo masivo ya en la fila, el
// pedido que llega después hace todas sus verificaciones seguidas apenas termina el que
// corre. Antes cada verificación sacaba número detrás de la siguiente del alta.
TEST_F(Verificacion, QuienEsperaEnElMostradorPasaAdelanteDelTrabajoDeUnAdministrador) {
  cajero("Beto", "7890");
  cajero("Carla", "2468");
  ASSERT_TRUE(admin_pin_crear(estado, "2580", almacen));
  const auto otro_pin = clave_hashear("1593").value();
  sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at, pin_autorizacion_hash) "
      "VALUES ('otra', 'otra', 'Otra', 'admin', 'x', 'x', 'x', '" + otro_pin + "')");
  sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at, brasvolen_cajero_id) "
      "VALUES ('cta', 'cajero-cta', 'De la cuenta', 'cajero', '" + clave_hashear("3691").value() +
      "', 'x', 'x', 'cta')");
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion"));
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_PASE_DE_TURNO_RAPIDO, "1"));
  const auto admin = administradora();
  struct Caso {
    const char* que;
    std::function<bool()> pedir;
    std::size_t calculos;
    const char* pin_del_alta;
  };
  const Caso casos[] = {
      {"ingreso de un cajero de la cuenta: su PIN y el de cada local",
       [&] { return usuario_login_pin(estado, "cta", "3691").has_value(); }, 3, "8642"},
      {"autorización: el PIN contra cada administrador",
       [&] {
         return venta_autorizar(estado, "1593", PedidoDeAlcance{TipoDeAutorizacion::Descuento, 1000, {}, {}}, almacen)
             .has_value();
       },
       2, "9753"},
      {"quien recibe el turno",
       [&] { return turno_pasar_verificar(estado, Entrante{"clave", "saliente", "clave-segura"}).has_value(); }, 1,
       "5317"},
  };
  for (const auto& c : casos) {
    sesion_guardar(estado, admin);
    Fila fila;
    std::promise<void> adentro, soltar;
    auto suelto = soltar.get_future().share();
    argon2_observador_fijar([&] { fila.pidio(); });
    argon2_observador_en_turno_fijar([&] {
      if (!fila.calcula()) return;
      adentro.set_value();
      (void)suelto.wait_for(PLAZO);
    });
    auto alta = std::async(std::launch::async, [&] {
      quien_calcula = "alta";
      return cajero_local_crear(estado, {fmt::format("Nueva {}", c.pin_del_alta), c.pin_del_alta, {}}).has_value();
    });
    ASSERT_EQ(adentro.get_future().wait_for(PLAZO), std::future_status::ready) << c.que;
    auto masivo = std::async(std::launch::async, [&] {
      quien_calcula = "masivo";
      return clave_hashear("otra-clave").has_value();
    });
    EXPECT_TRUE(fila.esperar_pedido("masivo")) << c.que;
    auto pedido = std::async(std::launch::async, [&] {
      quien_calcula = "mostrador";
      return c.pedir();
    });
    EXPECT_TRUE(fila.esperar_pedido("mostrador")) << c.que;
    soltar.set_value();
    EXPECT_TRUE(pedido.get()) << c.que;
    EXPECT_TRUE(masivo.get()) << c.que;
    EXPECT_TRUE(alta.get()) << c.que;
    argon2_observador_fijar({});
    argon2_observador_en_turno_fijar({});
    std::vector<std::string> esperado{"alta"};
    esperado.resize(c.calculos + 1, "mostrador");
    ASSERT_GT(fila.orden.size(), esperado.size()) << c.que;
    EXPECT_EQ(std::vector(fila.orden.begin(), fila.orden.begin() + static_cast<long>(esperado.size())), esperado)
        << c.que;
    EXPECT_EQ(std::ranges::count(fila.orden, "mostrador"), static_cast<long>(c.calculos)) << c.que;
  }
}

// Con un cálculo de Argon2 retenido y doce autorizaciones y doce altas de cajeros esperando
// turno, lo del mostrador y el resto de los comandos cortos contestan igual: los que esperan
// a Argon2 tienen sus propios hilos. Antes ocupaban los ocho del grupo de los comandos y la
// venta esperaba detrás de ellos.
TEST_F(Verificacion, LoQueEsperaAArgon2NoOcupaLosHilosDeLaVenta) {
  ASSERT_TRUE(admin_pin_crear(estado, "2580", almacen));
  abrir();
  sql("INSERT INTO productos (id, nombre, codigo_barras, precio_final_cents, alicuota_iva, creado_at, actualizado_at) "
      "VALUES ('p1', 'Yerba', '7790001000012', 2500, 'VEINTIUNO', 'x', 'x')");
  const json venta = {{"datos",
                       {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}}}},
                        {"pagos", {{{"medio", "efectivo"}, {"importeCents", 2500}}}}}}};
  const auto a_anular = pruebas::exito(servicios, "venta_registrar", venta)["id"].get<std::string>();
  std::atomic<int> pedidos = 0;
  std::promise<void> soltar;
  auto suelto = soltar.get_future().share();
  std::atomic<bool> primero = true;
  argon2_observador_fijar([&] { ++pedidos; });
  argon2_observador_en_turno_fijar([&] {
    if (primero.exchange(false)) (void)suelto.wait_for(PLAZO);
  });
  auto mandar = [&](std::string nombre, json argumentos) {
    auto p = std::make_shared<std::promise<Respuesta>>();
    auto f = p->get_future();
    comando_despachar(servicios, Llamada{std::move(nombre), std::move(argumentos),
                                         [p](Respuesta r) { p->set_value(std::move(r)); }});
    return f;
  };
  std::vector<std::future<Respuesta>> de_argon2;
  for (int i = 0; i < 12; ++i) {
    de_argon2.push_back(mandar("venta_autorizar", {{"pin", "2580"}, {"alcance", {{"tipo", "descuento"}, {"hastaBp", 500}}}}));
    de_argon2.push_back(mandar("cajero_local_crear", {{"datos", {{"nombre", fmt::format("Cajero {}", i)}, {"pin", "8642"}}}}));
  }
  // Los hilos de los dos grupos que esperan a Argon2 ya tienen cada uno su pedido en la fila.
  const auto hasta = std::chrono::steady_clock::now() + PLAZO;
  while (pedidos < 8 && std::chrono::steady_clock::now() < hasta) std::this_thread::sleep_for(1ms);
  EXPECT_GE(pedidos, 8);
  const std::pair<const char*, json> cortos[] = {
      {"venta_registrar", venta},
      {"venta_anular", {{"datos", {{"ventaId", a_anular}, {"motivo", "error_de_carga"}}}}},
      {"movimiento_caja_registrar", {{"datos", {{"tipo", "gasto"}, {"concepto", "Hielo"}, {"importeCents", 500}}}}},
      {"producto_buscar", {{"texto", "yer"}, {"limite", 8}}},
      {"producto_por_codigo_barras", {{"codigo", "7790001000012"}}},
      {"turno_listar", {{"limite", 5}}},
  };
  std::vector<std::future<Respuesta>> contestados;
  for (const auto& [nombre, argumentos] : cortos) contestados.push_back(mandar(nombre, argumentos));
  const auto plazo = std::chrono::steady_clock::now() + PLAZO;
  std::vector<bool> a_tiempo;
  for (auto& f : contestados) a_tiempo.push_back(f.wait_until(plazo) == std::future_status::ready);
  EXPECT_FALSE(primero) << "Argon2 no llegó a retenerse";
  soltar.set_value();
  for (std::size_t i = 0; i < contestados.size(); ++i) {
    EXPECT_TRUE(a_tiempo[i]) << cortos[i].first << " esperó detrás de los que esperan a Argon2";
    EXPECT_TRUE(std::holds_alternative<Exito>(contestados[i].get())) << cortos[i].first;
  }
  for (auto& f : de_argon2) f.get();
}

// Un comando largo de un administrador es de quien lo empezó: si mientras verifica entra un
// cajero, termina igual, como ella (la bitácora la nombra), en vez de rechazarse al final
// porque la sesión de ese momento ya no es suya. Lo mismo quien pide una autorización o pasa
// el turno: la autorización es suya y el turno lo cierra ella.
TEST_F(Verificacion, UnComandoLargoEsDeQuienLoEmpezo) {
  const auto beto = cajero("Beto", "7890");
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_PASE_DE_TURNO_RAPIDO, "1"));
  const auto turno = abrir();
  const auto admin = administradora();
  entrar_con_pin(beto, "7890");
  const auto de_beto = sesion_leer(estado).value();
  // La última entrada de esa acción es de ella.
  auto hizo = [&](const std::string& accion) {
    return texto("SELECT usuario_id FROM bitacora WHERE accion = '" + accion + "' ORDER BY rowid DESC LIMIT 1") ==
           admin_id;
  };
  auto error_de = [](const auto& r) { return r ? std::string() : r.error().mensaje; };
  std::string ana, token;
  struct Caso {
    const char* que;
    std::function<std::string()> hacer;  // el rechazo, o vacío
    std::function<bool()> de_ella;
  };
  const Caso casos[] = {
      {"alta de un cajero", [&] { return error_de(cajero_local_crear(estado, {"Dani", "8642", {}})); },
       [&] { return hizo("cajero_alta"); }},
      {"PIN nuevo de un cajero", [&] { return error_de(cajero_local_editar(estado, beto, {"Beto", "9753", {}})); },
       [&] { return hizo("cajero_cambio"); }},
      {"reactivación",
       [&] {
         EXPECT_TRUE(cajero_local_baja(estado, beto));
         return error_de(cajero_local_reactivar(estado, beto, "5317"));
       },
       [&] { return hizo("cajero_reactivado"); }},
      {"usuario nuevo",
       [&] {
         auto r = usuario_crear(estado, NuevoUsuario{"ana", "Ana", "clave-de-ana", RolZoq::Cajero});
         if (r) ana = (*r)["id"].get<std::string>();
         return error_de(r);
       },
       [&] { return hizo("usuario_alta"); }},
      {"clave restablecida", [&] { return error_de(usuario_restablecer_clave(estado, ana, "otra-clave")); },
       [&] { return hizo("usuario_clave_restablecida"); }},
      {"PIN de autorización", [&] { return error_de(admin_pin_crear(estado, "2580", almacen)); },
       [&] {
         return hizo("pin_de_autorizacion") &&
                contar("SELECT count(*) FROM usuarios WHERE pin_autorizacion_hash IS NOT NULL AND id = '" + admin_id +
                       "'") == 1;
       }},
      {"autorización de una venta",
       [&] {
         auto r =
             venta_autorizar(estado, "2580", PedidoDeAlcance{TipoDeAutorizacion::Descuento, 1000, {}, {}}, almacen);
         if (r) token = r->token;
         return error_de(r);
       },
       [&] { return almacen.buscar(token)->solicitante_usuario_id == admin_id; }},
      {"pase de turno",
       [&] {
         return error_de(
             turno_pasar(estado, PasarTurno{turno.id, 0, {}, 0, 0, Entrante{"clave", "saliente", "clave-segura"}}, {}));
       },
       [&] { return hizo("turno_pasado"); }},
      {"clave propia",
       [&] { return error_de(usuario_cambiar_clave(estado, admin_id, "clave-segura", "clave-nueva")); },
       [&] { return usuario_login(estado, "saliente", "clave-nueva").has_value(); }},
  };
  for (const auto& c : casos) {
    sesion_guardar(estado, admin);
    std::atomic<bool> primera = true;
    argon2_observador_fijar([&] {
      if (primera.exchange(false)) sesion_guardar(estado, de_beto);
    });
    const auto rechazo = c.hacer();
    argon2_observador_fijar({});
    EXPECT_FALSE(primera) << c.que;
    EXPECT_EQ(rechazo, "") << c.que;
    EXPECT_TRUE(c.de_ella()) << c.que;
  }
}

// Lo que sí cuenta al escribir es que quien lo empezó siga activa y con el permiso.
TEST_F(Verificacion, UnComandoLargoSeRechazaSiQuienLoEmpezoYaNoPuede) {
  const auto admin = administradora();
  struct Caso {
    const char* que;
    const char* cambio;
    const char* rechazo;
  };
  const Caso casos[] = {
      {"la dieron de baja", "UPDATE usuarios SET activo = 0", "Tu usuario fue dado de baja."},
      {"ya no es administradora", "UPDATE usuarios SET rol = 'cajero'", "Sólo un administrador puede dar de alta usuarios de la caja."},
  };
  for (const auto& c : casos) {
    sesion_guardar(estado, admin);
    std::atomic<bool> primera = true;
    argon2_observador_fijar([&] {
      if (primera.exchange(false)) sql(std::string(c.cambio) + " WHERE id = '" + admin_id + "'");
    });
    auto r = cajero_local_crear(estado, {"Dani", "8642", {}});
    argon2_observador_fijar({});
    sql("UPDATE usuarios SET activo = 1, rol = 'admin' WHERE id = '" + admin_id + "'");
    ASSERT_FALSE(r) << c.que;
    EXPECT_EQ(r.error().mensaje, c.rechazo) << c.que;
    EXPECT_EQ(contar("SELECT count(*) FROM usuarios WHERE nombre = 'Dani'"), 0) << c.que;
  }
}

}  // namespace
