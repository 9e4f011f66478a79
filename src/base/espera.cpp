// El candado por orden de llegada y el despertador que recuerda los avisos dados sin nadie
// esperando.
#include "base/espera.hpp"

#include <algorithm>

namespace zoq {

// The caller must hold m_. With atendiendo_ at 3 and both 4 and 5 in saltear_, the turn goes to 6;
// stopping at 4 would block the line, since nobody waits for it.
void CandadoEnFila::avanzar_() {
  ++atendiendo_;
  for (auto it = std::ranges::find(saltear_, atendiendo_); it != saltear_.end();
       it = std::ranges::find(saltear_, atendiendo_)) {
    saltear_.erase(it);
    ++atendiendo_;
  }
}

std::optional<CandadoEnFila::Turno> CandadoEnFila::tomar_hasta(std::chrono::steady_clock::time_point hasta) {
  std::unique_lock g(m_);
  const std::uint64_t mio = proximo_numero_++;
  if (cv_.wait_until(g, hasta, [&] { return atendiendo_ == mio; })) return Turno(this);
  // Se va sin pasar: cuando le toque, el turno sigue de largo.
  saltear_.push_back(mio);
  return std::nullopt;
}

CandadoEnFila::Turno CandadoEnFila::tomar() {
  std::unique_lock g(m_);
  const std::uint64_t mio = proximo_numero_++;
  cv_.wait(g, [&] { return atendiendo_ == mio; });
  return Turno(this);
}

void CandadoEnFila::Turno::soltar() {
  auto* c = std::exchange(c_, nullptr);
  if (!c) return;
  {
    std::lock_guard g(c->m_);
    c->avanzar_();
  }
  // All are woken because each waits for its own number; notify_one could wake the wrong thread
  // and leave the right one asleep.
  c->cv_.notify_all();
}

void Despertador::avisar(std::uint64_t motivos) {
  {
    std::lock_guard g(m_);
    pendiente_ = true;
    motivos_ |= motivos;
  }
  cv_.notify_all();
}

bool Despertador::esperar_hasta(std::chrono::steady_clock::time_point hasta) {
  std::unique_lock g(m_);
  if (!cv_.wait_until(g, hasta, [&] { return pendiente_ || cerrado_; })) return false;
  // Only pendiente_ is consumed; after cerrar this keeps returning true, so a loop must ask
  // cerrado. Motivos stay until motivos_tomar, and an aviso arriving between the two calls can
  // leave the next wait with a mask of 0.
  pendiente_ = false;
  return true;
}

std::uint64_t Despertador::motivos_tomar() {
  std::lock_guard g(m_);
  return std::exchange(motivos_, 0);
}

void Despertador::cerrar() {
  {
    std::lock_guard g(m_);
    cerrado_ = true;
  }
  cv_.notify_all();
}

bool Despertador::cerrado() const {
  std::lock_guard g(m_);
  return cerrado_;
}

}  // namespace zoq
