// Los proveedores: listarlos y buscarlos, darlos de alta, editarlos, darlos de baja y
// reactivarlos, con el documento que no se repite y la cola.
#include "proveedores/proveedores.hpp"

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "fiscal/documentos.hpp"
#include "error/instante.hpp"

namespace zoq {

namespace {

// proveedor_leer_fila looks these up by name, so a column it reads has to be listed here too.
constexpr std::string_view COLUMNAS =
    "id, nombre, nombre_fantasia, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, cbu, "
    "alias_cbu, activo, es_prueba, creado_at, actualizado_at";
// There is no filter on activo: a supplier that was taken down still loads, which editing and
// reactivating depend on.
const std::string SQL_CARGAR = fmt::format("SELECT {} FROM proveedores WHERE id = ?1", COLUMNAS);
// ?1 set to 1 lets the inactive ones in. ?2 is the trimmed search text and ?3 the LIKE pattern
// made from that same text, so the two have to be bound together.
const std::string SQL_LISTAR = fmt::format(
    "SELECT {} FROM proveedores WHERE (?1 = 1 OR activo = 1) AND (?2 = '' OR nombre LIKE ?3 ESCAPE '\\' "
    "OR doc_nro LIKE ?3 ESCAPE '\\') ORDER BY nombre",
    COLUMNAS);
// Los dados de baja cuentan: el índice único los cubre a todos.
constexpr std::string_view SQL_DOCUMENTO =
    "SELECT nombre FROM proveedores WHERE doc_tipo = ?1 AND doc_nro = ?2 AND id != ?3";
// Un alta de la caja y una de la cuenta sólo difieren en los valores: la misma sentencia.
constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO proveedores (id, nombre, nombre_fantasia, doc_tipo, doc_nro, condicion_iva, email, telefono, "
    "domicilio, notas, cbu, alias_cbu, activo, es_prueba, origen, sync_estado, brasvolen_id, "
    "brasvolen_actualizado_at, creado_at, actualizado_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?19)";
// Un cambio de la caja deja ?12 a ?14 en null: `activo` y el vínculo quedan como estaban.
constexpr std::string_view SQL_ESCRIBIR =
    "UPDATE proveedores SET nombre = ?1, nombre_fantasia = ?2, doc_tipo = ?3, doc_nro = ?4, condicion_iva = ?5, "
    "email = ?6, telefono = ?7, domicilio = ?8, notas = ?9, cbu = ?10, alias_cbu = ?11, "
    "activo = coalesce(?12, activo), brasvolen_id = coalesce(?13, brasvolen_id), "
    "brasvolen_actualizado_at = coalesce(?14, brasvolen_actualizado_at), sync_estado = ?15, actualizado_at = ?16 "
    "WHERE id = ?17";
// The condition on activo makes a repeated call touch no row, so neither the date nor sync_estado
// moves. SQL_REACTIVAR mirrors it with the same parameter order, which lets
// proveedor_activo_cambiar take either one.
constexpr std::string_view SQL_BAJA =
    "UPDATE proveedores SET activo = 0, sync_estado = 'pendiente', actualizado_at = ?1 WHERE id = ?2 AND activo = 1";
constexpr std::string_view SQL_REACTIVAR =
    "UPDATE proveedores SET activo = 1, sync_estado = 'pendiente', actualizado_at = ?1 WHERE id = ?2 AND activo = 0";

// Turns what arrived into the fields to store, for both a new supplier and an edit. An edit
// replaces the whole record: an absent docTipo becomes 80 and an absent condicionIva becomes
// responsable_inscripto, not the values stored before. Lengths are left to
// proveedor_largos_exigir, which needs the earlier record.
Resultado<CamposDeProveedor> proveedor_revisar(Conexion& c, const NuevoProveedor& d,
                                             const std::optional<std::string>& excluir) {
  CamposDeProveedor v;
  v.nombre = TRY(texto_obligatorio("nombre", "el nombre del proveedor", d.nombre));
  v.doc_tipo = d.doc_tipo.value_or(80);
  v.doc_nro = texto_opcional(d.doc_nro).value_or("");
  v.condicion_iva = d.condicion_iva ? TRY(condicion_iva_validar("condicionIva", *d.condicion_iva))
                                    : std::string("responsable_inscripto");
  TRY(documento_fiscal_verificar(v.doc_tipo, v.doc_nro));
  // Suppliers without a document number skip the lookup, so several of them can coexist with the
  // same document type.
  if (!v.doc_nro.empty()) {
    // On an edit the supplier's own id is excluded; otherwise saving it with its document
    // unchanged would clash with itself. The name found goes into the message, so the user learns
    // who holds the document.
    auto otro = TRY(c.texto_opcional(SQL_DOCUMENTO, v.doc_tipo, v.doc_nro, excluir.value_or("")));
    if (otro) return fallo(error_de_duplicado("docNro", fmt::format("Ese documento ya lo tiene {}.", *otro)));
  }
  v.nombre_fantasia = texto_opcional(d.nombre_fantasia);
  v.email = texto_opcional(d.email);
  v.telefono = texto_opcional(d.telefono);
  v.domicilio = texto_opcional(d.domicilio);
  v.notas = texto_opcional(d.notas);
  v.cbu = texto_opcional(d.cbu);
  v.alias_cbu = texto_opcional(d.alias_cbu);
  return v;
}

// Los textos de la ficha, cada uno en su tope. Sin guardado (un alta) se revisan todos; en un
// cambio, uno guardado de antes más largo que vuelve igual se deja.
Resultado<void> proveedor_largos_exigir(const CamposDeProveedor& v, const Proveedor* antes) {
  // Two helpers because nombre and doc_nro are plain strings that need wrapping, while the other
  // fields are already optional and would end up as an optional inside another. Both give nullopt
  // when there is no earlier record.
  const auto guardado = [&](auto campo) { return antes ? std::optional(antes->*campo) : std::nullopt; };
  const auto guardado_opcional = [&](auto campo) { return antes ? antes->*campo : std::nullopt; };
  TRY(largo_exigir_si_cambia(Largo::FichaNombre, "nombre", v.nombre, guardado(&Proveedor::nombre)));
  TRY(largo_exigir_si_cambia(Largo::FichaNombreFantasia, "nombreFantasia", v.nombre_fantasia,
                             guardado_opcional(&Proveedor::nombre_fantasia)));
  TRY(largo_exigir_si_cambia(Largo::FichaDocumento, "docNro", v.doc_nro, guardado(&Proveedor::doc_nro)));
  TRY(largo_exigir_si_cambia(Largo::FichaEmail, "email", v.email, guardado_opcional(&Proveedor::email)));
  TRY(largo_exigir_si_cambia(Largo::FichaTelefono, "telefono", v.telefono, guardado_opcional(&Proveedor::telefono)));
  TRY(largo_exigir_si_cambia(Largo::FichaDomicilio, "domicilio", v.domicilio,
                             guardado_opcional(&Proveedor::domicilio)));
  TRY(largo_exigir_si_cambia(Largo::FichaNotas, "notas", v.notas, guardado_opcional(&Proveedor::notas)));
  TRY(largo_exigir_si_cambia(Largo::FichaCbu, "cbu", v.cbu, guardado_opcional(&Proveedor::cbu)));
  return largo_exigir_si_cambia(Largo::FichaAliasCbu, "aliasCbu", v.alias_cbu, guardado_opcional(&Proveedor::alias_cbu));
}

// The practice flag comes from the mode at this moment, not from the es_prueba stored in the
// supplier's row.
Resultado<void> proveedor_encolar(Conexion& c, const std::string& id, std::string_view operacion) {
  return encolar(c, "proveedor", id, operacion, !TRY(modo_es_produccion(c)));
}

// Con el modo del momento, como proveedor_encolar.
Resultado<Proveedor> proveedor_activo_cambiar(Conexion& c, const std::string& id, std::string_view sql,
                                              std::string_view operacion) {
  // Loaded just for its error: an UPDATE on an unknown id would match no row and say nothing,
  // while this ends in NoEncontrado before anything is written or queued.
  TRY(proveedor_cargar(c, id));
  TRY(activo_cambiar(c, sql, "proveedor", id, operacion, !TRY(modo_es_produccion(c))));
  // Read again so that the caller gets the new activo and date, not the values from before the
  // change.
  return proveedor_cargar(c, id);
}

}  // namespace

void from_json(const json& j, NuevoProveedor& p) {
  // A missing name becomes an empty one and is left for texto_obligatorio in proveedor_revisar,
  // which names the field for the user. An explicit null is refused below, already while decoding.
  // Edits go through here too, so they follow the same rule.
  p.nombre = campo_opcional<std::string>(j, "nombre").value_or("");
  if (j.contains("nombre") && j.at("nombre").is_null())
    throw ErrorDeDecodificacion("campo `nombre`: no puede ser null");
  p.nombre_fantasia = campo_opcional<std::string>(j, "nombreFantasia");
  p.doc_tipo = campo_opcional<std::int64_t>(j, "docTipo");
  p.doc_nro = campo_opcional<std::string>(j, "docNro");
  p.condicion_iva = campo_opcional<std::string>(j, "condicionIva");
  p.email = campo_opcional<std::string>(j, "email");
  p.telefono = campo_opcional<std::string>(j, "telefono");
  p.domicilio = campo_opcional<std::string>(j, "domicilio");
  p.notas = campo_opcional<std::string>(j, "notas");
  p.cbu = campo_opcional<std::string>(j, "cbu");
  p.alias_cbu = campo_opcional<std::string>(j, "aliasCbu");
}

void to_json(JsonOrdenado& j, const Proveedor& p) {
  // Absent texts are sent as null instead of being dropped, so the interface finds the same keys
  // in each supplier.
  auto o = [](const std::optional<std::string>& t) { return t ? JsonOrdenado(*t) : JsonOrdenado(nullptr); };
  j = JsonOrdenado{{"id", p.id},
                   {"nombre", p.nombre},
                   {"nombreFantasia", o(p.nombre_fantasia)},
                   {"docTipo", p.doc_tipo},
                   {"docNro", p.doc_nro},
                   {"condicionIva", p.condicion_iva},
                   {"email", o(p.email)},
                   {"telefono", o(p.telefono)},
                   {"domicilio", o(p.domicilio)},
                   {"notas", o(p.notas)},
                   {"cbu", o(p.cbu)},
                   {"aliasCbu", o(p.alias_cbu)},
                   {"activo", p.activo},
                   {"esPrueba", p.es_prueba},
                   {"creadoAt", p.creado_at},
                   {"actualizadoAt", p.actualizado_at}};
}

// Expects a statement already standing on a row and does not advance it; the caller does the
// stepping. The first column that cannot be read ends the reading with its error, so a half-filled
// supplier is never returned.
Resultado<Proveedor> proveedor_leer_fila(const Sentencia& f) {
  Proveedor p;
  p.id = TRY(f.texto_de("id"));
  p.nombre = TRY(f.texto_de("nombre"));
  p.nombre_fantasia = TRY(f.texto_opcional_de("nombre_fantasia"));
  p.doc_tipo = TRY(f.entero_de("doc_tipo"));
  p.doc_nro = TRY(f.texto_de("doc_nro"));
  p.condicion_iva = TRY(f.texto_de("condicion_iva"));
  p.email = TRY(f.texto_opcional_de("email"));
  p.telefono = TRY(f.texto_opcional_de("telefono"));
  p.domicilio = TRY(f.texto_opcional_de("domicilio"));
  p.notas = TRY(f.texto_opcional_de("notas"));
  p.cbu = TRY(f.texto_opcional_de("cbu"));
  p.alias_cbu = TRY(f.texto_opcional_de("alias_cbu"));
  p.activo = TRY(f.entero_de("activo")) != 0;
  p.es_prueba = TRY(f.entero_de("es_prueba")) != 0;
  p.creado_at = TRY(f.texto_de("creado_at"));
  p.actualizado_at = TRY(f.texto_de("actualizado_at"));
  return p;
}

// Active or not, the supplier is returned; whoever cares about the difference has to look at
// activo.
Resultado<Proveedor> proveedor_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_CARGAR));
  st.con(id);
  if (!TRY(st.paso()))
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese proveedor no está cargado en la caja."));
  return proveedor_leer_fila(st);
}

