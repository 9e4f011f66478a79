// Los clientes: listarlos y buscarlos, darlos de alta, editarlos, darlos de baja y
// reactivarlos, con el documento que no se repite y la cola.
#include "clientes/clientes.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "fiscal/documentos.hpp"

namespace zoq {

namespace {

// Keeps the customer records: checks what the interface sends, writes the row and queues the
// change for upload. Creating and editing follow the same path: validate, check lengths, look for
// a repeated document, write, queue and reload the row to return it. Deactivating and reactivating
// only flip `activo`, through a shared helper. The routines that take a Conexion open no
// transaction of their own, so the row and its queue entry are kept or undone together only if the
// caller has one open; the commands at the end provide it through comando_escribir.
constexpr std::string_view COLUMNAS =
    "id, nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, activo";
const std::string SQL_CARGAR = fmt::format("SELECT {} FROM clientes WHERE id = ?1", COLUMNAS);
// ?1 at 1 lets inactive customers in, and an empty ?2 switches the text filter off. ?3 is the LIKE
// pattern, where a backslash makes a following % or _ literal.
const std::string SQL_LISTAR = fmt::format(
    "SELECT {} FROM clientes WHERE (?1 = 1 OR activo = 1) AND (?2 = '' OR nombre LIKE ?3 ESCAPE '\\' "
    "OR doc_nro LIKE ?3 ESCAPE '\\') ORDER BY nombre LIMIT ?4",
    COLUMNAS);
// Only active holders count, so the document of a deactivated customer can be used by another one.
// ?3 is the id to leave out, and an empty text leaves nobody out.
constexpr std::string_view SQL_DOCUMENTO =
    "SELECT nombre FROM clientes WHERE doc_tipo = ?1 AND doc_nro = ?2 AND activo = 1 AND id != ?3";
// Un alta de la caja y una de la cuenta sólo difieren en los valores: la misma sentencia.
constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO clientes (id, nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, "
    "activo, es_prueba, origen, sync_estado, brasvolen_id, brasvolen_actualizado_at, creado_at, actualizado_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16)";
// Un cambio de la caja deja ?9 a ?11 en null: `activo` y el vínculo quedan como estaban.
constexpr std::string_view SQL_ESCRIBIR =
    "UPDATE clientes SET nombre = ?1, doc_tipo = ?2, doc_nro = ?3, condicion_iva = ?4, email = ?5, "
    "telefono = ?6, domicilio = ?7, notas = ?8, activo = coalesce(?9, activo), "
    "brasvolen_id = coalesce(?10, brasvolen_id), brasvolen_actualizado_at = coalesce(?11, brasvolen_actualizado_at), "
    "sync_estado = ?12, actualizado_at = ?13 WHERE id = ?14";
// The condition on `activo` makes a repeated deactivation touch no row, so `actualizado_at` and
// `sync_estado` keep their values.
constexpr std::string_view SQL_BAJA =
    "UPDATE clientes SET activo = 0, sync_estado = 'pendiente', actualizado_at = ?1 WHERE id = ?2 AND activo = 1";
constexpr std::string_view SQL_REACTIVAR =
    "UPDATE clientes SET activo = 1, sync_estado = 'pendiente', actualizado_at = ?1 WHERE id = ?2 AND activo = 0";

constexpr std::int64_t LISTADO_MAXIMO = 200;

// Lo que decide si se encola es el modo en el momento del cambio, no la marca de la fila.
Resultado<void> cliente_encolar(Conexion& c, const std::string& id, std::string_view operacion) {
  // A customer created in practice mode and edited later in production is therefore queued, even
  // though its row is still marked as practice.
  return encolar(c, "cliente", id, operacion, !TRY(modo_es_produccion(c)));
}

// Con el modo del momento, como cliente_encolar.
Resultado<Cliente> cliente_activo_cambiar(Conexion& c, const std::string& id, std::string_view sql,
                                          std::string_view operacion) {
  // Loaded first only for the not-found error: the UPDATE touches zero rows both for an unknown id
  // and for a customer already in the requested state, and could not tell them apart.
  TRY(cliente_cargar(c, id));
  TRY(activo_cambiar(c, sql, "cliente", id, operacion, !TRY(modo_es_produccion(c))));
  return cliente_cargar(c, id);
}

// Los textos de la ficha, cada uno en su tope. Sin guardado (un alta) se revisan todos; en un
// cambio, uno guardado de antes más largo que vuelve igual se deja.
Resultado<void> cliente_largos_exigir(const CamposDeCliente& v, const Cliente* antes) {
  // Two lambdas because the required fields are plain strings that need wrapping, while the
  // optional ones are already std::optional. Both give nullopt when there is no previous record.
  const auto guardado = [&](auto campo) { return antes ? std::optional(antes->*campo) : std::nullopt; };
  const auto guardado_opcional = [&](auto campo) { return antes ? antes->*campo : std::nullopt; };
  TRY(largo_exigir_si_cambia(Largo::FichaNombre, "nombre", v.nombre, guardado(&Cliente::nombre)));
  TRY(largo_exigir_si_cambia(Largo::FichaDocumento, "docNro", v.doc_nro, guardado(&Cliente::doc_nro)));
  TRY(largo_exigir_si_cambia(Largo::FichaEmail, "email", v.email, guardado_opcional(&Cliente::email)));
  TRY(largo_exigir_si_cambia(Largo::FichaTelefono, "telefono", v.telefono, guardado_opcional(&Cliente::telefono)));
  TRY(largo_exigir_si_cambia(Largo::FichaDomicilio, "domicilio", v.domicilio, guardado_opcional(&Cliente::domicilio)));
  return largo_exigir_si_cambia(Largo::FichaNotas, "notas", v.notas, guardado_opcional(&Cliente::notas));
}

}  // namespace

// A missing key takes its default, but one of the first four present with null throws. The
// defaults are not final values: cliente_validar later turns an empty condicionIva and a docTipo
// of 0 into the ones that are stored.
void from_json(const json& j, DatosCliente& d) {
  d.nombre = campo_opcional<std::string>(j, "nombre").value_or("");
  d.doc_tipo = campo_opcional<std::int64_t>(j, "docTipo").value_or(0);
  d.doc_nro = campo_opcional<std::string>(j, "docNro").value_or("");
  d.condicion_iva = campo_opcional<std::string>(j, "condicionIva").value_or("");
  // Null en los cuatro primeros se rechaza: la interfaz siempre los manda con valor.
  for (auto clave : {"nombre", "docTipo", "docNro", "condicionIva"})
    if (j.contains(clave) && j.at(clave).is_null())
      throw ErrorDeDecodificacion(fmt::format("campo `{}`: no puede ser null", clave));
  d.email = campo_opcional<std::string>(j, "email");
  d.telefono = campo_opcional<std::string>(j, "telefono");
  d.domicilio = campo_opcional<std::string>(j, "domicilio");
  d.notas = campo_opcional<std::string>(j, "notas");
}

void to_json(JsonOrdenado& j, const Cliente& c) {
  // An absent value is written as an explicit null, so the object has the same ten keys for any
  // customer.
  auto o = [](const std::optional<std::string>& t) { return t ? JsonOrdenado(*t) : JsonOrdenado(nullptr); };
  j = JsonOrdenado{{"id", c.id},
                   {"nombre", c.nombre},
                   {"docTipo", c.doc_tipo},
                   {"docNro", c.doc_nro},
                   {"condicionIva", c.condicion_iva},
                   {"email", o(c.email)},
                   {"telefono", o(c.telefono)},
                   {"domicilio", o(c.domicilio)},
                   {"notas", o(c.notas)},
                   {"activo", c.activo}};
}

// Columns are looked up by name, so their order in COLUMNAS does not matter, but each name read
// here has to be in that list. The first one that cannot be read ends the function with its error.
Resultado<Cliente> cliente_leer_fila(const Sentencia& f) {
  Cliente c;
  c.id = TRY(f.texto_de("id"));
  c.nombre = TRY(f.texto_de("nombre"));
  c.doc_tipo = TRY(f.entero_de("doc_tipo"));
  c.doc_nro = TRY(f.texto_de("doc_nro"));
  c.condicion_iva = TRY(f.texto_de("condicion_iva"));
  c.email = TRY(f.texto_opcional_de("email"));
  c.telefono = TRY(f.texto_opcional_de("telefono"));
  c.domicilio = TRY(f.texto_opcional_de("domicilio"));
  c.notas = TRY(f.texto_opcional_de("notas"));
  c.activo = TRY(f.entero_de("activo")) != 0;
  return c;
}

Resultado<Cliente> cliente_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_CARGAR));
  st.con(id);
  if (!TRY(st.paso())) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese cliente no está cargado en la caja."));
  return cliente_leer_fila(st);
}

