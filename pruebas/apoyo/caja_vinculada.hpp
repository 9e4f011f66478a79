// Una caja con sesión vinculada a la cuenta falsa: el cliente HTTP de verdad firmando con
// una identidad registrada en la cuenta, una clave emitida por ella, el modo producción con
// su espejo, los datos fiscales bajados y un turno abierto. Los avisos a la interfaz se
// anotan y la vuelta a práctica de un 401 sólo suelta el vínculo vivo.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "apoyo/caja_con_sesion.hpp"
#include "apoyo/cuenta_falsa.hpp"
#include "emision/emision.hpp"
#include "facturas/facturas.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/temporal.hpp"  // pruebas/plataforma
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq::pruebas {

inline const std::string CLAVE_DE_PRUEBA = "bzc_" + std::string(64, 'c');

struct CajaVinculada : CajaConSesion {
  // Lo que la caja protege (la bóveda, la identidad) con la clave local no usa la del usuario.
  prueba::ConfiguracionTemporal configuracion;
  CuentaFalsa cuenta;
  ServicioDeVinculacion servicio{"/nonexistent", "1.0.0", {cuenta.url(), cuenta.url()}};
  std::vector<std::string> avisos;
  std::mutex m_avisos;
  int revocaciones = 0;

  void SetUp() override {
    CajaConSesion::SetUp();
    facturas_no_emitidas_olvidar();
    std::array<std::uint8_t, 32> secreto{};
    secreto.fill(11);
    auto identidad = identidad_de_instalacion(secreto);
    cuenta.instalacion_registrar(*identidad);
    servicio.identidad_fijar(identidad);
    cuenta.clave_registrar(CLAVE_DE_PRUEBA);
    vincular("org-1");
    servicio.vinculo_reemplazar(DatosDeLaBoveda{CLAVE_DE_PRUEBA, espejo_de("org-1"), "2026-03-01T12:00:00.000Z"});
    servicios.vinculacion = &servicio;
    interfaz_avisador_instalar([this](std::string_view n, const std::optional<json>&) -> ResultadoCrudo<void> {
      std::lock_guard g(m_avisos);
      avisos.emplace_back(n);
      return {};
    });
    revocacion_instalar([this](ServicioDeVinculacion& s) {
      ++revocaciones;
      s.vinculo_reemplazar(std::nullopt);
      return true;
    });
    ASSERT_EQ(datos_fiscales_bajar(servicio, estado), ResultadoDeDatosFiscales::Cambiados);
    exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  }
  void TearDown() override {
    // Un intento cortado de venta_facturar sigue hasta que vuelve su pedido: se lo espera
    // antes de que se vayan la caja y el servicio.
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (intentos_de_factura_vivos() > 0 && std::chrono::steady_clock::now() < hasta)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(intentos_de_factura_vivos(), 0) << "un intento de venta_facturar no terminó en 60 s";
    interfaz_avisador_instalar(nullptr);
    revocacion_instalar(nullptr);
  }

  std::string vender(std::int64_t importe = 12100, std::string modo = "facturar") {
    auto v = exito("venta_registrar",
                   {{"datos", {{"items", {{{"descripcion", "Yerba"}, {"cantidadMili", 1000}, {"precioFinalCents", importe}}}},
                               {"pagos", {{{"medio", "efectivo"}, {"importeCents", importe}}}},
                               {"modoFactura", modo}}}});
    return v["id"].get<std::string>();
  }
  // Los cuerpos de los pedidos que llegaron a una ruta, en orden.
  std::vector<json> cuerpos_de(const std::string& ruta) {
    std::vector<json> r;
    for (const auto& p : cuenta.registro())
      if (p["ruta"] == ruta) r.push_back(p["cuerpo"].get<std::string>().empty() ? json() : json::parse(p["cuerpo"].get<std::string>()));
    return r;
  }
};

}  // namespace zoq::pruebas
