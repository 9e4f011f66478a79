// Una versión nueva de mentira para las pruebas del relevo: un programa de verdad de esta
// máquina, firmado por la prueba, que ocupa el proceso de la caja con su misma entrada y
// salida. Deja "paquete-corrio" en la carpeta de datos (así la prueba sabe que el relevo
// ya pasó) y hace lo que diga ZOQ_PAQUETE_DE_PRUEBA:
//  - "falla": no avisa, espera 4 s y sale con 1, como una versión que no arranca;
//  - "avisa_y_cae": avisa que arrancó y sale enseguida con 1, como una que se cae después;
//  - "avisa_y_espera": avisa que arrancó y sale con 0 cuando se le cierra la entrada;
//  - "avisa_y_termina": lo mismo, pero al salir avisa que terminó en orden, como la caja.
// Los "migra_…" son una versión con un esquema más: con el respaldo y la marca de la caja a
// prueba suben user_version y agregan una tabla, como una migración, y después hacen lo que
// el trabajo de fondo puede hacer antes del aviso (encolar un evento, que la cuenta confirme
// el más viejo, bajar un producto); dejan en "paquete-bandeja" lo que la cuenta confirmó y
// las filas que le quedan por recibir, y:
//  - "migra_y_cae": sale con 1 sin avisar;
//  - "migra_y_espera": se queda sin avisar, como una que se colgó;
//  - "migra_y_avisa": se confirma y avisa como la caja, y al cerrársele la entrada termina
//    en orden.
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/migraciones.hpp"
#include "canal/canal.hpp"
#include "emision/emision.hpp"
#include "plataforma/relevo.hpp"
#include "reinicio/migracion_a_prueba.hpp"

namespace {

// La migración de mentira y lo que sigue hasta el aviso; false si algo no anduvo.
bool migrar(const std::string& datos) {
  auto abierta = zoq::Conexion::abrir(datos + "/zoq.sqlite");
  if (!abierta) return false;
  zoq::Conexion& c = *abierta;
  if (!zoq::respaldo_antes_de_migrar_a_prueba("0.6.0")(c)) return false;
  if (!c.lote(fmt::format("BEGIN; CREATE TABLE novedad_de_la_0_6 (x INTEGER) STRICT; PRAGMA user_version = {}; COMMIT",
                          zoq::VERSION_ESQUEMA + 1)))
    return false;
  zoq::evento_emitir(c, "caja.abierta", nlohmann::json{{"modo", "pruebas"}, {"vinculada", false}});
  auto mas_vieja = c.entero("SELECT min(s) FROM canal_pendiente");
  if (!mas_vieja || !zoq::canal_ack_aplicar(c, *mas_vieja)) return false;
  if (!c.lote("INSERT INTO productos (id, nombre, creado_at, actualizado_at) "
              "VALUES ('de-la-0-6', 'Bajado por la 0.6.0', 'x', 'x')"))
    return false;
  // Lo que la cuenta tiene y lo que le queda por recibir.
  auto c_ack = zoq::config_leer(c, zoq::CLAVE_CANAL_C_ACK);
  auto filas = c.enteros("SELECT s FROM canal_pendiente ORDER BY s");
  if (!c_ack || !*c_ack || !filas) return false;
  std::ofstream(datos + "/paquete-bandeja")
      << nlohmann::json{{"ack", *mas_vieja}, {"c_ack", **c_ack}, {"filas", *filas}}.dump();
  return true;
}

}  // namespace

int main() {
  zoq::aviso_de_arranque_tomar();
  if (sodium_init() < 0) return 1;
  const char* datos = std::getenv("BRASVOLEN_ZOQ_DATOS");
  if (datos) std::ofstream(std::string(datos) + "/paquete-corrio") << "corrió\n";
  const char* modo = std::getenv("ZOQ_PAQUETE_DE_PRUEBA");
  const std::string_view m = modo ? modo : "falla";
  if (m == "falla") {
    ::sleep(4);
    return 1;
  }
  if (m.starts_with("migra_") && !(datos && migrar(datos))) return 1;
  if (m == "migra_y_cae") ::_exit(1);
  if (m == "migra_y_espera")
    for (;;) ::pause();
  if (m == "migra_y_avisa" && !zoq::prueba_migrada_confirmar()) return 1;
  zoq::aviso_de_arranque_dar();
  if (m == "avisa_y_cae") ::_exit(1);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  if (m == "avisa_y_termina" || m == "migra_y_avisa") zoq::aviso_de_salida_dar();
  return 0;
}
