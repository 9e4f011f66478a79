// Lo compila ctest dos veces, sin enlazar: con DESCARTAR tiene que fallar porque el
// Resultado se tira sin mirar; sin DESCARTAR (el control) tiene que compilar, así la
// primera falla no es por otra cosa.
#include "error/error.hpp"

namespace {

zoq::Resultado<int> algo_que_puede_fallar() { return 1; }

}  // namespace

int main() {
#ifdef DESCARTAR
  algo_que_puede_fallar();
#else
  auto r = algo_que_puede_fallar();
  return r ? 0 : 1;
#endif
}
