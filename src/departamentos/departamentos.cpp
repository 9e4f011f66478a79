// Los departamentos: listarlos, crearlos (o reactivar el dado de baja con el mismo
// nombre), editarlos, darlos de baja y reactivarlos.
#include "departamentos/departamentos.hpp"

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "precio/precio.hpp"
#include "base/permisos.hpp"

namespace zoq {

namespace {

// It is a macro because adjacent literals join at compile time, which a constexpr string_view
// cannot do. departamento_leer_fila looks up its columns by name, so a name dropped from here
// breaks every read.
#define COLUMNAS_DEPARTAMENTO "id, nombre, alicuota_iva, orden, activo, es_prueba, creado_at, actualizado_at"

constexpr std::string_view SQL_CARGAR = "SELECT " COLUMNAS_DEPARTAMENTO " FROM departamentos WHERE id = ?1";
constexpr std::string_view SQL_ACTIVOS =
    "SELECT " COLUMNAS_DEPARTAMENTO " FROM departamentos WHERE activo = 1 ORDER BY orden, nombre";
constexpr std::string_view SQL_TODOS =
    "SELECT " COLUMNAS_DEPARTAMENTO " FROM departamentos ORDER BY activo DESC, orden, nombre";
constexpr std::string_view SQL_HOMONIMO_INACTIVO =
    "SELECT id FROM departamentos WHERE nombre = ?1 COLLATE NOCASE AND activo = 0";
// There is no filter on activo, so inactive rows also hold their name. NOCASE folds only ASCII
// letters: "Bebidas" clashes with "BEBIDAS", but "Almacén" does not clash with "ALMACÉN".
constexpr std::string_view SQL_NOMBRE_USADO =
    "SELECT nombre FROM departamentos WHERE nombre = ?1 COLLATE NOCASE AND id <> ?2";
// MAX over an empty table is NULL, and NULL + 1 stays NULL, hence the COALESCE to 1. Gaps are not
// refilled: with 1, 2 and 7 stored, the result is 8.
constexpr std::string_view SQL_ORDEN_SIGUIENTE = "SELECT COALESCE(MAX(orden) + 1, 1) FROM departamentos";
constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO departamentos (id, nombre, alicuota_iva, orden, activo, es_prueba, creado_at, "
    "actualizado_at) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?6)";
constexpr std::string_view SQL_REACTIVAR_HOMONIMO =
    "UPDATE departamentos SET activo = 1, alicuota_iva = ?1, actualizado_at = ?2 WHERE id = ?3";
constexpr std::string_view SQL_EDITAR =
    "UPDATE departamentos SET nombre = ?1, alicuota_iva = ?2, orden = ?3, actualizado_at = ?4 WHERE id = ?5";
// The activo = 1 condition makes a repeated baja match no row, so actualizado_at keeps the time of
// the first one.
constexpr std::string_view SQL_BAJA =
    "UPDATE departamentos SET activo = 0, actualizado_at = ?1 WHERE id = ?2 AND activo = 1";
constexpr std::string_view SQL_REACTIVAR =
    "UPDATE departamentos SET activo = 1, actualizado_at = ?1 WHERE id = ?2 AND activo = 0";

constexpr std::string_view ENTIDAD = "departamento";
constexpr std::string_view ETIQUETA_NOMBRE = "el nombre del departamento";

// The query must take no parameters, since nothing is bound here, and must select
// COLUMNAS_DEPARTAMENTO. A row that fails to read ends the whole call with its error, so a partial
// list is never returned.
Resultado<std::vector<Departamento>> leer_todas(Conexion& c, std::string_view sql) {
  auto st = TRY(c.preparar(sql));
  std::vector<Departamento> r;
  while (TRY(st.paso())) r.push_back(TRY(departamento_leer_fila(st)));
  return r;
}

Resultado<std::vector<Departamento>> listar(EstadoCompartido& estado, std::string_view sql) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<Departamento>> {
    return leer_todas(x.conexion, sql);
  });
}

}  // namespace

