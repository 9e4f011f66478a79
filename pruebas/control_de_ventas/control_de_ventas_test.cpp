// El tope de descuento del perfil, el PIN de autorización con su freno de intentos y las
// autorizaciones emitidas, con un reloj que la prueba mueve a mano.
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "control_de_ventas/control_de_ventas.hpp"

namespace zoq::pruebas {
namespace {

using namespace std::chrono_literals;

// Exercises the discount limit of a profile, the PIN that lets an administrator authorise beyond
// it, and the store of issued authorisations. SetUp creates the PIN 2580, so autorizar can issue
// tokens from the first line of a test. Those tokens travel in a ControlDeAutorizaciones, which
// quien_cubre or venta_exigir_autorizacion checks against a concrete need. PIN attempts and the
// block live in the config table, while the tokens live in almacen. Both follow ahora, so a test
// expires them by adding seconds rather than waiting.
struct Autorizaciones : CajaConSesion {
  Instante ahora = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 10h;
  // The lambda reads ahora through this at each call, so a later change to ahora reaches the store
  // without rebuilding it.
  EstadoDeAutorizaciones almacen{[this] { return ahora; }};

  void SetUp() override {
    CajaConSesion::SetUp();
    ASSERT_TRUE(admin_pin_crear(estado, "2580", almacen));
  }
  Resultado<AutorizacionConcedida> autorizar(const std::string& pin, PedidoDeAlcance alcance = {
                                                                          TipoDeAutorizacion::Descuento, 2000, {}, {}}) {
    return venta_autorizar(estado, pin, alcance, almacen);
  }
  // The control only points at the fixture's store and doesn't own it. The user defaults to
  // u-admin, and passing another one tests that a token is tied to its user.
  ControlDeAutorizaciones control(std::vector<std::string> tokens, std::string usuario = "u-admin") {
    ControlDeAutorizaciones c;
    c.autorizaciones = std::move(tokens);
    c.usuario_id = usuario;
    c.almacen = &almacen;
    return c;
  }
  // Returns the id of the authorising administrator, or nullopt when no token covers the need. A
  // successful call doesn't use up the token: the tests below ask again with the same control and
  // still get an answer.
  std::optional<std::string> quien_cubre(const ControlDeAutorizaciones& c, AlcanceDeAutorizacion necesidad) {
    return autorizacion_consumir(c, *conexion_tomar(estado), necesidad).value();
  }
};

TEST_F(Autorizaciones, ElTopeDelPerfilCierraAnteLaDuda) {
  struct Caso {
    RolZoq rol;
    std::optional<std::string> usuario;
    std::vector<std::string> acciones;
    // Spliced as text into the UPDATE, which is why "NULL" works as an SQL literal. It is
    // dereferenced unchecked, so every row must fill it.
    std::optional<std::string> tope;  // descuento_max_bp del perfil ("NULL" sin límite)
    bool perfil_activo;
    std::int64_t maximo;
  };
  const std::vector<std::string> puede{"venta_descuento"};
  // The role is decided first: an administrator gets 10000 despite a limit of 100, and a cashier
  // without venta_descuento gets 0 despite 1500. After that the stored limit is clamped to
  // 0..10000, so 15000 gives 10000 and -5 gives 0.
  for (const auto& c : std::vector<Caso>{
           {RolZoq::Admin, "u-admin", {}, "100", true, 10000},
           {RolZoq::Cajero, "u-cajero", {}, "1500", true, 0},
           {RolZoq::Cajero, "u-cajero", puede, "NULL", true, 10000},
           {RolZoq::Cajero, "u-cajero", puede, "1500", true, 1500},
           {RolZoq::Cajero, "u-cajero", puede, "15000", true, 10000},
           {RolZoq::Cajero, "u-cajero", puede, "-5", true, 0},
           // Sin perfil activo o sin usuario, nada: no un margen sin límite.
           {RolZoq::Cajero, "u-cajero", puede, "NULL", false, 0},
           {RolZoq::Cajero, std::nullopt, puede, "NULL", true, 0},
       }) {
    // There is no WHERE, so the row applies to whichever profile the user has.
    sql("UPDATE perfiles_permisos SET descuento_max_bp = " + *c.tope + ", activo = " +
        (c.perfil_activo ? "1" : "0"));
    // This session is passed directly and never saved in estado, so the command after the loop
    // still answers for the fixture's administrator.
    Sesion s{c.usuario, "x", "x", c.rol, "prueba", "x", c.acciones};
    EXPECT_EQ(descuento_maximo_leer(*conexion_tomar(estado), s).value(), c.maximo) << *c.tope;
  }
  EXPECT_EQ(exito("venta_descuento_permitido", json::object()).dump(), R"({"maximoBp":10000})");
}

TEST_F(Autorizaciones, ElPinDaUnTokenQueVenceALos300Segundos) {
  auto a = autorizar("2580").value();
  EXPECT_EQ(a.token.size(), 64u);
  EXPECT_EQ(a.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.nombre, "u-admin");
  EXPECT_EQ(a.venceAt, "2026-03-02T10:05:00+00:00");
  // An unknown token goes first to show that it is skipped and doesn't stop the search.
  auto c = control({"otro", a.token});
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::Descuento, 2000, {}, 0}), "u-admin");
  // The limit is inclusive: 2000 passed and 2001 doesn't. The next check asks for only 1000 but
  // for another type, which a discount authorisation doesn't cover.
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::Descuento, 2001, {}, 0}), std::nullopt);
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::Recargo, 1000, {}, 0}), std::nullopt);
  // Otro usuario no la puede usar.
  EXPECT_EQ(quien_cubre(control({a.token}, "u-cajero"), {TipoDeAutorizacion::Descuento, 10, {}, 0}),
            std::nullopt);
  ahora += 299s;
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::Descuento, 10, {}, 0}), "u-admin");
  // At exactly 300 seconds the token is already expired; at 299 it still worked.
  ahora += 1s;
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::Descuento, 10, {}, 0}), std::nullopt);
}

