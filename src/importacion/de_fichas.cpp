// El plan de una planilla de clientes o de proveedores y sus escrituras. Cada fila se
// busca por documento y, si no trae uno válido, por nombre; una celda vacía nunca borra
// lo guardado. Las escrituras pasan por los servicios de clientes y proveedores, que
// validan de nuevo y encolan la subida.
#include <unordered_map>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "clientes/clientes.hpp"
#include "importacion/planes.hpp"
#include "proveedores/proveedores.hpp"

namespace zoq {

namespace {

// Turns the rows of a customer or supplier sheet into a plan and applies its writes one by one.
// fichas_planificar loads the saved records, indexes them by document and by name, matches each
// row and marks it as create, update, unchanged or error, without writing to the database.
// ficha_planificada_aplicar then carries out one planned write. The merged values are those read
// while planning, so a record edited in between would still receive the planned ones.
constexpr std::string_view SQL_CLIENTES =
    "SELECT id, activo, nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, "
    "NULL, NULL, NULL FROM clientes ORDER BY rowid";
// Both queries must return the same thirteen columns in the same order, because fichas_cargar
// reads them by index; the customers' one fills 10 to 12 with NULL. The rowid order settles which
// record comes first when several share a document.
constexpr std::string_view SQL_PROVEEDORES =
    "SELECT id, activo, nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, "
    "nombre_fantasia, cbu, alias_cbu FROM proveedores ORDER BY rowid";

struct FichaExistente {
  std::string id;
  bool activo = true;
  FichaDePlanilla ficha;
};

struct Condicion {
  std::string_view llana;
  std::string_view guardada;
};
// Compared by equality, so each llana has to be written exactly as texto_aplanar leaves a cell.
// Several spellings lead to one stored value: "ri" and "ivaresponsableinscripto" both give
// responsable_inscripto.
constexpr Condicion CONDICIONES[] = {
    {"ri", "responsable_inscripto"}, {"responsableinscripto", "responsable_inscripto"},
    {"ivaresponsableinscripto", "responsable_inscripto"}, {"mt", "monotributo"},
    {"monotributo", "monotributo"}, {"monotributista", "monotributo"},
    {"responsablemonotributo", "monotributo"}, {"exento", "exento"}, {"ivaexento", "exento"},
    {"cf", "consumidor_final"}, {"consumidorfinal", "consumidor_final"},
    {"noresponsable", "no_responsable"}, {"ivanoresponsable", "no_responsable"},
};

constexpr std::string_view CUIT_NO_CIERRA =
    "Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.";

// Un texto guardado vacío o en blanco cuenta como ausente, igual que una celda vacía.
std::optional<std::string> guardado(const Sentencia& st, int col) {
  auto t = st.texto_opcional(col);
  // The trim only decides whether there is a value; the text returned keeps its blanks.
  if (!t || texto_recortar(*t).empty()) return std::nullopt;
  return t;
}

Resultado<std::vector<FichaExistente>> fichas_cargar(Conexion& c, EntidadDePlanilla entidad) {
  std::vector<FichaExistente> r;
  auto st = TRY(c.preparar(entidad == EntidadDePlanilla::Clientes ? SQL_CLIENTES : SQL_PROVEEDORES));
  while (TRY(st.paso())) {
    // Inactive records are loaded too, so that a row can find one and bring it back instead of
    // creating a duplicate.
    FichaExistente e{st.texto(0), st.entero(1) != 0, {}};
    auto& f = e.ficha;
    f.nombre = guardado(st, 2);
    f.doc_tipo = st.entero(3);
    f.doc_nro = guardado(st, 4);
    f.condicion_iva = guardado(st, 5);
    f.email = guardado(st, 6);
    f.telefono = guardado(st, 7);
    f.domicilio = guardado(st, 8);
    f.notas = guardado(st, 9);
    f.nombre_fantasia = guardado(st, 10);
    f.cbu = guardado(st, 11);
    f.alias_cbu = guardado(st, 12);
    r.push_back(std::move(e));
  }
  return r;
}

// El documento de la fila: tipo y cifras, o el mensaje; sin documento, nada.
void documento_leer(const ValoresDeFila& valores, FichaDePlanilla& f, PlanDeFila& plan) {
  const auto numero = celda_leer(valores, "documento");
  const auto tipo = celda_leer(valores, "tipoDocumento");
  if (!numero) {
    // A type without a number is an error, while a row with neither simply has no document and can
    // be matched by name.
    if (tipo) fila_error_agregar(plan, "documento", "Falta el número de documento.");
    return;
  }
  const auto cifras = documento_solo_digitos(*numero);
  const auto llano = tipo ? texto_aplanar(*tipo) : std::string();
  // Each branch below sets either resultado or mensaje. For example, "30.123.456" without a type
  // leaves eight digits and gives 96; with type "cuit" the same number gets the CUIT message.
  std::optional<std::int64_t> resultado;
  std::string_view mensaje;
  const bool dni = cifras.size() == 7 || cifras.size() == 8;
  if (!tipo) {
    if (dni) {
      resultado = 96;
    } else if (cifras.size() == 11) {
      if (cuit_verificar(cifras)) resultado = 80;
      else mensaje = CUIT_NO_CIERRA;
    } else {
      mensaje = "El documento tiene que ser un DNI de 7 u 8 números o un CUIT de 11.";
    }
  } else if (llano == "80" || llano == "cuit" || llano == "cdi") {
    // "cdi" is stored as 80 too. The length isn't checked here because cuit_verificar already
    // requires eleven digits.
    if (cuit_verificar(cifras)) resultado = 80;
    else mensaje = CUIT_NO_CIERRA;
  } else if (llano == "86" || llano == "cuil") {
    if (cuit_verificar(cifras)) resultado = 86;
    else mensaje = "Ese CUIL no cierra. Fijate que estén los 11 números y que no falte ninguno.";
  } else if (llano == "96" || llano == "dni") {
    if (dni) resultado = 96;
    else mensaje = "El DNI tiene 7 u 8 números.";
  } else {
    mensaje = "Tiene que ser CUIT, CUIL o DNI.";
  }
  if (!resultado) {
    fila_error_agregar(plan, "documento", std::string(mensaje));
    return;
  }
  // Type and number are set together and only on success, so the planner can take a present
  // doc_nro as one that passed these checks.
  f.doc_tipo = resultado;
  f.doc_nro = cifras;
}

FichaDePlanilla fila_leer(const FilaPlanilla& fila, bool proveedor, PlanDeFila& plan) {
  const auto& v = fila.valores;
  FichaDePlanilla f;
  // Problems are gathered in plan without stopping at the first, so the person sees all those
  // found in the row at once.
  celdas_largas_marcar(v, plan);
  f.nombre = texto_leer(v, "nombre", largo_maximo(Largo::FichaNombre), plan);
  f.email = texto_leer(v, "email", largo_maximo(Largo::FichaEmail), plan);
  f.telefono = texto_leer(v, "telefono", largo_maximo(Largo::FichaTelefono), plan);
  f.domicilio = texto_leer(v, "domicilio", largo_maximo(Largo::FichaDomicilio), plan);
  f.notas = texto_leer(v, "notas", largo_maximo(Largo::FichaNotas), plan);
  // For customers these three stay empty, matching the NULL columns of their query, so they never
  // count as a difference.
  if (proveedor) {
    f.nombre_fantasia = texto_leer(v, "nombreFantasia", largo_maximo(Largo::FichaNombreFantasia), plan);
    f.cbu = texto_leer(v, "cbu", largo_maximo(Largo::FichaCbu), plan);
    f.alias_cbu = texto_leer(v, "aliasCbu", largo_maximo(Largo::FichaAliasCbu), plan);
  }
  // Only asks for an "@" and no blanks: "a@b" passes.
  if (f.email && (f.email->find('@') == std::string::npos || texto_tiene_blancos(*f.email)))
    fila_error_agregar(plan, "email", "No parece un email.");
  documento_leer(v, f, plan);
  if (auto condicion = celda_leer(v, "condicionIva")) {
    const auto llana = texto_aplanar(*condicion);
    for (const auto& c : CONDICIONES)
      if (llana == c.llana) f.condicion_iva = std::string(c.guardada);
    if (!f.condicion_iva) fila_error_agregar(plan, "condicionIva", "No es una condición frente al IVA.");
  }
  return f;
}

// Cada campo de la fila si lo trae; si no, el guardado. Por nombre, el nombre guardado.
FichaDePlanilla fusionar(const FichaDePlanilla& fila, const FichaDePlanilla& g, bool por_nombre) {
  auto uno = [](const auto& a, const auto& b) { return a ? a : b; };
  FichaDePlanilla r;
  r.doc_tipo = uno(fila.doc_tipo, g.doc_tipo);
  // Names are matched through nombre_clave, so the row may spell it differently; keeping the saved
  // spelling avoids an update just for that.
  r.nombre = por_nombre ? g.nombre : uno(fila.nombre, g.nombre);
  r.nombre_fantasia = uno(fila.nombre_fantasia, g.nombre_fantasia);
  // The row brings digits only, so a saved "30.123.456" matched by "30123456" becomes an update
  // even if the rest is equal.
  r.doc_nro = uno(fila.doc_nro, g.doc_nro);
  r.condicion_iva = uno(fila.condicion_iva, g.condicion_iva);
  r.email = uno(fila.email, g.email);
  r.telefono = uno(fila.telefono, g.telefono);
  r.domicilio = uno(fila.domicilio, g.domicilio);
  r.notas = uno(fila.notas, g.notas);
  r.cbu = uno(fila.cbu, g.cbu);
  r.alias_cbu = uno(fila.alias_cbu, g.alias_cbu);
  return r;
}

DatosCliente ficha_a_cliente(const FichaDePlanilla& f) {
  // The defaults come in only when neither the row nor the saved record has a value. A missing
  // condition becomes consumidor_final here and responsable_inscripto for a supplier.
  return DatosCliente{f.nombre.value_or(""),       f.doc_tipo.value_or(99), f.doc_nro.value_or(""),
                      f.condicion_iva.value_or("consumidor_final"), f.email, f.telefono, f.domicilio,
                      f.notas};
}

NuevoProveedor ficha_a_proveedor(const FichaDePlanilla& f) {
  NuevoProveedor p;
  p.nombre = f.nombre.value_or("");
  p.nombre_fantasia = f.nombre_fantasia;
  // Without a number the type goes to 99 even if the record had another, whereas ficha_a_cliente
  // passes on the type it has with an empty number.
  p.doc_tipo = f.doc_tipo && f.doc_nro ? *f.doc_tipo : 99;
  p.doc_nro = f.doc_nro;
  p.condicion_iva = f.condicion_iva.value_or("responsable_inscripto");
  p.email = f.email;
  p.telefono = f.telefono;
  p.domicilio = f.domicilio;
  p.notas = f.notas;
  p.cbu = f.cbu;
  p.alias_cbu = f.alias_cbu;
  return p;
}

}  // namespace

std::string documento_solo_digitos(std::string_view texto) {
  std::string r;
  // Only the ASCII digits are kept, so "30-1234 5" becomes "3012345" and a text without digits
  // becomes empty.
  for (char c : texto)
    if (c >= '0' && c <= '9') r += c;
  return r;
}

Resultado<PlanDeFichas> fichas_planificar(Conexion& c, EntidadDePlanilla entidad,
                                          const std::vector<FilaPlanilla>& filas) {
  const auto guardadas = TRY(fichas_cargar(c, entidad));
  // The indexes hold positions in guardadas, with a list for each key because several records can
  // share a document or a name.
  std::unordered_map<std::string, std::vector<std::size_t>> por_documento, por_nombre;
  for (std::size_t i = 0; i < guardadas.size(); ++i) {
    const auto& f = guardadas[i].ficha;
    // Records of type 99, without a number or with only zeros stay out; otherwise a row could
    // match one through a number that identifies nobody.
    if (f.doc_tipo != 99 && f.doc_nro && f.doc_nro->find_first_not_of('0') != std::string::npos)
      por_documento[documento_solo_digitos(*f.doc_nro)].push_back(i);
    // Records with a document are indexed by name as well, so a row that lacks the document can
    // still find them.
    if (f.nombre) por_nombre[nombre_clave(*f.nombre)].push_back(i);
  }
  const bool proveedor = entidad == EntidadDePlanilla::Proveedores;
  std::unordered_map<std::string, std::uint32_t> documentos_vistos, nombres_vistos;
  // Maps each record to the last row that claimed it. It catches what the two maps above can't:
  // one row reaching a record by document and another reaching it by name.
  std::unordered_map<std::size_t, std::uint32_t> reclamadas;
  PlanDeFichas r;
  r.filas.reserve(filas.size());
  for (const auto& fila : filas) {
    PlanDeFila plan{fila.numero, AccionDeFila::SinCambios, fila.valores, {}, {}};
    auto f = fila_leer(fila, proveedor, plan);
    auto repetido = [&](auto& mapa, const std::string& valor, std::string_view clave) {
      if (auto n = repeticion_registrar(mapa, valor, fila.numero))
        fila_error_agregar(plan, clave, fmt::format("Está repetido: ya aparece en la fila {}.", *n));
    };

    std::optional<std::size_t> cual;
    std::string_view clave_de_coincidencia = "documento";
    if (f.doc_nro) {
      repetido(documentos_vistos, *f.doc_nro, "documento");
      if (auto it = por_documento.find(*f.doc_nro); it != por_documento.end()) {
        // The first record is the fallback and the first active one wins: with an inactive and
        // then an active record sharing the document, the active one is taken.
        cual = it->second.front();
        for (auto i : it->second)
          if (guardadas[i].activo) {
            cual = i;
            break;
          }
      }
      // A row with only a document is enough for a saved record, which supplies the name; a new
      // one needs its own. It is left unsaid when the row already has errors.
      if (!cual && !f.nombre && plan.errores.empty()) fila_error_agregar(plan, "nombre", "Falta el nombre.");
    } else if (!f.nombre) {
      fila_error_agregar(plan, "nombre", "Falta el nombre.");
    } else {
      clave_de_coincidencia = "nombre";
      const auto clave = nombre_clave(*f.nombre);
      repetido(nombres_vistos, clave, "nombre");
      if (auto it = por_nombre.find(clave); it != por_nombre.end()) {
        // Two records with the same name are never chosen between, unlike shared documents, since
        // nothing in the row tells which is meant.
        if (it->second.size() == 1)
          cual = it->second.front();
        else
          fila_error_agregar(plan, "nombre", "Hay más de uno con ese nombre. Agregá el documento para distinguirlo.");
      }
    }
    if (cual) {
      // Rows with errors claim their record too. As exchange leaves the current row in the map, if
      // rows 2, 5 and 9 hit the same record, row 5 points to 2 and row 9 to 5.
      auto [it, nueva] = reclamadas.try_emplace(*cual, fila.numero);
      if (!nueva)
        fila_error_agregar(plan, clave_de_coincidencia,
                           fmt::format("Es la misma ficha de la fila {}.", std::exchange(it->second, fila.numero)));
    }

    // A row with errors yields no write, but it stays in the plan with its messages.
    if (plan.accion != AccionDeFila::Error) {
      if (cual) {
        const auto& g = guardadas[*cual];
        auto fusionada = fusionar(f, g.ficha, clave_de_coincidencia == "nombre");
        if (!g.activo) fila_aviso_agregar(plan, clave_de_coincidencia, "Estaba dada de baja: vuelve a estar activa.");
        // Coming back from inactive is a change by itself; an active record with equal fields
        // stays as SinCambios and adds no write.
        if (!g.activo || fusionada != g.ficha) {
          plan.accion = AccionDeFila::Actualizar;
          r.escrituras.push_back({std::move(fusionada), fila.numero, g.id, g.activo});
        }
      } else {
        plan.accion = AccionDeFila::Crear;
        r.escrituras.push_back({std::move(f), fila.numero, std::nullopt, true});
      }
    }
    // Each row of the sheet ends up here in its original order, so filas can be longer than
    // escrituras.
    r.filas.push_back(std::move(plan));
  }
  return r;
}

Resultado<void> ficha_planificada_aplicar(Conexion& c, EntidadDePlanilla entidad, const FichaPlanificada& f) {
  if (entidad == EntidadDePlanilla::Clientes) {
    // No id means that the planner found no match, so the record is created.
    if (!f.id) {
      TRY(cliente_insertar(c, ficha_a_cliente(f.ficha)));
      return {};
    }
    TRY(cliente_actualizar(c, *f.id, ficha_a_cliente(f.ficha)));
    // The data is updated first; if that fails, TRY returns and the record stays inactive.
    if (!f.estaba_activa) TRY(cliente_reactivar(c, *f.id));
    return {};
  }
  if (!f.id) {
    TRY(proveedor_insertar(c, ficha_a_proveedor(f.ficha)));
    return {};
  }
  TRY(proveedor_actualizar(c, *f.id, ficha_a_proveedor(f.ficha)));
  if (!f.estaba_activa) TRY(proveedor_reactivar(c, *f.id));
  return {};
}

}  // namespace zoq
