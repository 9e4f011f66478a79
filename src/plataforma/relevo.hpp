// El relevo del programa al actualizarse: el nuevo ocupa este mismo proceso (con la misma
// entrada, salida y argumentos) y una guardia aparte se queda con el viejo hasta que el
// nuevo avisa que arrancó. Si el nuevo termina antes de avisar (no arrancó, se cayó, lo
// cerraron), la guardia vuelve a poner el viejo en su lugar y lo arranca, así la caja
// vuelve con el programa que andaba.
//
// "Arrancó" quiere decir que la caja nueva tomó la carpeta de datos, abrió y puso al día
// la base y quedó lista para atender (la consola leyendo, el puente o la ventana
// sirviendo): recién ahí llama a aviso_de_arranque_dar. Lo que no es una caja no avisa
// nunca, y la guardia espera lo que haga falta: sólo decide cuando llega el aviso o
// cuando el programa nuevo terminó.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zoq {

struct Relevo {
  std::filesystem::path ejecutable;  // donde ya está el programa nuevo
  std::filesystem::path anterior;    // el que corre, guardado hasta que el nuevo arranque
  std::string version;               // la nueva, para el log de la caja que vuelve
};

// Arranca el programa nuevo en este proceso con la guardia al lado. Vuelve sólo si no
// pudo (entonces nada cambió en el proceso y la guardia ya no está), con el texto.
std::optional<std::string> relevo_arrancar(const Relevo& relevo, const std::vector<std::string>& argumentos);

// Al empezar el arranque, antes de lanzar nada: toma el aviso que dejó el relevo (y lo
// saca del entorno, para que no lo hereden los programas que la caja lance).
void aviso_de_arranque_tomar();
// La caja está lista: avisa a la guardia, si hay una. Una sola vez; después no hace nada.
void aviso_de_arranque_dar();
// La versión que la guardia no vio arrancar, si esta caja es la que volvió en su lugar.
std::optional<std::string> relevo_fallido_tomar();

}  // namespace zoq
