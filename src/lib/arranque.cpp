#include "lib/arranque.hpp"

#include <cstdio>

namespace zoq {
int caja_arrancar(int, char**) {
  std::fprintf(stderr, "[zoq] todavía no hay ventana; usá --consola\n");
  return 1;
}
}  // namespace zoq
