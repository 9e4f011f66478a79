// Los renglones de una venta, en dos pasadas: la primera mira lo que pide permiso o una
// autorización (precios manuales, descuentos y recargos propios); la segunda revisa cada
// renglón y calcula su importe. El primer rechazo corta la venta.
#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "catalogo/catalogo.hpp"
#include "perfiles/perfiles.hpp"
#include "precio/cotas.hpp"
#include "precio/precio.hpp"
#include "ventas/importes.hpp"
#include "ventas/internas.hpp"

namespace zoq {
namespace {

// Turns the lines of a sale request into priced lines ready to be saved. `renglones_autorizar`
// handles selling lines: it compares price and rates with the catalogue and the profile, spends
// authorizations and notes entries in the shared `control`. `renglones_calcular` then walks the
// whole request, sending a line that names an original sale line to `renglon_devuelto_calcular`
// and the rest to `renglon_comun_calcular`, and adds up the amounts. Some range checks exist only
// in the calculation, and the price and rate authorizations only in the other pass, so a sale
// needs both. Amounts are in cents, quantities in thousandths and rates in basis points.
constexpr std::string_view SQL_PRODUCTO_PRECIO =
    "SELECT id, nombre, precio_final_cents FROM productos WHERE id = ?1";
// Columns are read by position in `producto_del_renglon_leer`, so a change to this list has to be
// made there as well. The department query below is tied to its reader in the same way.
constexpr std::string_view SQL_PRODUCTO_DEL_RENGLON =
    "SELECT nombre, alicuota_iva, controla_stock, precio_final_cents FROM productos WHERE id = ?1";
constexpr std::string_view SQL_DEPARTAMENTO_DEL_RENGLON =
    "SELECT nombre, alicuota_iva, activo FROM departamentos WHERE id = ?1";
constexpr std::string_view CLAVE_IVA_GENERAL = "VEINTIUNO";

ErrorZoq rechazo(std::string mensaje) { return error_de_validacion("items", std::move(mensaje)); }
ErrorZoq rechazo(std::string mensaje, std::string ayuda) {
  return error_con_ayuda(rechazo(std::move(mensaje)), std::move(ayuda));
}
ErrorZoq no_esta(std::string mensaje, std::string ayuda) {
  auto e = error_nuevo(CodigoDeError::NoEncontrado, std::move(mensaje), std::move(ayuda));
  e.campo = "items";
  return e;
}
// Shared by two situations: a single line whose amount cannot be calculated, and a running sum
// that overflows 64 bits.
ErrorZoq no_entra() { return rechazo("El total de la venta no entra en la caja."); }

// Zero counts as selling because a department line may arrive with quantity 0 and is later taken
// as one unit. A negative quantity, or a reference to an original line, makes it a return.
bool vende(const ItemNuevaVenta& item) {
  return item.cantidadMili >= 0 && !texto_opcional(item.devuelveVentaItemId);
}

struct ProductoDelRenglon {
  std::string nombre;
  std::string alicuota_iva;
  bool controla_stock = false;
  // Used as the unit price only when the product is returned without its original sale; a selling
  // line keeps the price in the request.
  std::int64_t precio_final_cents = 0;
};

// Two levels of outcome: an error means the database failed, while an empty optional means there
// is no such product. The caller turns the second into a message that names the line.
Resultado<std::optional<ProductoDelRenglon>> producto_del_renglon_leer(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_PRODUCTO_DEL_RENGLON));
  st.con(id);
  if (!TRY(st.paso())) return std::optional<ProductoDelRenglon>{};
  return std::optional<ProductoDelRenglon>(
      ProductoDelRenglon{st.texto(0), st.texto(1), st.entero(2) != 0, st.entero(3)});
}

struct DepartamentoDelRenglon {
  std::string nombre;
  std::string alicuota_iva;
  bool activo = true;
};

Resultado<std::optional<DepartamentoDelRenglon>> departamento_del_renglon_leer(Conexion& c,
                                                                               const std::string& id) {
  auto st = TRY(c.preparar(SQL_DEPARTAMENTO_DEL_RENGLON));
  st.con(id);
  if (!TRY(st.paso())) return std::optional<DepartamentoDelRenglon>{};
  return std::optional<DepartamentoDelRenglon>(DepartamentoDelRenglon{st.texto(0), st.texto(1), st.entero(2) != 0});
}