// The arguments follow ?1 to ?19 by position. The last one fills both creado_at and
// actualizado_at, so a new row starts with the two dates equal. It neither checks nor queues:
// proveedor_insertar does that around it.
Resultado<void> proveedor_fila_insertar(Conexion& c, const std::string& id, const CamposDeProveedor& f,
                                        const Procedencia& p) {
  return c.ejecutar(SQL_INSERTAR, id, f.nombre, f.nombre_fantasia, f.doc_tipo, f.doc_nro, f.condicion_iva, f.email,
                    f.telefono, f.domicilio, f.notas, f.cbu, f.alias_cbu, p.activo_al_crear(),
                    p.de_prueba_al_crear(), p.origen(), p.sync_estado(), p.cuenta_id(), p.version(), p.ahora);
}

// The order of the last arguments differs from the insert: here activo, the account id and the
// version come before sync_estado, and the id closes the list as ?17. es_prueba, origen and
// creado_at are not in the statement, so they stay as they were created.
Resultado<bool> proveedor_fila_escribir(Conexion& c, const std::string& id, const CamposDeProveedor& f,
                                        const Procedencia& p) {
  TRY(c.ejecutar(SQL_ESCRIBIR, f.nombre, f.nombre_fantasia, f.doc_tipo, f.doc_nro, f.condicion_iva, f.email,
                 f.telefono, f.domicilio, f.notas, f.cbu, f.alias_cbu, p.activo(),
                 p.cuenta_id(), p.version(), p.sync_estado(), p.ahora, id));
  // Asked right after the UPDATE, before another statement can replace the count. The update does
  // not compare old and new values, so writing identical fields still counts as a change.
  return c.cambios() > 0;
}

