// Una versión nueva de mentira para las pruebas del relevo: un programa de verdad de esta
// máquina, firmado por la prueba, que ocupa el proceso de la caja con su misma entrada y
// salida. Deja "paquete-corrio" en la carpeta de datos (así la prueba sabe que el relevo
// ya pasó) y hace lo que diga ZOQ_PAQUETE_DE_PRUEBA:
//  - "falla": no avisa, espera 4 s y sale con 1, como una versión que no arranca;
//  - "avisa_y_cae": avisa que arrancó y sale enseguida con 1, como una que se cae después;
//  - "avisa_y_espera": avisa que arrancó y sale con 0 cuando se le cierra la entrada;
//  - "avisa_y_termina": lo mismo, pero al salir avisa que terminó en orden, como la caja.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "plataforma/relevo.hpp"

int main() {
  zoq::aviso_de_arranque_tomar();
  const char* datos = std::getenv("BRASVOLEN_ZOQ_DATOS");
  if (datos) std::ofstream(std::string(datos) + "/paquete-corrio") << "corrió\n";
  const char* modo = std::getenv("ZOQ_PAQUETE_DE_PRUEBA");
  const std::string_view m = modo ? modo : "falla";
  if (m == "falla") {
    ::sleep(4);
    return 1;
  }
  zoq::aviso_de_arranque_dar();
  if (m == "avisa_y_cae") ::_exit(1);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  if (m == "avisa_y_termina") zoq::aviso_de_salida_dar();
  return 0;
}
