// El WAL de una caja que vende sin parar, con el hilo de los puntos de control corriendo
// como en el mostrador.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "apoyo/caja_en_archivo.hpp"
#include "base/wal_agrupado.hpp"

namespace zoq::pruebas {
namespace {

constexpr std::uintmax_t MiB = 1024 * 1024;

class WalDeLasVentas : public CajaEnArchivo {
 protected:
  fs::path wal() const { return fs::path(base().string() + "-wal"); }

  void SetUp() override {
    CajaEnArchivo::SetUp();
    sql("INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, alicuota_iva, controla_stock, "
        "stock_mili, creado_at, actualizado_at) VALUES ('p1', 'Yerba', 2500, 0, 'VEINTIUNO', 1, 100000000, 'x', 'x')");
    exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  }
  void TearDown() override {
    puntos_de_control_observador_fijar(nullptr);
    wal_recorte_observador_fijar(nullptr);
    CajaEnArchivo::TearDown();
  }
  void vender() {
    exito("venta_registrar",
          {{"datos",
            {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}}}},
             {"pagos", {{{"medio", "efectivo"}, {"importeCents", 2500}}}}}}});
  }
  // El mayor largo del WAL después de cada una de `n` ventas.
  std::uintmax_t vender_y_medir(int n) {
    std::uintmax_t mayor = 0;
    for (int i = 0; i < n; ++i) {
      vender();
      mayor = std::max(mayor, fs::file_size(wal()));
    }
    return mayor;
  }
};

// Un hilo retenido antes de cada pasada, hasta que la prueba lo suelta: el de una máquina
// que no le da procesador. El estado es de quien lo use último: el hilo puede estar todavía
// adentro del observador cuando la prueba ya terminó.
class HiloRetenido {
 public:
  HiloRetenido() {
    puntos_de_control_observador_fijar([e = estado_] {
      std::unique_lock g(e->m);
      e->cv.wait(g, [&] { return e->suelto; });
    });
  }
  ~HiloRetenido() {
    {
      std::lock_guard g(estado_->m);
      estado_->suelto = true;
    }
    estado_->cv.notify_all();
    puntos_de_control_observador_fijar(nullptr);
  }

 private:
  struct Estado {
    std::mutex m;
    std::condition_variable cv;
    bool suelto = false;
  };
  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

// Cada pasada suelta del hilo queda corta por la venta que se confirma mientras copia; sin
// terminarla entre dos ventas el WAL no volvía a empezar y crecía con cada una, hasta los
// 80 MB. Terminada, en una ráfaga de 2000 ventas el WAL vuelve a empezar y nunca llega a
// los 24 MiB.
TEST_F(WalDeLasVentas, ConVentasSeguidasElWalVuelveAEmpezarYQuedaChico) {
  EXPECT_LT(vender_y_medir(2000), 24 * MiB);
}

// Con el hilo sin procesador, la confirmación que llega al techo copia lo que falta: el WAL no
// pasa de sus 4000 páginas (16 MiB y sus cabeceras) más una venta. Antes crecía con cada venta
// mientras el hilo no terminaba una pasada.
TEST_F(WalDeLasVentas, ConElHiloDeLosPuntosDeControlParadoElWalNoPasaDelTecho) {
  HiloRetenido retenido;
  EXPECT_LT(vender_y_medir(600), 17 * MiB);
}

// Una lectura de afuera que dura deja crecer el WAL; cuando termina, el archivo vuelve a su
// límite de a tramos de 4 MiB que corta el hilo, nunca de un saque en una venta (cortar un WAL
// de un giga era casi un segundo de la primera venta que volvía a empezarlo).
TEST_F(WalDeLasVentas, TrasUnaLecturaLargaElArchivoVuelveASuLimiteDeATramos) {
  // Del hilo y de la prueba: el hilo puede estar cortando cuando la prueba ya terminó.
  struct Cortes {
    std::mutex m;
    std::vector<std::int64_t> largos;
  };
  auto cortes = std::make_shared<Cortes>();
  wal_recorte_observador_fijar([cortes](std::int64_t antes, std::int64_t despues) {
    std::lock_guard g(cortes->m);
    cortes->largos.push_back(antes - despues);
  });
  {
    auto lectora = Conexion::abrir(base().string());
    ASSERT_TRUE(lectora);
    ASSERT_TRUE(lectora->lote("BEGIN"));
    ASSERT_TRUE(lectora->entero("SELECT count(*) FROM ventas"));
    while (fs::file_size(wal()) < 28 * MiB) vender();
    ASSERT_TRUE(lectora->lote("COMMIT"));
  }
  // Las ventas siguen: el hilo copia, el WAL vuelve a empezar y el hilo corta el archivo.
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (fs::file_size(wal()) > 8 * MiB && std::chrono::steady_clock::now() < hasta) {
    vender();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(fs::file_size(wal()), 8 * MiB);
  std::lock_guard g(cortes->m);
  for (auto c : cortes->largos) EXPECT_LE(c, static_cast<std::int64_t>(4 * MiB));
  EXPECT_GE(cortes->largos.size(), 5u);
}

}  // namespace
}  // namespace zoq::pruebas
