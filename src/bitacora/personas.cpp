// Lectura de la bitácora: el listado de la pantalla de actividad, su planilla y las dos
// anotaciones que manda la pantalla de venta.
#include <filesystem>

#include "base/config.hpp"
#include "base/permisos.hpp"
#include "base/rango.hpp"
#include "base/texto.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "archivos/carpeta.hpp"
#include "informes_excel/informes_excel.hpp"

namespace zoq {
namespace {

// The range includes its start and excludes its end. A NULL in ?3 or ?4 switches that filter off.
// ?4 is a list of names joined by commas, and the commas added around both sides make only whole
// names match: "precio" is not found in "precio_cambiado,precios_masivos". The LEFT JOINs keep
// entries with no shift or authoriser, and rowid settles the order of entries with the same
// instant.
constexpr std::string_view SQL_LISTADO = R"(
  SELECT b.id, b.creado_at, b.usuario_id, b.usuario_nombre, b.accion, b.entidad,
  b.entidad_id, b.detalle, b.antes, b.despues, b.porcentaje_bp, t.numero,
  a.nombre
  FROM bitacora b
  LEFT JOIN turnos t ON t.id = b.turno_id
  LEFT JOIN usuarios a ON a.id = b.autorizado_por_usuario_id
  WHERE b.creado_at >= ?1 AND b.creado_at < ?2
  AND (?3 IS NULL OR b.usuario_id = ?3)
  AND (?4 IS NULL OR instr(',' || ?4 || ',', ',' || b.accion || ',') > 0)
  ORDER BY b.creado_at DESC, b.rowid DESC
  LIMIT ?5)";
// Depends only on the dates, so the list of people does not shrink when a person or category is
// chosen. Grouping by id gives one row to someone who appears under several names, and entries
// without a user share one row with a NULL id.
constexpr std::string_view SQL_PERSONAS = R"(
  SELECT usuario_id, MAX(usuario_nombre)
  FROM bitacora
  WHERE creado_at >= ?1 AND creado_at < ?2
  GROUP BY usuario_id
  ORDER BY MAX(usuario_nombre) COLLATE NOCASE)";

constexpr std::int64_t LIMITE_POR_OMISION = 500;
// Caps what a caller can ask for, and is also the limit used for the spreadsheet.
constexpr std::int64_t LIMITE_MAXIMO = 5000;

std::int64_t entero_de_32_bits(const json& j, std::string_view clave, std::int64_t omision) {
  auto v = campo_opcional<std::int64_t>(j, clave);
  if (!v) return omision;
  // The value is read as 64 bits so that one outside the range is rejected instead of wrapping:
  // 4294967295 passes, while -1 and 4294967296 throw.
  if (*v < 0 || *v > 4294967295LL)
    throw ErrorDeDecodificacion(fmt::format("campo `{}`: tiene que ser un entero sin signo de 32 bits", clave));
  return *v;
}

// An absent text gives an empty cell, whereas an empty but present one still gives a text cell.
CeldaDePlanilla texto_o_vacia(const std::optional<std::string>& t) {
  return t ? CeldaDePlanilla::de_texto(*t) : CeldaDePlanilla::vacia();
}

}  // namespace

// The dates are only read as text here; bitacora_consultar validates them as a range.
void from_json(const json& j, FiltroBitacora& f) {
  f.desde = campo_requerido<std::string>(j, "desde");
  f.hasta = campo_requerido<std::string>(j, "hasta");
  f.usuarioId = campo_opcional<std::string>(j, "usuarioId");
  f.categoria = campo_opcional<std::string>(j, "categoria");
  // Setting the field only when a value came keeps "no limit given", which later becomes 500,
  // apart from an explicit 0, which becomes 1.
  if (j.contains("limite") && !j.at("limite").is_null()) f.limite = entero_de_32_bits(j, "limite", 0);
}

