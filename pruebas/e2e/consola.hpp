// La caja de verdad para las pruebas de punta a punta: el ejecutable con --consola sobre
// una carpeta de datos temporal. La consola corre cada línea en el grupo de hilos y las
// respuestas pueden salir desordenadas; por eso cada pedido espera su respuesta antes de
// mandar el siguiente. Así los pasos de un escenario corren en orden, la sesión de la
// corrida se mantiene entre líneas y un paso puede usar el id que contestó uno anterior.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "apoyo/binario.hpp"

namespace pruebas::e2e {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct CarpetaTemporal {
  fs::path ruta;
  CarpetaTemporal() {
    char plantilla[] = "/tmp/zoq-e2e-XXXXXX";
    ruta = mkdtemp(plantilla);
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    fs::remove_all(ruta, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
};

// La casa de la corrida: HOME y las carpetas XDG caen adentro de la carpeta de datos, así
// la clave local y las planillas nunca tocan la casa de quien corre las pruebas.
inline fs::path casa_de(const fs::path& datos) { return datos / "casa"; }

class Consola {
 public:
  // `mas_entorno`: variables de más para esta corrida, como "NOMBRE=valor"; una que ya
  // estaba (de quien corre o de las de abajo) queda con este valor. `programa`: otro
  // ejecutable de la caja en lugar del de este árbol. `grupo_propio`: la caja y lo que lance
  // quedan en un grupo de procesos aparte, que matar_el_grupo termina entero.
  explicit Consola(const fs::path& datos, const std::vector<std::string>& mas_entorno = {},
                   const fs::path& programa = ::pruebas::binario_de_la_caja(), bool grupo_propio = false)
      : datos_(datos) {
    signal(SIGPIPE, SIG_IGN);
    const fs::path casa = casa_de(datos);
    fs::create_directories(casa);
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) entorno.emplace_back(*e);
    entorno.push_back("BRASVOLEN_ZOQ_DATOS=" + datos.string());
    // Las pruebas no preguntan por versiones nuevas a la cuenta de verdad.
    entorno.push_back("BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES=1");
    entorno.push_back("HOME=" + casa.string());
    entorno.push_back("XDG_CONFIG_HOME=" + (casa / ".config").string());
    entorno.push_back("XDG_DATA_HOME=" + (casa / ".local/share").string());
    entorno.insert(entorno.end(), mas_entorno.begin(), mas_entorno.end());
    // Sin pantalla ni carpeta de bajadas de quien corre; de cada nombre queda el último.
    auto nombre = [](const std::string& v) { return v.substr(0, v.find('=') + 1); };
    std::vector<std::string> quitar = {"XDG_DOWNLOAD_DIR=", "DISPLAY=", "WAYLAND_DISPLAY="};
    for (auto v = entorno.rbegin(); v != entorno.rend(); ++v) {
      const std::string n = nombre(*v);
      if (std::find(quitar.begin(), quitar.end(), n) != quitar.end()) *v = {};
      else quitar.push_back(n);
    }
    std::erase(entorno, std::string());
    std::vector<char*> envp;
    for (auto& v : entorno) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string errores = (datos / "consola-stderr.txt").string();
    const std::string binario = programa.string();

    int hacia[2], desde[2];
    if (pipe2(hacia, O_CLOEXEC) != 0 || pipe2(desde, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no se pudieron crear los caños";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (grupo_propio) setpgid(0, 0);
      dup2(hacia[0], 0);
      dup2(desde[1], 1);
      int e = open(errores.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (e >= 0) dup2(e, 2);
      char* argv[] = {const_cast<char*>(binario.c_str()), const_cast<char*>("--consola"), nullptr};
      execve(binario.c_str(), argv, envp.data());
      _exit(127);
    }
    // También del lado de la prueba: el grupo existe antes de que nadie lo quiera matar.
    if (grupo_propio) setpgid(pid_, pid_);
    close(hacia[0]);
    close(desde[1]);
    entrada_ = hacia[1];
    salida_ = desde[0];
  }

  ~Consola() { terminar(); }
  Consola(const Consola&) = delete;
  Consola& operator=(const Consola&) = delete;

  // Manda {"id","comando","argumentos"} y devuelve la línea que contestó ese id.
  json pedir(const std::string& comando, json argumentos = json::object()) {
    const int id = siguiente_++;
    // Una consola que ya no contesta se anota una sola vez.
    if (muerta_) return json{{"falla", "la consola ya no contesta"}};
    std::string linea = json{{"id", id}, {"comando", comando}, {"argumentos", std::move(argumentos)}}.dump() + "\n";
    if (entrada_ < 0 || write(entrada_, linea.data(), linea.size()) != static_cast<ssize_t>(linea.size()))
      return falla("no se pudo mandar " + comando);
    while (!respuestas_.contains(id))
      if (!leer_linea()) return falla("la consola no contestó " + comando);
    return respuestas_.at(id);
  }

  // Manda un pedido sin esperar su respuesta; devuelve su id.
  int mandar(const std::string& comando, json argumentos = json::object()) {
    const int id = siguiente_++;
    std::string linea = json{{"id", id}, {"comando", comando}, {"argumentos", std::move(argumentos)}}.dump() + "\n";
    if (entrada_ < 0 || write(entrada_, linea.data(), linea.size()) != static_cast<ssize_t>(linea.size())) return -1;
    return id;
  }

  // Manda una línea tal cual (no tiene por qué ser un pedido) y devuelve la primera línea
  // que conteste, también tal cual; vacía si la consola no contestó.
  std::string linea_cruda(const std::string& linea) {
    const std::string con_fin = linea + "\n";
    if (entrada_ < 0 || write(entrada_, con_fin.data(), con_fin.size()) != static_cast<ssize_t>(con_fin.size()))
      return "";
    for (;;) {
      if (auto fin = pendiente_.find('\n'); fin != std::string::npos) {
        std::string r = pendiente_.substr(0, fin);
        pendiente_.erase(0, fin + 1);
        return r;
      }
      pollfd p{salida_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return "";
      char buf[8192];
      ssize_t n = read(salida_, buf, sizeof buf);
      if (n <= 0) return "";
      pendiente_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // La respuesta de `id` si llega dentro de `plazo`; ninguna si no.
  std::optional<json> esperar(int id, std::chrono::milliseconds plazo) {
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    while (!respuestas_.contains(id)) {
      const auto falta =
          std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now()).count();
      if (falta <= 0 || !leer_linea(static_cast<int>(falta))) return std::nullopt;
    }
    return respuestas_.at(id);
  }

  // La próxima respuesta que llegue, la de cualquier pedido; ninguna si la consola se fue.
  std::optional<json> siguiente_respuesta() {
    const auto antes = respuestas_.size();
    while (respuestas_.size() == antes)
      if (!leer_linea()) return std::nullopt;
    return ultima_;
  }

  // SIGKILL: el proceso muere sin cerrar nada, como con un corte de luz.
  void matar() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int estado = 0;
    waitpid(pid_, &estado, 0);
    pid_ = -1;
    close(entrada_);
    close(salida_);
    entrada_ = salida_ = -1;
  }

  // SIGKILL a todo el grupo (con grupo_propio): la caja y lo que haya lanzado mueren juntos,
  // como al cerrar la sesión o con Ctrl+C en la consola.
  void matar_el_grupo() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    matar();
  }

  // El proceso que lanzó la prueba (-1 si ya terminó).
  pid_t pid() const { return pid_; }

  // Todas las respuestas de la corrida, por id.
  const std::map<int, json>& respuestas() const { return respuestas_; }

  // Cierra la entrada y espera la salida, a lo sumo `plazo`: una caja que no sale es una
  // falla, y se la mata para que la corrida siga. Devuelve el código de salida.
  int terminar(std::chrono::seconds plazo = std::chrono::seconds(60)) {
    if (pid_ <= 0) return codigo_;
    close(entrada_);
    entrada_ = -1;
    while (leer_linea()) {
    }
    close(salida_);
    int estado = 0;
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    while (waitpid(pid_, &estado, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= hasta) {
        ADD_FAILURE() << "la caja no salió " << plazo.count() << " s después de cerrarle la entrada";
        kill(pid_, SIGKILL);
        waitpid(pid_, &estado, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_ = -1;
    codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return codigo_;
  }

 private:
  json falla(const std::string& que) {
    muerta_ = true;
    std::ifstream f(datos_ / "consola-stderr.txt");
    std::stringstream errores;
    errores << f.rdbuf();
    ADD_FAILURE() << que << "\nsalida de error:\n" << errores.str();
    return json{{"falla", que}};
  }

  // Una línea más de la salida, guardada por su id; falso al terminar o tras `espera_ms`
  // sin nada nuevo.
  bool leer_linea(int espera_ms = 60000) {
    for (;;) {
      if (auto fin = pendiente_.find('\n'); fin != std::string::npos) {
        std::string linea = pendiente_.substr(0, fin);
        pendiente_.erase(0, fin + 1);
        auto r = json::parse(linea, nullptr, false);
        if (r.is_discarded() || !r.is_object()) {
          ADD_FAILURE() << "la consola escribió algo que no es una respuesta: " << linea;
          continue;
        }
        const json id = r.value("id", json());
        if (!id.is_number_integer() || respuestas_.contains(id.get<int>()))
          ADD_FAILURE() << "respuesta sin id propio: " << linea;
        else
          ultima_ = respuestas_[id.get<int>()] = std::move(r);
        return true;
      }
      if (salida_ < 0) return false;
      pollfd p{salida_, POLLIN, 0};
      if (poll(&p, 1, espera_ms) <= 0) return false;
      char buf[8192];
      ssize_t n = read(salida_, buf, sizeof buf);
      if (n <= 0) return false;
      pendiente_.append(buf, static_cast<std::size_t>(n));
    }
  }

  fs::path datos_;
  pid_t pid_ = -1;
  int entrada_ = -1;
  int salida_ = -1;
  int codigo_ = -1;
  int siguiente_ = 1;
  bool muerta_ = false;
  std::string pendiente_;
  std::map<int, json> respuestas_;
  json ultima_;
};

// El valor de una respuesta que tenía que salir bien (null si no, con la falla anotada).
inline json ok_de(const json& r) {
  if (!r.contains("ok")) {
    ADD_FAILURE() << "se esperaba ok y llegó " << r.dump();
    return json();
  }
  return r["ok"];
}

inline std::string codigo_de(const json& r) {
  return r.contains("error") ? r["error"].value("codigo", "") : "(sin error: " + r.dump() + ")";
}
inline std::string mensaje_de(const json& r) {
  return r.contains("error") ? r["error"].value("mensaje", "") : "(sin error: " + r.dump() + ")";
}

inline json ingreso_del_admin() {
  return {{"datos", {{"nombre", "Ana Admin"}, {"usuario", "Ana"}, {"clave", "clave-segura-1"}}}};
}
inline json login_del_admin() { return {{"usuario", "ana"}, {"clave", "clave-segura-1"}}; }
// Los argumentos de venta_registrar para un pan de $5 pagado en efectivo.
inline json venta_de_un_pan() {
  return {{"datos", {{"items", {{{"descripcion", "Pan"}, {"cantidadMili", 1000}, {"precioFinalCents", 500}}}},
                     {"pagos", {{{"medio", "efectivo"}, {"importeCents", 500}}}}}}};
}

// La fecha local de hoy corrida `dias`, como AAAA-MM-DD.
inline std::string fecha_local(int dias = 0) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(dias) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char texto[16];
  std::strftime(texto, sizeof texto, "%Y-%m-%d", &tm);
  return texto;
}

}  // namespace pruebas::e2e