Resultado<std::optional<RenglonDevolvible>> renglon_original_leer(Conexion& c, const std::string& id) {
  // The filter is appended to the shared query, which must therefore keep the alias `vi` and end
  // where a WHERE can follow. Its columns are the ones `renglon_devolvible_mapear` expects.
  auto st = TRY(c.preparar(std::string(SQL_RENGLONES_DEVOLVIBLES) + " WHERE vi.id = ?1"));
  st.con(id);
  if (!TRY(st.paso())) return std::optional<RenglonDevolvible>{};
  return std::optional<RenglonDevolvible>(TRY(renglon_devolvible_mapear(st)));
}

// A key the lookup does not know yields rate 0 instead of an error. A key sent in the request is
// validated before it gets here; one stored in a product, a department or an old line is used as
// it is.
std::int64_t tasa_de(std::string_view clave) { return alicuota_iva_buscar_bp(clave).value_or(0); }

// El ajuste propio de un renglón que vende (descuento o recargo): contra el tope del
// perfil y, si lo pasa, contra las autorizaciones; siempre deja su anotación.
Resultado<void> tasa_del_renglon_autorizar(Conexion& c, ControlDeAutorizaciones& control,
                                           TipoDeAutorizacion tipo, std::int64_t tasa,
                                           const std::string& etiqueta) {
  // Zero means there is no adjustment to note. A negative rate also leaves here without an error,
  // because `renglon_comun_calcular` rejects it later with the line number.
  if (tasa <= 0) return {};
  // The limit itself is still within the profile: with a maximum of 1000 (10 %), a rate of 1000
  // passes the comparison and 1001 exceeds it.
  auto admin = TRY(renglon_exigir_autorizacion(control, c, control.maximo_bp < tasa, tipo, tasa));
  auto entrada = entrada_bitacora_poner_despues(
      entrada_bitacora_crear(tipo == TipoDeAutorizacion::Descuento ? AccionBitacora::DescuentoEnVenta
                                                                   : AccionBitacora::RecargoEnVenta,
                             "", etiqueta),
      porcentaje_formatear(tasa) + " en el renglón");
  entrada.porcentaje_bp = tasa;
  autorizacion_anotar_en_venta(control, std::move(entrada), true, admin);
  return {};
}

// Un renglón cobrado a otro precio que el de góndola es un precio manual, diga lo que
// diga `precioManual`: si no, bastaría no marcarlo para cobrar cualquier precio sin
// permiso y sin que quede en la bitácora.
Resultado<void> precio_manual_autorizar(Conexion& c, const Sesion& sesion, ControlDeAutorizaciones& control,
                                        const ItemNuevaVenta& item, const std::string& producto_id) {
  auto st = TRY(c.preparar(SQL_PRODUCTO_PRECIO));
  st.con(producto_id);
  // A missing product is let through on purpose: the second pass looks it up again and gives the
  // error that includes the line number, which is not known here.
  if (!TRY(st.paso())) return {};
  const auto nombre = st.texto(1);
  const std::int64_t gondola = st.entero(2);
  const std::int64_t cobrado = item.precioFinalCents;
  // This has to come before the comparison with the shelf price. A product stored at 0 and charged
  // at 0 would otherwise count as unchanged and be sold for nothing.
  if (cobrado == 0)
    return fallo(rechazo(fmt::format("«{}» no tiene precio.", nombre),
                         "Poné el precio antes de cobrarlo: se guarda en el producto o vale sólo para esta venta."));
  if (cobrado == gondola) return {};
  std::optional<std::string> admin;
  // A product with no shelf price can be priced at the till without the permission, though the
  // entry below is still noted. Otherwise, a session lacking the permission needs an authorization
  // requested for this product and this exact price. `admin` stays empty when none was needed.
  if (gondola > 0 && !permiso_exigir(sesion, "venta_precio_manual")) {
    admin = TRY(autorizacion_consumir(control, c, {TipoDeAutorizacion::PrecioManual, 0, producto_id, cobrado}));
    if (!admin) return fallo(precio_manual_no_autorizado());
  }
  auto entrada = entrada_bitacora_poner_cambio(
      entrada_bitacora_crear(AccionBitacora::PrecioManual, producto_id, nombre),
      gondola == 0 ? std::string("Sin precio") : importe_formatear(gondola), importe_formatear(cobrado));
  autorizacion_anotar_en_venta(control, std::move(entrada), false, admin);
  return {};
}

