// Las formas de una llamada de la interfaz y de su respuesta, y la del avisador que
// manda avisos a la interfaz. Están en la plataforma porque el puente y la ventana las
// usan; el despachador de lib/ y la emisión las toman de acá.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "error/error.hpp"

namespace zoq {

// Rechazo del shell: un texto plano, nunca un ErrorZoq (nombre desconocido, argumento
// que falta o que no se decodifica, objeto compartido sin registrar).
struct Rechazo {
  std::string texto;
};

struct Exito {
  JsonOrdenado valor;
};

using Respuesta = std::variant<Exito, ErrorZoq, Rechazo>;
using Responder = std::function<void(Respuesta)>;

struct Llamada {
  std::string nombre;
  json argumentos;
  Responder responder;
};

enum class Despacho { Atendido, NoAtendido };

// La falla vuelve como la descripción del que emite; sin datos llega std::nullopt.
using AvisadorDeLaInterfaz = std::function<ResultadoCrudo<void>(
    std::string_view nombre, const std::optional<nlohmann::json>& datos)>;

}  // namespace zoq