// The checks come before the first write, so a rejected supplier leaves neither a row nor a queue
// entry. No transaction is opened here: the row and its queue entry stand or fall together only
// inside the caller's.
Resultado<Proveedor> proveedor_insertar(Conexion& c, const NuevoProveedor& d) {
  const auto v = TRY(proveedor_revisar(c, d, std::nullopt));
  TRY(proveedor_largos_exigir(v, nullptr));
  const auto id = id_nuevo();
  // The mode is read once and used for both the row and the queue entry, so the two cannot
  // disagree about being practice.
  const bool es_prueba = !TRY(modo_es_produccion(c));
  TRY(proveedor_fila_insertar(c, id, v, Procedencia::de_la_caja(ahora_texto(), es_prueba)));
  TRY(encolar(c, "proveedor", id, "alta", es_prueba));
  return proveedor_cargar(c, id);
}

Resultado<Proveedor> proveedor_actualizar(Conexion& c, const std::string& id, const NuevoProveedor& d) {
  // The earlier record serves two ends: an unknown id stops here, and proveedor_largos_exigir can
  // let through an old text that is over its limit but comes back unchanged.
  const auto antes = TRY(proveedor_cargar(c, id));
  const auto v = TRY(proveedor_revisar(c, d, id));
  TRY(proveedor_largos_exigir(v, &antes));
  // The result is not looked at because the load above already proved that the row exists. The
  // change is queued even when the fields are the same as before.
  TRY(proveedor_fila_escribir(c, id, v, Procedencia::de_la_caja(ahora_texto())));
  TRY(proveedor_encolar(c, id, "cambio"));
  return proveedor_cargar(c, id);
}

