// Cambios de precio en masa: subir, bajar o fijar el precio de góndola de muchos productos
// a la vez, con redondeo opcional. La vista previa y la aplicación calculan el mismo plan
// con los precios de su momento; el precio neto lo deriva siempre el catálogo.
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "importacion/importacion.hpp"
#include "perfiles/perfiles.hpp"
#include "precio/cotas.hpp"
#include "productos/productos.hpp"
#include "proveedores/proveedores.hpp"

namespace zoq {

namespace {

// Turns a criterion sent by the interface into a plan of old and new prices, then either shows
// that plan or writes it. The criterion's text is validated into a change and a rounding step, the
// products in scope are read, and each row gets a new price and a state. Preview and write both
// call the same planning function inside their own command, so the write takes nothing from an
// earlier preview. Rows whose state is Cambia are the only ones that reach the catalogue.
// Percentages travel as hundredths of a percent and money as cents, both as integers.
constexpr std::string_view PERMISO = "producto_precios_masivos";

// Names that differ only in ASCII case compare equal under NOCASE, so rowid breaks the tie and
// keeps the order repeatable.
constexpr std::string_view SQL_TODOS =
    "SELECT id, nombre, coalesce(codigo, codigo_barras), precio_final_cents FROM productos "
    "WHERE activo = 1 ORDER BY nombre COLLATE NOCASE, rowid";
// The IN subquery yields a product once however many times it was received; a plain join would
// repeat its row and inflate the plan's counts.
constexpr std::string_view SQL_DEL_PROVEEDOR =
    "SELECT id, nombre, coalesce(codigo, codigo_barras), precio_final_cents FROM productos "
    "WHERE activo = 1 AND id IN (SELECT i.producto_id FROM recepcion_items i "
    "JOIN recepciones r ON r.id = i.recepcion_id WHERE r.proveedor_id = ?1) "
    "ORDER BY nombre COLLATE NOCASE, rowid";

// In hundredths of a percent. The top makes the largest factor 10000 + 100000 = 110000, the figure
// the 128-bit arithmetic below relies on.
constexpr std::int64_t BP_AUMENTO_MAXIMO = 100000;
// That is 99,99 %. Staying under 10000 keeps the factor 10000 - valor at 1 or more, so a reduction
// can't turn a price negative.
constexpr std::int64_t BP_BAJA_MAXIMA = 9999;
// In cents, so $ 100.000.000. It bounds the typed price, before rounding; the rounded one still
// goes through precio_entra in the plan.
constexpr std::int64_t PRECIO_FIJO_MAXIMO = 10000000000;
static_assert(PRECIO_FIJO_MAXIMO <= PRECIO_MAXIMO_CENTS, "un precio fijo en masa es un precio que la caja toma");

ErrorZoq invalido(std::string campo, std::string mensaje) {
  return error_de_validacion(std::move(campo), std::move(mensaje));
}

// Gives the step in cents: "10" pesos is 1000. Zero stands for no rounding, and both the
// calculation and the criterion text test for it. Unknown text is an error, so a mistyped step
// can't pass as no rounding.
Resultado<std::int64_t> paso_leer(std::string_view redondeo) {
  if (redondeo.empty() || redondeo == "ninguno") return 0;
  if (redondeo == "10") return 1000;
  if (redondeo == "50") return 5000;
  if (redondeo == "100") return 10000;
  return fallo(invalido("redondeo", "Elegí sin redondeo, o redondear a $10, $50 o $100."));
}

// The SQL and the optional argument must match: SQL_DEL_PROVEEDOR needs a value for ?1 and
// SQL_TODOS has no parameter. The new price starts at 0 and the planner fills it in.
Resultado<std::vector<FilaDePrecio>> productos_leer(Conexion& c, std::string_view sql,
                                                    const std::optional<std::string>& proveedor) {
  std::vector<FilaDePrecio> r;
  auto st = TRY(c.preparar(sql));
  if (proveedor) st.con(*proveedor);
  while (TRY(st.paso())) r.push_back({st.texto(0), st.texto(1), st.texto_opcional(2), st.entero(3), 0, {}});
  return r;
}

// Los productos elegidos y el texto del alcance.
Resultado<std::pair<std::vector<FilaDePrecio>, std::string>> seleccion_leer(Conexion& c, const CriterioPrecios& k) {
  if (k.alcance == "todos") return std::pair{TRY(productos_leer(c, SQL_TODOS, std::nullopt)), std::string("todos los productos")};
  if (k.alcance == "proveedor") {
    const auto id = texto_recortar(k.proveedorId.value_or(""));
    if (id.empty()) return fallo(invalido("proveedorId", "Elegí un proveedor."));
    // Loaded ahead of the products because the scope text needs the name; a failure here ends the
    // plan.
    const auto proveedor = TRY(proveedor_cargar(c, id));
    return std::pair{TRY(productos_leer(c, SQL_DEL_PROVEEDOR, id)),
                     fmt::format("los productos que le recibí a {}", proveedor.nombre)};
  }
  if (k.alcance == "seleccion") {
    if (k.ids.empty()) return fallo(invalido("ids", "Marcá al menos un producto de la lista."));
    // A set makes a repeated id count once and keeps each lookup cheap when many products are
    // marked.
    const std::unordered_set<std::string> elegidos(k.ids.begin(), k.ids.end());
    // Filtering the full list keeps its order and drops ids that aren't active products. The text
    // counts what is left: three marked ids with one inactive give "2 productos elegidos".
    auto todos = TRY(productos_leer(c, SQL_TODOS, std::nullopt));
    std::erase_if(todos, [&](const FilaDePrecio& f) { return !elegidos.contains(f.id); });
    const auto n = todos.size();
    return std::pair{std::move(todos), fmt::format("{} {}", agrupar_miles(n),
                                                   n == 1 ? "producto elegido" : "productos elegidos")};
  }
  return fallo(invalido("alcance", "Elegí qué productos actualizar."));
}

// valor is hundredths of a percent in the first two cases and cents in the last, hence the two
// formatters.
std::string modo_texto(const CambioDePrecio& c) {
  switch (c.modo) {
    case ModoDePrecio::Aumento: return fmt::format("Aumento del {}", porcentaje_formatear(c.valor));
    case ModoDePrecio::Baja: return fmt::format("Baja del {}", porcentaje_formatear(c.valor));
    case ModoDePrecio::Fijo: break;
  }
  return fmt::format("Precio fijo de {}", importe_texto(c.valor));
}

std::string_view estado_texto(EstadoDePrecio e) {
  switch (e) {
    case EstadoDePrecio::Cambia: return "cambia";
    case EstadoDePrecio::SinCambio: return "sin_cambio";
    case EstadoDePrecio::QuedaEnCero: break;
  }
  return "queda_en_cero";
}

}  // namespace

// Absent keys become empty values, so the validators answer them with their own messages. An empty
// redondeo is accepted as no rounding, while an empty modo or alcance is refused.
void from_json(const json& j, CriterioPrecios& c) {
  c.alcance = campo_opcional<std::string>(j, "alcance").value_or("");
  c.proveedorId = campo_opcional<std::string>(j, "proveedorId");
  c.ids = campo_opcional<std::vector<std::string>>(j, "ids").value_or(std::vector<std::string>{});
  c.modo = campo_opcional<std::string>(j, "modo").value_or("");
  c.valor = campo_opcional<std::string>(j, "valor").value_or("");
  c.redondeo = campo_opcional<std::string>(j, "redondeo").value_or("");
}

// The unit of the returned valor depends on the mode: hundredths of a percent for Aumento and
// Baja, cents for Fijo. It needs no database, which lets the planner refuse a bad criterion before
// reading products.
Resultado<CambioDePrecio> cambio_de_precio_validar(const CriterioPrecios& k) {
  if (k.modo == "aumento" || k.modo == "baja") {
    const bool aumento = k.modo == "aumento";
    auto texto = k.valor;
    // "12,5 %" loses its sign here and its blank in decimal_leer, and ends as 1250. The cell rules
    // for thousands apply too: "1.000" is a thousand percent, 100000, exactly the accepted top.
    std::erase(texto, '%');
    const auto l = decimal_leer(texto);
    if (l.tipo == DecimalLeido::Vacio) return fallo(invalido("valor", "Poné el porcentaje."));
    if (l.tipo == DecimalLeido::Invalido) return fallo(invalido("valor", "No es un porcentaje válido."));
    const auto bp = decimal_escalar(l.decimal, 2);
    if (!bp)
      return fallo(invalido("valor", bp.error() == FallaDeEscala::DemasiadosDecimales ? "Tiene más de dos decimales."
                                                                                     : "No es un porcentaje válido."));
    // The direction comes from the mode alone, so a typed "-10" gives -1000 and is refused here.
    if (*bp < 1) return fallo(invalido("valor", "El porcentaje tiene que ser mayor que cero."));
    if (!aumento && *bp > BP_BAJA_MAXIMA)
      return fallo(invalido("valor", "Una baja tiene que ser de menos del 100 %."));
    if (aumento && *bp > BP_AUMENTO_MAXIMO)
      return fallo(invalido("valor", "Es un aumento demasiado grande: hasta 1.000 %."));
    return CambioDePrecio{aumento ? ModoDePrecio::Aumento : ModoDePrecio::Baja, *bp};
  }
  if (k.modo == "fijo") {
    // The result has two layers: the outer one fails with a message ready for the user, the inner
    // one is absent for an empty cell. Both are checked before the double dereference.
    const auto precio = importe_leer(k.valor);
    if (!precio) return fallo(invalido("valor", precio.error()));
    if (!*precio) return fallo(invalido("valor", "Poné el precio."));
    if (**precio < 1) return fallo(invalido("valor", "El precio tiene que ser mayor que cero."));
    if (**precio > PRECIO_FIJO_MAXIMO) return fallo(invalido("valor", "El precio es demasiado grande."));
    return CambioDePrecio{ModoDePrecio::Fijo, **precio};
  }
  return fallo(invalido("modo", "Elegí subir, bajar o poner un precio fijo."));
}

// With 12345 cents, an increase of 10 % and a step of 1000: 12345 × 11000 + 5000 = 135800000,
// divided by 10000 gives 13580; adding 500 gives 14080, and removing the remainder 80 leaves
// 14000. Halves go up, which holds for prices of zero or more.
std::int64_t precio_nuevo_calcular(std::int64_t precio, const CambioDePrecio& cambio, std::int64_t paso) {
  // Todo en 128 bits hasta el final: un precio de 64 bits por un factor de hasta 110000
  // entra holgado (menos de 2^80), y el redondeo puede pasar de 2^63 - 1 sin desbordar. El
  // tope va después de redondear: redondear un valor ya topado le sumaría medio paso al
  // máximo de 64 bits.
  __int128 v = cambio.valor;
  if (cambio.modo != ModoDePrecio::Fijo) {
    const __int128 factor = cambio.modo == ModoDePrecio::Aumento ? 10000 + cambio.valor : 10000 - cambio.valor;
    v = (static_cast<__int128>(precio) * factor + 5000) / 10000;
  }
  // Fixed prices are rounded as well: 1234 cents with a step of 1000 becomes 1734 and then 1000.
  if (paso > 0) {
    v += paso / 2;
    v -= v % paso;
  }
  // Una última defensa: con los precios dentro de su cota (precio/cotas) no llega a 2^55.
  constexpr auto maximo = std::numeric_limits<std::int64_t>::max();
  return v > maximo ? maximo : static_cast<std::int64_t>(v);
}

// Computes without writing. The result is all or nothing: one price beyond the limit fails the
// whole plan, whereas unchanged and zeroed rows stay in it with their state and their count.
Resultado<PlanDePrecios> precios_masivos_planificar(Conexion& c, const CriterioPrecios& k) {
  const auto cambio = TRY(cambio_de_precio_validar(k));
  const auto paso = TRY(paso_leer(k.redondeo));
  auto [filas, alcance] = TRY(seleccion_leer(c, k));
  // Reached, for example, when the chosen ids are all inactive or the supplier has no active
  // product received.
  if (filas.empty()) return fallo(invalido("alcance", "No hay productos para actualizar con esa elección."));
  PlanDePrecios plan;
  plan.cambio = cambio;
  plan.criterio = modo_texto(cambio) + (paso > 0 ? " · redondeo a " + importe_texto(paso) : "") + " · " + alcance;
  for (auto& f : filas) {
    f.precio_nuevo_cents = precio_nuevo_calcular(f.precio_actual_cents, cambio, paso);
    // Un aumento puede llevar un precio más allá de lo que la caja toma: el plan no va, y
    // dice cuál, antes que cambiar los demás y dejar ése afuera sin que se vea.
    if (!precio_entra(f.precio_nuevo_cents))
      return fallo(error_con_ayuda(
          invalido("valor", fmt::format("Con ese aumento, «{}» pasaría de {}.", f.nombre, precio_maximo_texto())),
          "Subilo menos, o sacá ese producto de la elección."));
    // Compared before the zero test, so a product already at 0 counts as unchanged under a
    // percentage. Small prices land here too: 1 cent plus 10 % is 16000 / 10000, which is 1 again.
    if (f.precio_nuevo_cents == f.precio_actual_cents) {
      f.estado = EstadoDePrecio::SinCambio;
      ++plan.sin_cambio;
    } else if (f.precio_nuevo_cents < 1) {
      // Rounding can do this: 400 cents raised 10 % is 440, and with a step of 1000 it becomes 940
      // and then 0. The row is shown and counted but not written.
      f.estado = EstadoDePrecio::QuedaEnCero;
      ++plan.quedan_en_cero;
    } else {
      f.estado = EstadoDePrecio::Cambia;
      ++plan.cambian;
    }
  }
  plan.filas = std::move(filas);
  return plan;
}

// Runs the planner inside comando_leer and passes on rows of every state, so the user also sees
// which products would be left out.
Resultado<JsonOrdenado> precios_masivos_previsualizar(EstadoCompartido& estado, const CriterioPrecios& criterio) {
  return comando_leer(estado, PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    const auto plan = TRY(precios_masivos_planificar(x.conexion, criterio));
    JsonOrdenado filas = JsonOrdenado::array();
    for (const auto& f : plan.filas)
      filas.push_back(JsonOrdenado{{"id", f.id},
                                   {"nombre", f.nombre},
                                   {"codigo", json_opcional(f.codigo)},
                                   {"precioActualCents", f.precio_actual_cents},
                                   {"precioNuevoCents", f.precio_nuevo_cents},
                                   {"estado", estado_texto(f.estado)}});
    return JsonOrdenado{{"criterio", plan.criterio},
                        {"cambian", plan.cambian},
                        {"sinCambio", plan.sin_cambio},
                        {"quedanEnCero", plan.quedan_en_cero},
                        {"filas", std::move(filas)}};
  });
}

