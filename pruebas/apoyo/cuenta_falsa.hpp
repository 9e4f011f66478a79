// La cuenta falsa de Brasvolen (pruebas/cuenta_falsa/servidor.mjs) vista desde una prueba:
// la lanza con Node en 127.0.0.1 y un puerto libre, la guiona y lee su registro. Cada
// instancia es un proceso propio que termina con el objeto (y solo, si la prueba muere:
// se le cierra la entrada estándar).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/http.hpp"

extern char** environ;

namespace zoq::pruebas {

class CuentaFalsa {
 public:
  // `ocioso_ms`: cuánto espera sin pedidos antes de terminar sola.
  explicit CuentaFalsa(std::optional<int> ocioso_ms = std::nullopt) {
    int entrada[2], salida[2];
    // Sin heredarse: una caja o una cuenta lanzada después tendría abierta la entrada de
    // ésta, que entonces no terminaría al cerrársela.
    if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(salida, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, salida[1], 1);
    posix_spawn_file_actions_addclose(&acciones, entrada[1]);
    posix_spawn_file_actions_addclose(&acciones, salida[0]);
    std::string node = ZOQ_NODE, servidor = ZOQ_CUENTA_FALSA, opcion = "--ocioso-ms",
                ocioso = std::to_string(ocioso_ms.value_or(120000));
    char* argv[] = {node.data(), servidor.data(), opcion.data(), ocioso.data(), nullptr};
    int r = posix_spawn(&pid_, node.c_str(), &acciones, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(entrada[0]);
    ::close(salida[1]);
    if (r != 0) throw std::runtime_error("no se pudo lanzar la cuenta falsa");
    entrada_ = entrada[1];
    // La primera línea es {"puerto":N}. Node tarda en arrancar con la máquina cargada; si en
    // un minuto no la escribió, la prueba falla diciendo qué esperaba en vez de colgarse.
    std::string linea;
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char c = 0; c != '\n';) {
      const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
      pollfd p{salida[0], POLLIN, 0};
      if (falta.count() <= 0 || ::poll(&p, 1, static_cast<int>(falta.count())) <= 0 || ::read(salida[0], &c, 1) != 1) {
        ::close(salida[0]);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(entrada[1]);
        throw std::runtime_error("la cuenta falsa no escribió su puerto en 60 s (leído: \"" + linea + "\")");
      }
      if (c != '\n') linea += c;
    }
    ::close(salida[0]);
    puerto_ = json::parse(linea).at("puerto").get<int>();
  }
  CuentaFalsa(const CuentaFalsa&) = delete;
  CuentaFalsa& operator=(const CuentaFalsa&) = delete;
  ~CuentaFalsa() {
    // Una cabecera de más o de menos es una falla de la caja en cualquier prueba que hable
    // con la cuenta, no sólo en la que la busca.
    try {
      if (!terminada_)
        if (auto malas = rechazos_por_cabeceras(); !malas.empty())
          ADD_FAILURE() << "la cuenta falsa rechazó cabeceras: " << json(malas).dump();
    } catch (const std::exception&) {
      // Ya no contesta: la prueba que la paró sabe por qué.
    }
    ::close(entrada_);  // al cerrar su entrada la cuenta falsa termina sola
    if (terminada_en(std::chrono::seconds(2))) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // Si el proceso terminó (y se recogió) dentro del plazo.
  bool terminada_en(std::chrono::milliseconds plazo) {
    if (terminada_) return true;
    auto hasta = std::chrono::steady_clock::now() + plazo;
    do {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return terminada_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < hasta);
    return false;
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
  pid_t pid() const { return pid_; }

  // Sin firmar: la API de control no la pide.
  json controlar(const std::string& metodo, const std::string& ruta, const json& cuerpo = nullptr) const {
    PedidoHttpCrudo p{.metodo = metodo,
                      .url = url() + ruta,
                      .agente = "pruebas",
                      .cabeceras = {"Content-Type: application/json"},
                      .cuerpo = cuerpo.is_null() ? std::nullopt : std::optional(cuerpo.dump()),
                      .tiempos = TIEMPOS_BREVES};
    auto r = http_intercambiar(p);
    if (!r) throw std::runtime_error("control de la cuenta falsa: " + r.error());
    if (r->estado != 200) throw std::runtime_error("control de la cuenta falsa: " + r->cuerpo);
    return json::parse(r->cuerpo);
  }

  std::string instalacion_registrar(const IdentidadDeInstalacion& identidad) const {
    return controlar("POST", "/_control/instalaciones", {{"clavePublica", identidad.clave_publica_texto()}})
        .at("id")
        .get<std::string>();
  }
  void clave_registrar(const std::string& clave) const {
    controlar("POST", "/_control/claves", {{"clave", clave}});
  }
  // Respuestas en orden para metodo+ruta; cada una se usa una vez.
  void guionar(const std::string& metodo, const std::string& ruta, const json& respuestas) const {
    controlar("POST", "/_control/guion", {{"metodo", metodo}, {"ruta", ruta}, {"respuestas", respuestas}});
  }
  int soltar(const std::string& nombre) const {
    return controlar("POST", "/_control/soltar", {{"nombre", nombre}}).at("soltadas").get<int>();
  }
  // Cuántos pedidos espera la retención `nombre`.
  int retenidas(const std::string& nombre) const {
    return controlar("GET", "/_control/retenidas").value(nombre, 0);
  }
  // Espera a que la retención `nombre` tenga un pedido; el plazo es para una máquina
  // cargada. Cuántos espera al volver (0: no llegó ninguno).
  int retenida_esperar(const std::string& nombre) const {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int n = retenidas(nombre);
    for (; n == 0 && std::chrono::steady_clock::now() < hasta; n = retenidas(nombre))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return n;
  }
  // Cada pedido: {metodo, ruta, consulta, cabeceras [[nombre, valor]…], cuerpo, rechazo, estado}.
  json registro() const { return controlar("GET", "/_control/registro"); }
  // Los pedidos rechazados por las cabeceras de quien llama, como "METODO ruta: código".
  std::vector<std::string> rechazos_por_cabeceras() const {
    std::vector<std::string> r;
    for (const auto& p : registro())
      if (p["rechazo"].is_string() && p["rechazo"].get<std::string>().starts_with("cabecera_"))
        r.push_back(p["metodo"].get<std::string>() + " " + p["ruta"].get<std::string>() + ": " +
                    p["rechazo"].get<std::string>());
    return r;
  }
  void registro_vaciar() const { controlar("POST", "/_control/registro/vaciar"); }

 private:
  pid_t pid_ = -1;
  int entrada_ = -1;
  int puerto_ = 0;
  bool terminada_ = false;
};

}  // namespace zoq::pruebas
