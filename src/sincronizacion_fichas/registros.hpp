// Lo que contesta la cuenta a la sincronización de fichas: los resultados de cada subida
// (clientes, proveedores, movimientos de proveedores) y las páginas de cada bajada.
//
// La lectura es todo o nada: una clave requerida que falta, un tipo equivocado o un texto
// fuera de su lista rechaza la respuesta o la página entera, y de ella no se aplica nada.
// Las claves que un registro no lista se saltean, también adentro de las fichas. Los
// textos llegan tal cual: ni se recortan ni se cortan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace zoq {

// Clientes y proveedores comparten la forma; el de proveedores suma tres campos.
enum class DominioDeFichas { Clientes, Proveedores };

// La ficha tal como la tiene la cuenta. `nombreFantasia`, `cbu` y `aliasCbu` son sólo de
// proveedores: en un cliente no se leen y quedan vacíos. El `id` se exige pero no se usa
// en las subidas: el id de la cuenta viene siempre en `cuentaId`.
struct Ficha {
  std::string id;
  std::string nombre;
  std::optional<std::string> nombreFantasia;
  std::int64_t docTipo = 0;
  std::string docNro;
  std::string condicionIva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
  std::optional<std::string> cbu;
  std::optional<std::string> aliasCbu;
  bool activo = true;
};

enum class ResultadoDeFicha { Creado, Actualizado, Vinculado, Rechazado };
struct ResultadoDeUnaFicha {
  std::string localId;
  ResultadoDeFicha resultado = ResultadoDeFicha::Rechazado;
  std::optional<std::string> cuentaId;
  std::optional<Ficha> ficha;
  std::optional<std::string> actualizadoAt;
  std::optional<std::string> motivo;
};

enum class ResultadoDeMovimientoSubido { Aceptado, Duplicado, Rechazado };
struct ResultadoDeUnMovimiento {
  std::string localId;
  ResultadoDeMovimientoSubido resultado = ResultadoDeMovimientoSubido::Rechazado;
  std::optional<std::string> movimientoId;
  std::optional<std::string> motivo;
};

// Una ficha de la bajada: la ficha con el id local que la cuenta conoce y su versión.
struct FichaDeLaCuenta {
  Ficha ficha;
  std::optional<std::string> localId;
  std::string actualizadoAt;
};
struct PaginaDeFichas {
  std::vector<FichaDeLaCuenta> fichas;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
};

struct MovimientoDeLaCuenta {
  std::string id;
  std::string proveedorId;
  std::optional<std::string> proveedorLocalId;
  std::string fecha;
  std::string tipo;  // "debito" o "credito", ya revisado
  std::string concepto;
  std::int64_t importeCents = 0;
  std::string creadoAt;
};
struct PaginaDeMovimientos {
  std::vector<MovimientoDeLaCuenta> movimientos;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
};

// Cada lector toma el `data` de una respuesta aceptada; una falla es una
// ErrorDeDecodificacion con la descripción de la primera falta encontrada.
std::vector<ResultadoDeUnaFicha> respuesta_de_fichas_leer(const json& data, DominioDeFichas dominio);
std::vector<ResultadoDeUnMovimiento> respuesta_de_movimientos_leer(const json& data);
PaginaDeFichas pagina_de_fichas_leer(const json& data, DominioDeFichas dominio);
PaginaDeMovimientos pagina_de_movimientos_leer(const json& data);

// "Creado", "Actualizado", … para las líneas del log.
std::string_view resultado_de_ficha_nombre(ResultadoDeFicha r);

}  // namespace zoq