// Keys go out in camelCase while the columns use underscores: alicuota_iva becomes alicuotaIva,
// the same spelling the from_json functions read.
void to_json(JsonOrdenado& j, const Departamento& d) {
  j = JsonOrdenado{{"id", d.id},         {"nombre", d.nombre},      {"alicuotaIva", d.alicuota_iva},
                   {"orden", d.orden},   {"activo", d.activo},      {"esPrueba", d.es_prueba},
                   {"creadoAt", d.creado_at}, {"actualizadoAt", d.actualizado_at}};
}

void from_json(const json& j, NuevoDepartamento& d) {
  // Ausente es vacío; null es un argumento inválido, como cualquier otro tipo.
  if (j.contains("nombre")) d.nombre = campo_requerido<std::string>(j, "nombre");
  d.alicuotaIva = campo_opcional<std::string>(j, "alicuotaIva");
  d.orden = campo_opcional<std::int64_t>(j, "orden");
}

void from_json(const json& j, CambioDepartamento& d) {
  d.nombre = campo_opcional<std::string>(j, "nombre");
  d.alicuotaIva = campo_opcional<std::string>(j, "alicuotaIva");
  d.orden = campo_opcional<std::int64_t>(j, "orden");
}

Resultado<Departamento> departamento_leer_fila(const Sentencia& f) {
  Departamento d;
  d.id = TRY(f.texto_de("id"));
  d.nombre = TRY(f.texto_de("nombre"));
  d.alicuota_iva = TRY(f.texto_de("alicuota_iva"));
  d.orden = TRY(f.entero_de("orden"));
  // The flags are stored as integers, so any nonzero value reads as true.
  d.activo = TRY(f.entero_de("activo")) != 0;
  d.es_prueba = TRY(f.entero_de("es_prueba")) != 0;
  d.creado_at = TRY(f.texto_de("creado_at"));
  d.actualizado_at = TRY(f.texto_de("actualizado_at"));
  return d;
}

// Inactive rows load too, which departamento_reactivar depends on. An unknown id is a NoEncontrado
// error, not an empty result.
Resultado<Departamento> departamento_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_CARGAR));
  st.con(id);
  if (!TRY(st.paso()))
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese departamento ya no está en la caja."));
  return departamento_leer_fila(st);
}

Resultado<std::vector<Departamento>> departamentos_activos_leer(Conexion& c) {
  return leer_todas(c, SQL_ACTIVOS);
}

Resultado<void> departamento_nombre_verificar(Conexion& c, const std::string& nombre,
                                              const std::optional<std::string>& excluir) {
  // The query returns the stored spelling, and that is what the message shows: asking for
  // "bebidas" when "Bebidas" exists reports «Bebidas».
  auto otro = TRY(c.texto_opcional(SQL_NOMBRE_USADO, nombre, excluir.value_or("")));
  if (!otro) return {};
  return fallo(error_con_ayuda(
      error_de_duplicado("nombre", fmt::format("Ya hay un departamento que se llama «{}».", *otro)),
      "Usá el que ya está o ponele otro nombre a este."));
}

Resultado<std::int64_t> departamento_orden_siguiente(Conexion& c) { return c.entero(SQL_ORDEN_SIGUIENTE); }

Resultado<Departamento> departamento_insertar(Conexion& c, const NuevoDepartamento& datos,
                                              const Sesion& sesion) {
  // The permission is checked here, not in the command wrapper, so code that calls this routine
  // inside its own transaction goes through it as well.
  TRY(permiso_exigir(sesion, "departamento_crear"));
  auto nombre = TRY(texto_obligatorio("nombre", ETIQUETA_NOMBRE, datos.nombre));
  TRY(largo_exigir(Largo::DepartamentoNombre, "nombre", nombre));
  // The rate is validated before either write path, so a bad one fails without touching a row.
  auto alicuota = datos.alicuotaIva ? TRY(alicuota_iva_validar(*datos.alicuotaIva)) : std::string("VEINTIUNO");
  const bool es_prueba = !TRY(modo_es_produccion(c));
  const auto ahora = ahora_texto();

  // El homónimo inactivo vuelve con su nombre, su orden y su marca de práctica, pero
  // con la alícuota pedida; se encola con el modo de ahora.
  if (auto inactivo = TRY(c.texto_opcional(SQL_HOMONIMO_INACTIVO, nombre))) {
    TRY(c.ejecutar(SQL_REACTIVAR_HOMONIMO, alicuota, ahora, *inactivo));
    // The id already existed, so the queue gets "cambio" instead of "alta".
    TRY(encolar(c, ENTIDAD, *inactivo, "cambio", es_prueba));
    return departamento_cargar(c, *inactivo);
  }

  // This has to come after the search for an inactive namesake. The check counts inactive rows as
  // well, so running it first would turn every revival into a duplicate error.
  TRY(departamento_nombre_verificar(c, nombre, std::nullopt));
  // A given orden is stored as it comes, even if another row has it; the listings then break the
  // tie by nombre.
  const auto orden = datos.orden ? *datos.orden : TRY(departamento_orden_siguiente(c));
  const auto id = id_nuevo();
  TRY(c.ejecutar(SQL_INSERTAR, id, nombre, alicuota, orden, es_prueba, ahora));
  TRY(encolar(c, ENTIDAD, id, "alta", es_prueba));
  return departamento_cargar(c, id);
}

