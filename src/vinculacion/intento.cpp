// La señal, los lugares del intento y del código pendiente, y los ganchos del servicio.
#include <thread>

#include "vinculacion/navegador.hpp"
#include "vinculacion/servicio.hpp"


namespace zoq {

// Keeps the state that linking attempts and account downloads share between threads. An attempt
// claims the single slot with intento_ocupar, waits on its signal through the clock, and frees the
// slot with intento_soltar; whoever gets the pointer from intento_copiar can raise the signal and
// wake that wait. Each group of values has its own mutex, held just to copy, compare or replace,
// and callers receive copies. Forgetting the account clears the remembered values first and then
// runs the registered hooks with no lock held.
void SenalDeCancelacion::levantar() {
  {
    std::lock_guard g(m_);
    levantada_ = true;
  }
  // The flag was set under m_, so a waiter cannot test it and miss this wake; notifying after the
  // unlock spares the woken thread from blocking on m_ straight away.
  cv_.notify_all();
}

bool SenalDeCancelacion::levantada() const {
  std::lock_guard g(m_);
  return levantada_;
}

bool SenalDeCancelacion::esperar_hasta(std::chrono::steady_clock::time_point fin) const {
  std::unique_lock g(m_);
  // The predicate is tested before sleeping and after each wake: a signal raised earlier returns
  // at once, and a spurious wake goes back to waiting.
  cv_.wait_until(g, fin, [this] { return levantada_; });
  return levantada_;
}

RelojDelVinculo reloj_del_vinculo_real() {
  return {.ahora = [] { return std::chrono::steady_clock::now(); },
          .esperar = [](std::chrono::milliseconds d, const SenalDeCancelacion& senal) {
            auto ahora = std::chrono::steady_clock::now();
            // Una duración que no entra en el reloj espera "para siempre".
            auto fin = d > std::chrono::steady_clock::time_point::max() - ahora
                           ? std::chrono::steady_clock::time_point::max()
                           : ahora + d;
            return senal.esperar_hasta(fin);
          }};
}

Senal ServicioDeVinculacion::intento_copiar() const {
  std::lock_guard g(m_intento_);
  return intento_;
}
bool ServicioDeVinculacion::intento_ocupar(const Senal& senal) {
  std::lock_guard g(m_intento_);
  // Test and store share one lock, so two simultaneous attempts cannot both find the slot empty;
  // the loser leaves the current signal untouched.
  if (intento_) return false;
  intento_ = senal;
  return true;
}
void ServicioDeVinculacion::intento_soltar(const Senal& senal) {
  std::lock_guard g(m_intento_);
  // Compares pointers, so an attempt that ends late cannot free the slot of the one that followed
  // it.
  if (intento_ == senal) intento_.reset();
}

std::optional<CodigoPendiente> ServicioDeVinculacion::codigo_pendiente_copiar() const {
  std::lock_guard g(m_codigo_);
  return codigo_;
}
void ServicioDeVinculacion::codigo_pendiente_fijar(std::optional<CodigoPendiente> codigo) {
  std::lock_guard g(m_codigo_);
  codigo_ = std::move(codigo);
}
std::optional<CodigoPendiente> ServicioDeVinculacion::codigo_pendiente_tomar() {
  std::lock_guard g(m_codigo_);
  // Reads and empties in one step: of two callers, one gets the code and the other nullopt. The
  // deadline is not checked here.
  return std::exchange(codigo_, std::nullopt);
}

ServicioDeVinculacion::AbridorDeUrls ServicioDeVinculacion::abridor() const {
  std::lock_guard g(m_abridor_);
  if (abridor_) return abridor_;
  return [](std::string_view url) { return url_abrir_en_navegador(url); };
}
void ServicioDeVinculacion::abridor_fijar(AbridorDeUrls abridor) {
  std::lock_guard g(m_abridor_);
  abridor_ = std::move(abridor);
}

std::optional<std::chrono::steady_clock::time_point> ServicioDeVinculacion::ultima_bajada(Bajada area) const {
  std::lock_guard g(m_bajadas_);
  return bajadas_[static_cast<std::size_t>(area)];
}
void ServicioDeVinculacion::ultima_bajada_fijar(Bajada area,
                                               std::optional<std::chrono::steady_clock::time_point> cuando) {
  std::lock_guard g(m_bajadas_);
  bajadas_[static_cast<std::size_t>(area)] = cuando;
}

std::optional<CajaDelCanal> ServicioDeVinculacion::caja_del_canal() const {
  std::lock_guard g(m_caja_del_canal_);
  return caja_del_canal_;
}
void ServicioDeVinculacion::caja_del_canal_fijar(std::optional<CajaDelCanal> caja) {
  std::lock_guard g(m_caja_del_canal_);
  caja_del_canal_ = std::move(caja);
}

void ServicioDeVinculacion::memoria_de_la_cuenta_olvidar() {
  {
    std::lock_guard g(m_bajadas_);
    bajadas_.fill(std::nullopt);
  }
  caja_del_canal_fijar(std::nullopt);
  std::vector<std::function<void()>> olvidar;
  {
    std::lock_guard g(m_ganchos_);
    // Works on a copy so a hook may register another hook without deadlocking on m_ganchos_; the
    // new one first runs at the next forget.
    olvidar = al_olvidar_;
  }
  for (const auto& f : olvidar) f();
}
void ServicioDeVinculacion::al_olvidar_la_cuenta(std::function<void()> olvidar) {
  std::lock_guard g(m_ganchos_);
  // Appends, so registering the same function twice runs it twice.
  al_olvidar_.push_back(std::move(olvidar));
}

void ServicioDeVinculacion::sincronizacion_lanzador_fijar(std::function<void()> lanzar) {
  sincronizacion_lanzar_.fijar(std::move(lanzar));
}
void ServicioDeVinculacion::sincronizacion_lanzar() const { sincronizacion_lanzar_.correr(); }
void ServicioDeVinculacion::refresco_lanzador_fijar(std::function<void()> lanzar) {
  refresco_lanzar_.fijar(std::move(lanzar));
}
void ServicioDeVinculacion::refresco_tras_vincular_lanzar() const { refresco_lanzar_.correr(); }
void ServicioDeVinculacion::entre_pasos_fijar(std::function<void()> observador) {
  entre_pasos_.fijar(std::move(observador));
}
void ServicioDeVinculacion::entre_pasos_avisar() const { entre_pasos_.correr(); }

}  // namespace zoq
