// Lo que contesta la cuenta, en una sola clase por respuesta. El orden de las reglas
// importa: "caja_desactualizada" gana sobre cualquier otra lectura de un 4xx, también
// sobre el 401 de la clave.
#include <fmt/format.h>

#include "error/anotar.hpp"
#include "vinculacion/cliente.hpp"

namespace zoq {
namespace {

// Gives back a member of the body's "error" object only when it is a string; a null body, an
// array, a missing "error" or a number gives nullopt, with no JSON type exception. With
// {"error":"x"} the result is also nullopt, because "error" is text there and not an object; the
// 400 rule reads that form by itself.
std::optional<std::string> texto_del_error(const json& valor, std::string_view miembro) {
  if (!valor.is_object()) return std::nullopt;
  auto error = valor.find("error");
  if (error == valor.end() || !error->is_object()) return std::nullopt;
  auto v = error->find(std::string(miembro));
  if (v == error->end() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string opcional_describir(const std::optional<std::string>& t) {
  return t ? fmt::format("«{}»", *t) : std::string("sin texto");
}

}  // namespace

RespuestaDelServicio respuesta_clasificar(const RespuestaHttp& respuesta) {
  // Una clave repetida vale con su último valor: la lectura estricta es de los registros.
  // Un cuerpo que no es JSON, o que anida más de lo que la caja puede recorrer, no trae JSON.
  const json cuerpo = json_leer_o_nada(respuesta.cuerpo).value_or(nullptr);
  const auto estado = respuesta.estado;
  auto mensaje = texto_del_error(cuerpo, "mensaje");

  // An empty optional never equals the text, so a body with no error.codigo goes on to the rules
  // by status. The same code in a 500 doesn't count either and ends in Otra.
  if (estado >= 400 && estado <= 499 && texto_del_error(cuerpo, "codigo") == "caja_desactualizada")
    return CajaDesactualizada{texto_del_error(cuerpo, "ayuda")};
  if (estado >= 200 && estado <= 299) {
    if (cuerpo.is_object()) {
      auto ok = cuerpo.find("ok");
      auto datos = cuerpo.find("data");
      // The order of the checks matters: the iterator is compared with end() before it is
      // dereferenced, and get<bool>() throws on a value that isn't boolean.
      // {"ok":true,"data":null} is still Datos, holding null, while {"ok":true} ends in Otra with
      // the fixed message.
      if (ok != cuerpo.end() && ok->is_boolean() && ok->get<bool>() && datos != cuerpo.end())
        return Datos{*datos};
    }
    return Otra{estado, std::string(MENSAJE_SIN_ENVELOPE)};
  }
  if (estado == 304) return SinCambios{};
  if (estado == 400) {
    // Only a body without "ok" whose "error" is plain text becomes ErrorDeToken; {"error":"x"}
    // gives the code x. With {"ok":false,"error":{"mensaje":"m"}} the result is Otra with 400 and
    // m.
    if (cuerpo.is_object() && !cuerpo.contains("ok")) {
      auto error = cuerpo.find("error");
      if (error != cuerpo.end() && error->is_string()) return ErrorDeToken{error->get<std::string>()};
    }
    return Otra{estado, mensaje};
  }
  if (estado == 401) return ClaveRechazada{};
  if (estado == 429) return DemasiadosPedidos{};
  return Otra{estado, mensaje};
}

std::string respuesta_describir(const RespuestaDelServicio& respuesta) {
  struct Describir {
    std::string operator()(const Datos& d) const { return "Datos " + d.valor.dump(); }
    std::string operator()(const ErrorDeToken& e) const { return fmt::format("ErrorDeToken «{}»", e.codigo); }
    std::string operator()(const ClaveRechazada&) const { return "ClaveRechazada"; }
    std::string operator()(const DemasiadosPedidos&) const { return "DemasiadosPedidos"; }
    std::string operator()(const SinCambios&) const { return "SinCambios"; }
    std::string operator()(const CajaDesactualizada& c) const {
      return "CajaDesactualizada " + opcional_describir(c.ayuda);
    }
    std::string operator()(const Otra& o) const {
      return fmt::format("Otra {} {}", o.estado, opcional_describir(o.mensaje));
    }
  };
  // std::visit needs an overload for every alternative, so adding a kind of answer that Describir
  // doesn't accept stops the build here.
  return std::visit(Describir{}, respuesta);
}

std::string resultado_describir(const ResultadoDelPedido& resultado) {
  if (!resultado) return "falla del transporte: " + resultado.error();
  return respuesta_describir(*resultado);
}

bool clave_de_caja_validar(std::string_view clave) {
  // The 68 characters include the prefix, and everything after it must be lowercase hexadecimal:
  // an "A" or a trailing space makes the key invalid.
  if (clave.size() != 68 || !clave.starts_with(PREFIJO_CLAVE_DE_CAJA)) return false;
  for (char c : clave.substr(PREFIJO_CLAVE_DE_CAJA.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The detail goes only to the log; the returned error carries fixed text, so the cashier's message
// doesn't change with the transport.
ErrorZoq sin_conexion_reportar(std::string_view detalle) {
  error_anotar(fmt::format("no se llegó a Brasvolen: {}", detalle));
  return error_nuevo(CodigoDeError::SinConexion, "No se pudo conectar con Brasvolen.",
                     "Revisá la conexión a internet de la caja y volvé a intentar.");
}

ErrorZoq respuesta_inesperada_reportar(std::string_view contexto, std::string_view detalle) {
  error_anotar(fmt::format("{}: {}", contexto, detalle));
  return error_nuevo(CodigoDeError::Interno, "Brasvolen contestó algo que la caja no esperaba.",
                     "Volvé a intentar en unos minutos.");
}

}  // namespace zoq
