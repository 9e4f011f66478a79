// Las escrituras al WAL de cada transacción bajan juntas: ver wal_agrupado.cpp.
#pragma once

#include <cstdint>
#include <functional>

namespace zoq {

// Deja el sistema de archivos de SQLite que agrupa como el de todas las conexiones que se
// abran después. Se puede llamar muchas veces; instala una sola.
void wal_agrupado_instalar();

// Para las pruebas: cada vez que alguien achica un WAL, con el largo de antes y el de
// después, en el hilo que lo achica. Vacío lo saca.
void wal_recorte_observador_fijar(std::function<void(std::int64_t antes, std::int64_t despues)> observador);

}  // namespace zoq
