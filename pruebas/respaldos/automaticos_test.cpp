// Los respaldos automáticos con un reloj falso: cada tic avanza el reloj lo que el bucle
// pide dormir, así dos horas de turno pasan sin esperar.
#include <gtest/gtest.h>

#include "apoyo/caja_en_archivo.hpp"
#include "base/texto.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

const sys_seconds APERTURA = sys_days(year(2025) / March / 14) + hours(9);

class Automaticos : public pruebas::CajaEnArchivo {
 protected:
  void turno_abierto(sys_seconds desde) {
    sql("INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t1', '" + hora_texto(desde) +
        "', 'abierto', 'x')");
  }
  std::vector<std::string> de_motivo(MotivoDeRespaldo motivo) {
    std::vector<std::string> r;
    for (const auto& n : archivos_de(respaldos()))
      if (auto leido = respaldo_nombre_leer(n); leido && leido->motivo == motivo) r.push_back(n);
    return r;
  }
  // El bucle de verdad durante `tics` vueltas, empezando en `inicio`.
  void correr(sys_seconds inicio, int tics) {
    system_clock::time_point ahora = inicio;
    int vueltas = 0;
    RelojDeRespaldos reloj{.ahora = [&] { return ahora; },
                           .dormir = [&](seconds s) {
                             ahora += s;
                             return ++vueltas <= tics;
                           }};
    respaldos_automaticos(estado(), base(), reloj);
  }
};

TEST_F(Automaticos, ElPeriodicoTocaALasDosHorasJustasDeAbrirElTurno) {
  turno_abierto(APERTURA);
  EXPECT_TRUE(std::holds_alternative<NadaQueRespaldar>(
      respaldo_periodico_revisar(base(), APERTURA + hours(1) + minutes(59) + seconds(59))));
  EXPECT_TRUE(de_motivo(MotivoDeRespaldo::Periodico).empty());

  // 250 tics de un minuto: a las 2 h y a las 4 h, nada más.
  correr(APERTURA, 250);
  EXPECT_EQ(de_motivo(MotivoDeRespaldo::Periodico),
            (std::vector<std::string>{respaldo_nombre_armar(APERTURA + hours(2), MotivoDeRespaldo::Periodico, 1),
                                      respaldo_nombre_armar(APERTURA + hours(4), MotivoDeRespaldo::Periodico, 1)}));
  EXPECT_EQ(entero("SELECT COUNT(*) FROM canal_pendiente WHERE k = 'respaldo.hecho'"), 2);
  EXPECT_EQ(std::ranges::count(avisos_vistos(), std::string("respaldos-cambio")), 2);
}

TEST_F(Automaticos, UnRegularNuevoCorreLaReferenciaYUnoDeRestaurarNo) {
  turno_abierto(APERTURA - hours(5));
  fs::create_directories(respaldos());
  std::ofstream(respaldos() / respaldo_nombre_armar(APERTURA - minutes(30), MotivoDeRespaldo::Manual, 1)) << "x";
  EXPECT_TRUE(std::holds_alternative<NadaQueRespaldar>(respaldo_periodico_revisar(base(), APERTURA)));
  EXPECT_TRUE(std::holds_alternative<RespaldoHecho>(
      respaldo_periodico_revisar(base(), APERTURA + hours(1) + minutes(30))));

  std::ofstream(respaldos() / respaldo_nombre_armar(APERTURA + hours(3) + minutes(20), MotivoDeRespaldo::AntesDeRestaurar, 1))
      << "x";
  EXPECT_TRUE(std::holds_alternative<RespaldoHecho>(respaldo_periodico_revisar(base(), APERTURA + hours(3) + minutes(30))));
}

TEST_F(Automaticos, SinTurnoNoHaceNadaYTrasUnaFallaEsperaQuinceMinutos) {
  correr(APERTURA, 5);
  EXPECT_FALSE(fs::exists(respaldos()));
  EXPECT_TRUE(avisos_vistos().empty());

  turno_abierto(APERTURA - hours(3));
  // Un archivo donde va la carpeta: cada respaldo falla.
  { std::ofstream(respaldos()) << "x"; }
  correr(APERTURA, 20);
  // Falla en el primer tic, pausa de 900 s y vuelve a probar en el tic 16.
  EXPECT_EQ(std::ranges::count(avisos_vistos(), std::string("respaldos-cambio")), 2);
  EXPECT_EQ(entero("SELECT COUNT(*) FROM canal_pendiente WHERE k = 'respaldo.fallido'"), 2);
  EXPECT_TRUE(config_de(CLAVE_RESPALDO_FALLO_CAJA));
  std::ifstream log(carpeta / "respaldos.log");
  std::string primera;
  std::getline(log, primera);
  EXPECT_TRUE(primera.ends_with(" no se pudo crear el respaldo periodico")) << primera;
}

}  // namespace