void from_json(const json& j, AnotacionDeVenta& a) {
  auto que = campo_requerido<std::string>(j, "quePaso");
  // Just these two words are accepted, so this command cannot be used to write any other action in
  // the log.
  if (que == "venta_cancelada") {
    a.quePaso = QuePasoEnLaVenta::VentaCancelada;
  } else if (que == "renglon_borrado") {
    a.quePaso = QuePasoEnLaVenta::RenglonBorrado;
  } else {
    throw ErrorDeDecodificacion("campo `quePaso`: tiene que ser \"venta_cancelada\" o \"renglon_borrado\"");
  }
  a.descripcion = campo_opcional<std::string>(j, "descripcion").value_or("");
  // A missing count becomes 0, which bitacora_anotar_venta treats as nothing to record.
  a.renglones = entero_de_32_bits(j, "renglones", 0);
  a.totalCents = campo_opcional<std::int64_t>(j, "totalCents").value_or(0);
}

JsonOrdenado fila_bitacora_a_json(const FilaBitacora& f) {
  JsonOrdenado j;
  j["id"] = f.id;
  j["creadoAt"] = f.creadoAt;
  j["usuarioId"] = json_opcional(f.usuarioId);
  j["usuarioNombre"] = f.usuarioNombre;
  j["accion"] = f.accion;
  j["etiqueta"] = f.etiqueta;
  j["categoria"] = f.categoria;
  j["entidad"] = f.entidad;
  j["entidadId"] = json_opcional(f.entidadId);
  j["detalle"] = f.detalle;
  j["antes"] = json_opcional(f.antes);
  j["despues"] = json_opcional(f.despues);
  j["porcentajeBp"] = json_opcional(f.porcentajeBp);
  j["turnoNumero"] = json_opcional(f.turnoNumero);
  j["autorizadoPorNombre"] = json_opcional(f.autorizadoPorNombre);
  j["atencion"] = f.atencion;
  return j;
}

JsonOrdenado listado_de_bitacora_a_json(const ListadoDeBitacora& l) {
  // Created as arrays from the start, so that an empty list is sent as [] and not as null.
  JsonOrdenado entradas = JsonOrdenado::array(), personas = JsonOrdenado::array(),
               categorias = JsonOrdenado::array();
  for (const auto& f : l.entradas) entradas.push_back(fila_bitacora_a_json(f));
  for (const auto& p : l.personas)
    personas.push_back(JsonOrdenado{{"id", json_opcional(p.id)}, {"nombre", p.nombre}});
  for (const auto& [clave, etiqueta] : l.categorias)
    categorias.push_back(JsonOrdenado{{"id", clave}, {"etiqueta", etiqueta}});
  JsonOrdenado j;
  j["entradas"] = std::move(entradas);
  j["hayMas"] = l.hayMas;
  j["personas"] = std::move(personas);
  j["categorias"] = std::move(categorias);
  return j;
}

// Reads by position, so the indexes 0 to 12 must follow the SELECT of SQL_LISTADO. A column added
// in the middle there shifts the ones after it here.
FilaBitacora bitacora_fila_leer(const Sentencia& st) {
  FilaBitacora f;
  f.id = st.texto(0);
  f.creadoAt = st.texto(1);
  f.usuarioId = st.texto_opcional(2);
  f.usuarioNombre = st.texto(3);
  f.accion = st.texto(4);
  f.entidad = st.texto(5);
  f.entidadId = st.texto_opcional(6);
  f.detalle = st.texto(7);
  f.antes = st.texto_opcional(8);
  f.despues = st.texto_opcional(9);
  f.porcentajeBp = st.entero_opcional(10);
  f.turnoNumero = st.entero_opcional(11);
  f.autorizadoPorNombre = st.texto_opcional(12);
  // The label and category are not stored: they are derived from the name on each read, so
  // changing a label in the table also changes how old entries are shown.
  auto accion = accion_bitacora_leer(f.accion);
  f.etiqueta = bitacora_etiqueta(accion);
  f.categoria = bitacora_categoria(accion);
  if (auto* a = std::get_if<AccionBitacora>(&accion)) {
    using enum AccionBitacora;
    // Three actions are always flagged. Discounts and surcharges are flagged only from 1001
    // upwards: 1000 is not flagged, 1001 is, and an entry without a percentage is not. An unknown
    // action never reaches this line.
    f.atencion = *a == CajonSinVenta || *a == PrecioManual || *a == VentaAnulada ||
                 ((*a == DescuentoEnVenta || *a == RecargoEnVenta) && f.porcentajeBp &&
                  *f.porcentajeBp >= 1001);
  }
  return f;
}

