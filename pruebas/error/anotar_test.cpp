/*
 * Checks how an error message reaches three outputs: standard error, "caja.log" and a ring of
 * recent messages read through errores_recientes. The fixture gives a test its own folder and a
 * hand-moved clock, so the one-minute suppression can be checked without waiting. The log state
 * outlives a test, so it is reset before and after. Tests that expect a file must call con_carpeta
 * before the first message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "plataforma/logs.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using prueba::archivo_escribir;
using prueba::archivo_leer;

// Mensajes de cada línea de "caja.log", sin la hora.
std::vector<std::string> mensajes_del_log(const fs::path& p) {
  std::vector<std::string> r;
  std::ifstream in(p);
  // Cuts at the first space, which ends the timestamp. A line with no space is kept whole, because
  // npos + 1 wraps to 0. A log that does not exist gives an empty list.
  for (std::string l; std::getline(in, l);) r.push_back(l.substr(l.find(' ') + 1));
  return r;
}

// Carpeta temporal propia y reloj monótono que solo avanza cuando la prueba lo dice.
class Anotar : public ::testing::Test {
 protected:
  void SetUp() override {
    caja_log_reiniciar_para_pruebas();
    carpeta = fs::temp_directory_path() / ("zoq-anotar-" + id_nuevo());
    fs::create_directories(carpeta);
    caja_log_reloj_fijar([this] { return ahora; });
  }
  void TearDown() override {
    caja_log_reiniciar_para_pruebas();
    // Reading the ring also empties it, so this discarded call keeps one test's messages out of
    // the next one on the same thread.
    errores_recientes();
    fs::remove_all(carpeta);
  }
  // Kept out of SetUp because one test needs the state before a folder is set.
  void con_carpeta() { carpeta_de_logs_fijar(carpeta, caja_log_anexar); }
  std::vector<std::string> lineas() { return mensajes_del_log(carpeta / "caja.log"); }

  fs::path carpeta;
  // Starting at 1000 hours leaves room for the test that moves the clock back ten minutes.
  std::chrono::steady_clock::time_point ahora{std::chrono::hours{1000}};
};

using Lineas = std::vector<std::string>;

TEST_F(Anotar, RepetidoSeSuprimeUnMinutoPeroSiempreVaALaSalidaDeError) {
  con_carpeta();
  ::testing::internal::CaptureStderr();
  error_anotar("error de SQLite: disco lleno");
  ahora += 59s;
  error_anotar("error de SQLite: disco lleno");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zoq] error de SQLite: disco lleno\n[zoq] error de SQLite: disco lleno\n");
  EXPECT_EQ(lineas(), Lineas{"error de SQLite: disco lleno"});

  ahora += 1s;  // 60 s después de la línea escrita
  error_anotar("error de SQLite: disco lleno");
  EXPECT_EQ(lineas(), Lineas(2, "error de SQLite: disco lleno"));

  // Un reloj que vuelve atrás deja el instante en el futuro: también suprime.
  ahora -= 10min;
  error_anotar("error de SQLite: disco lleno");
  EXPECT_EQ(lineas().size(), 2u);
}

TEST_F(Anotar, LaLineaTieneLaHoraGuardadaYElMensaje) {
  con_carpeta();
  const std::string mensaje = "algo falló: motivo";
  error_anotar_texto(mensaje);
  auto texto = archivo_leer(carpeta / "caja.log");
  // The timestamp takes 24 characters: 'T' at index 10, '.' at 19 and 'Z' at 23. Then come a
  // space, the message in bytes and the line break.
  ASSERT_EQ(texto.size(), 24 + 1 + mensaje.size() + 1);
  EXPECT_EQ(texto[10], 'T');
  EXPECT_EQ(texto.substr(19, 1), ".");
  EXPECT_EQ(texto.substr(23), "Z " + mensaje + "\n");
}

// Un texto enorme de la cuenta en un motivo no hace una línea enorme: se corta en 2 000
// caracteres sin partir uno, en el archivo y en el anillo.
TEST_F(Anotar, UnaLineaLargaSeCortaEnDosMilCaracteres) {
  con_carpeta();
  const std::string comienzo = "el producto no se bajó: ";  // 24 caracteres
  std::string enorme = comienzo, esperada = comienzo;
  for (int i = 0; i < 300000; ++i) enorme += "ñ";
  // The limit counts characters, not bytes: the opening has 24, so 1976 "ñ" of two bytes each
  // complete the 2000. The ellipsis is added after them.
  for (int i = 0; i < 2000 - 24; ++i) esperada += "ñ";
  esperada += "…";
  errores_recientes();
  ::testing::internal::CaptureStderr();
  error_anotar(enorme);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineas(), Lineas{esperada});
  EXPECT_EQ(errores_recientes(), std::deque<std::string>{esperada});
}

// A suppressed repeat does not restart the minute. If the one at 30 s did, the one at 60 s would
// be suppressed too and fewer than three lines would appear.
TEST_F(Anotar, CadaTreintaSegundosSeEscribeCadaSesenta) {
  con_carpeta();
  for (int i = 0; i < 5; ++i, ahora += 30s) error_anotar("paso de fondo falló");
  // t = 0, 30, 60, 90, 120: se escriben 0, 60 y 120.
  EXPECT_EQ(lineas().size(), 3u);
}

TEST_F(Anotar, ElTrigesimoTerceroDesalojaAlPrimeroAgregado) {
  con_carpeta();
  // The clock stands still here, so a message can be written again only after being pushed out of
  // the 32 remembered. Had the repeated m1 moved to the back, m0 would push out m2 instead, and m2
  // would add a 35th line.
  for (int i = 0; i < 32; ++i) error_anotar("m" + std::to_string(i));
  error_anotar("m1");  // refrescado no: sigue suprimido y no cambia el orden
  EXPECT_EQ(lineas().size(), 32u);
  error_anotar("m32");  // desaloja a m0
  error_anotar("m0");   // vuelve a escribirse en el acto, y desaloja a m1
  error_anotar("m2");   // sigue recordado
  auto l = lineas();
  ASSERT_EQ(l.size(), 34u);
  EXPECT_EQ(l[32], "m32");
  EXPECT_EQ(l[33], "m0");
  error_anotar("m1");
  EXPECT_EQ(lineas().back(), "m1");
}

TEST_F(Anotar, RotaSoloPasadoElMebibyte) {
  con_carpeta();
  struct Caso {
    std::uintmax_t tamano;
    bool rota;
  };
  // The limit itself is still allowed: a file of exactly CAJA_LOG_TOPE bytes grows, and one byte
  // more moves it to "caja.log.1". The size in the message makes the two texts differ, so the
  // second is not suppressed as a repeat.
  for (auto c : {Caso{CAJA_LOG_TOPE, false}, Caso{CAJA_LOG_TOPE + 1, true}}) {
    fs::remove(carpeta / "caja.log.1");
    archivo_escribir(carpeta / "caja.log", std::string(c.tamano, 'x'));
    error_anotar("mensaje " + std::to_string(c.tamano));
    EXPECT_EQ(fs::exists(carpeta / "caja.log.1"), c.rota) << c.tamano;
    if (c.rota) {
      EXPECT_EQ(fs::file_size(carpeta / "caja.log.1"), c.tamano);
      EXPECT_EQ(lineas(), Lineas{"mensaje " + std::to_string(c.tamano)});
    } else {
      EXPECT_GT(fs::file_size(carpeta / "caja.log"), c.tamano);
    }
  }
}

TEST_F(Anotar, SinCarpetaSoloSalidaDeErrorYAnillo) {
  ::testing::internal::CaptureStderr();
  error_anotar("antes de fijar la carpeta");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zoq] antes de fijar la carpeta\n");
  EXPECT_EQ(errores_recientes(), std::deque<std::string>{"antes de fijar la carpeta"});
  EXPECT_TRUE(fs::is_empty(carpeta));
}

// An exception from the clock does not leave error_anotar, but it closes the file output until the
// state is reset. The last message has a new text and comes an hour later with a working clock, so
// suppression cannot explain its absence from the file.
TEST_F(Anotar, ListaEnvenenadaCortaCajaLogParaSiempre) {
  con_carpeta();
  error_anotar("antes");
  caja_log_reloj_fijar([]() -> std::chrono::steady_clock::time_point {
    throw std::runtime_error("reloj roto");
  });
  error_anotar("durante");
  caja_log_reloj_fijar([this] { return ahora; });
  ahora += 1h;
  ::testing::internal::CaptureStderr();
  error_anotar("después");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zoq] después\n");
  EXPECT_EQ(lineas(), Lineas{"antes"});
  EXPECT_EQ(errores_recientes(), (std::deque<std::string>{"antes", "durante", "después"}));
}

TEST_F(Anotar, ElAnilloGuardaLosUltimosDieciseisDeCadaHilo) {
  error_anotar("del hilo principal");
  std::deque<std::string> recientes, despues;
  // Seventeen messages in a ring of sixteen drop e1. The second read must come from the same
  // thread, since the ring belongs to it; join makes both results ready before the main thread
  // looks at them.
  std::thread([&] {
    for (int i = 1; i <= 17; ++i) error_anotar("e" + std::to_string(i));
    recientes = errores_recientes();
    despues = errores_recientes();
  }).join();
  std::deque<std::string> esperado;
  for (int i = 2; i <= 17; ++i) esperado.push_back("e" + std::to_string(i));
  EXPECT_EQ(recientes, esperado);
  EXPECT_TRUE(despues.empty());
  EXPECT_EQ(errores_recientes(), std::deque<std::string>{"del hilo principal"});
}

}  // namespace
