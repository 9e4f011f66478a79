// Los catálogos iniciales de cada rubro: leerlos de los incrustados, listarlos y sembrar
// uno en una caja nueva.
#include <cstdio>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "departamentos/departamentos.hpp"
#include "emision/emision.hpp"
#include "emision/negocio.hpp"
#include "error/instante.hpp"
#include "productos/productos.hpp"
#include "semilla/semilla.hpp"
#include "semilla/semillas_incrustadas.hpp"
#include "stock/stock.hpp"

namespace zoq {

// Decodes the embedded seed catalogs from JSON, lists them and loads one into a till whose catalog
// is still empty. Both the list and the load go through semillas_leer, which decodes all the texts
// each time, so one malformed seed stops both. semilla_cargar checks and chooses the seed,
// semilla_sembrar inserts departments, products and opening stock, and the events and
// configuration keys follow once the rows exist.
void from_json(const json& j, DepartamentoSemilla& d) {
  d.nombre = campo_requerido<std::string>(j, "nombre");
  d.alicuotaIva = campo_requerido<std::string>(j, "alicuotaIva");
}

void from_json(const json& j, ProductoSemilla& p) {
  p.codigo = campo_requerido<std::string>(j, "codigo");
  p.nombre = campo_requerido<std::string>(j, "nombre");
  p.alicuotaIva = campo_requerido<std::string>(j, "alicuotaIva");
  p.unidad = campo_requerido<std::string>(j, "unidad");
  p.stockInicialMili = campo_requerido<std::int64_t>(j, "stockInicialMili");
}

void from_json(const json& j, ArchivoSemilla& a) {
  a.clave = campo_requerido<std::string>(j, "clave");
  a.nombre = campo_requerido<std::string>(j, "nombre");
  a.descripcion = campo_requerido<std::string>(j, "descripcion");
  // Departments may be missing, and the vector then stays empty and none is inserted. If the key
  // is there, its content must decode like any other field.
  if (j.contains("departamentos"))
    a.departamentos = campo_requerido<std::vector<DepartamentoSemilla>>(j, "departamentos");
  a.productos = campo_requerido<std::vector<ProductoSemilla>>(j, "productos");
}

void to_json(JsonOrdenado& j, const ResumenDeSemilla& r) {
  j = JsonOrdenado{
      {"clave", r.clave}, {"nombre", r.nombre}, {"descripcion", r.descripcion}, {"cantidad", r.cantidad}};
}

// Invalid JSON and a missing field take the same exit: the parser's reason is thrown as a decoding
// error, so a single catch prints the cause to stderr and returns a fixed message without it.
Resultado<ArchivoSemilla> semilla_leer(std::string_view texto) {
  std::string problema;
  try {
    auto j = json_estricto(texto, &problema);
    if (!j) throw ErrorDeDecodificacion(problema);
    return valor_decodificar<ArchivoSemilla>(*j);
  } catch (const ErrorDeDecodificacion& e) {
    std::fprintf(stderr, "[zoq] semilla ilegible: %s\n", e.what());
    return fallo(error_nuevo(CodigoDeError::Interno, "Una de las semillas de catálogo está mal armada."));
  }
}

Resultado<std::vector<ArchivoSemilla>> semillas_leer() {
  std::vector<ArchivoSemilla> r;
  for (auto texto : SEMILLAS) r.push_back(TRY(semilla_leer(texto)));
  return r;
}

// cantidad is the number of products in the seed's text, not of products in the database.
Resultado<std::vector<ResumenDeSemilla>> semilla_listar_rubros() {
  std::vector<ResumenDeSemilla> r;
  for (auto& s : TRY(semillas_leer()))
    r.push_back({std::move(s.clave), std::move(s.nombre), std::move(s.descripcion), s.productos.size()});
  return r;
}

namespace {

// Departamentos, productos y su stock inicial, con el hilo marcado mientras nacen los
// productos: la carga entera sale como un solo evento "accion", no uno por producto.
Resultado<std::int64_t> semilla_sembrar(Conexion& c, const Sesion& sesion, const ArchivoSemilla& semilla) {
  for (const auto& d : semilla.departamentos)
    TRY(departamento_insertar(c, NuevoDepartamento{d.nombre, d.alicuotaIva, std::nullopt}, sesion));
  // The mark lasts as long as this object, so it also ends when a TRY leaves the loop early. The
  // departments above are inserted before it starts.
  CargaMasivaEnCurso siembra;
  std::int64_t creados = 0;
  for (const auto& p : semilla.productos) {
    NuevoProducto nuevo;
    nuevo.nombre = p.nombre;
    nuevo.codigo = p.codigo;
    // Seeds carry no prices: each product starts at 0, with stock control on and a minimum of 0.
    nuevo.precioFinalCents = 0;
    nuevo.alicuotaIva = p.alicuotaIva;
    nuevo.unidad = p.unidad;
    nuevo.controlaStock = true;
    nuevo.stockMinimo = 0;
    const auto producto = TRY(producto_insertar(c, sesion, nuevo));
    // Opening stock enters as a movement of origin Inicial, which needs the id of the product just
    // inserted. With 0 the product is created without any movement.
    if (p.stockInicialMili > 0) {
      NuevoMovimiento m;
      m.producto_id = producto.id;
      m.tipo = TipoMovimientoStock::Entrada;
      m.origen = OrigenMovimientoStock::Inicial;
      m.cantidad_mili = p.stockInicialMili;
      m.nota = "Semilla de " + semilla.nombre;
      TRY(stock_aplicar_movimiento(c, m, sesion.usuarioId));
    }
    ++creados;
  }
  return creados;
}

}  // namespace

Resultado<std::int64_t> semilla_cargar(EstadoCompartido& estado, std::string_view rubro) {
  auto cuerpo = [&](Contexto& x) -> Resultado<std::int64_t> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    // This is what keeps a catalog from being seeded twice: after a successful load with products,
    // a second call finds them and is refused before any seed is decoded.
    if (!TRY(catalogo_vacio_consultar(c)))
      return fallo(error_de_validacion("rubro", "El catálogo ya tiene productos."));
    const auto clave = texto_minusculas(texto_recortar(rubro));
    const auto semillas = TRY(semillas_leer());
    // The search uses the trimmed, lowercase key, while the error shows the text as it was typed.
    // The result is an iterator into semillas, so that vector must stay alive until the end of the
    // function.
    const auto semilla = std::ranges::find(semillas, clave, &ArchivoSemilla::clave);
    if (semilla == semillas.end())
      return fallo(error_con_ayuda(
          error_de_validacion("rubro", fmt::format("No hay una semilla para «{}».", rubro)),
          "Elegí uno de los rubros de la lista."));

    const auto creados = TRY(semilla_sembrar(c, sesion, *semilla));
    evento_emitir(c, "accion",
                  json{{"accion", "semilla_cargada"}, {"rubro", semilla->clave}, {"cantidad", creados}});
    // Which seed was loaded and when are saved in the same transaction as the products, so a
    // failure here undoes the whole load.
    TRY(config_guardar(c, CLAVE_SEMILLA_RUBRO, semilla->clave));
    TRY(config_guardar(c, CLAVE_SEMILLA_SEMBRADA_AT, ahora_texto()));
    return creados;
  };
  // Los datos del comercio ya confirmados (con el rubro nuevo) salen en su evento.
  return comando_escribir(estado, SIN_PERMISO, cuerpo,
                          [](Conexion& c, std::int64_t) { comercio_emitir_config(c); });
}

}  // namespace zoq
