// La consola de comandos: un pedido JSON por línea, cada uno por el despacho, y las
// respuestas en orden.
#include "lib/consola.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

namespace zoq {
namespace {

// Reads JSON requests line by line, dispatches them and writes one JSON line per answer. Commands
// finish on pool threads, so Salida guards the stream and a count of pending calls with one mutex.
// The reader counts a call before dispatching it, its callback answers and then discounts it, and
// the end of input waits for zero.
class Salida {
 public:
  explicit Salida(std::ostream& os) : os_(os) {}

  void escribir(const json& id, std::string_view clave, JsonOrdenado valor) {
    JsonOrdenado linea;
    linea["id"] = JsonOrdenado(id);
    linea[std::string(clave)] = std::move(valor);
    std::lock_guard g(m_);
    // Invalid UTF-8 is replaced instead of throwing, so the caller still gets its answer.
    os_ << linea.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    os_.flush();
  }

  void responder(const json& id, Respuesta r) {
    if (auto* ok = std::get_if<Exito>(&r)) return escribir(id, "ok", std::move(ok->valor));
    if (auto* e = std::get_if<ErrorZoq>(&r)) return escribir(id, "error", error_serializar(*e));
    escribir(id, "rechazo", std::get<Rechazo>(r).texto);
  }

  void empezar() {
    std::lock_guard g(m_);
    ++pendientes_;
  }
  void terminar() {
    std::lock_guard g(m_);
    // Notified under the lock: otherwise the waiter could return and destroy cv_ before this call
    // used it.
    if (--pendientes_ == 0) cv_.notify_all();
  }
  void esperar() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return pendientes_ == 0; });
  }

 private:
  std::ostream& os_;
  std::mutex m_;
  std::condition_variable cv_;
  int pendientes_ = 0;
};

}  // namespace

int consola_correr(Servicios& servicios, std::istream& entrada, std::ostream& os,
                   const std::function<void()>& al_terminar_la_entrada) {
  Salida salida(os);
  std::string linea;
  while (std::getline(entrada, linea)) {
    if (linea.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string error;
    auto pedido = json_estricto(linea, &error);
    if (!pedido || !pedido->is_object()) {
      salida.responder(nullptr, Rechazo{pedido ? "el pedido no es un objeto JSON" : error});
      continue;
    }
    json id = pedido->contains("id") ? (*pedido)["id"] : json(nullptr);
    auto comando = pedido->find("comando");
    if (comando == pedido->end() || !comando->is_string()) {
      salida.responder(id, Rechazo{"el pedido no dice qué `comando` correr"});
      continue;
    }
    // Missing arguments become {}, but an explicit null is rejected below.
    json argumentos = pedido->value("argumentos", json::object());
    if (!argumentos.is_object()) {
      salida.responder(id, Rechazo{"los `argumentos` tienen que ser un objeto"});
      continue;
    }
    std::string nombre = comando->get<std::string>();
    // Counted first, because the answer may arrive before comando_despachar returns.
    salida.empezar();
    // id is copied since it dies with this iteration; salida outlives the callback thanks to
    // esperar.
    Llamada llamada{nombre, std::move(argumentos), [&salida, id](Respuesta r) {
                      salida.responder(id, std::move(r));
                      salida.terminar();
                    }};
    if (comando_despachar(servicios, std::move(llamada)) == Despacho::NoAtendido) {
      // An unattended call never runs its callback, so both steps are done here.
      salida.responder(id, Rechazo{"la caja no tiene el comando " + nombre});
      salida.terminar();
    }
  }
  if (al_terminar_la_entrada) al_terminar_la_entrada();
  salida.esperar();
  return 0;
}

}  // namespace zoq
