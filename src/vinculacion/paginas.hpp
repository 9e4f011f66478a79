// Las bajadas de la cuenta por páginas (catálogo, stock, fichas) piden cada página y
// entienden su respuesta por acá; cada una decide después qué hace con una falla.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Lo que se pide por página y lo más que se toma: cada página se aplica en una transacción,
// y una más grande que lo pedido tendría el candado de la base lo que la cuenta quiera.
inline constexpr int TAMANO_DE_PAGINA = 500;
// base?desde=…&limite=500&cursor=…, con desde y cursor sólo si vienen y codificados.
std::string consulta_de_pagina_armar(std::string_view base, const std::optional<std::string>& desde,
                                     const std::optional<std::string>& cursor);

// Una página leída del `data`, lista para aplicarse en su transacción; aplicar devuelve
// cuántas filas cambió. `registros`: cuántos trajo la página.
struct PaginaLeida {
  std::function<Resultado<std::uint64_t>(Conexion&, const std::string& ahora)> aplicar;
  std::size_t registros = 0;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
  // Un cursor vacío termina la bajada igual que uno que falta.
  bool ultima() const { return !siguienteCursor || siguienteCursor->empty(); }
};
// Lee el `data` de una página; lo que no se lee es un ErrorDeDecodificacion.
using LectorDePagina = std::function<PaginaLeida(const json& data)>;

struct FallaDePagina {
  enum class Tipo {
    SinRespuesta,
    ClaveRechazada,   // el 401: quien baja decide si revoca
    CursorRechazado,  // un 400 a un pedido que llevaba cursor
    Rechazada,        // el 403
    Inesperada,       // cualquier otra respuesta, un `data` que no se lee o más registros que los pedidos
  };
  Tipo tipo;
  std::string detalle;  // para el log: "no se llegó: …", "403 …", "contestó …"
};
// GET de la página con la clave de la caja y su `data` leído. No anota nada.
Esperado<PaginaLeida, FallaDePagina> pagina_de_la_cuenta_bajar(const ServicioDeVinculacion& s,
                                                               std::string_view base, std::string_view clave,
                                                               const std::optional<std::string>& desde,
                                                               const std::optional<std::string>& cursor,
                                                               const LectorDePagina& leer);

}  // namespace zoq