TEST_F(Autorizaciones, UnPrecioManualCubreEseProductoAEsePrecio) {
  // The product id is sent with spaces around it and must still match "p1", so it is trimmed on
  // issue. The price has to be equal, and even a lower one such as 999 isn't covered.
  auto a = autorizar("2580", {TipoDeAutorizacion::PrecioManual, {}, std::string("  p1 "), 1000}).value();
  auto c = control({a.token});
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::PrecioManual, 0, "p1", 1000}), "u-admin");
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::PrecioManual, 0, "p1", 999}), std::nullopt);
  // Un administrador que ya no lo es no autoriza.
  sql("UPDATE usuarios SET activo = 0 WHERE id = 'u-admin'");
  EXPECT_EQ(quien_cubre(c, {TipoDeAutorizacion::PrecioManual, 0, "p1", 1000}), std::nullopt);
}

TEST_F(Autorizaciones, AlcancesMalArmadosSeRechazanAntesQueElFreno) {
  // With the block active until 2099, a field error can only appear if the scope is validated
  // before the brake. The well-formed request at the end, with the right PIN, does hit the brake.
  config(CLAVE_AUTORIZACION_BLOQUEADO_HASTA, "2099-01-01T00:00:00Z");
  // A discount or surcharge must lie in 1..10000 and can't be missing. For a manual price, both a
  // blank product and a zero price are reported on precioCents.
  for (auto [pedido, campo] : std::vector<std::pair<PedidoDeAlcance, std::string>>{
           {{TipoDeAutorizacion::Descuento, 0, {}, {}}, "hastaBp"},
           {{TipoDeAutorizacion::Recargo, 10001, {}, {}}, "hastaBp"},
           {{TipoDeAutorizacion::Descuento, std::nullopt, {}, {}}, "hastaBp"},
           {{TipoDeAutorizacion::PrecioManual, {}, std::string("   "), 100}, "precioCents"},
           {{TipoDeAutorizacion::PrecioManual, {}, std::string("p"), 0}, "precioCents"}}) {
    auto r = autorizar("2580", pedido);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().campo, campo);
  }
  EXPECT_EQ(autorizar("2580", {TipoDeAutorizacion::Descuento, 10000, {}, {}}).error().mensaje,
            "Se equivocó el PIN varias veces seguidas.");
}