// Stops at the first failure, so the order of the checks decides which error the user sees. It
// does not touch the database: lengths and repeated documents are checked separately by the
// callers.
Resultado<CamposDeCliente> cliente_validar(const DatosCliente& d) {
  CamposDeCliente v;
  v.nombre = TRY(texto_obligatorio("nombre", "el nombre del cliente", d.nombre));
  v.doc_nro = texto_recortar(d.doc_nro);
  // Empty means the interface sent nothing, and the default is set without going through the
  // validator; any other text must pass it.
  v.condicion_iva = d.condicion_iva.empty() ? "consumidor_final" : TRY(condicion_iva_validar("condicionIva", d.condicion_iva));
  // 0 stands for a missing type and becomes 96, the same default as in CamposDeCliente. It has to
  // be settled before the next line, which checks the number according to its type.
  v.doc_tipo = d.doc_tipo == 0 ? 96 : d.doc_tipo;
  TRY(documento_fiscal_verificar(v.doc_tipo, v.doc_nro));
  v.email = texto_opcional(d.email);
  v.telefono = texto_opcional(d.telefono);
  v.domicilio = texto_opcional(d.domicilio);
  v.notas = texto_opcional(d.notas);
  return v;
}

Resultado<void> cliente_documento_verificar(Conexion& c, std::int64_t doc_tipo, std::string_view doc_nro,
                                            const std::optional<std::string>& excluir) {
  // Returns before querying, because many customers may share these values: two of type 99, or two
  // with the number "0", do not clash.
  if (doc_tipo == 99 || documento_sin_numero(doc_nro)) return {};
  // When editing, `excluir` carries the customer's own id; without it, saving a record with its
  // document unchanged would clash with itself.
  auto otro = TRY(c.texto_opcional(SQL_DOCUMENTO, doc_tipo, doc_nro, excluir.value_or("")));
  if (!otro) return {};
  return fallo(error_de_duplicado("docNro", fmt::format("Ese documento ya lo tiene {}.", *otro)));
}

