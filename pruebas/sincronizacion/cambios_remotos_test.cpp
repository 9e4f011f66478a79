// Lo que la caja decide ante cada cambio remoto y ante el bloqueo del canal, sin base ni
// cuenta: una fila por tipo de cambio y estado de la caja.
#include <gtest/gtest.h>

#include "base/hora.hpp"
#include "sincronizacion/cambios_remotos.hpp"

namespace zoq {
namespace {

using Tipo = Accion::Tipo;

TEST(CambiosRemotos, CadaCambioDaSuAccionYSuReporte) {
  const auto servidor = hora_leer("2026-03-14T10:15:00Z");
  const json config = {{"negocio", {{"nombre", "Don Tito"}}}};
  struct Caso {
    const char* tipo;
    const char* creado;
    std::optional<json> datos;
    bool hay_sesion;
    bool bloqueada;
    Accion accion;
    const char* resultado;
    std::optional<std::string> detalle;
  };
  const Caso casos[] = {
      // Bloquear avisa si cambia algo: la caja estaba libre o hay una sesión que cerrar.
      {"bloquear", "", {}, false, false, {Tipo::Bloquear, false, true, false, {}}, "aplicado", {}},
      {"bloquear", "", {}, true, true, {Tipo::Bloquear, true, true, false, {}}, "aplicado", {}},
      {"bloquear", "", {}, false, true, {Tipo::Bloquear, false, false, false, {}}, "aplicado", {}},
      {"desbloquear", "", {}, true, true, {Tipo::Desbloquear, false, false, true, {}}, "aplicado", {}},
      {"desbloquear", "", {}, false, false, {Tipo::Desbloquear, false, false, false, {}}, "aplicado", {}},
      // Cerrar la sesión vale 900 s justos según la hora del servidor.
      {"cerrar_sesion", "2026-03-14T10:00:00Z", {}, true, false, {Tipo::CerrarSesion, false, false, false, {}}, "aplicado", {}},
      {"cerrar_sesion", "2026-03-14T09:59:59.999Z", {}, true, false, {}, "ignorado", "Vencido"},
      {"cerrar_sesion", "ayer", {}, true, false, {}, "ignorado", "Vencido"},
      {"cerrar_sesion", "2026-03-14T10:00:00Z", {}, false, false, {}, "ignorado", "No había una sesión abierta"},
      {"configurar", "", config, false, false, {Tipo::Configurar, false, false, false, config}, "aplicado", {}},
      {"configurar", "", {}, false, false, {}, "ignorado", "Configuración vacía"},
      {"Bloquear", "", {}, false, false, {}, "ignorado", "Tipo de cambio desconocido"},
  };
  for (const auto& caso : casos) {
    const CambioRemoto cambio{"c1", 7, caso.tipo, caso.creado, caso.datos};
    const auto r = accion_del_cambio(cambio, servidor, caso.hay_sesion, caso.bloqueada);
    const auto fila = ::testing::Message() << caso.tipo << " creado " << caso.creado << " sesión " << caso.hay_sesion
                                           << " bloqueada " << caso.bloqueada;
    EXPECT_EQ(r.accion, caso.accion) << fila;
    EXPECT_EQ(r.resultado, (SinReportar{"c1", caso.resultado, caso.detalle})) << fila;
  }
  // Sin la hora del servidor ningún cierre está vigente.
  const CambioRemoto cerrar{"c2", 1, "cerrar_sesion", "2026-03-14T10:00:00Z", {}};
  EXPECT_EQ(accion_del_cambio(cerrar, std::nullopt, true, false).resultado.detalle, "Vencido");
}

// El id de un cambio se guarda con su reporte hasta que sube: uno de más no se lee.
TEST(CambiosRemotos, UnIdDeMasNoSeLee) {
  const json cambio = {{"id", std::string(100, 'c')}, {"version", 1}, {"tipo", "bloquear"}, {"creadoAt", "x"}};
  EXPECT_EQ(valor_decodificar<CambioRemoto>(cambio).id, std::string(100, 'c'));
  json largo = cambio;
  largo["id"] = std::string(101, 'c');
  EXPECT_THROW(valor_decodificar<CambioRemoto>(largo), ErrorDeDecodificacion);
}

TEST(CambiosRemotos, ElBloqueoSigueAlDelCanal) {
  struct Caso {
    bool canal_bloqueada;
    bool bloqueada;
    bool hay_sesion;
    Accion accion;
  };
  const Caso casos[] = {
      {true, false, false, {Tipo::Bloquear, false, true, false, {}}},
      {true, false, true, {Tipo::Bloquear, true, true, false, {}}},
      // Ya bloqueada: sólo se vuelve a bloquear para cerrar la sesión que quedó abierta.
      {true, true, true, {Tipo::Bloquear, true, true, false, {}}},
      {true, true, false, {}},
      {false, true, true, {Tipo::Desbloquear, false, false, true, {}}},
      {false, false, true, {}},
  };
  for (const auto& caso : casos)
    EXPECT_EQ(accion_del_canal(caso.canal_bloqueada, caso.bloqueada, caso.hay_sesion), caso.accion)
        << "canal " << caso.canal_bloqueada << " bloqueada " << caso.bloqueada << " sesión " << caso.hay_sesion;
}

}  // namespace
}  // namespace zoq
