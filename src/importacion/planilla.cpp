// Lo que la interfaz y la caja comparten de una planilla: las entidades, la tabla fija de
// columnas, la fila que llega, el tope de filas y la forma del plan de cada fila.
#include <array>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "importacion/importacion.hpp"

namespace zoq {

namespace {

using Alias = std::string_view;

// Other headings accepted for each column. The title itself is not repeated in these lists, as it
// travels separately in the table. They live as long as the program, which the spans held by the
// tables need.
constexpr std::array<Alias, 5> A_NOMBRE_PRODUCTO = {"Producto", "Artículo", "Nombre del producto",
                                                    "Descripción", "Detalle"};
constexpr std::array<Alias, 7> A_BARRAS = {"Cod. barras", "Código de barra", "Código barra", "Barras",
                                           "EAN", "EAN13", "UPC"};
// A plain "Código" belongs to the internal code, not to the barcode, whose aliases all say so in
// some way. An alias should stay in a single column of its entity, or the heading would be
// ambiguous.
constexpr std::array<Alias, 8> A_INTERNO = {"Código", "Cod", "Cód.", "SKU", "Código de producto",
                                            "Código de artículo", "Código propio", "Interno"};
constexpr std::array<Alias, 8> A_PRECIO = {"Precio", "Precio de venta", "Precio venta", "Precio con IVA",
                                           "Precio final con IVA", "Precio público", "PVP",
                                           "Precio unitario"};
// The cost aliases speak of an amount without IVA, while those of the price include it. The two
// columns are therefore not on the same basis.
constexpr std::array<Alias, 4> A_COSTO = {"Costo unitario", "Precio de costo", "Costo sin IVA",
                                          "Costo neto"};
// "IVA" is also an alias of the tax condition of clients and suppliers. They do not clash because
// the product table never shares a list with the other two.
constexpr std::array<Alias, 6> A_ALICUOTA = {"Alícuota", "Alícuota IVA", "IVA", "IVA %", "% IVA",
                                             "Tasa de IVA"};
constexpr std::array<Alias, 6> A_STOCK = {"Stock actual", "Stock inicial", "Cantidad", "Existencia",
                                          "Existencias", "Conteo"};
constexpr std::array<Alias, 3> A_MINIMO = {"Mínimo", "Stock min", "Stock minimo"};

// The client and supplier lists differ only in the middle alias, so a "Proveedor" heading is not
// offered as the name of a client.
constexpr std::array<Alias, 3> A_NOMBRE_CLIENTE = {"Razón social", "Cliente", "Denominación"};
constexpr std::array<Alias, 3> A_NOMBRE_PROVEEDOR = {"Razón social", "Proveedor", "Denominación"};
constexpr std::array<Alias, 2> A_FANTASIA = {"Fantasía", "Nombre comercial"};
constexpr std::array<Alias, 3> A_TIPO_DOC = {"Tipo de doc", "Tipo doc", "Tipo documento"};
// CUIT, CUIL and DNI headings all lead to the same documento column. The kind of document has its
// own column, tipoDocumento.
constexpr std::array<Alias, 9> A_DOCUMENTO = {"Número de documento", "Nro. de documento", "Nro doc",
                                              "CUIT", "CUIL", "DNI", "CUIT/CUIL", "CUIT/DNI",
                                              "Nro documento"};
constexpr std::array<Alias, 5> A_CONDICION = {"Condición IVA", "Condición de IVA", "IVA",
                                              "Situación frente al IVA", "Condición"};
constexpr std::array<Alias, 4> A_EMAIL = {"E-mail", "Mail", "Correo", "Correo electrónico"};
constexpr std::array<Alias, 4> A_TELEFONO = {"Tel", "Tel.", "Celular", "WhatsApp"};
constexpr std::array<Alias, 2> A_DOMICILIO = {"Dirección", "Calle"};
constexpr std::array<Alias, 2> A_NOTAS = {"Observaciones", "Nota"};
constexpr std::array<Alias, 2> A_CBU = {"CBU/CVU", "CVU"};
constexpr std::array<Alias, 2> A_ALIAS_CBU = {"Alias CBU", "Alias"};

// Examples are kept as text even in numeric columns, where numerica tells how to treat them. Both
// codes are marked as text although a barcode is all digits, because they are identifiers and not
// quantities.
const std::array<ColumnaDePlanilla, 8> COLUMNAS_PRODUCTOS = {{
    {"nombre", "Nombre", A_NOMBRE_PRODUCTO, "Yerba mate 500 g", 30, false},
    {"codigoBarras", "Código de barras", A_BARRAS, "7790001234567", 20, false},
    {"codigoInterno", "Código interno", A_INTERNO, "YER-500", 16, false},
    {"precioFinal", "Precio final", A_PRECIO, "2450", 14, true},
    {"costo", "Costo", A_COSTO, "1800", 12, true},
    {"alicuotaIva", "Alícuota de IVA", A_ALICUOTA, "21", 16, true},
    {"stock", "Stock", A_STOCK, "24", 10, true},
    {"stockMinimo", "Stock mínimo", A_MINIMO, "5", 14, true},
}};

// No column is numeric here: document and phone may be all digits, but they are not amounts, and
// as numbers they could lose leading zeros or their format.
const std::array<ColumnaDePlanilla, 8> COLUMNAS_CLIENTES = {{
    {"nombre", "Nombre", A_NOMBRE_CLIENTE, "María José Peña", 30, false},
    {"tipoDocumento", "Tipo de documento", A_TIPO_DOC, "DNI", 18, false},
    {"documento", "Documento", A_DOCUMENTO, "30123456", 16, false},
    {"condicionIva", "Condición frente al IVA", A_CONDICION, "Consumidor Final", 24, false},
    {"email", "Email", A_EMAIL, "maria.pena@correo.example", 26, false},
    {"telefono", "Teléfono", A_TELEFONO, "11 5555-1234", 16, false},
    {"domicilio", "Domicilio", A_DOMICILIO, "Av. Corrientes 1234, CABA", 30, false},
    {"notas", "Notas", A_NOTAS, "", 24, false},
}};

// The eight keys of clients plus nombreFantasia, cbu and aliasCbu. The bank columns have no
// example, so the template leaves those cells blank.
const std::array<ColumnaDePlanilla, 11> COLUMNAS_PROVEEDORES = {{
    {"nombre", "Nombre", A_NOMBRE_PROVEEDOR, "Distribuidora Sur SRL", 30, false},
    {"nombreFantasia", "Nombre de fantasía", A_FANTASIA, "Distribuidora Sur", 24, false},
    {"tipoDocumento", "Tipo de documento", A_TIPO_DOC, "CUIT", 18, false},
    {"documento", "Documento", A_DOCUMENTO, "30715552228", 16, false},
    {"condicionIva", "Condición frente al IVA", A_CONDICION, "Responsable Inscripto", 24, false},
    {"email", "Email", A_EMAIL, "ventas@distribuidorasur.example", 26, false},
    {"telefono", "Teléfono", A_TELEFONO, "11 4444-5678", 16, false},
    {"domicilio", "Domicilio", A_DOMICILIO, "Ruta 8 km 45, Pilar", 30, false},
    {"cbu", "CBU", A_CBU, "", 26, false},
    {"aliasCbu", "Alias del CBU", A_ALIAS_CBU, "", 20, false},
    {"notas", "Notas", A_NOTAS, "", 24, false},
}};

template <class M>
JsonOrdenado mapa_a_json(const M& mapa) {
  // Starting from an explicit object makes an empty map come out as {} and not as null, so a row
  // without errors still has the same shape.
  JsonOrdenado o = JsonOrdenado::object();
  for (const auto& [clave, texto] : mapa) o[clave] = texto;
  return o;
}

}  // namespace

// The only place where these texts are defined: the reader below compares against them and the
// import register stores them. Proveedores leaves the switch through the final return, so there is
// a result on every path.
std::string_view entidad_de_planilla_texto(EntidadDePlanilla e) {
  switch (e) {
    case EntidadDePlanilla::Productos: return "productos";
    case EntidadDePlanilla::Clientes: return "clientes";
    case EntidadDePlanilla::Proveedores: break;
  }
  return "proveedores";
}

Resultado<EntidadDePlanilla> entidad_de_planilla_leer(std::string_view texto) {
  // Each entity is compared through its own text, so reading and writing cannot drift apart. A new
  // entity has to be added to this list to be accepted.
  for (auto e : {EntidadDePlanilla::Productos, EntidadDePlanilla::Clientes, EntidadDePlanilla::Proveedores})
    if (texto == entidad_de_planilla_texto(e)) return e;
  return fallo(error_de_validacion("entidad", "Eso no se puede importar desde una planilla."));
}

// The span points to tables that last for the whole program, so the caller can keep it and has
// nothing to free.
std::span<const ColumnaDePlanilla> columnas_de(EntidadDePlanilla e) {
  switch (e) {
    case EntidadDePlanilla::Productos: return COLUMNAS_PRODUCTOS;
    case EntidadDePlanilla::Clientes: return COLUMNAS_CLIENTES;
    case EntidadDePlanilla::Proveedores: break;
  }
  return COLUMNAS_PROVEEDORES;
}

void from_json(const json& j, FilaPlanilla& f) {
  // The number is required, since plans and error messages use it to point to the row. The cells
  // are not: without "valores" the row stays with no values and is not a decoding error.
  f.numero = campo_requerido<std::uint32_t>(j, "numero");
  auto valores = campo_opcional<json>(j, "valores");
  if (!valores) return;
  if (!valores->is_object()) throw ErrorDeDecodificacion("campo `valores`: se esperaba un objeto");
  for (const auto& [clave, texto] : valores->items()) {
    // Cells are only accepted as text: "2450" passes and the JSON number 2450 is rejected, naming
    // the cell. One bad cell throws and the row is not decoded.
    if (!texto.is_string())
      throw ErrorDeDecodificacion(
          fmt::format("campo `valores`: la celda `{}` tiene que llegar como texto", clave));
    f.valores.emplace(clave, texto.get<std::string>());
  }
}

Resultado<void> filas_verificar(std::size_t n) {
  if (n == 0) return fallo(error_de_validacion("filas", "La planilla no tiene filas con datos."));
  // The limit is inclusive: 20000 rows pass and 20001 do not.
  if (n <= FILAS_MAXIMAS) return {};
  // The 20.000 in the message is written by hand and does not come from FILAS_MAXIMAS, so a change
  // of the limit has to touch both.
  return fallo(error_con_ayuda(
      error_de_validacion("filas", fmt::format("La planilla tiene {} filas y se importan hasta 20.000 por vez.",
                                               agrupar_miles(n))),
      "Partila en varias planillas."));
}

JsonOrdenado plan_de_fila_a_json(const PlanDeFila& p) {
  return JsonOrdenado{{"numero", p.numero},
                      {"accion", accion_de_fila_texto(p.accion)},
                      {"valores", mapa_a_json(p.valores)},
                      {"errores", mapa_a_json(p.errores)},
                      {"avisos", mapa_a_json(p.avisos)}};
}

ConteoDeAcciones acciones_contar(std::span<const PlanDeFila> planes) {
  ConteoDeAcciones c;
  for (const auto& p : planes) {
    // There is no default case: an action added to the enum would go uncounted until it gets its
    // own line here.
    switch (p.accion) {
      case AccionDeFila::Crear: ++c.crear; break;
      case AccionDeFila::Actualizar: ++c.actualizar; break;
      case AccionDeFila::SinCambios: ++c.sin_cambios; break;
      case AccionDeFila::Error: ++c.error; break;
    }
  }
  return c;
}

// The error is taken by value and only its message changes, so the rest of it reaches the
// interface as it was. For row 12 the message starts with "Fila 12: ".
ErrorZoq error_de_fila_prefijar(ErrorZoq error, std::uint32_t numero) {
  error.mensaje = fmt::format("Fila {}: {}", numero, error.mensaje);
  return error;
}

Resultado<JsonOrdenado> importacion_columnas(EstadoCompartido& estado, std::string_view entidad) {
  // Any entity's columns can be asked for without its import permission, because the answer comes
  // from the fixed table and not from stored data.
  return comando_leer(estado, SIN_PERMISO, [&](Contexto&) -> Resultado<JsonOrdenado> {
    const auto e = TRY(entidad_de_planilla_leer(entidad));
    JsonOrdenado r = JsonOrdenado::array();
    for (const auto& col : columnas_de(e)) {
      JsonOrdenado alias = JsonOrdenado::array();
      for (auto a : col.alias) alias.push_back(a);
      // The title goes apart from the aliases, so whoever matches headings has to look at both.
      // The example and the width are not sent.
      r.push_back(JsonOrdenado{{"clave", col.clave},
                               {"titulo", col.titulo},
                               {"alias", std::move(alias)},
                               {"tipo", col.numerica ? "numero" : "texto"}});
    }
    return r;
  });
}

}  // namespace zoq
