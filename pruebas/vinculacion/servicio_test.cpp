// El servicio del vínculo: la carga de la bóveda, la reconciliación del arranque y el
// candado que hace de cada lectura-cambio-escritura del vínculo una sola cosa.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apoyo/caja_de_prueba.hpp"
#include "emision/emision.hpp"
#include "vinculacion/claves.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/reconciliar.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

// Una bóveda en memoria que tarda en escribir y cuenta cuántas escrituras se pisan.
class BovedaLenta final : public Boveda {
 public:
  // What the vault holds, or nothing. It has no lock of its own, so the order of writes depends on
  // the service's.
  std::optional<std::string> plano;
  // When set, each read fails with this text, whatever the vault holds.
  std::optional<std::string> falla_de_lectura;
  // Writes in progress right now; pisadas counts those that began while another was still inside.
  std::atomic<int> adentro{0};
  std::atomic<int> pisadas{0};

  ResultadoDeBoveda boveda_guardar(std::string_view, std::string_view p) override {
    Entrada e(*this);
    std::string copia(p);
    // The pause between copying and storing stretches the write, so two writers that did not
    // exclude each other would very likely meet here.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plano = std::move(copia);
    return {};
  }
  ResultadoCrudo<std::optional<std::string>> boveda_leer() override {
    if (falla_de_lectura) return std::unexpected(*falla_de_lectura);
    return plano;
  }
  ResultadoDeBoveda boveda_borrar() override {
    Entrada e(*this);
    plano.reset();
    return {};
  }

 private:
  struct Entrada {
    explicit Entrada(BovedaLenta& b) : b_(b) {
      // fetch_add returns the earlier value: 0 for a writer that is alone, 1 or more if somebody
      // was already inside.
      if (b_.adentro.fetch_add(1) != 0) b_.pisadas.fetch_add(1);
    }
    // Runs when the write returns, so the count covers the whole operation, pause included.
    ~Entrada() { b_.adentro.fetch_sub(1); }
    BovedaLenta& b_;
  };
};

// The renewal time is fixed, so two calls with the same arguments compare equal.
DatosDeLaBoveda datos_de(std::string clave, std::string organizacion = "org-1") {
  return {std::move(clave), espejo_de(std::move(organizacion)), "2026-03-01T12:00:00.000Z"};
}

struct Vinculo : CajaDePrueba {
  // Declared before the service because members are built in order and the service receives this
  // pointer.
  std::shared_ptr<BovedaLenta> boveda = std::make_shared<BovedaLenta>();
  ServicioDeVinculacion servicio{"/nonexistent", "1.0.0", {}, nullptr, boveda};
  std::vector<std::string> avisos;

  void SetUp() override {
    // The notifier is installed globally and captures this fixture, so TearDown has to remove it
    // before the fixture is destroyed.
    interfaz_avisador_instalar([this](std::string_view nombre, const std::optional<json>&)
                                   -> ResultadoCrudo<void> {
      avisos.emplace_back(nombre);
      return {};
    });
  }
  void TearDown() override { interfaz_avisador_instalar(nullptr); }

  // Puts the data straight into the vault and then loads it, as a start would, so the live link
  // comes from reading and not from a write through the service.
  void en_la_boveda(const DatosDeLaBoveda& d) {
    boveda->plano = datos_de_la_boveda_serializar(d);
    vinculo_cargar(servicio);
  }
  // The value tells whether anything had to be changed; false means the config already agreed.
  Resultado<bool> reconciliar() { return vinculacion_reconciliar(servicio, *conexion_tomar(estado)); }
  std::optional<std::string> leer(std::string_view clave) {
    return config_leer(*conexion_tomar(estado), clave).value();
  }
};