// Handles product, department and loose lines, including returns with no original sale. Checks run
// before any arithmetic, and nothing is written here. `n` is the position counted from 1, for the
// messages.
Resultado<RenglonCalculado> renglon_comun_calcular(Conexion& c, const Sesion& sesion, const ItemNuevaVenta& item,
                                                   std::size_t n) {
  const auto producto_id = texto_opcional(item.productoId);
  const auto departamento_id = texto_opcional(item.departamentoId);
  if (producto_id && departamento_id)
    return fallo(rechazo(fmt::format("El renglón {} no puede ser de un producto y de un departamento a la vez.", n),
                         "La venta por departamento es un importe suelto: va sin producto."));
  std::optional<ProductoDelRenglon> producto;
  std::optional<DepartamentoDelRenglon> departamento;
  if (producto_id) {
    producto = TRY(producto_del_renglon_leer(c, *producto_id));
    if (!producto)
      return fallo(no_esta(fmt::format("El producto del renglón {} ya no está en el catálogo.", n),
                           "Sacá ese renglón o volvé a elegir el producto."));
  }
  if (departamento_id) {
    departamento = TRY(departamento_del_renglon_leer(c, *departamento_id));
    if (!departamento)
      return fallo(no_esta(fmt::format("El departamento del renglón {} ya no está en la caja.", n),
                           "Sacá ese renglón o volvé a elegir el rubro."));
    if (!departamento->activo)
      return fallo(rechazo(fmt::format("El departamento «{}» está dado de baja y no se puede vender.",
                                       departamento->nombre),
                           "Elegí otro rubro o volvé a darlo de alta desde la administración."));
  }
  std::int64_t cantidad = item.cantidadMili;
  // A department line is one amount, so its quantity can only be one unit: 0 becomes 1000, and
  // -1000 is a return. Anything else, such as 2000, is rejected, since it would multiply the
  // amount typed.
  if (departamento) {
    if (cantidad == 0) cantidad = 1000;
    if (cantidad != 1000 && cantidad != -1000)
      return fallo(rechazo(fmt::format("El renglón {} lleva un importe, no una cantidad.", n),
                           "Tipeá el importe entero que se cobra por ese rubro."));
  } else if (cantidad == 0) {
    return fallo(rechazo(fmt::format("La cantidad del renglón {} no puede ser cero.", n)));
  }
  // This is the only place where a return without an original is authorized, because the first
  // pass skips lines that do not sell. The permission error keeps its own code and message; only
  // the field and the help text are replaced, to point the cashier to the original sale.
  if (cantidad < 0) {
    if (auto permiso = permiso_exigir(sesion, "venta_devolucion_sin_original"); !permiso) {
      auto e = permiso.error();
      e.campo = "items";
      e.ayuda = "Buscá la venta original por su número o por la fecha y devolvé contra ella, o pedile a un "
                "administrador que haga la devolución.";
      return fallo(std::move(e));
    }
  }
  if (item.precioFinalCents < 0)
    return fallo(rechazo(fmt::format("El precio del renglón {} no puede ser negativo.", n)));
  // Los textos se arman sólo si hacen falta: esto corre en cada renglón de cada venta.
  if (!precio_entra(item.precioFinalCents))
    return fallo(precio_fuera_de_cota(
        "items", fmt::format("{} del renglón {}", departamento ? "El importe" : "El precio", n)));
  if (!cantidad_entra(cantidad))
    return fallo(cantidad_fuera_de_cota("items", fmt::format("La cantidad del renglón {}", n)));
  if (departamento && item.precioFinalCents == 0)
    return fallo(rechazo(fmt::format("El importe del renglón {} tiene que ser mayor a cero.", n),
                         "Elegí el rubro y tipeá lo que se cobra."));
  // 10000 is 100 %, so 1050 means 10.5 %. The first pass compares rates with the profile limit but
  // does not check this range.
  if (item.descuentoBp < 0 || item.descuentoBp > 10000)
    return fallo(rechazo(fmt::format("El descuento del renglón {} tiene que estar entre 0 % y 100 %.", n)));
  if (item.recargoBp < 0 || item.recargoBp > 10000)
    return fallo(rechazo(fmt::format("El recargo del renglón {} tiene que estar entre 0 % y 100 %.", n)));
  if (item.descuentoBp > 0 && item.recargoBp > 0)
    return fallo(rechazo(
        fmt::format("El renglón {} no puede tener descuento y recargo a la vez: son lo contrario uno del otro.", n),
        "Dejá uno solo: el descuento baja el renglón y el recargo lo sube."));
  std::string descripcion = texto_recortar(item.descripcion);
  // La que escribe la pantalla tiene tope; la del producto o del rubro, que la pantalla
  // también manda, no (uno guardado de antes con un nombre más largo se sigue vendiendo).
  const bool es_su_nombre = (producto && descripcion == producto->nombre) ||
                            (departamento && descripcion == departamento->nombre);
  if (!es_su_nombre && !largo_cabe(Largo::VentaDescripcion, descripcion))
    return fallo(error_de_largo(Largo::VentaDescripcion, "items",
                                fmt::format("La descripción del renglón {} es demasiado larga.", n)));
  // An empty description takes the name of the product or department. A loose line has no name to
  // fall back on, so it must bring its own text.
  if (descripcion.empty()) {
    if (producto) {
      descripcion = producto->nombre;
    } else if (departamento) {
      descripcion = departamento->nombre;
    } else {
      return fallo(rechazo(fmt::format("Falta la descripción del renglón {}.", n)));
    }
  }
  const auto pedida = texto_opcional(item.alicuotaIva);
  // Validated even when the catalogue will decide the rate, so an unknown key rejects a product
  // line too, although its value would not have been used.
  if (pedida) TRY(alicuota_iva_validar(*pedida));
  std::string clave;
  if (departamento) {
    // A differing key is an error here, whereas for a product it is silently replaced by the one
    // in its record. An absent key is accepted and takes the department's.
    if (pedida && *pedida != departamento->alicuota_iva)
      return fallo(rechazo(
          fmt::format("El IVA del renglón {} lo pone el departamento «{}», y no es el que mandó la pantalla.", n,
                      departamento->nombre),
          "Volvé a elegir el rubro: alguien le cambió la alícuota."));
    clave = departamento->alicuota_iva;
  } else if (producto) {
    // El IVA de un producto es el de su ficha: la pantalla no lo puede cambiar.
    clave = producto->alicuota_iva;
  } else {
    clave = pedida.value_or(std::string(CLAVE_IVA_GENERAL));
  }
  const std::int64_t tasa = tasa_de(clave);
  // A product returned without its original is priced from the catalogue and the request's price
  // is ignored: with a stored price of 1500 and 2000 requested, a quantity of -1000 uses 1500. For
  // a sale, any difference from the shelf price went through the first pass.
  const std::int64_t unitario = producto && cantidad < 0 ? producto->precio_final_cents : item.precioFinalCents;
  auto importe = renglon_importe_calcular(unitario, cantidad, item.descuentoBp, item.recargoBp);
  if (!importe) return fallo(no_entra());
  RenglonCalculado r;
  r.descripcion = std::move(descripcion);
  r.alicuota_iva = std::move(clave);
  r.producto_id = producto_id;
  r.departamento_id = departamento_id;
  if (producto) {
    r.nombre_producto = producto->nombre;
    r.controla_stock = producto->controla_stock;
  }
  r.cantidad_mili = cantidad;
  // Stores the unit price actually used, which may differ from the request, so that price, net
  // price and amount all start from the same figure.
  r.precio_final_cents = unitario;
  r.precio_cents = precio_neto_desde_final(unitario, tasa);
  r.alicuota_bp = tasa;
  r.descuento_bp = item.descuentoBp;
  r.recargo_bp = item.recargoBp;
  r.importe_cents = *importe;
  return r;
}

