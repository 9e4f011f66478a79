// El programa zoq: la caja con la ventana de GTK como escritorio.
#include "lib/arranque.hpp"
#include "plataforma/ventana.hpp"

int main(int argc, char** argv) {
  const zoq::Escritorio escritorio = zoq::escritorio_gtk();
  return zoq::caja_arrancar(argc, argv, &escritorio);
}
