// Apoyo de las pruebas que tocan el disco o el entorno: leer y escribir un archivo entero,
// una carpeta temporal que se borra sola y variables de entorno que vuelven a su valor al
// salir de alcance.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace zoq::prueba {

// El archivo entero, o vacío si no está.
inline std::string archivo_leer(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void archivo_escribir(const std::filesystem::path& p, std::string_view texto) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << texto;
}

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "zoq-XXXXXX").string();
    ruta_ = ::mkdtemp(plantilla.data());
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return ruta_ / p; }

 private:
  std::filesystem::path ruta_;
};

class VariableTemporal {
 public:
  VariableTemporal(std::string nombre, std::optional<std::string> valor) : nombre_(std::move(nombre)) {
    if (const char* v = ::getenv(nombre_.c_str())) antes_ = v;
    poner(valor);
  }
  VariableTemporal(const VariableTemporal&) = delete;
  ~VariableTemporal() { poner(antes_); }

 private:
  void poner(const std::optional<std::string>& v) {
    if (v)
      ::setenv(nombre_.c_str(), v->c_str(), 1);
    else
      ::unsetenv(nombre_.c_str());
  }
  std::string nombre_;
  std::optional<std::string> antes_;
};

// La clave local de la protección va a una carpeta de configuración propia de la prueba,
// nunca a la del usuario.
struct ConfiguracionTemporal {
  CarpetaTemporal carpeta;
  VariableTemporal xdg{"XDG_CONFIG_HOME", carpeta.ruta().string()};
};

}  // namespace zoq::prueba
