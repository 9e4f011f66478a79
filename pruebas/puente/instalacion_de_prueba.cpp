// Para las pruebas del navegador contra la cuenta falsa: crea (o lee) la identidad de la
// instalación en la carpeta de datos dada e imprime su clave pública, que la prueba le
// registra a la cuenta falsa antes de levantar la caja. La clave local de la protección
// sale de XDG_CONFIG_HOME, que tiene que ser el mismo que después use la caja.
#include <iostream>

#include "instalacion/instalacion.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: instalacion_de_prueba CARPETA_DE_DATOS\n";
    return 2;
  }
  auto cargada = zoq::instalacion_cargar_o_crear(std::filesystem::path(argv[1]) / std::string(zoq::INSTALACION_ARCHIVO));
  if (!cargada || !cargada->identidad) {
    std::cerr << (cargada ? "sin identidad" : cargada.error()) << "\n";
    return 1;
  }
  std::cout << cargada->identidad->clave_publica_texto() << "\n";
  return 0;
}