Resultado<ListadoDeBitacora> bitacora_consultar(Conexion& c, const Sesion& sesion,
                                                const FiltroBitacora& filtro) {
  // The permission is checked here, before any query, because both commands that call this
  // function enter with SIN_PERMISO.
  TRY(permiso_exigir(sesion, "bitacora_ver"));
  const auto [inicio, fin] = TRY(informe_rango_validar(RangoInforme{filtro.desde, filtro.hasta}));
  // No limit gives 500, 0 gives 1, and 9000 is lowered to 5000.
  std::int64_t limite = !filtro.limite      ? LIMITE_POR_OMISION
                        : *filtro.limite == 0 ? 1
                                              : std::min(*filtro.limite, LIMITE_MAXIMO);
  // Stays unset when no category is chosen, which turns the action filter of SQL_LISTADO off.
  std::optional<std::string> acciones;
  if (auto categoria = texto_opcional(filtro.categoria)) {
    auto it = std::ranges::find(CATEGORIAS_DE_BITACORA, *categoria, &CategoriaBitacora::clave);
    // An unknown category is reported as an error; an empty result would look like a period
    // without activity.
    if (it == CATEGORIAS_DE_BITACORA.end())
      return fallo(error_de_validacion("categoria", "Ese tipo no existe."));
    std::string nombres;
    // Translates the category into the names of its actions, since the database stores only the
    // action. For "cajon" the result is "cajon_sin_venta,turno_pasado".
    for (std::size_t i = 0; i < CANTIDAD_DE_ACCIONES_DE_BITACORA; ++i) {
      auto a = static_cast<AccionBitacora>(i);
      if (bitacora_categoria(a) != it->clave) continue;
      if (!nombres.empty()) nombres += ',';
      nombres += accion_bitacora_guardar(a);
    }
    acciones = std::move(nombres);
  }
  ListadoDeBitacora r;
  auto st = TRY(c.preparar(SQL_LISTADO));
  // One row more than the limit is requested to learn whether there are more without a separate
  // count.
  st.con(inicio, fin, texto_opcional(filtro.usuarioId), acciones, limite + 1);
  while (TRY(st.paso())) r.entradas.push_back(bitacora_fila_leer(st));
  // With a limit of 500, a result of 501 rows is cut to 500 and hayMas is set; exactly 500 rows
  // leave it unset. The row dropped is the oldest, because the query sorts from newest to oldest.
  if (static_cast<std::int64_t>(r.entradas.size()) > limite) {
    r.entradas.resize(static_cast<std::size_t>(limite));
    r.hayMas = true;
  }
  auto pe = TRY(c.preparar(SQL_PERSONAS));
  pe.con(inicio, fin);
  while (TRY(pe.paso())) r.personas.push_back(PersonaDeBitacora{pe.texto_opcional(0), pe.texto(1)});
  r.categorias = bitacora_categorias_listar();
  return r;
}

Resultado<JsonOrdenado> bitacora_listar(EstadoCompartido& estado, const FiltroBitacora& filtro) {
  // No permission is asked for at this level because bitacora_consultar demands "bitacora_ver"
  // itself.
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    return listado_de_bitacora_a_json(TRY(bitacora_consultar(x.conexion, x.sesion, filtro)));
  });
}

// Each row has ten cells, in the order of the titles in bitacora_hoja_armar; a change to one needs
// the same change in the other.
std::vector<std::vector<CeldaDePlanilla>> bitacora_filas_de_planilla(
    const std::vector<FilaBitacora>& filas,
    const std::vector<std::pair<std::string, std::string>>& categorias) {
  std::vector<std::vector<CeldaDePlanilla>> r;
  r.reserve(filas.size());
  for (const auto& f : filas) {
    // An entry with an unknown action has an empty category, which is not found here, so its type
    // is written as empty text.
    auto cat = std::ranges::find(categorias, f.categoria, &std::pair<std::string, std::string>::first);
    r.push_back({
        CeldaDePlanilla::de_texto(fecha_hora_de_planilla_formatear(f.creadoAt)),
        CeldaDePlanilla::de_texto(f.usuarioNombre),
        CeldaDePlanilla::de_texto(f.etiqueta),
        CeldaDePlanilla::de_texto(cat == categorias.end() ? "" : cat->second),
        CeldaDePlanilla::de_texto(f.detalle),
        texto_o_vacia(f.antes),
        texto_o_vacia(f.despues),
        f.porcentajeBp ? CeldaDePlanilla::de_texto(porcentaje_formatear(*f.porcentajeBp))
                       : CeldaDePlanilla::vacia(),
        f.turnoNumero ? CeldaDePlanilla::de_numero(std::to_string(*f.turnoNumero))
                      : CeldaDePlanilla::vacia(),
        texto_o_vacia(f.autorizadoPorNombre),
    });
  }
  return r;
}

