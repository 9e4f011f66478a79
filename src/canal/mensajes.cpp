// Los mensajes que manda el servidor del canal, leídos con tipos estrictos: un campo de más
// se ignora, uno que falta o que viene con otro tipo deja el mensaje sin entender.
#include <fmt/format.h>

#include "base/json.hpp"
#include "canal/canal.hpp"

namespace zoq {
namespace {

struct Ilegible {
  std::string motivo;
};

std::string que_vino(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_object()) return "map";
  if (v.is_array()) return "sequence";
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
  if (v.is_string()) return fmt::format("string \"{}\"", v.get<std::string>());
  if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
  return fmt::format("integer `{}`", v.dump());
}

[[noreturn]] void tipo_invalido(const json& v, std::string_view esperado) {
  throw Ilegible{fmt::format("invalid type: {}, expected {}", que_vino(v), esperado)};
}

const json* miembro(const json& objeto, std::string_view nombre) {
  auto it = objeto.find(nombre);
  return it == objeto.end() ? nullptr : &*it;
}

const json& requerido(const json& objeto, std::string_view nombre) {
  const json* v = miembro(objeto, nombre);
  if (!v) throw Ilegible{fmt::format("missing field `{}`", nombre)};
  return *v;
}

std::int64_t entero(const json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    throw Ilegible{fmt::format("invalid value: integer `{}`, expected i64", v.dump())};
  if (!v.is_number_integer()) tipo_invalido(v, "i64");
  return v.get<std::int64_t>();
}

std::string texto(const json& v) {
  if (!v.is_string()) tipo_invalido(v, "a string");
  return v.get<std::string>();
}

bool booleano(const json& v) {
  if (!v.is_boolean()) tipo_invalido(v, "a boolean");
  return v.get<bool>();
}

std::optional<SucursalVinculada> sucursal_leer(const json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) tipo_invalido(*v, "struct SucursalVinculada");
  return SucursalVinculada{texto(requerido(*v, "id")), texto(requerido(*v, "nombre"))};
}

std::optional<CajaDelCanal> caja_leer(const json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) tipo_invalido(*v, "struct CajaDelCanal");
  CajaDelCanal c;
  if (const json* e = miembro(*v, "estado"); e && !e->is_null()) c.estado = texto(*e);
  if (const json* n = miembro(*v, "versionCambios")) c.versionCambios = entero(*n);
  if (const json* b = miembro(*v, "bloqueada")) c.bloqueada = booleano(*b);
  c.sucursal = sucursal_leer(miembro(*v, "sucursal"));
  return c;
}

AreaDeAviso area_leer(const json& v) {
  if (!v.is_string()) tipo_invalido(v, "string or map");
  auto nombre = v.get<std::string>();
  for (std::size_t i = 0; i < NOMBRES_DE_AREAS.size(); ++i)
    if (NOMBRES_DE_AREAS[i] == nombre) return static_cast<AreaDeAviso>(i);
  std::string todas;
  for (auto n : NOMBRES_DE_AREAS) todas += (todas.empty() ? "`" : ", `") + std::string(n) + "`";
  throw Ilegible{fmt::format("unknown variant `{}`, expected one of {}", nombre, todas)};
}

MensajeDelServidor mensaje_armar(const json& v) {
  if (!v.is_object()) tipo_invalido(v, "internally tagged enum MensajeDelServidor");
  const json& t = requerido(v, "t");
  if (!t.is_string()) tipo_invalido(t, "variant identifier");
  auto tipo = t.get<std::string>();
  if (tipo == "hola")
    return Hola{entero(requerido(v, "ahora")), texto(requerido(v, "instalacion")), entero(requerido(v, "ultimoAck")),
                caja_leer(miembro(v, "caja"))};
  if (tipo == "ack") return Ack{entero(requerido(v, "s"))};
  if (tipo == "aviso") return Aviso{area_leer(requerido(v, "que")), caja_leer(miembro(v, "caja"))};
  if (tipo == "error") {
    ErrorDelCanal e{texto(requerido(v, "codigo")), std::nullopt};
    if (const json* s = miembro(v, "s"); s && !s->is_null()) e.s = entero(*s);
    return e;
  }
  throw Ilegible{fmt::format("unknown variant `{}`, expected one of `hola`, `ack`, `aviso`, `error`", tipo)};
}

}  // namespace

std::expected<MensajeDelServidor, std::string> mensaje_del_servidor_leer(std::string_view texto) {
  std::string error;
  // El lector estricto ya rechaza claves repetidas, texto después del valor y JSON roto.
  auto valor = json_estricto(texto, &error);
  if (!valor) return std::unexpected(error);
  try {
    return mensaje_armar(*valor);
  } catch (const Ilegible& i) {
    return std::unexpected(i.motivo);
  }
}

}  // namespace zoq