// Returns against a saved line. Description, VAT, product and price come from that line, so those
// values in the request are ignored. No session is needed because this path checks no permission;
// its limit is the quantity still available.
Resultado<RenglonCalculado> renglon_devuelto_calcular(Conexion& c, const ItemNuevaVenta& item, std::size_t n,
                                                      const std::string& original_id,
                                                      std::map<std::string, __int128>& devuelto_aca) {
  if (item.cantidadMili >= 0)
    return fallo(rechazo(fmt::format("El renglón {} es una devolución: la cantidad tiene que ser negativa.", n),
                         "Para vender de nuevo lo mismo, agregalo como un renglón común."));
  // Even a valid discount is refused: the price charged already includes the adjustments, and
  // applying another would change the refund twice.
  if (item.descuentoBp != 0 || item.recargoBp != 0)
    return fallo(rechazo(fmt::format("El renglón {} se devuelve al precio que se cobró, que ya tiene sus "
                                     "descuentos y recargos adentro: no lleva uno propio.",
                                     n),
                         "Sacale el descuento o el recargo a ese renglón."));
  auto original = TRY(renglon_original_leer(c, original_id));
  if (!original)
    return fallo(no_esta(fmt::format("Lo que devuelve el renglón {} no está en ninguna venta de la caja.", n),
                         "Volvé a buscar la venta original y elegí el renglón de nuevo."));
  const auto& d = original->descripcion;
  const auto v = original->numero_local;
  if (original->estado == EstadoVenta::Anulada)
    return fallo(rechazo(fmt::format("La venta N° {} está anulada: no hay nada que devolver de ella.", v),
                         "Buscá la venta en la que el cliente se llevó la mercadería."));
  if (original->cantidad_mili < 1)
    return fallo(rechazo(fmt::format("El renglón {} apunta a «{}» de la venta N° {}, que ya era una "
                                     "devolución: sólo se devuelve lo que se vendió.",
                                     n, d, v)));
  // A department line was sold as a single unit of 1000, so -1000 is the only quantity that
  // returns it whole.
  if (original->departamento_id && item.cantidadMili != -1000)
    return fallo(rechazo(fmt::format("«{}» es un importe de un rubro: se devuelve entero.", d),
                         "Devolvé el renglón completo."));
  // The database does not yet know about the returns in this same request, so they are counted
  // here, starting from 0 for each original. With 3000 available, a first line of -2000 passes and
  // leaves 1000; a second line of -2000 is then rejected.
  auto& ya = devuelto_aca[original_id];
  const __int128 disponible = static_cast<__int128>(original->cantidad_disponible_mili) - ya;
  // Widened before the sign change, because the smallest 64-bit value has no positive counterpart
  // in 64 bits.
  const __int128 q = -static_cast<__int128>(item.cantidadMili);
  if (q > disponible) {
    constexpr std::string_view AYUDA = "Bajá la cantidad a lo que queda por devolver.";
    if (disponible < 1)
      return fallo(rechazo(fmt::format("«{}» de la venta N° {} ya se devolvió entero: no queda nada por devolver.", d, v),
                           std::string(AYUDA)));
    // Here `disponible` is at least 1 and below `q`, so it fits back into 64 bits. The requested
    // quantity is negated in 64 bits for the text, so the minimum value is shown as the maximum to
    // avoid overflow.
    return fallo(rechazo(fmt::format("De «{}» de la venta N° {} quedan {} por devolver, y el renglón {} devuelve {}.",
                                     d, v, cantidad_formatear(static_cast<std::int64_t>(disponible)), n,
                                     cantidad_formatear(item.cantidadMili == std::numeric_limits<std::int64_t>::min()
                                                            ? std::numeric_limits<std::int64_t>::max()
                                                            : -item.cantidadMili)),
                         std::string(AYUDA)));
  }
  // Added only once the quantity is accepted. `ya` is a reference into the map, so later lines
  // pointing to the same original see the new total.
  ya += q;
  const std::int64_t tasa = tasa_de(original->alicuota_iva);
  auto importe = cantidad_por_precio(item.cantidadMili, original->precio_unitario_cobrado_cents);
  if (!importe) return fallo(no_entra());
  RenglonCalculado r;
  r.descripcion = original->descripcion;
  r.alicuota_iva = original->alicuota_iva;
  r.devuelve_venta_item_id = original_id;
  r.producto_id = original->producto_id;
  r.departamento_id = original->departamento_id;
  r.nombre_producto = original->nombre_producto;
  r.controla_stock = original->controla_stock;
  r.cantidad_mili = item.cantidadMili;
  // The charged price takes the place of the list price, and the discount and surcharge rates are
  // not filled in, since that price already contains them.
  r.precio_final_cents = original->precio_unitario_cobrado_cents;
  r.precio_cents = precio_neto_desde_final(r.precio_final_cents, tasa);
  r.alicuota_bp = tasa;
  r.importe_cents = *importe;
  return r;
}

}  // namespace

