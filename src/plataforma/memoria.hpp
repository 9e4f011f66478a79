// El repartidor de memoria del proceso, ajustado una vez al arrancar.
#pragma once

namespace zoq {

// Cada comando arma y suelta lo mismo una y otra vez; con los umbrales de fábrica el
// repartidor devuelve al sistema la memoria libre del tope después de cada uno y el
// siguiente la vuelve a pedir página por página. Con umbrales fijos la guarda.
void memoria_preparar();

}  // namespace zoq
