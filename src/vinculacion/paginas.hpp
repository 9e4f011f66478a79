// Las bajadas de la cuenta por páginas (catálogo, stock, fichas) piden cada página y
// entienden su respuesta por acá; cada una decide después qué hace con una falla.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Lo que se pide por página y lo más que se toma: una más grande que lo pedido no se aplica.
inline constexpr int TAMANO_DE_PAGINA = 500;
// base?desde=…&limite=500&cursor=…, con desde y cursor sólo si vienen y codificados.
std::string consulta_de_pagina_armar(std::string_view base, const std::optional<std::string>& desde,
                                     const std::optional<std::string>& cursor);

// Una página leída del `data`, entera y ya revisada, lista para aplicarse de a pasos:
// aplicar escribe los registros [desde, hasta) en la transacción de quien llama, con la
// hora de la página, y devuelve cuántas filas cambió. `registros`: cuántos trajo la página.
struct PaginaLeida {
  std::function<Resultado<std::uint64_t>(Conexion&, const std::string& ahora, std::size_t desde, std::size_t hasta)>
      aplicar;
  std::size_t registros = 0;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
  // Un cursor vacío termina la bajada igual que uno que falta.
  bool ultima() const { return !siguienteCursor || siguienteCursor->empty(); }
};

// Lo más que un paso de una página escribe en su transacción. Lo más caro que baja es un
// producto con cada texto en su tope y un nombre que no se parece a ningún otro: sus
// trigramas nuevos cuestan unos 4 ms en una caja cargada, y una página de 500 en una sola
// transacción tenía la base tomada dos o tres segundos, con una venta esperando.
inline constexpr std::size_t REGISTROS_POR_PASO = 25;

// Aplica la página de a REGISTROS_POR_PASO registros, en orden, cada paso en su propia
// transacción con la conexión tomada sólo si la caja sigue vinculada como `caja`; entre un
// paso y el siguiente suelta la conexión y deja pasar antes a quien la esperaba (una venta
// espera a lo sumo un paso). `cerrar` corre en la transacción del último paso (también en
// la del único paso de una página vacía): ahí se mueve la posición de la bajada, así que
// nunca queda adelante de lo aplicado. Una página cortada a mitad (una falla, un vínculo
// que cambió, la caja que se cae) deja sus primeros pasos y la posición de antes: la
// próxima corrida la vuelve a pedir y la aplica entera otra vez, por eso aplicar tiene que
// dar lo mismo sobre lo que ya escribió. `cambiadas` suma lo de los pasos confirmados,
// también si uno posterior falla. Falso si el vínculo cambió antes de algún paso.
Resultado<bool> pagina_por_pasos_aplicar(const ServicioDeVinculacion& s, EstadoCompartido& estado,
                                         std::string_view caja, const PaginaLeida& pagina,
                                         const std::function<Resultado<void>(Conexion&)>& cerrar,
                                         std::uint64_t& cambiadas);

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