// Changes `control` as it goes, so after a rejection it may hold maxima and entries from earlier
// lines and belongs to a failed sale.
Resultado<void> renglones_autorizar(Conexion& conexion, const Sesion& sesion,
                                    const std::vector<ItemNuevaVenta>& items,
                                    ControlDeAutorizaciones& control) {
  for (const auto& item : items) {
    if (!vende(item)) continue;
    // Keeps the highest rate among the selling lines, on top of whatever `control` already had:
    // starting from 0, lines with 500 and 1200 leave 1200. It is recorded before the line's own
    // authorization is checked.
    control.descuento_renglon_max_bp = std::max(control.descuento_renglon_max_bp, item.descuentoBp);
    control.recargo_renglon_max_bp = std::max(control.recargo_renglon_max_bp, item.recargoBp);
    const auto producto_id = texto_opcional(item.productoId);
    // A line carrying both a product and a department is not priced here; the second pass rejects
    // it.
    if (producto_id && !texto_opcional(item.departamentoId))
      TRY(precio_manual_autorizar(conexion, sesion, control, item, *producto_id));
    auto etiqueta = texto_recortar(item.descripcion);
    if (etiqueta.empty()) etiqueta = "Un renglón";
    TRY(tasa_del_renglon_autorizar(conexion, control, TipoDeAutorizacion::Descuento, item.descuentoBp, etiqueta));
    TRY(tasa_del_renglon_autorizar(conexion, control, TipoDeAutorizacion::Recargo, item.recargoBp, etiqueta));
  }
  return {};
}