TEST_F(Vinculo, LaCargaDeLaBovedaDecideElVinculoVivo) {
  vinculo_cargar(servicio);
  // An empty vault means not linked, which is different from one that cannot be read; the two lead
  // to different reconciliations further down.
  EXPECT_EQ(servicio.vinculo_copiar(), std::nullopt);
  EXPECT_FALSE(servicio.boveda_ilegible());

  en_la_boveda(datos_de("k1"));
  EXPECT_EQ(servicio.vinculo_copiar(), datos_de("k1"));
  EXPECT_FALSE(servicio.boveda_ilegible());

  boveda->plano = R"({"clave":"k","espejo":{}})";  // sin renovadaAt, espejo incompleto
  vinculo_cargar(servicio);
  EXPECT_EQ(servicio.vinculo_copiar(), std::nullopt);
  EXPECT_TRUE(servicio.boveda_ilegible());

  boveda->falla_de_lectura = "desproteger: no abre";
  // The data is valid this time, but the read itself fails, and the result is the same as with
  // broken contents: no live link and the vault marked unreadable.
  en_la_boveda(datos_de("k1"));
  EXPECT_EQ(servicio.vinculo_copiar(), std::nullopt);
  EXPECT_TRUE(servicio.boveda_ilegible());
}

TEST_F(Vinculo, SinBovedaYCajaNuevaNoCambiaNada) {
  vinculo_cargar(servicio);
  EXPECT_FALSE(reconciliar().value());
  EXPECT_TRUE(avisos.empty());
}

TEST_F(Vinculo, SinBovedaLaCajaVuelveAPracticaYSeDesbloqueaUnaVez) {
  vinculo_cargar(servicio);
  // Leaves the config in production with its mirror while the vault is empty, the mismatch that
  // reconciling has to undo.
  vincular();
  config(CLAVE_CAJA_BLOQUEADA, "1");
  config(CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, "2026-03-02T00:00:00.000Z");
  config(CLAVE_FISCAL_DATOS, "{}");
  config(CLAVE_FISCAL_DATOS_ETAG, "e");
  config(CLAVE_FISCAL_COMPROBANTES_HASTA, "h");
  config(CLAVE_REMOTO_SIN_REPORTAR, "1");
  config(CLAVE_VINCULACION_ULTIMA_ORGANIZACION_ID, "org-1");
  EXPECT_TRUE(reconciliar().value());
  EXPECT_EQ(leer(CLAVE_MODO), "prueba");
  for (auto clave : {CLAVE_VINCULACION, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, CLAVE_FISCAL_DATOS,
                     CLAVE_FISCAL_DATOS_ETAG, CLAVE_FISCAL_COMPROBANTES_HASTA, CLAVE_CAJA_BLOQUEADA,
                     CLAVE_REMOTO_SIN_REPORTAR})
    EXPECT_EQ(leer(clave), std::nullopt) << clave;
  EXPECT_EQ(leer(CLAVE_VINCULACION_ULTIMA_ORGANIZACION_ID), "org-1");  // nadie la borra
  // A single notice although many keys were removed: it belongs to the lock and not to each
  // deletion.
  EXPECT_EQ(avisos, (std::vector<std::string>{"caja-desbloqueada"}));
  // Ya reconciliada, la próxima no hace nada.
  EXPECT_FALSE(reconciliar().value());
  EXPECT_EQ(avisos.size(), 1u);
}

TEST_F(Vinculo, SinBovedaEnPracticaConUnaClaveRemotaLimpiaSinAvisar) {
  vinculo_cargar(servicio);
  config(CLAVE_REMOTO_SIN_REPORTAR, "1");
  // One leftover remote key is enough for there to be work, even in practice mode. There is no
  // notice because the till was not locked.
  EXPECT_TRUE(reconciliar().value());
  EXPECT_EQ(leer(CLAVE_REMOTO_SIN_REPORTAR), std::nullopt);
  EXPECT_TRUE(avisos.empty());
}

TEST_F(Vinculo, ConBovedaLaConfiguracionPasaAReflejarla) {
  en_la_boveda(datos_de("k1", "org-9"));
  EXPECT_TRUE(reconciliar().value());
  EXPECT_EQ(leer(CLAVE_MODO), "produccion");
  EXPECT_EQ(espejo_vinculacion_leer(*conexion_tomar(estado)).value(), espejo_de("org-9"));
  // Ya igual: nada que hacer.
  EXPECT_FALSE(reconciliar().value());
  // Un espejo que difiere en un solo miembro opcional se reescribe.
  auto otro = espejo_de("org-9");
  // Dropping just the cuit shows that the whole mirror is compared, not only the organization's
  // id.
  otro.organizacion.cuit.reset();
  ASSERT_TRUE(espejo_vinculacion_guardar(*conexion_tomar(estado), otro));
  EXPECT_TRUE(reconciliar().value());
  EXPECT_EQ(espejo_vinculacion_leer(*conexion_tomar(estado)).value(), espejo_de("org-9"));
  EXPECT_TRUE(avisos.empty());
}

