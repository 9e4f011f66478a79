// Las claves de orden de la lista de productos (productos_orden): crecen con el nombre,
// y el índice de trigramas las usa como rowid para dar las coincidencias ya ordenadas.
// Los disparadores le dan clave a cada producto nuevo o con otro nombre, entre las de sus
// vecinos; cuando entre ellos no queda lugar lo dejan suelto, con una clave negativa.
// Acomodar les da lugar a los sueltos corriendo las claves de una ventana de vecinos que
// crece hasta tener espacio de sobra. Quien escribe productos lo llama dentro de su
// transacción; la búsqueda es exacta igual con sueltos, sólo que los lee aparte.
#pragma once

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

Resultado<void> lista_de_productos_acomodar(Conexion& c);

// Lo que hace una carga grande (una tanda de importación) después de escribir `escritas`
// productos. El índice de trigramas guarda cada tanda en un segmento aparte, y la búsqueda
// busca cada trigrama en cada segmento: cuando lo escrito desde la última vez llega a un
// cuarto del catálogo, los junta en uno. Cada producto se reescribe así unas pocas veces en
// toda la carga, no una vez por tanda.
Resultado<void> lista_de_productos_compactar(Conexion& c, std::int64_t escritas);

}  // namespace zoq