// Taking down a supplier that is already inactive is not an error as far as the UPDATE goes: it
// matches no row, and the supplier comes back as it is.
Resultado<Proveedor> proveedor_dar_de_baja(Conexion& c, const std::string& id) {
  return proveedor_activo_cambiar(c, id, SQL_BAJA, "baja");
}

// Queued as "cambio", since the supplier already exists; "alta" is used by proveedor_insertar for
// new ones.
Resultado<Proveedor> proveedor_reactivar(Conexion& c, const std::string& id) {
  return proveedor_activo_cambiar(c, id, SQL_REACTIVAR, "cambio");
}

// The commands from here on only add the session handling of comando_escribir or comando_leer; the
// rules live in the routines that take a Conexion, so other code can reuse them inside its own
// transaction.
Resultado<Proveedor> proveedor_crear(EstadoCompartido& estado, const NuevoProveedor& datos) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) { return proveedor_insertar(x.conexion, datos); });
}

Resultado<Proveedor> proveedor_editar(EstadoCompartido& estado, const std::string& id, const NuevoProveedor& datos) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) { return proveedor_actualizar(x.conexion, id, datos); });
}

// Unlike creating and editing, which pass SIN_PERMISO, taking down and reactivating each name a
// permission of their own.
Resultado<Proveedor> proveedor_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "proveedor_baja", [&](Contexto& x) { return proveedor_dar_de_baja(x.conexion, id); });
}

// Reactivates an existing supplier despite its name; new ones are created through proveedor_crear.
Resultado<Proveedor> proveedor_alta(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "proveedor_alta", [&](Contexto& x) { return proveedor_reactivar(x.conexion, id); });
}

Resultado<std::vector<Proveedor>> proveedor_listar(EstadoCompartido& estado,
                                                   const std::optional<std::string>& busqueda,
                                                   bool incluir_inactivos) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<Proveedor>> {
    // The text is trimmed once, and both the comparison and the pattern use that result. An absent
    // search is treated like an empty one.
    const auto t = texto_recortar(busqueda.value_or(""));
    auto st = TRY(x.conexion.preparar(SQL_LISTAR));
    // Building the pattern can fail, and that error goes back under the field "busqueda" before
    // the query runs.
    const auto patron = TRY(busqueda_patron_armar("busqueda", t));
    st.con(incluir_inactivos, t, patron);
    std::vector<Proveedor> r;
    while (TRY(st.paso())) r.push_back(TRY(proveedor_leer_fila(st)));
    return r;
  });
}

}  // namespace zoq
