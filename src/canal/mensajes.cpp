// Los mensajes que manda el servidor del canal, leídos con tipos estrictos: un campo de más
// se ignora, uno que falta o que viene con otro tipo deja el mensaje sin entender.
#include <fmt/format.h>

#include <set>

#include "base/json.hpp"
#include "canal/canal.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

struct Ilegible {
  std::string motivo;
};

// Como mucho 127 listas u objetos uno dentro de otro; el nivel 128 se rechaza.
constexpr int NIVELES_DEL_MENSAJE = 127;

// " at line L column C" de un byte del texto (índice desde 0): la línea cuenta desde 1 y
// la columna es la del byte en su línea, desde 1; el fin del texto lleva la del último.
std::string posicion(std::string_view texto, std::size_t indice, bool fin) {
  std::size_t linea = 1, inicio = 0;
  for (std::size_t i = 0; i < indice && i < texto.size(); ++i)
    if (texto[i] == '\n') ++linea, inicio = i + 1;
  std::size_t columna = fin ? texto.size() - inicio : indice - inicio + 1;
  return fmt::format(" at line {} column {}", linea, columna);
}

// La falla de sintaxis del lector, dicha como la dicen los mensajes del canal: qué se
// esperaba y dónde.
std::string motivo_de_sintaxis(std::string_view texto, const FallaDeJson& e) {
  std::string_view que = e.detalle;
  auto dice = [&](std::string_view parte) { return que.find(parte) != std::string_view::npos; };
  if (dice("unexpected end of input") || dice("missing closing quote")) {
    std::string_view dentro = dice("missing closing quote")  ? "a string"
                              : dice("while parsing array")  ? "a list"
                              : dice("while parsing object") ? "an object"
                                                             : "a value";
    return fmt::format("EOF while parsing {}{}", dentro, posicion(texto, texto.size(), true));
  }
  std::string_view motivo = dice("expected end of input")            ? "trailing characters"
                            : dice("while parsing array")            ? "expected `,` or `]`"
                            : dice("while parsing object separator") ? "expected `:`"
                            : dice("while parsing object key")       ? "key must be a string"
                            : dice("while parsing object")           ? "expected `,` or `}`"
                                                                     : "expected value";
  return fmt::format("{}{}", motivo, posicion(texto, e.byte == 0 ? 0 : e.byte - 1, false));
}

// Sólo cuentan las claves repetidas de los campos que se leen: un miembro desconocido
// repetido (o lo que traiga adentro) no molesta.
struct Leido {
  json valor;
  // Por objeto, el camino de claves desde la raíz ("", "caja", "caja/sucursal") seguido
  // de "#" y la clave repetida.
  std::set<std::string> repetidas;
};

Leido mensaje_parsear(std::string_view texto) {
  Leido r;
  std::vector<std::string> camino;               // la clave de cada nivel abierto
  std::vector<std::set<std::string>> claves;     // las ya vistas de cada objeto abierto
  std::string clave;
  json::parser_callback_t cb = [&](int, json::parse_event_t evento, json& valor) {
    switch (evento) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        camino.push_back(clave);
        claves.emplace_back();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        camino.pop_back();
        claves.pop_back();
        break;
      case json::parse_event_t::key:
        clave = valor.get<std::string>();
        if (!claves.back().insert(clave).second) {
          std::string ruta;
          for (std::size_t i = 1; i < camino.size(); ++i) ruta += (i > 1 ? "/" : "") + camino[i];
          r.repetidas.insert(ruta + "#" + clave);
        }
        break;
      default: break;
    }
    return true;
  };
  // El tope se mide antes de leer: lo que se armara más hondo ya no se podría recorrer.
  auto leido = json_leer(texto, NIVELES_DEL_MENSAJE, cb);
  if (!leido) {
    if (leido.error().tipo == FallaDeJson::Tipo::DemasiadoHondo)
      throw Ilegible{"recursion limit exceeded" + posicion(texto, leido.error().byte, false)};
    throw Ilegible{motivo_de_sintaxis(texto, leido.error())};
  }
  r.valor = std::move(*leido);
  return r;
}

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

// Un objeto del mensaje y su camino desde la raíz, para saber cuáles de sus claves vinieron
// repetidas.
struct Objeto {
  const json& v;
  const std::set<std::string>& repetidas;
  std::string camino;

  const json* miembro(std::string_view nombre) const {
    if (repetidas.contains(camino + "#" + std::string(nombre)))
      throw Ilegible{fmt::format("duplicate field `{}`", nombre)};
    auto it = v.find(nombre);
    return it == v.end() ? nullptr : &*it;
  }
  const json& requerido(std::string_view nombre) const {
    const json* m = miembro(nombre);
    if (!m) throw Ilegible{fmt::format("missing field `{}`", nombre)};
    return *m;
  }
  Objeto hijo(const json& valor, std::string_view nombre) const {
    return {valor, repetidas, camino.empty() ? std::string(nombre) : camino + "/" + std::string(nombre)};
  }
};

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

std::optional<SucursalVinculada> sucursal_leer(const Objeto& padre) {
  const json* v = padre.miembro("sucursal");
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) tipo_invalido(*v, "struct SucursalVinculada");
  auto o = padre.hijo(*v, "sucursal");
  return SucursalVinculada{texto(o.requerido("id")), texto(o.requerido("nombre"))};
}

std::optional<CajaDelCanal> caja_leer(const Objeto& mensaje) {
  const json* v = mensaje.miembro("caja");
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) tipo_invalido(*v, "struct CajaDelCanal");
  auto o = mensaje.hijo(*v, "caja");
  CajaDelCanal c;
  if (const json* e = o.miembro("estado"); e && !e->is_null()) c.estado = texto(*e);
  if (const json* n = o.miembro("versionCambios")) c.versionCambios = entero(*n);
  if (const json* b = o.miembro("bloqueada")) c.bloqueada = booleano(*b);
  c.sucursal = sucursal_leer(o);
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

MensajeDelServidor mensaje_armar(const Leido& leido) {
  const json& v = leido.valor;
  if (!v.is_object()) tipo_invalido(v, "internally tagged enum MensajeDelServidor");
  Objeto m{v, leido.repetidas, ""};
  const json& t = m.requerido("t");
  if (!t.is_string()) tipo_invalido(t, "variant identifier");
  auto tipo = t.get<std::string>();
  if (tipo == "hola")
    return Hola{entero(m.requerido("ahora")), texto(m.requerido("instalacion")), entero(m.requerido("ultimoAck")),
                caja_leer(m)};
  if (tipo == "ack") return Ack{entero(m.requerido("s"))};
  if (tipo == "aviso") return Aviso{area_leer(m.requerido("que")), caja_leer(m)};
  if (tipo == "error") {
    ErrorDelCanal e{texto(m.requerido("codigo")), std::nullopt};
    if (const json* s = m.miembro("s"); s && !s->is_null()) e.s = entero(*s);
    return e;
  }
  throw Ilegible{fmt::format("unknown variant `{}`, expected one of `hola`, `ack`, `aviso`, `error`", tipo)};
}

}  // namespace

ResultadoCrudo<MensajeDelServidor> mensaje_del_servidor_leer(std::string_view texto) {
  try {
    return mensaje_armar(mensaje_parsear(texto));
  } catch (const Ilegible& i) {
    return std::unexpected(i.motivo);
  }
}

}  // namespace zoq
