// Lo compila ctest tres veces, sin enlazar: con DESCARTAR o DESCARTAR_CRUDO tiene que
// fallar porque un Resultado (o un ResultadoCrudo) se tira sin mirar; sin ninguna de las
// dos (el control) tiene que compilar, así la falla no es por otra cosa.
#include "error/error.hpp"

namespace {

zoq::Resultado<int> algo_que_puede_fallar() { return 1; }
zoq::ResultadoCrudo<int> algo_del_sistema() { return 1; }

}  // namespace

int main() {
#if defined(DESCARTAR)
  algo_que_puede_fallar();
#elif defined(DESCARTAR_CRUDO)
  algo_del_sistema();
#else
  auto r = algo_que_puede_fallar();
  auto s = algo_del_sistema();
  return r && s ? 0 : 1;
#endif
}