TEST_F(Autorizaciones, ElQuintoPinErradoFrenaTodoCincoMinutos) {
  for (int i = 1; i <= 4; ++i) {
    auto r = autorizar("1111");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje, "Ese PIN no es de ningún administrador.");
    EXPECT_EQ(r.error().campo, "pin");
  }
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'autorizacion.intentos'"), std::vector<std::string>{"4"});
  auto quinto = autorizar("1111");
  EXPECT_EQ(quinto.error().mensaje, "Se equivocó el PIN varias veces seguidas.");
  EXPECT_EQ(quinto.error().codigo, CodigoDeError::NoAutorizado);
  // Only one row is left, and it holds the end of the block: 10:00 plus five minutes. The attempt
  // counter was removed when the block began.
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave LIKE 'autorizacion.%' ORDER BY clave"),
            std::vector<std::string>{"2026-03-02T10:05:00+00:00"});
  ahora += 299s;
  // During the block even the correct PIN is refused.
  EXPECT_EQ(autorizar("2580").error().mensaje, "Se equivocó el PIN varias veces seguidas.");
  ahora += 1s;
  // Once the block ends, the count starts again, so one wrong PIN gives the ordinary message
  // instead of another block. The correct PIN that follows clears the counter.
  EXPECT_EQ(autorizar("1111").error().mensaje, "Ese PIN no es de ningún administrador.");
  EXPECT_TRUE(autorizar("2580"));
  EXPECT_TRUE(textos("SELECT valor FROM config WHERE clave = 'autorizacion.intentos'").empty());
}

TEST_F(Autorizaciones, ProbarElPinDeUnColegaCuentaParaElFreno) {
  usuario("u-otra");
  sesion_guardar(estado, Sesion{"u-otra", "u-otra", "u-otra", RolZoq::Admin, "prueba", "x", {}});
  // The Duplicado answer reveals that the PIN belongs to someone, so each one counts as a failed
  // attempt. The fifth triggers the same block that autorizar obeys.
  for (int i = 1; i <= 4; ++i) {
    auto r = admin_pin_crear(estado, "2580", almacen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, CodigoDeError::Duplicado);
    EXPECT_EQ(r.error().campo, "pin");
  }
  EXPECT_EQ(admin_pin_crear(estado, "2580", almacen).error().mensaje, "Se equivocó el PIN varias veces seguidas.");
  // Frenado: ni un PIN propio nuevo, ni autorizar con el bueno.
  EXPECT_EQ(admin_pin_crear(estado, "3691", almacen).error().mensaje, "Se equivocó el PIN varias veces seguidas.");
  EXPECT_EQ(autorizar("2580").error().mensaje, "Se equivocó el PIN varias veces seguidas.");
  // Only u-admin's hash exists, so none of the refused attempts stored a PIN for u-otra.
  EXPECT_EQ(entero("SELECT count(*) FROM usuarios WHERE pin_autorizacion_hash IS NOT NULL"), 1);
}

