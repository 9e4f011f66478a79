// La lectura de lo que contesta la cuenta a las fichas: los resultados de cada subida y
// las páginas de cada bajada.
#include "sincronizacion_fichas/registros.hpp"

#include <fmt/format.h>

namespace zoq {
namespace {

// Returns the same reference it was given, so it can wrap an argument without copying the JSON.
const json& objeto_exigir(const json& v) {
  if (!v.is_object()) throw ErrorDeDecodificacion(fmt::format("se esperaba un objeto y llegó {}", v.type_name()));
  return v;
}

// Cada elemento de una lista con su posición en el error, para el log.
template <class T, class Leer>
std::vector<T> lista_leer(const json& objeto, std::string_view clave, Leer leer) {
  // The list is required: absent or null is an error, while an empty list is valid and gives an
  // empty vector.
  auto it = objeto.find(clave);
  if (it == objeto.end()) throw ErrorDeDecodificacion(fmt::format("falta el campo `{}`", clave));
  if (!it->is_array()) throw ErrorDeDecodificacion(fmt::format("campo `{}`: se esperaba una lista", clave));
  std::vector<T> r;
  r.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    // Each level puts its position in front of the inner message. A bad `tipo` in the third
    // movement reads "campo `movimientos`, elemento 2: campo `tipo`: …", with elements counted
    // from 0.
    try {
      r.push_back(leer(objeto_exigir((*it)[i])));
    } catch (const ErrorDeDecodificacion& e) {
      throw ErrorDeDecodificacion(fmt::format("campo `{}`, elemento {}: {}", clave, i, e.what()));
    }
  }
  return r;
}

// Fields are read in this order and the first fault throws, so the log names only that one. For a
// client the three supplier fields aren't even type-checked, so a wrong value there doesn't reject
// the answer.
Ficha ficha_leer(const json& j, DominioDeFichas dominio) {
  const bool proveedor = dominio == DominioDeFichas::Proveedores;
  Ficha f;
  f.id = campo_requerido<std::string>(j, "id");
  f.nombre = campo_requerido<std::string>(j, "nombre");
  if (proveedor) f.nombreFantasia = campo_opcional<std::string>(j, "nombreFantasia");
  f.docTipo = campo_requerido<std::int64_t>(j, "docTipo");
  // Kept as text, unlike `docTipo`, so leading zeros survive.
  f.docNro = campo_requerido<std::string>(j, "docNro");
  f.condicionIva = campo_requerido<std::string>(j, "condicionIva");
  f.email = campo_opcional<std::string>(j, "email");
  f.telefono = campo_opcional<std::string>(j, "telefono");
  f.domicilio = campo_opcional<std::string>(j, "domicilio");
  f.notas = campo_opcional<std::string>(j, "notas");
  if (proveedor) {
    f.cbu = campo_opcional<std::string>(j, "cbu");
    f.aliasCbu = campo_opcional<std::string>(j, "aliasCbu");
  }
  f.activo = campo_requerido<bool>(j, "activo");
  return f;
}

// The comparison is exact: "Creado" with a capital throws. An unknown text never falls back to the
// struct's default, Rechazado, which would pass for a real answer from the account.
ResultadoDeFicha resultado_de_ficha_leer(const std::string& t) {
  if (t == "creado") return ResultadoDeFicha::Creado;
  if (t == "actualizado") return ResultadoDeFicha::Actualizado;
  if (t == "vinculado") return ResultadoDeFicha::Vinculado;
  if (t == "rechazado") return ResultadoDeFicha::Rechazado;
  throw ErrorDeDecodificacion(fmt::format("campo `resultado`: «{}» no es un resultado de ficha", t));
}

// Aceptado and Duplicado stay apart here, though resultado_aplicar treats them alike except for
// the word it logs.
ResultadoDeMovimientoSubido resultado_de_movimiento_leer(const std::string& t) {
  if (t == "aceptado") return ResultadoDeMovimientoSubido::Aceptado;
  if (t == "duplicado") return ResultadoDeMovimientoSubido::Duplicado;
  if (t == "rechazado") return ResultadoDeMovimientoSubido::Rechazado;
  throw ErrorDeDecodificacion(fmt::format("campo `resultado`: «{}» no es un resultado de movimiento", t));
}

// La ficha se lee siempre que venga, diga lo que diga `resultado`: una ficha rota rechaza
// la respuesta también en un "creado".
std::optional<Ficha> ficha_opcional_leer(const json& j, DominioDeFichas dominio) {
  // Absent and null both mean no record. Anything else has to be a full one: an empty object fails
  // for lack of `id`.
  auto it = j.find("ficha");
  if (it == j.end() || it->is_null()) return std::nullopt;
  try {
    return ficha_leer(objeto_exigir(*it), dominio);
  } catch (const ErrorDeDecodificacion& e) {
    throw ErrorDeDecodificacion(fmt::format("campo `ficha`: {}", e.what()));
  }
}

}  // namespace

