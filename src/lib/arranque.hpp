// Arranque del proceso: resuelve la carpeta de datos, abre y migra la base, arma el
// estado compartido y corre la consola o la ventana. Devuelve el código de salida.
#pragma once

namespace zoq {
int caja_arrancar(int argc, char** argv);
}