TEST_F(Autorizaciones, ElEstadoYLaBitacoraDelPin) {
  EXPECT_EQ(exito("admin_pin_estado", json::object()).dump(), R"({"faltaCrearlo":false})");
  ASSERT_TRUE(admin_pin_crear(estado, "2580", almacen));
  // SetUp already created the PIN, so the call above is logged as a change.
  EXPECT_EQ(textos("SELECT despues FROM bitacora WHERE accion = 'pin_de_autorizacion' ORDER BY rowid"),
            (std::vector<std::string>{"Creó su PIN", "Cambió su PIN"}));
  usuario("u-nueva");
  sesion_guardar(estado, Sesion{"u-nueva", "u-nueva", "u-nueva", RolZoq::Admin, "prueba", "x", {}});
  EXPECT_EQ(exito("admin_pin_estado", json::object()).dump(), R"({"faltaCrearlo":true})");
  EXPECT_EQ(admin_pin_crear(estado, "1234", almacen).error().campo, "pin");  // escalera
  como_cajero("[]");
  // A cashier has no PIN either, but false is expected because only administrators have to create
  // one.
  EXPECT_EQ(exito("admin_pin_estado", json::object()).dump(), R"({"faltaCrearlo":false})");
  EXPECT_EQ(admin_pin_crear(estado, "3691", almacen).error().codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Autorizaciones, SinPinDeNadieNoSeCuenta) {
  sql("UPDATE usuarios SET pin_autorizacion_hash = NULL");
  // With no PIN to compare against, the attempt isn't a wrong guess: it gets its own message and
  // leaves the counter untouched.
  EXPECT_EQ(autorizar("2580").error().mensaje, "Ningún administrador creó su PIN todavía.");
  EXPECT_TRUE(textos("SELECT valor FROM config WHERE clave = 'autorizacion.intentos'").empty());
}

TEST_F(Autorizaciones, ElAlmacenGuardaHasta200Vigentes) {
  for (std::size_t i = 0; i < AUTORIZACIONES_MAXIMAS; ++i)
    ASSERT_TRUE(almacen.emitir({"u-admin", {}, {TipoDeAutorizacion::Descuento, 1, {}, 0}, ahora + 300s}));
  auto r = almacen.emitir({"u-admin", {}, {TipoDeAutorizacion::Descuento, 1, {}, 0}, ahora + 300s});
  EXPECT_EQ(r.error().mensaje, "Hay demasiadas autorizaciones sin usar.");
  // The 200 stored entries expire together here. The next emitir discards them before checking the
  // capacity, which leaves just the new one.
  ahora += 300s;
  EXPECT_TRUE(almacen.emitir({"u-admin", {}, {TipoDeAutorizacion::Descuento, 1, {}, 0}, ahora + 300s}));
  EXPECT_EQ(almacen.cantidad(), 1u);
}

TEST_F(Autorizaciones, ElDescuentoDeTodaLaVentaSumaLaTasaDelRenglon) {
  auto c = control({});
  // The sale discount is 1400 of 20000, or 700 bp, and the highest line discount adds 500. The
  // total of 1200 bp exceeds the profile's 1000, so an authorisation for 1199 falls short and one
  // for 1200 is enough.
  c.maximo_bp = 1000;
  c.descuento_renglon_max_bp = 500;
  c.descuento_cents = 1400;
  auto r = venta_exigir_autorizacion(c, *conexion_tomar(estado), 20000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "Tu perfil permite descuentos hasta el 10 %.");
  EXPECT_EQ(r.error().campo, "autorizacion");
  c.autorizaciones = {autorizar("2580", {TipoDeAutorizacion::Descuento, 1199, {}, {}}).value().token};
  EXPECT_FALSE(venta_exigir_autorizacion(c, *conexion_tomar(estado), 20000));
  c.autorizaciones.push_back(autorizar("2580", {TipoDeAutorizacion::Descuento, 1200, {}, {}}).value().token);
  ASSERT_TRUE(venta_exigir_autorizacion(c, *conexion_tomar(estado), 20000));
  // The two refused calls left no annotation behind. The recorded percentage is the sale discount
  // alone, 700 bp, without the 500 of the line.
  ASSERT_EQ(c.anotaciones.size(), 1u);
  EXPECT_EQ(c.anotaciones[0].entrada.porcentaje_bp, 700);
  EXPECT_EQ(c.anotaciones[0].entrada.despues, "7 % · $ 14,00");
  EXPECT_EQ(c.anotaciones[0].entrada.autorizado_por_usuario_id, "u-admin");

  // El margen se redondea a la mitad hacia arriba: 1000 sobre 10001 entra, 1001 no.
  auto d = control({});
  // Ten percent of 10001 is 1000.1 cents, which rounds to a margin of 1000.
  d.maximo_bp = 1000;
  d.descuento_cents = 1000;
  EXPECT_TRUE(venta_exigir_autorizacion(d, *conexion_tomar(estado), 10001));
  d.descuento_cents = 1001;
  EXPECT_FALSE(venta_exigir_autorizacion(d, *conexion_tomar(estado), 10001));
  // A zero limit has its own message, since "hasta el 0 %" would make no sense to the cashier.
  d.maximo_bp = 0;
  EXPECT_EQ(venta_exigir_autorizacion(d, *conexion_tomar(estado), 10001).error().mensaje,
            "Tu perfil no permite descuentos.");
  // Sin nada vendido no se revisa ni se anota.
  EXPECT_TRUE(venta_exigir_autorizacion(d, *conexion_tomar(estado), 0));
}

}  // namespace
}  // namespace zoq::pruebas