Resultado<std::vector<Departamento>> departamento_listar(EstadoCompartido& estado) {
  return listar(estado, SQL_ACTIVOS);
}

Resultado<std::vector<Departamento>> departamento_listar_todos(EstadoCompartido& estado) {
  return listar(estado, SQL_TODOS);
}

Resultado<Departamento> departamento_crear(EstadoCompartido& estado, const NuevoDepartamento& datos) {
  // No permission is named here because departamento_insertar demands departamento_crear itself.
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) {
    return departamento_insertar(x.conexion, datos, x.sesion);
  });
}

Resultado<Departamento> departamento_editar(EstadoCompartido& estado, const std::string& id,
                                            const CambioDepartamento& datos) {
  return comando_escribir(estado, "departamento_editar", [&](Contexto& x) -> Resultado<Departamento> {
    auto& c = x.conexion;
    auto d = TRY(departamento_cargar(c, id));
    // Copied before d.nombre is overwritten, because the length check below compares the old name
    // with the new one.
    const auto antes = d.nombre;
    if (datos.nombre) d.nombre = TRY(texto_obligatorio("nombre", ETIQUETA_NOMBRE, *datos.nombre));
    TRY(largo_exigir_si_cambia(Largo::DepartamentoNombre, "nombre", d.nombre, antes));
    if (datos.alicuotaIva) d.alicuota_iva = TRY(alicuota_iva_validar(*datos.alicuotaIva));
    // Passing its own id keeps the row from clashing with itself when the name is unchanged or
    // only changes case.
    TRY(departamento_nombre_verificar(c, d.nombre, d.id));
    if (datos.orden) d.orden = *datos.orden;
    // All three columns are written every time; fields missing from datos go back with the values
    // just loaded.
    TRY(c.ejecutar(SQL_EDITAR, d.nombre, d.alicuota_iva, d.orden, ahora_texto(), d.id));
    TRY(encolar(c, ENTIDAD, d.id, "cambio", d.es_prueba));
    // Read again because d still carries the old actualizado_at.
    return departamento_cargar(c, d.id);
  });
}

Resultado<void> departamento_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "departamento_baja", [&](Contexto& x) -> Resultado<void> {
    auto& c = x.conexion;
    // Loading first makes an unknown id fail with NoEncontrado and supplies the es_prueba mark for
    // the queue.
    auto d = TRY(departamento_cargar(c, id));
    // Se encola con la marca de la fila.
    TRY(activo_cambiar(c, SQL_BAJA, ENTIDAD, d.id, "baja", d.es_prueba));
    return {};
  });
}

Resultado<Departamento> departamento_reactivar(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "departamento_editar", [&](Contexto& x) -> Resultado<Departamento> {
    auto& c = x.conexion;
    auto d = TRY(departamento_cargar(c, id));
    // An already active row does not match SQL_REACTIVAR, so with nothing changed the row is
    // returned as loaded.
    if (!TRY(activo_cambiar(c, SQL_REACTIVAR, ENTIDAD, d.id, "cambio", d.es_prueba))) return d;
    return departamento_cargar(c, id);
  });
}

}  // namespace zoq