Resultado<void> cliente_fila_insertar(Conexion& c, const std::string& id, const CamposDeCliente& f,
                                      const Procedencia& p) {
  // The arguments follow the numbering ?1 to ?16 of SQL_INSERTAR. `p.ahora` is passed once and
  // fills both the creation and the update time.
  return c.ejecutar(SQL_INSERTAR, id, f.nombre, f.doc_tipo, f.doc_nro, f.condicion_iva, f.email, f.telefono,
                    f.domicilio, f.notas, p.activo_al_crear(), p.de_prueba_al_crear(),
                    p.origen(), p.sync_estado(), p.cuenta_id(), p.version(), p.ahora);
}

Resultado<bool> cliente_fila_escribir(Conexion& c, const std::string& id, const CamposDeCliente& f,
                                      const Procedencia& p) {
  // The order follows ?1 to ?14, with the id last. Unlike `activo` and the link, the optional
  // fields have no coalesce: an empty email or telefono erases the stored one, so the caller must
  // pass the full record and not just what changed.
  TRY(c.ejecutar(SQL_ESCRIBIR, f.nombre, f.doc_tipo, f.doc_nro, f.condicion_iva, f.email, f.telefono, f.domicilio,
                 f.notas, p.activo(), p.cuenta_id(), p.version(), p.sync_estado(), p.ahora, id));
  // SQLite counts the rows matched by the WHERE, even if the values were the same, so false means
  // that the id does not exist.
  return c.cambios() > 0;
}