Resultado<JsonOrdenado> precios_masivos_aplicar(EstadoCompartido& estado, const CriterioPrecios& criterio) {
  return comando_escribir(estado, PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    auto& c = x.conexion;
    const auto plan = TRY(precios_masivos_planificar(c, criterio));
    // A plan with nothing but unchanged or zeroed rows is refused here, before any event or record
    // is made.
    if (plan.cambian == 0) return fallo(invalido("valor", "Con esos datos ningún precio cambia."));
    // El permiso de precios en masa ya autorizó cada cambio: producto_precio no se pide.
    auto admin = x.sesion;
    // Only this copy is raised to Admin. x.sesion keeps its own role and is the one used for the
    // records below, so they name the person who acted.
    admin.rol = RolZoq::Admin;
    {
      // The inner block ends this object's life right after the product loop, before the event and
      // the records.
      CargaMasivaEnCurso masiva;
      for (const auto& f : plan.filas) {
        if (f.estado != EstadoDePrecio::Cambia) continue;
        CambioProducto cambio;
        cambio.precioFinalCents = f.precio_nuevo_cents;
        // TRY leaves the lambda at the first product that fails, so no event, mass operation or
        // log entry follows.
        TRY(producto_actualizar(c, f.id, cambio, admin));
      }
    }
    const auto& modo = plan.cambio;
    // Signed and in percent units for the event: 1250 gives 12.5 for an increase and -12.5 for a
    // reduction. A fixed price has no percentage and sends 0.
    const double porcentaje = modo.modo == ModoDePrecio::Fijo ? 0.0
                              : modo.modo == ModoDePrecio::Aumento ? static_cast<double>(modo.valor) / 100.0
                                                                   : -static_cast<double>(modo.valor) / 100.0;
    evento_emitir(c, "precios.masivos",
                  json{{"criterio", plan.criterio}, {"porcentaje", porcentaje}, {"productos", plan.cambian}});
    TRY(operacion_masiva_registrar(c, TipoDeOperacionMasiva::Precios, "productos", plan.criterio, plan.cambian,
                                   x.sesion.usuarioId));
    TRY(bitacora_registrar(c, x.sesion,
                           entrada_bitacora_poner_despues(
                               entrada_bitacora_crear(AccionBitacora::PreciosMasivos, "", plan.criterio),
                               fmt::format("{} productos", plan.cambian))));
    return JsonOrdenado{{"cambiados", plan.cambian}};
  });
}

}  // namespace zoq
