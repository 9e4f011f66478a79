// Las escrituras al WAL de cada transacción bajan juntas: ver wal_agrupado.cpp.
#pragma once

namespace zoq {

// Deja el sistema de archivos de SQLite que agrupa como el de todas las conexiones que se
// abran después. Se puede llamar muchas veces; instala una sola.
void wal_agrupado_instalar();

}  // namespace zoq