HojaDePlanilla bitacora_hoja_armar(const ListadoDeBitacora& l) {
  // Titles, widths and flags are parallel lists of ten. The only false flag falls on "Turno", the
  // one column that is written as a number.
  return HojaDePlanilla{
      "Actividad",
      {"Fecha y hora", "Quién", "Qué hizo", "Tipo", "Sobre qué", "Antes", "Después", "Porcentaje",
       "Turno", "Lo autorizó"},
      {18, 22, 34, 26, 40, 24, 24, 12, 8, 22},
      {true, true, true, true, true, true, true, true, false, true},
      bitacora_filas_de_planilla(l.entradas, l.categorias)};
}

Resultado<JsonOrdenado> bitacora_exportar_excel(EstadoCompartido& estado, const FiltroBitacora& filtro) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    // Resolved first, so a problem with the folder ends the export before the log is read.
    auto carpeta = TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
    auto todo = filtro;
    // Replaces the limit of the screen, keeping its other filters: the sheet holds the newest 5000
    // matching entries at most.
    todo.limite = LIMITE_MAXIMO;
    auto listado = TRY(bitacora_consultar(x.conexion, x.sesion, todo));
    // El nombre sale de las fechas ya leídas, nunca del texto crudo: ni barras ni "..".
    const auto dias = dias_del_rango_leer(RangoInforme{filtro.desde, filtro.hasta});
    // dias is dereferenced without a check, which relies on bitacora_consultar having already
    // accepted the same two dates. The query must therefore stay before this step.
    auto nombre = fmt::format("Actividad Brasvolen ZOQ {} a {}.xlsx", fecha_escribir(dias->desde),
                              fecha_escribir(dias->hasta));
    auto ruta = TRY(xlsx_nuevo_escribir(carpeta, nombre, {bitacora_hoja_armar(listado)}));
    return JsonOrdenado(ArchivoExportado{std::move(ruta), carpeta, listado.entradas.size()});
  });
}

// Una sola fila de la bitácora: no necesita la transacción del marco.
Resultado<void> bitacora_anotar_venta(EstadoCompartido& estado, const AnotacionDeVenta& datos) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<void> {
    // A sale with no lines leaves no entry, and the call still succeeds.
    if (datos.renglones == 0) return {};
    auto importe = importe_formatear(datos.totalCents);
    // For a removed line the amount goes in antes and a fixed phrase in despues. A blank
    // description is replaced by "Un producto" so that the detail is not empty.
    if (datos.quePaso == QuePasoEnLaVenta::RenglonBorrado) {
      auto detalle = texto_recortar(datos.descripcion);
      return bitacora_registrar(
          x.conexion, x.sesion,
          entrada_bitacora_poner_cambio(entrada_bitacora_crear(AccionBitacora::RenglonBorrado, "",
                                                                         detalle.empty() ? "Un producto" : detalle),
                                                  importe, "Sacado de la venta"));
    }
    // The count and the amount make up the detail: "1 producto · " or "3 productos · ", followed
    // by the formatted total. This entry has no antes or despues.
    auto cuenta = datos.renglones == 1 ? std::string("1 producto") : fmt::format("{} productos", datos.renglones);
    auto e = entrada_bitacora_crear(AccionBitacora::VentaCancelada, "", cuenta + " · " + importe);
    return bitacora_registrar(x.conexion, x.sesion, e);
  });
}

}  // namespace zoq
