// Cómo un comando de la tabla toma sus argumentos: los objetos compartidos primero,
// después las claves de datos en orden. Lo que no se puede tomar corta el comando con
// un rechazo en texto plano antes de que corra nada suyo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"
#include "lib/despacho.hpp"

namespace zoq {

struct RechazoDeArgumento {
  std::string texto;
};

template <class T>
concept EsRegistro = requires { T::nombre_registro; };

class Argumentos {
 public:
  Argumentos(Servicios& servicios, std::string_view comando, const json& objeto)
      : servicios_(servicios), comando_(comando), objeto_(objeto) {}

  EstadoCompartido& estado() const {
    if (!servicios_.estado) faltante_compartido("estado");
    return *servicios_.estado;
  }
  EstadoDelMenu& estado_del_menu() const {
    if (!servicios_.menu) faltante_compartido("estado");
    return *servicios_.menu;
  }
  EstadoDelCierreDeVentana& estado_del_cierre() const {
    if (!servicios_.cierre) faltante_compartido("estado");
    return *servicios_.cierre;
  }

  // El servicio del vínculo llega con una clave distinta según el comando.
  ServicioDeVinculacion& servicio_de_vinculacion(std::string_view clave) const {
    if (!servicios_.vinculacion) faltante_compartido(clave);
    return *servicios_.vinculacion;
  }

  const std::shared_ptr<ServicioDeActualizacion>& servicio_de_actualizacion() const {
    if (!servicios_.actualizacion) faltante_compartido("servicio");
    return servicios_.actualizacion;
  }

  const std::string& version() const { return servicios_.version; }

  // Clave que no puede faltar (salvo que T sea optional, y entonces ausente o null es nullopt).
  template <class T>
  T tomar(std::string_view clave) const {
    auto it = objeto_.find(clave);
    if (it == objeto_.end() || (it->is_null() && EsOpcional<T>::value)) {
      if constexpr (EsOpcional<T>::value) {
        return std::nullopt;
      } else {
        throw RechazoDeArgumento{
            fmt::format("el comando {} no recibió el argumento `{}`", comando_, clave)};
      }
    }
    try {
      return valor_decodificar<T>(*it);
    } catch (const std::exception& e) {
      throw RechazoDeArgumento{fmt::format("el argumento `{}` del comando {} no es válido: {}{}",
                                           clave, comando_, nombre_de<T>(), e.what())};
    }
  }

  // Una palabra de una enumeración, leída con `leer`: otra palabra se rechaza acá.
  template <class E>
  E tomar_palabra(std::string_view clave, std::optional<E> (*leer)(std::string_view)) const {
    auto texto = tomar<std::string>(clave);
    if (auto e = leer(texto)) return *e;
    throw RechazoDeArgumento{fmt::format("el argumento `{}` del comando {} no es válido: «{}» no es una de sus variantes",
                                         clave, comando_, texto)};
  }

  std::string_view comando() const { return comando_; }

 private:
  template <class T>
  static std::string nombre_de() {
    if constexpr (EsOpcional<T>::value) {
      return nombre_de<typename T::value_type>();
    } else if constexpr (EsRegistro<T>) {
      return fmt::format("struct {}: ", T::nombre_registro);
    } else {
      return {};
    }
  }

  [[noreturn]] void faltante_compartido(std::string_view clave) const {
    throw RechazoDeArgumento{
        fmt::format("el comando {} necesita `{}`, que no está registrado", comando_, clave)};
  }

  Servicios& servicios_;
  std::string_view comando_;
  const json& objeto_;
};

// Convierte el resultado de un comando en la respuesta al shell.
template <class T>
Respuesta responder_con(Resultado<T> r) {
  if (!r) return std::move(r).error();
  if constexpr (std::is_void_v<T>) {
    return Exito{nullptr};
  } else if constexpr (EsOpcional<T>::value) {
    return Exito{json_opcional(*r)};
  } else {
    return Exito{JsonOrdenado(std::move(*r))};
  }
}

}  // namespace zoq
