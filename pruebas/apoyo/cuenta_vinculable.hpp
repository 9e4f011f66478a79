// Una caja con sesión de administradora y un servicio del vínculo de verdad (cliente HTTP
// firmado, bóveda en una carpeta temporal) que habla con la cuenta falsa, con el
// navegador de mentira listo para abrir la página de vinculación.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "apoyo/caja_con_sesion.hpp"
#include "apoyo/cuenta_falsa.hpp"
#include "cuenta/cuenta.hpp"
#include "emision/emision.hpp"
#include "plataforma/http.hpp"
#include "plataforma/temporal.hpp"  // pruebas/plataforma
#include "vinculacion/estado.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq::pruebas {

// Un reloj que no duerme: cada espera adelanta el tiempo y queda anotada.
struct RelojFalso {
  std::mutex m;
  std::chrono::steady_clock::time_point ahora = std::chrono::steady_clock::now();
  std::vector<std::chrono::milliseconds> esperas;

  RelojDelVinculo reloj() {
    return {.ahora =
                [this] {
                  std::lock_guard g(m);
                  return ahora;
                },
            .esperar = [this](std::chrono::milliseconds d, const SenalDeCancelacion& s) {
              std::lock_guard g(m);
              esperas.push_back(d);
              ahora += d;
              return s.levantada();
            }};
  }
};

// Lo que el navegador recibió de la escucha de la caja.
struct VistaDelNavegador {
  int estado = 0;
  std::string cuerpo;
};

class CajaVinculable : public CajaConSesion {
 protected:
  zoq::prueba::ConfiguracionTemporal configuracion;
  zoq::prueba::CarpetaTemporal datos;
  CuentaFalsa cuenta;
  std::shared_ptr<const IdentidadDeInstalacion> identidad = [] {
    std::array<std::uint8_t, 32> secreto{};
    secreto.fill(9);
    return identidad_de_instalacion(secreto);
  }();
  std::unique_ptr<ServicioDeVinculacion> servicio;
  std::vector<std::string> avisos;
  std::mutex m_navegador;
  std::vector<std::thread> navegadores;
  std::vector<VistaDelNavegador> vistas;

  void SetUp() override {
    CajaConSesion::SetUp();
    servicio = std::make_unique<ServicioDeVinculacion>(datos.ruta(), "1.2.3",
                                                       UrlsDelServicio{cuenta.url(), cuenta.url()});
    servicio->identidad_fijar(identidad);
    cuenta.instalacion_registrar(*identidad);
    servicios.vinculacion = servicio.get();
    servicio->abridor_fijar([this](std::string_view url) { return navegador_abrir(std::string(url)); });
    interfaz_avisador_instalar([this](std::string_view nombre, const std::optional<json>&)
                                   -> ResultadoCrudo<void> {
      std::lock_guard g(m_navegador);
      avisos.emplace_back(nombre);
      return {};
    });
  }
  void TearDown() override {
    for (auto& t : navegadores) t.join();
    interfaz_avisador_instalar(nullptr);
  }

  // Como el navegador: pide la página a la cuenta falsa y sigue su redirección a la caja.
  ResultadoCrudo<void> navegador_abrir(std::string url) {
    navegadores.emplace_back([this, url] {
      auto pedir = [](const std::string& u) {
        return http_intercambiar({.metodo = "GET", .url = u, .agente = "navegador", .cabeceras = {},
                                  .cuerpo = std::nullopt, .tiempos = TIEMPOS_BREVES});
      };
      auto pagina = pedir(url);
      VistaDelNavegador vista;
      // La cuenta falsa repite el destino de la redirección en el cuerpo.
      if (pagina && pagina->estado == 302)
        if (auto vuelta = pedir(pagina->cuerpo)) vista = {vuelta->estado, vuelta->cuerpo};
      std::lock_guard g(m_navegador);
      vistas.push_back(std::move(vista));
    });
    return {};
  }
  std::vector<VistaDelNavegador> vistas_del_navegador() {
    for (auto& t : navegadores) t.join();
    navegadores.clear();
    std::lock_guard g(m_navegador);
    return vistas;
  }

  void pagina_de_vinculacion(std::string comportamiento) {
    cuenta.controlar("POST", "/_control/vinculacion", {{"pagina", comportamiento}});
  }
  // Vincula por el navegador contra la cuenta falsa.
  EstadoVinculacion vincular_por_navegador() {
    auto r = vinculacion_iniciar_navegador(estado, *servicio);
    EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
    return r.value_or(EstadoVinculacion{});
  }
  std::string clave_viva() { return servicio->vinculo_copiar().value().clave; }
  std::vector<std::string> cargas(std::string_view k) {
    return textos("SELECT d FROM canal_pendiente WHERE k = '" + std::string(k) + "' ORDER BY s");
  }
};

}  // namespace zoq::pruebas