TEST_F(Vinculo, ConBovedaIlegibleSoloSeLevantanLasClavesRemotas) {
  boveda->falla_de_lectura = "desproteger: no abre";
  vinculo_cargar(servicio);
  vincular("org-1");
  // An unreadable vault does not prove that the link is gone, so the mode and the mirror stay as
  // they are, and with no remote keys there is nothing to do.
  EXPECT_FALSE(reconciliar().value());  // sin claves remotas, nada
  config(CLAVE_CAJA_BLOQUEADA, "1");
  config(CLAVE_REMOTO_VERSION_APLICADA, "4");
  EXPECT_TRUE(reconciliar().value());
  EXPECT_EQ(leer(CLAVE_CAJA_BLOQUEADA), std::nullopt);
  EXPECT_EQ(leer(CLAVE_REMOTO_VERSION_APLICADA), std::nullopt);
  EXPECT_EQ(leer(CLAVE_MODO), "produccion");
  EXPECT_NE(leer(CLAVE_VINCULACION), std::nullopt);
  EXPECT_EQ(avisos, (std::vector<std::string>{"caja-desbloqueada"}));
}

// La falla de una escritura deshace toda la transacción de la reconciliación.
TEST_F(Vinculo, UnaFallaDejaLaConfiguracionComoEstaba) {
  vinculo_cargar(servicio);
  vincular();
  // The trigger rejects the deletion of this one key only. The other writes can succeed, so
  // whatever was done before it must be rolled back for the mode to remain in production.
  sql("CREATE TRIGGER sin_borrar BEFORE DELETE ON config WHEN old.clave = 'vinculacion' "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_FALSE(reconciliar());
  EXPECT_EQ(leer(CLAVE_MODO), "produccion");
}

// Cada escritor lee el vínculo, lo cambia y escribe bóveda y vivo con el candado tomado
// de punta a punta: ninguno pisa el cambio de otro, y quien llega después de un
// desvincular ve que ya no hay vínculo en vez de recrear la bóveda.
TEST_F(Vinculo, LeerCambiarYEscribirEsUnaSolaCosa) {
  en_la_boveda(datos_de("k"));
  // 8 threads with 10 rounds each append 80 plus signs in all; a single lost update would leave
  // the key shorter.
  constexpr int HILOS = 8, VUELTAS = 10;
  std::vector<std::thread> hilos;
  for (int i = 0; i < HILOS; ++i)
    hilos.emplace_back([&] {
      for (int v = 0; v < VUELTAS; ++v) {
        // Holds the lock until the end of the round, so the value read below is still the current
        // one when it is saved.
        auto escritura = servicio.vinculo_escribir();
        auto d = *escritura.actual();
        d.clave += "+";
        ASSERT_TRUE(escritura.guardar(d));
      }
    });
  for (auto& h : hilos) h.join();
  auto vivo = servicio.vinculo_copiar().value();
  EXPECT_EQ(vivo.clave, "k" + std::string(HILOS * VUELTAS, '+'));
  // Vault and live copy must end up the same, not just each have the right length.
  EXPECT_EQ(boveda->plano, datos_de_la_boveda_serializar(vivo));
  EXPECT_EQ(boveda->pisadas.load(), 0);

  // Una renovación que esperaba el candado mientras otro desvinculaba.
  auto desvincular = servicio.vinculo_escribir();
  std::atomic<bool> recreo{false};
  std::thread renovar([&] {
    auto escritura = servicio.vinculo_escribir();
    // By the time the lock is granted the link has been deleted, so actual() is empty and nothing
    // is saved.
    if (escritura.actual()) recreo = static_cast<bool>(escritura.guardar(datos_de("renovada")));
  });
  // Gives the other thread time to reach the lock. The result does not depend on it: if it arrives
  // later, it finds no link either.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(desvincular.borrar());
  { auto soltar = std::move(desvincular); }
  // The block above has already released the lock; joining while still holding it would wait
  // forever.
  renovar.join();
  EXPECT_FALSE(recreo.load());
  EXPECT_EQ(boveda->plano, std::nullopt);
  EXPECT_EQ(servicio.vinculo_copiar(), std::nullopt);
}

TEST_F(Vinculo, LaMarcaDeDesactualizadaAvisaAlPonerseYAlQuitarse) {
  caja_desactualizada_anotar(servicio, CajaDesactualizada{"Actualizá"});
  caja_desactualizada_anotar(servicio, CajaDesactualizada{});
  // The second identical answer finds the mark already set and gives no new notice.
  EXPECT_EQ(avisos.size(), 1u);
  auto desde = servicio.desactualizada_desde().value();
  // The mark holds for 21600 seconds, six hours, with the end excluded: at 21599 it still counts
  // and at 21600 it no longer does.
  EXPECT_TRUE(caja_desactualizada_consultar(servicio, true, desde + std::chrono::seconds(21599)));
  EXPECT_FALSE(caja_desactualizada_consultar(servicio, true, desde + std::chrono::seconds(21600)));
  EXPECT_FALSE(caja_desactualizada_consultar(servicio, false, desde));
  caja_desactualizada_anotar(servicio, Otra{500, std::nullopt});
  // An answer of another kind, here a 500, leaves the mark as it was; only the successful one
  // below removes it and gives the second notice.
  EXPECT_TRUE(actualizacion_requerida_consultar(servicio));
  caja_desactualizada_anotar(servicio, Datos{nullptr});
  EXPECT_FALSE(actualizacion_requerida_consultar(servicio));
  EXPECT_EQ(avisos, (std::vector<std::string>{"vinculacion-cambio", "vinculacion-cambio"}));
}

TEST_F(Vinculo, ClavesDelVinculo) {
  for (auto clave : {CLAVE_CAJA_BLOQUEADA, CLAVE_REMOTO_VERSION_APLICADA, CLAVE_REMOTO_SIN_REPORTAR})
    config(clave, "0");
  // Held until the end of the test, so from here on everything goes through c; leer() would try to
  // take the connection again.
  auto c = conexion_tomar(estado);
  EXPECT_FALSE(estado_remoto_olvidar(*c).value());  // "0" no es bloqueo, pero se borra igual
  EXPECT_FALSE(claves_remotas_consultar(*c).value());
  EXPECT_TRUE(datos_fiscales_olvidar(*c));  // sin claves, nada que hacer y sin error

  ASSERT_TRUE(c->ejecutar("INSERT INTO productos (id, nombre, brasvolen_producto_id, subido_a_la_cuenta_at, "
                          "creado_at, actualizado_at) VALUES ('p', 'p', 'bp', 'x', 'x', 'x')"));
  auto producto_de_la_cuenta = [&] {
    return c->texto_opcional("SELECT brasvolen_producto_id FROM productos").value();
  };
  // With no earlier organization on record there is nothing to compare with, so the product keeps
  // its tie to the account.
  ASSERT_TRUE(organizacion_vinculada_registrar(*c, "org-1"));  // la primera no borra
  EXPECT_EQ(producto_de_la_cuenta(), "bp");
  ASSERT_TRUE(organizacion_vinculada_registrar(*c, "org-1"));
  EXPECT_EQ(producto_de_la_cuenta(), "bp");
  // A different organization cuts that tie, since the id belonged to the previous account, and
  // becomes the one remembered.
  ASSERT_TRUE(organizacion_vinculada_registrar(*c, "org-2"));
  EXPECT_EQ(producto_de_la_cuenta(), std::nullopt);
  EXPECT_EQ(config_leer(*c, CLAVE_VINCULACION_ULTIMA_ORGANIZACION_ID).value(), "org-2");
}

}  // namespace