std::string_view resultado_de_ficha_nombre(ResultadoDeFicha r) {
  switch (r) {
    case ResultadoDeFicha::Creado: return "Creado";
    case ResultadoDeFicha::Actualizado: return "Actualizado";
    case ResultadoDeFicha::Vinculado: return "Vinculado";
    case ResultadoDeFicha::Rechazado: return "Rechazado";
  }
  // Reached only by a value outside the enum, since the switch returns for its four names.
  return "Rechazado";
}

std::vector<ResultadoDeUnaFicha> respuesta_de_fichas_leer(const json& data, DominioDeFichas dominio) {
  return lista_leer<ResultadoDeUnaFicha>(objeto_exigir(data), "resultados", [&](const json& j) {
    ResultadoDeUnaFicha r;
    r.localId = campo_requerido<std::string>(j, "localId");
    r.resultado = resultado_de_ficha_leer(campo_requerido<std::string>(j, "resultado"));
    // Optional whatever `resultado` says: a "creado" without `cuentaId` is read without error, and
    // it is up to the caller to notice.
    r.cuentaId = campo_opcional<std::string>(j, "cuentaId");
    r.ficha = ficha_opcional_leer(j, dominio);
    r.actualizadoAt = campo_opcional<std::string>(j, "actualizadoAt");
    r.motivo = campo_opcional<std::string>(j, "motivo");
    return r;
  });
}

// The results may come in any order and may leave some out: resultado_aplicar looks each movement
// up by `localId`, takes the first match and handles the one that has none.
std::vector<ResultadoDeUnMovimiento> respuesta_de_movimientos_leer(const json& data) {
  return lista_leer<ResultadoDeUnMovimiento>(objeto_exigir(data), "resultados", [](const json& j) {
    ResultadoDeUnMovimiento r;
    r.localId = campo_requerido<std::string>(j, "localId");
    r.resultado = resultado_de_movimiento_leer(campo_requerido<std::string>(j, "resultado"));
    // Its absence isn't a reading error. resultado_aplicar decides what it means, because failing
    // here would discard the results of the whole batch.
    r.movimientoId = campo_opcional<std::string>(j, "movimientoId");
    r.motivo = campo_opcional<std::string>(j, "motivo");
    return r;
  });
}

PaginaDeFichas pagina_de_fichas_leer(const json& data, DominioDeFichas dominio) {
  const auto& j = objeto_exigir(data);
  PaginaDeFichas p;
  p.fichas = lista_leer<FichaDeLaCuenta>(j, "fichas", [&](const json& f) {
    // Here the record's fields sit in the same object as `localId` and `actualizadoAt`, not under
    // a `ficha` key as in the upload results, so `f` is read for both.
    return FichaDeLaCuenta{ficha_leer(f, dominio), campo_opcional<std::string>(f, "localId"),
                           campo_requerido<std::string>(f, "actualizadoAt")};
  });
  p.siguienteCursor = campo_opcional<std::string>(j, "siguienteCursor");
  p.hasta = campo_opcional<std::string>(j, "hasta");
  return p;
}

// The page is read whole before bajada_correr applies any of it, so a fault in the last movement
// leaves none of this page written; earlier pages stay.
PaginaDeMovimientos pagina_de_movimientos_leer(const json& data) {
  const auto& j = objeto_exigir(data);
  PaginaDeMovimientos p;
  p.movimientos = lista_leer<MovimientoDeLaCuenta>(j, "movimientos", [](const json& m) {
    MovimientoDeLaCuenta r;
    r.id = campo_requerido<std::string>(m, "id");
    r.proveedorId = campo_requerido<std::string>(m, "proveedorId");
    // Only carried along: movimiento_de_la_cuenta_aplicar finds the supplier by `proveedorId`.
    r.proveedorLocalId = campo_opcional<std::string>(m, "proveedorLocalId");
    r.fecha = campo_requerido<std::string>(m, "fecha");
    r.tipo = campo_requerido<std::string>(m, "tipo");
    // This check must stay ahead of the insert: movimiento_de_la_cuenta_aplicar takes whatever
    // isn't "debito" as a credit, so an unknown text let through would be stored as one.
    if (r.tipo != "debito" && r.tipo != "credito")
      throw ErrorDeDecodificacion(fmt::format("campo `tipo`: «{}» no es debito ni credito", r.tipo));
    r.concepto = campo_requerido<std::string>(m, "concepto");
    // Only the type is checked here. An amount out of range doesn't reject the page; importe_entra
    // turns away that single movement when it is applied.
    r.importeCents = campo_requerido<std::int64_t>(m, "importeCents");
    r.creadoAt = campo_requerido<std::string>(m, "creadoAt");
    return r;
  });
  // bajada_correr asks for the following page with `siguienteCursor` and keeps `hasta` as the mark
  // to store at the end. Either may be missing without rejecting the page.
  p.siguienteCursor = campo_opcional<std::string>(j, "siguienteCursor");
  p.hasta = campo_opcional<std::string>(j, "hasta");
  return p;
}

}  // namespace zoq
