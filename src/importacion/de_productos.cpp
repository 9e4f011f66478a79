// El plan de una planilla de productos y sus escrituras. Cada fila se busca en el
// catálogo por código de barras, si no por código interno, y si no por nombre entre los
// productos que no tienen ningún código; cada búsqueda va por un índice de la tabla y sólo
// se leen enteros los productos que alguna fila toca. Leer el catálogo entero hacía que una
// tanda de 20.000 filas costara y ocupara más cuanto más grande el comercio (medio GB con
// un millón de productos).
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "comercio/comercio.hpp"
#include "importacion/planes.hpp"
#include "mercaderia/mercaderia.hpp"
#include "precio/precio.hpp"
#include "productos/productos.hpp"
#include "stock/stock.hpp"

namespace zoq {

namespace {

// The column order is a contract with producto_existente_cargar, which reads the columns by index
// from 0 to 10. Moving or inserting a column here means renumbering the reads there.
constexpr std::string_view SQL_PRODUCTO =
    "SELECT id, nombre, codigo, codigo_barras, activo, controla_stock, stock_mili, "
    "costo_promedio_cents, precio_final_cents, alicuota_iva, stock_minimo FROM productos WHERE rowid = ?1";
// Los dos códigos son únicos en la tabla: a lo sumo una fila.
constexpr std::string_view SQL_POR_BARRAS = "SELECT rowid FROM productos WHERE codigo_barras = ?1";
// The name is fetched along with the rowid because the error for a code that is already taken
// names the product that has it.
constexpr std::string_view SQL_POR_CODIGO = "SELECT rowid, nombre FROM productos WHERE codigo = ?1";

// Stored as the note of both kinds of stock movement created here, the initial entry and the
// adjustment.
constexpr std::string_view NOTA_DE_IMPORTACION = "Importación desde una planilla";

enum class Coincidencia { Ninguna, PorBarras, PorCodigo, PorNombre };

// Gives the key of the column that produced the match, so that a warning or error lands on the
// cell the user has to look at. The default branch serves PorNombre and would also answer "nombre"
// for Ninguna.
std::string_view clave_de(Coincidencia c) {
  switch (c) {
    case Coincidencia::PorBarras: return "codigoBarras";
    case Coincidencia::PorCodigo: return "codigoInterno";
    default: return "nombre";
  }
}

// Un código de barras que pasó por una columna numérica: «7,79E+12».
bool es_exponente_de_planilla(std::string_view t) {
  // All the conditions must hold: a leading digit, an E, a plus sign and no character outside the
  // list. «7,79E+12» passes; a plain run of digits fails for lack of an E, and an alphanumeric
  // code such as «7E12» fails for lack of a plus sign.
  return !t.empty() && t[0] >= '0' && t[0] <= '9' && t.find_first_of("Ee") != std::string_view::npos &&
         t.find('+') != std::string_view::npos &&
         t.find_first_not_of("+,-.0123456789Ee") == std::string_view::npos;
}

// Reads the full row of a product that a search has already located. The rowid is expected to
// exist, so finding no row is returned as a failure and not as an empty value.
Resultado<ProductoExistente> producto_existente_cargar(Conexion& c, std::int64_t rowid) {
  auto st = TRY(c.preparar(SQL_PRODUCTO));
  st.con(rowid);
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  return ProductoExistente{st.texto(0),   st.texto(1),   st.texto_opcional(2), st.texto_opcional(3),
                           st.entero(4) != 0, st.entero(5) != 0, st.entero(6), st.entero(7),
                           st.entero(8),  st.texto(9),   st.entero(10)};
}

// No match is a normal result and comes back as an empty optional; the error channel is kept for
// failures of the database.
Resultado<std::optional<std::int64_t>> por_barras_buscar(Conexion& c, const std::string& barras) {
  auto st = TRY(c.preparar(SQL_POR_BARRAS));
  st.con(barras);
  if (!TRY(st.paso())) return std::optional<std::int64_t>{};
  return st.entero(0);
}

struct DuenoDelCodigo {
  std::int64_t rowid;
  std::string nombre;
};
Resultado<std::optional<DuenoDelCodigo>> por_codigo_buscar(Conexion& c, const std::string& codigo) {
  auto st = TRY(c.preparar(SQL_POR_CODIGO));
  st.con(codigo);
  if (!TRY(st.paso())) return std::optional<DuenoDelCodigo>{};
  return DuenoDelCodigo{st.entero(0), st.texto(1)};
}

// An absent value passes, and so does zero; only a value below zero adds an error to the row.
void negativo_marcar(const std::optional<std::int64_t>& v, PlanDeFila& plan, std::string_view clave,
                     std::string mensaje) {
  if (v && *v < 0) fila_error_agregar(plan, clave, std::move(mensaje));
}

// Returns nothing in two different cases: an empty cell, which leaves no trace, and a cell the
// reader rejects, which leaves an error in the plan. A caller that has to tell them apart must
// look at the plan, not at the result.
template <class L>
std::optional<std::int64_t> numero_leer(const ValoresDeFila& valores, std::string_view clave, PlanDeFila& plan,
                                        L&& lector) {
  auto celda = celda_leer(valores, clave);
  if (!celda) return std::nullopt;
  auto v = lector(*celda);
  if (!v) {
    fila_error_agregar(plan, clave, v.error());
    return std::nullopt;
  }
  return *v;
}

// Turns the cells of a row into typed values and goes on after a bad cell, so the user sees the
// errors of the whole row at once. With con_iva false the rate cell is not interpreted and
// alicuotaIva stays empty, which later steps take as "leave it as it is".
ProductoDePlanilla fila_leer(const FilaPlanilla& f, bool con_iva, PlanDeFila& plan) {
  ProductoDePlanilla v;
  celdas_largas_marcar(f.valores, plan);
  v.nombre = texto_leer(f.valores, "nombre", largo_maximo(Largo::ProductoNombre), plan);
  v.codigoInterno = texto_leer(f.valores, "codigoInterno", largo_maximo(Largo::ProductoCodigo), plan);
  v.codigoBarras = texto_leer(f.valores, "codigoBarras", largo_maximo(Largo::ProductoCodigoBarras), plan);
  if (v.codigoBarras) {
    // Spaces go before the exponent check and before any search, so «779 123» and «779123» count
    // as the same code both in the catalogue and among the repeated rows.
    std::erase(*v.codigoBarras, ' ');
    if (es_exponente_de_planilla(*v.codigoBarras)) {
      fila_error_agregar(plan, "codigoBarras",
                         "Excel lo guardó como número con exponente y se perdieron dígitos. Formateá la "
                         "columna como texto.");
      // The lost digits cannot be recovered, so the value is dropped to keep it from being
      // searched or recorded as a repeated code. The row already carries its error.
      v.codigoBarras.reset();
    }
  }
  v.precioFinalCents = numero_leer(f.valores, "precioFinal", plan, importe_leer);
  negativo_marcar(v.precioFinalCents, plan, "precioFinal", "El precio no puede ser negativo.");
  v.costoCents = numero_leer(f.valores, "costo", plan, importe_leer);
  negativo_marcar(v.costoCents, plan, "costo", "El costo no puede ser negativo.");
  if (con_iva) {
    if (auto celda = celda_leer(f.valores, "alicuotaIva")) {
      auto a = alicuota_leer(*celda);
      if (a)
        v.alicuotaIva = *a;
      else
        fila_error_agregar(plan, "alicuotaIva", a.error());
    }
  }
  v.stockMili = numero_leer(f.valores, "stock", plan, cantidad_leer);
  negativo_marcar(v.stockMili, plan, "stock", "El stock no puede ser negativo.");
  v.stockMinimo = numero_leer(f.valores, "stockMinimo", plan, entero_leer);
  negativo_marcar(v.stockMinimo, plan, "stockMinimo", "El stock mínimo no puede ser negativo.");
  return v;
}

// An absent cell counts as equal: leaving a cell empty in the sheet never asks for a change, nor
// for erasing what is stored.
template <class T>
bool igual(const std::optional<T>& fila, const T& guardado) {
  return !fila || *fila == guardado;
}
// Same rule when the stored value can be missing: a code in the sheet against a product without
// one is a difference.
bool igual_a_opcional(const std::optional<std::string>& fila, const std::optional<std::string>& guardado) {
  return !fila || (guardado && *fila == *guardado);
}

// Two cases count as a change even when the values match. An inactive product does, because
// importing it brings it back. So does a stock cell on a product that does not control stock: 0 in
// the sheet against 0 stored still has to switch the control on.
bool sin_cambios(const ProductoDePlanilla& v, const ProductoExistente& e) {
  return e.activo && igual(v.nombre, e.nombre) && igual_a_opcional(v.codigoInterno, e.codigo) &&
         igual_a_opcional(v.codigoBarras, e.codigo_barras) && igual(v.precioFinalCents, e.precio_final_cents) &&
         igual(v.costoCents, e.costo_promedio_cents) && igual(v.alicuotaIva, e.alicuota_iva) &&
         igual(v.stockMinimo, e.stock_minimo) && (!v.stockMili || (*v.stockMili == e.stock_mili && e.controla_stock));
}

// Keeps the value of the sheet only when it is present and different, so the update carries
// nothing but the fields that really change.
template <class T>
std::optional<T> si_cambia(const std::optional<T>& fila, const T& guardado) {
  return fila && *fila != guardado ? fila : std::nullopt;
}
std::optional<std::string> si_cambia_opcional(const std::optional<std::string>& fila,
                                              const std::optional<std::string>& guardado) {
  return fila && (!guardado || *fila != *guardado) ? fila : std::nullopt;
}

// Has to test each field that producto_planificado_aplicar fills in. If one were left out, a row
// whose only change is that field would skip the update of an active product.
bool cambio_vacio(const CambioProducto& d) {
  return !d.nombre && !d.codigo && !d.codigoBarras && !d.descripcion && !d.precioFinalCents && !d.alicuotaIva &&
         !d.unidad && !d.controlaStock && !d.stockMinimo;
}

NuevoMovimiento movimiento_de_importacion(const std::string& id, TipoMovimientoStock tipo, std::int64_t cantidad,
                                          std::optional<std::int64_t> costo, OrigenMovimientoStock origen) {
  return NuevoMovimiento{id, tipo, cantidad, costo, origen, std::nullopt, std::string(NOTA_DE_IMPORTACION)};
}

}  // namespace

// Tries the text as a named rate, then as a key of the table, and last as a number. A blank text
// gives an empty optional and not an error; the error text is for something written that matches
// no rate.
ResultadoCrudo<std::optional<std::string>> alicuota_leer(std::string_view texto) {
  const auto recortado = texto_recortar(texto);
  if (recortado.empty()) return std::optional<std::string>{};
  // The comparisons below are made on this flattened form, so any spelling added to them must be
  // written flattened too, as "nogravado" is.
  const auto llana = texto_aplanar(recortado);
  if (llana == "nogravado" || llana == "nogravada") return std::optional<std::string>("NO_GRAVADO");
  if (llana == "exento" || llana == "exenta") return std::optional<std::string>("EXENTO");
  // La clave misma, escrita de cualquier forma: «Diez_Cinco», «diez cinco».
  for (const auto& a : ALICUOTAS_DE_IVA)
    if (llana == texto_aplanar(a.clave)) return std::optional<std::string>(a.clave);
  auto mensaje = [&] { return fmt::format("La alícuota «{}» no existe. Usá 0, 5, 10,5, 21 o 27.", recortado); };
  // The sign is removed from a copy because the error message quotes recortado, which must show
  // what the user typed.
  std::string sin_por_ciento = recortado;
  std::erase(sin_por_ciento, '%');
  auto l = decimal_leer(sin_por_ciento);
  if (l.tipo != DecimalLeido::Numero) return std::unexpected(mensaje());
  // «0,21» es una fracción de uno (21 %); «21» y «10,5», porcentajes.
  const bool fraccion_de_uno = l.decimal.entero.find_first_not_of('0') == std::string::npos &&
                               l.decimal.fraccion.find_first_not_of('0') != std::string::npos;
  // The scale brings both ways of writing to the same unit, hundredths of a percent. «21» with
  // scale 2 gives 2100, and «0,21» with scale 4 gives 2100 as well. «0» has no digit other than
  // zero after the comma, so it is not taken as a fraction and gives 0.
  auto bp = decimal_escalar(l.decimal, fraccion_de_uno ? 4 : 2);
  if (!bp) return std::unexpected(mensaje());
  // Only rates without a name of their own can be chosen by number. Without that condition a
  // number could pick a named rate that has the same bp.
  for (const auto& a : ALICUOTAS_DE_IVA)
    if (a.nombre.empty() && a.bp == *bp) return std::optional<std::string>(a.clave);
  return std::unexpected(mensaje());
}

// Works in two passes: the first reads the cells and gathers the names, the second matches each
// row against the catalogue and decides its action. It only reads the database. The result has one
// plan per row, in the order of the sheet, and a write only for rows that create or update.
// Problems of a row stay in its plan; a database failure ends the whole planning.
Resultado<PlanDeProductos> productos_planificar(Conexion& c, const std::vector<FilaPlanilla>& filas) {
  const bool con_iva = TRY(comercio_es_responsable_inscripto(c));

  // Primero se leen todas las filas, para buscar los nombres de una vez.
  struct FilaLeida {
    PlanDeFila plan;
    ProductoDePlanilla v;
  };
  std::vector<FilaLeida> leidas;
  leidas.reserve(filas.size());
  std::unordered_set<std::string> claves;
  for (const auto& f : filas) {
    // The row starts as SinCambios and keeps that action unless an error marks it or the end of
    // the second pass turns it into Crear or Actualizar.
    PlanDeFila plan{f.numero, AccionDeFila::SinCambios, f.valores, {}, {}};
    auto v = fila_leer(f, con_iva, plan);
    // This condition must stay the same as the one leading to the name branch in the second pass.
    // If that branch admitted more rows, their names would be missing from por_nombre and existing
    // products would be planned as new.
    if (!v.codigoBarras && !v.codigoInterno && v.nombre) claves.insert(nombre_clave(*v.nombre));
    leidas.push_back({std::move(plan), std::move(v)});
  }
  const auto por_nombre = TRY(productos_sin_codigo_por_nombre(c, claves));

  // Each map goes from a value to a row number, with one map per column so that a barcode and an
  // internal code with the same text do not collide.
  std::unordered_map<std::string, std::uint32_t> barras_vistas, codigos_vistos, nombres_vistos;
  // Goes from the rowid of a product to the row that last matched it. It catches what the maps
  // above cannot: one row reaching a product by its barcode and another reaching the same product
  // by its internal code.
  std::unordered_map<std::int64_t, std::uint32_t> reclamados;
  PlanDeProductos r;
  r.filas.reserve(filas.size());
  for (auto& leida : leidas) {
    // Con nombres y no con un enlace estructurado: la lambda de abajo toma plan, y el
    // clang de los sanitizadores no deja capturar un enlace.
    auto& plan = leida.plan;
    auto& v = leida.v;
    const auto numero = plan.numero;
    auto repetido = [&](auto& mapa, const std::string& valor, std::string_view clave) {
      if (auto n = repeticion_registrar(mapa, valor, numero))
        fila_error_agregar(plan, clave, fmt::format("Está repetido: ya aparece en la fila {}.", *n));
    };
    if (v.codigoBarras) repetido(barras_vistas, *v.codigoBarras, "codigoBarras");
    if (v.codigoInterno) repetido(codigos_vistos, *v.codigoInterno, "codigoInterno");

    // The owner of the code is looked up even when the row has a barcode, because the code may
    // belong to a product other than the one the barcode finds.
    const auto dueno_del_codigo =
        v.codigoInterno ? TRY(por_codigo_buscar(c, *v.codigoInterno)) : std::optional<DuenoDelCodigo>{};
    Coincidencia como = Coincidencia::Ninguna;
    std::int64_t cual = 0;
    // A barcode in the row decides alone: if it is not found there is no second attempt by code or
    // name. A row with a new barcode and the code «A1» of an existing product therefore does not
    // update that product; it gets the error that «A1» is already in use.
    if (v.codigoBarras) {
      if (const auto p = TRY(por_barras_buscar(c, *v.codigoBarras))) {
        como = Coincidencia::PorBarras;
        cual = *p;
      }
    } else if (v.codigoInterno) {
      if (dueno_del_codigo) {
        como = Coincidencia::PorCodigo;
        cual = dueno_del_codigo->rowid;
      }
    } else if (!v.nombre) {
      fila_error_agregar(plan, "nombre", "Falta el nombre, el código de barras o el código interno.");
    } else {
      const auto clave = nombre_clave(*v.nombre);
      // Repetition is checked on the key and not on the name as typed, since two spellings with
      // the same key would look for the same product.
      repetido(nombres_vistos, clave, "nombre");
      if (auto it = por_nombre.find(clave); it != por_nombre.end()) {
        // The name identifies a product only when a single one has it; with several, choosing
        // would be a guess, so the user is asked for a code.
        if (it->second.size() == 1) {
          como = Coincidencia::PorNombre;
          cual = it->second.front();
        } else {
          fila_error_agregar(plan, "nombre",
                             "Hay varios productos con ese nombre y sin código. Agregale el código de barras o "
                             "el interno.");
        }
      }
    }
    const bool encontrado = como != Coincidencia::Ninguna;
    // The code is in conflict if the row would create a product, or if it matched a different one.
    // When the match came by the code itself the rowids are equal and nothing is added.
    if (dueno_del_codigo && (!encontrado || dueno_del_codigo->rowid != cual))
      fila_error_agregar(plan, "codigoInterno",
                         fmt::format("«{}» ya lo usa {}.", *v.codigoInterno, dueno_del_codigo->nombre));
    if (encontrado) {
      // Rows that already have errors claim their product too. On a repeat, exchange returns the
      // previous row and leaves the current one: if rows 4, 9 and 12 match the same product, 9
      // points to 4 and 12 points to 9.
      auto [it, nuevo] = reclamados.try_emplace(cual, numero);
      if (!nuevo)
        fila_error_agregar(plan, clave_de(como),
                           fmt::format("Es el mismo producto de la fila {}.", std::exchange(it->second, numero)));
    } else if (!v.nombre && plan.errores.empty()) {
      // A product can't be created without a name. This is added only when the row has no other
      // error, so it doesn't pile up on top of the real cause.
      fila_error_agregar(plan, "nombre", "Falta el nombre.");
    }

    // A row in error produces no write, and its product is not even loaded.
    if (plan.accion != AccionDeFila::Error) {
      if (encontrado) {
        auto e = TRY(producto_existente_cargar(c, cual));
        // The match was made by key, so the text may differ from the stored name in its spelling.
        // Dropping it keeps the import from renaming the product.
        if (como == Coincidencia::PorNombre) v.nombre.reset();
        if (!e.activo) fila_aviso_agregar(plan, clave_de(como), "Estaba dado de baja: vuelve a estar activo.");
        if (!sin_cambios(v, e)) {
          plan.accion = AccionDeFila::Actualizar;
          r.escrituras.push_back({numero, std::move(v), std::move(e)});
        }
      } else {
        if (!v.precioFinalCents) fila_aviso_agregar(plan, "precioFinal", "Sin precio: queda pendiente de precio.");
        // A missing price does not block the creation: the row only gets a warning, and the
        // product is later inserted with price 0.
        plan.accion = AccionDeFila::Crear;
        r.escrituras.push_back({numero, std::move(v), std::nullopt});
      }
    }
    r.filas.push_back(std::move(plan));
  }
  return r;
}

// Carries out one write of the plan. Differences are computed against p.existente, loaded while
// planning, and the row is not read again here, so the catalogue must not change between the two
// steps. An error may come back after earlier steps have already written.
Resultado<void> producto_planificado_aplicar(Conexion& c, const Sesion& admin,
                                             const std::optional<std::string>& usuario_id,
                                             const ProductoPlanificado& p) {
  const auto& v = p.valores;
  if (!p.existente) {
    NuevoProducto nuevo;
    // The fallback only satisfies the type: planning gives an error to a row that would create a
    // product without a name.
    nuevo.nombre = v.nombre.value_or("");
    nuevo.codigo = v.codigoInterno;
    nuevo.codigoBarras = v.codigoBarras;
    nuevo.precioFinalCents = v.precioFinalCents.value_or(0);
    nuevo.alicuotaIva = v.alicuotaIva;
    nuevo.controlaStock = true;
    nuevo.stockMinimo = v.stockMinimo;
    const auto id = TRY(producto_insertar_id(c, admin, nuevo));
    // With no stock, or with 0, no movement is recorded. A positive amount enters as an initial
    // movement that carries the cost of the sheet.
    if (v.stockMili && *v.stockMili > 0)
      TRY(stock_aplicar_movimiento(c,
                                   movimiento_de_importacion(id, TipoMovimientoStock::Entrada, *v.stockMili,
                                                             v.costoCents, OrigenMovimientoStock::Inicial),
                                   usuario_id));
    // Done apart from the movement so the cost is also stored when there is no initial stock.
    if (v.costoCents) TRY(producto_costo_fijar(c, id, *v.costoCents));
    return {};
  }
  const auto& e = *p.existente;
  if (!e.activo) TRY(producto_activo_poner(c, e.id));
  CambioProducto cambio;
  cambio.nombre = si_cambia(v.nombre, e.nombre);
  cambio.codigo = si_cambia_opcional(v.codigoInterno, e.codigo);
  cambio.codigoBarras = si_cambia_opcional(v.codigoBarras, e.codigo_barras);
  cambio.precioFinalCents = si_cambia(v.precioFinalCents, e.precio_final_cents);
  cambio.alicuotaIva = si_cambia(v.alicuotaIva, e.alicuota_iva);
  cambio.stockMinimo = si_cambia(v.stockMinimo, e.stock_minimo);
  // Giving a stock figure implies controlling stock, even if the figure equals the stored one and
  // no adjustment follows.
  if (v.stockMili && !e.controla_stock) cambio.controlaStock = true;
  // A product that was inactive goes through the update even when no field changes.
  if (!cambio_vacio(cambio) || !e.activo) TRY(producto_actualizar(c, e.id, cambio, admin));
  // Después del cambio: si recién se prendió el control de stock, el ajuste ya lo toma.
  if (v.stockMili && *v.stockMili != e.stock_mili) {
    // El stock guardado puede estar lejos de la cota si lo movieron ventas: la resta, con control.
    const auto diferencia = importe_restado(*v.stockMili, e.stock_mili);
    if (!diferencia)
      return fallo(error_con_ayuda(
          error_de_validacion("stock", fmt::format("El stock de «{}» no entra en la caja.", e.nombre)),
          "Corregilo con un ajuste de stock y volvé a importar la planilla."));
    TRY(stock_aplicar_movimiento(c,
                                 movimiento_de_importacion(e.id, TipoMovimientoStock::Ajuste, *diferencia,
                                                           std::nullopt, OrigenMovimientoStock::Ajuste),
                                 usuario_id));
  }
  // Comes after the adjustment, which carries no cost, and is skipped when the sheet repeats the
  // stored cost.
  if (v.costoCents && *v.costoCents != e.costo_promedio_cents) TRY(producto_costo_fijar(c, e.id, *v.costoCents));
  return {};
}

}  // namespace zoq