Resultado<RenglonesDeVenta> renglones_calcular(Conexion& conexion, const Sesion& sesion,
                                               const std::vector<ItemNuevaVenta>& items) {
  RenglonesDeVenta r;
  // Lives for the whole request, not for one line, because several lines may return parts of the
  // same original.
  std::map<std::string, __int128> devuelto_aca;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const auto original = texto_opcional(item.devuelveVentaItemId);
    // Naming an original decides the path, whatever the sign of the quantity: a positive one is
    // rejected there instead of being treated as a sale.
    auto renglon = original ? TRY(renglon_devuelto_calcular(conexion, item, i + 1, *original, devuelto_aca))
                            : TRY(renglon_comun_calcular(conexion, sesion, item, i + 1));
    if (__builtin_add_overflow(r.subtotal_cents, renglon.importe_cents, &r.subtotal_cents)) return fallo(no_entra());
    // `subtotal_cents` adds every line with its sign, while `vendido_cents` adds only the positive
    // ones. Amounts of 5000 and -2000 give a subtotal of 3000 and 5000 sold. Each sum has its own
    // overflow check, because returns can keep the subtotal low while the sold amount keeps
    // growing.
    if (renglon.importe_cents >= 1 &&
        __builtin_add_overflow(r.vendido_cents, renglon.importe_cents, &r.vendido_cents))
      return fallo(no_entra());
    r.renglones.push_back(std::move(renglon));
  }
  return r;
}

}  // namespace zoq
