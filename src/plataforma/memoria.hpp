// El repartidor de memoria del proceso, ajustado una vez al arrancar.
#pragma once

namespace zoq {

// Cada comando arma y suelta lo mismo una y otra vez; con los umbrales de fábrica el
// repartidor devuelve al sistema la memoria libre del tope después de cada uno y el
// siguiente la vuelve a pedir página por página. Con umbrales fijos la guarda.
void memoria_preparar();

// Para después de un comando que arma mucho de una vez y lo suelta (una planilla de 20.000
// filas): devuelve al sistema las páginas libres de todas las arenas, también las que
// quedaron entre lo que sigue en uso. Cada comando corre en cualquiera de los hilos y cada
// hilo tiene su arena; sin esto cada una se quedaba con el pico de la última tanda que le
// tocó y el proceso crecía tanda tras tanda.
void memoria_devolver();

}  // namespace zoq