Resultado<Cliente> cliente_insertar(Conexion& c, const DatosCliente& d) {
  const auto v = TRY(cliente_validar(d));
  // Lengths are measured on the cleaned values, the ones that will be stored, and not on the text
  // as it arrived.
  TRY(cliente_largos_exigir(v, nullptr));
  TRY(cliente_documento_verificar(c, v.doc_tipo, v.doc_nro, std::nullopt));
  const auto id = id_nuevo();
  // The mode is read once and used for both the row and the queue, so that the two agree.
  const bool es_prueba = !TRY(modo_es_produccion(c));
  TRY(cliente_fila_insertar(c, id, v, Procedencia::de_la_caja(ahora_texto(), es_prueba)));
  TRY(encolar(c, "cliente", id, "alta", es_prueba));
  return cliente_cargar(c, id);
}

Resultado<Cliente> cliente_actualizar(Conexion& c, const std::string& id, const DatosCliente& d) {
  // Gives the not-found error before validating anything, and supplies the old values that let an
  // overlong text pass if it comes back unchanged.
  const auto antes = TRY(cliente_cargar(c, id));
  const auto v = TRY(cliente_validar(d));
  TRY(cliente_largos_exigir(v, &antes));
  TRY(cliente_documento_verificar(c, v.doc_tipo, v.doc_nro, id));
  // The returned bool is not needed: the load above already showed that the row exists. The
  // provenance carries no practice flag because SQL_ESCRIBIR does not write that column.
  TRY(cliente_fila_escribir(c, id, v, Procedencia::de_la_caja(ahora_texto())));
  TRY(cliente_encolar(c, id, "cambio"));
  return cliente_cargar(c, id);
}

Resultado<Cliente> cliente_dar_de_baja(Conexion& c, const std::string& id) {
  return cliente_activo_cambiar(c, id, SQL_BAJA, "baja");
}

Resultado<Cliente> cliente_reactivar(Conexion& c, const std::string& id) {
  return cliente_activo_cambiar(c, id, SQL_REACTIVAR, "cambio");
}

Resultado<Cliente> cliente_crear(EstadoCompartido& estado, const DatosCliente& datos) {
  // SIN_PERMISO still requires an open session; what it skips is the check of a specific
  // permission. Editing and listing work the same way, while deactivating and reactivating each
  // ask for their own.
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) { return cliente_insertar(x.conexion, datos); });
}

Resultado<Cliente> cliente_editar(EstadoCompartido& estado, const std::string& id, const DatosCliente& datos) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) { return cliente_actualizar(x.conexion, id, datos); });
}

Resultado<Cliente> cliente_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "cliente_baja", [&](Contexto& x) { return cliente_dar_de_baja(x.conexion, id); });
}

// This reactivates an existing customer; creating a new one is cliente_crear.
Resultado<Cliente> cliente_alta(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "cliente_alta", [&](Contexto& x) { return cliente_reactivar(x.conexion, id); });
}

Resultado<std::vector<Cliente>> cliente_listar(EstadoCompartido& estado, const std::optional<std::string>& busqueda,
                                               bool incluir_inactivos) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<Cliente>> {
    // Trimmed before use, so a search made only of spaces becomes empty and lists everyone, just
    // like no search at all.
    const auto t = texto_recortar(busqueda.value_or(""));
    auto st = TRY(x.conexion.preparar(SQL_LISTAR));
    const auto patron = TRY(busqueda_patron_armar("busqueda", t));
    // Bound in the order ?1 to ?4. The trimmed text goes in besides the pattern because the query
    // uses it to know whether there is a filter.
    st.con(incluir_inactivos, t, patron, LISTADO_MAXIMO);
    std::vector<Cliente> r;
    while (TRY(st.paso())) r.push_back(TRY(cliente_leer_fila(st)));
    return r;
  });
}

}  // namespace zoq
