// La lista de medios de pago configurados: lecturas, reglas de sus campos y los comandos
// que la cambian.
#include <set>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "medios_pago/medios_pago.hpp"

namespace zoq {
namespace {

// Reads the list of payment media, checks the rules for its fields and runs the commands that
// change it. Creating, editing and reordering follow one path: validate, write the rows, mark the
// configuration as not yet reported, log, and emit the whole list. An edit that changes nothing
// skips the log. The event and the answers are read back from the table, so they have to come
// after the writes. The readers add their own filter and order to this base query.
constexpr std::string_view SQL_MEDIOS = R"(
  SELECT id, nombre, tipo, activo, orden, descuento_bp FROM medios_pago
)";
// Just the active media compete for a name, and the medium being edited is left out by its id.
// NOCASE folds ASCII letters alone: "QR" clashes with "qr", but "DÉBITO" does not clash with
// "débito".
constexpr std::string_view SQL_NOMBRE_OCUPADO = R"(
  SELECT nombre FROM medios_pago WHERE nombre = ?1 COLLATE NOCASE AND activo = 1 AND id <> ?2
)";
// An empty table gives 1; with 6 as the highest order it gives 7. Inactive media count too, so a
// new one lands after them.
constexpr std::string_view SQL_ORDEN_SIGUIENTE = "SELECT COALESCE(MAX(orden), 0) + 1 FROM medios_pago";
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO medios_pago (id, nombre, tipo, activo, orden, descuento_bp, creado_at, actualizado_at)
  VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?6)
)";
// The class and the order are not touched: an edit cannot turn a cash medium into a card, and the
// order has its own statement.
constexpr std::string_view SQL_EDITAR = R"(
  UPDATE medios_pago SET nombre = ?2, activo = ?3, descuento_bp = ?4, actualizado_at = ?5 WHERE id = ?1
)";
// Counts inactive media as well, because reordering requires the complete list.
constexpr std::string_view SQL_CONTAR = "SELECT count(*) FROM medios_pago";
constexpr std::string_view SQL_CONTAR_ACTIVOS = "SELECT count(*) FROM medios_pago WHERE activo = 1";
// The literal has to match the stored text of MedioPago::Efectivo in the table of classes.
constexpr std::string_view SQL_CONTAR_EFECTIVO_ACTIVOS =
    "SELECT count(*) FROM medios_pago WHERE activo = 1 AND tipo = 'efectivo'";
constexpr std::string_view SQL_REORDENAR =
    "UPDATE medios_pago SET orden = ?1, actualizado_at = ?2 WHERE id = ?3";

constexpr std::string_view NO_ESTA = "Ese medio de pago ya no está en la caja.";

// Apart from `tipo`, which is looked up by name, the columns are read by position, so their order
// in SQL_MEDIOS must not change. A class text that is not one of the six is an error, not a
// default, and a single row like that makes the reading of the whole list fail.
Resultado<MedioConfigurado> medio_de_fila(const Sentencia& st) {
  auto tipo = TRY(st.texto_de("tipo"));
  auto medio = medio_pago_leer(tipo);
  if (!medio)
    return fallo(error_de_base_traducir(
        FalloDeBase{false, 0, std::nullopt, "MedioPago desconocido en la base: " + tipo}));
  return MedioConfigurado{st.texto(0), st.texto(1), *medio, st.entero(3) == 1, st.entero(4),
                          st.entero(5)};
}

// The query returns the name as it is stored, and the message quotes that one, which may differ in
// capitals from the one typed.
Resultado<void> nombre_unico_exigir(Conexion& c, const std::string& nombre,
                                    const std::string& salvo_id) {
  auto ocupado = TRY(c.texto_opcional(SQL_NOMBRE_OCUPADO, nombre, salvo_id));
  if (!ocupado) return {};
  return fallo(error_con_ayuda(
      error_de_duplicado("nombre", fmt::format("Ya hay un medio de pago activo que se llama «{}».", *ocupado)),
      "Usá el que ya está o ponele otro nombre a este."));
}

// El medio todavía está activo en la tabla cuando esto corre.
Resultado<void> apagado_permitido_exigir(Conexion& c, MedioPago tipo) {
  // Since the medium itself is still counted, 1 means that it is the last one; with 2 the other
  // remains.
  if (TRY(c.entero(SQL_CONTAR_ACTIVOS)) <= 1)
    return fallo(error_con_ayuda(
        error_de_validacion("activo", "No se puede desactivar el último medio de pago activo."),
        "Activá otro medio antes de apagar este."));
  // Having other active media is not enough: with three active and a single cash one, the cash one
  // cannot be turned off. The second count runs just for that class.
  if (tipo == MedioPago::Efectivo && TRY(c.entero(SQL_CONTAR_EFECTIVO_ACTIVOS)) <= 1)
    return fallo(error_con_ayuda(
        error_de_validacion("activo", "Tiene que quedar al menos un medio de efectivo activo."),
        "El vuelto sólo sale del efectivo: activá otro medio de ese tipo antes de apagar este."));
  return {};
}

// The edit compares two of these texts to decide whether there is something to log. A new editable
// field has to be added here, or its changes would go unlogged.
std::string medio_resumir(std::string_view nombre, bool activo, std::int64_t descuento_bp) {
  return fmt::format("{} · {} · {} de descuento", nombre, activo ? "activo" : "apagado",
                     porcentaje_formatear(descuento_bp));
}

// Todo cambio de la lista avisa a la cuenta: marca la configuración y manda la lista.
Resultado<void> cambio_anotar(Conexion& c, const Sesion& sesion, const EntradaBitacora& entrada) {
  TRY(config_guardar(c, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
  TRY(bitacora_registrar(c, sesion, entrada));
  // The event reads the list again, so the caller must have written its change by now.
  medios_pago_emitir_config(c);
  return {};
}

}  // namespace

// It throws instead of returning a Resultado because it is used inside from_json, which has no
// other way to report a failure.
MedioPago medio_pago_decodificar(const json& v) {
  auto texto = valor_decodificar<std::string>(v);
  auto medio = medio_pago_leer(texto);
  if (!medio) throw ErrorDeDecodificacion(fmt::format("«{}» no es un medio de pago", texto));
  return *medio;
}

// The object keeps the order of insertion, so the order of these lines is the order of the keys.
void to_json(JsonOrdenado& j, const MedioConfigurado& m) {
  j = JsonOrdenado::object();
  j["id"] = m.id;
  j["nombre"] = m.nombre;
  j["tipo"] = medio_pago_texto(m.tipo);
  j["activo"] = m.activo;
  j["orden"] = m.orden;
  j["descuentoBp"] = m.descuentoBp;
}

// The name and the class are required, and a missing discount is 0. There is no `activo` to read:
// the insert always stores 1. The limits of the discount are checked later, in the command.
void from_json(const json& j, NuevoMedioPago& m) {
  m.nombre = campo_requerido<std::string>(j, "nombre");
  m.tipo = medio_pago_decodificar(campo_requerido<json>(j, "tipo"));
  m.descuentoBp = campo_opcional<std::int64_t>(j, "descuentoBp").value_or(0);
}

// The optionals tell "not sent" from a real value: `activo` as false asks to turn the medium off,
// and its absence leaves it as it was.
void from_json(const json& j, CambioMedioPago& c) {
  c.nombre = campo_opcional<std::string>(j, "nombre");
  c.activo = campo_opcional<bool>(j, "activo");
  c.descuentoBp = campo_opcional<std::int64_t>(j, "descuentoBp");
}

// Two media with the same order are sorted by name. An error in any row returns that error instead
// of a partial list.
Resultado<std::vector<MedioConfigurado>> medios_pago_leer(Conexion& conexion, bool incluir_inactivos) {
  auto st = TRY(conexion.preparar(std::string(SQL_MEDIOS) +
                                  (incluir_inactivos ? "" : " WHERE activo = 1") +
                                  " ORDER BY orden, nombre"));
  std::vector<MedioConfigurado> medios;
  while (TRY(st.paso())) medios.push_back(TRY(medio_de_fila(st)));
  return medios;
}

// It does not filter by active, so an inactive medium can be loaded in order to turn it back on.
Resultado<MedioConfigurado> medio_pago_cargar(Conexion& conexion, const std::string& id) {
  auto st = TRY(conexion.preparar(std::string(SQL_MEDIOS) + " WHERE id = ?1"));
  st.con(id);
  if (!TRY(st.paso())) return fallo(error_nuevo(CodigoDeError::NoEncontrado, std::string(NO_ESTA)));
  return medio_de_fila(st);
}

// The caller has to store the returned text, not the one it passed in: the length is measured on
// the trimmed name.
Resultado<std::string> medio_pago_validar_nombre(std::string_view campo, std::string_view nombre) {
  auto limpio = TRY(texto_obligatorio(campo, "el nombre del medio de pago", nombre));
  if (!largo_cabe(Largo::MedioDePagoNombre, limpio))
    return fallo(error_de_validacion(
        std::string(campo),
        fmt::format("El nombre no puede tener más de {} caracteres.", largo_maximo(Largo::MedioDePagoNombre))));
  return limpio;
}

// Both ends are allowed: 0 and 5000 pass, -1 and 5001 do not. In basis points 5000 is 50 %.
Resultado<void> medio_pago_validar_descuento(std::string_view campo, std::int64_t descuento_bp) {
  if (descuento_bp < 0)
    return fallo(error_de_validacion(std::string(campo), "El descuento no puede ser negativo."));
  if (descuento_bp > DESCUENTO_MAXIMO_DE_MEDIO_BP)
    return fallo(error_de_validacion(std::string(campo),
                                     "El descuento de un medio de pago no puede superar el 50 %."));
  return {};
}

namespace {

// Lo que lleva el evento de la configuración de medios de pago: todos, también los apagados.
Resultado<json> medios_para_evento_leer(Conexion& conexion) {
  auto medios = TRY(medios_pago_leer(conexion, true));
  json lista = json::array();
  for (const auto& m : medios)
    lista.push_back(json{{"activo", m.activo}, {"descuentoBp", m.descuentoBp}, {"id", m.id},
                         {"nombre", m.nombre}, {"orden", m.orden},
                         {"tipo", medio_pago_texto(m.tipo)}});
  return json{{"medios", std::move(lista)}};
}

}  // namespace

void medios_pago_emitir_config(Conexion& conexion) {
  // The result of the read is handed over whole, with its error if there is one, and not unwrapped
  // with TRY: a failure here does not reach the command that made the change.
  evento_emitir(conexion, "config.medios_pago", medios_para_evento_leer(conexion));
}

Resultado<std::vector<MedioConfigurado>> medios_pago_listar(EstadoCompartido& estado,
                                                            bool incluir_inactivos) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<MedioConfigurado>> {
    return medios_pago_leer(x.conexion, incluir_inactivos);
  });
}

// Everything is validated before the insert. The uniqueness check uses the trimmed name, so " QR "
// clashes with an active "QR".
Resultado<MedioConfigurado> medio_pago_crear(EstadoCompartido& estado, const NuevoMedioPago& datos) {
  return comando_escribir(estado, "medio_pago_crear", [&](Contexto& x) -> Resultado<MedioConfigurado> {
    auto nombre = TRY(medio_pago_validar_nombre("nombre", datos.nombre));
    // There is no id yet, so the empty text excludes no medium that has one.
    TRY(nombre_unico_exigir(x.conexion, nombre, ""));
    TRY(medio_pago_validar_descuento("descuentoBp", datos.descuentoBp));
    const auto id = id_nuevo();
    const auto orden = TRY(x.conexion.entero(SQL_ORDEN_SIGUIENTE));
    TRY(x.conexion.ejecutar(SQL_INSERTAR, id, nombre, medio_pago_texto(datos.tipo), orden,
                            datos.descuentoBp, ahora_texto()));
    TRY(cambio_anotar(x.conexion, x.sesion,
                      entrada_bitacora_poner_despues(
                          entrada_bitacora_crear(AccionBitacora::ConfigMediosPago, id, nombre),
                          "Medio nuevo")));
    // The answer is the row as stored, with its new id and order, not a copy of the request.
    return medio_pago_cargar(x.conexion, id);
  });
}

// Each missing field takes its current value, and the rules are then applied to the resulting
// medium, not just to what was sent.
Resultado<MedioConfigurado> medio_pago_editar(EstadoCompartido& estado, const std::string& id,
                                              const CambioMedioPago& datos) {
  return comando_escribir(estado, "medio_pago_editar", [&](Contexto& x) -> Resultado<MedioConfigurado> {
    // This copy from before the update supplies the missing values, tells whether the medium is
    // being turned off, and gives the "before" text for the log.
    auto actual = TRY(medio_pago_cargar(x.conexion, id));
    auto nombre = datos.nombre ? TRY(medio_pago_validar_nombre("nombre", *datos.nombre)) : actual.nombre;
    const bool activo = datos.activo.value_or(actual.activo);
    const std::int64_t descuento = datos.descuentoBp.value_or(actual.descuentoBp);
    TRY(medio_pago_validar_descuento("descuentoBp", descuento));
    // An inactive medium may share its name with an active one. The clash is checked when it is
    // turned on again, even if the request does not mention the name.
    if (activo) TRY(nombre_unico_exigir(x.conexion, nombre, id));
    // This applies just to the step from active to inactive, and has to run before the update
    // because its counts still include this medium.
    if (actual.activo && !activo) TRY(apagado_permitido_exigir(x.conexion, actual.tipo));
    TRY(x.conexion.ejecutar(SQL_EDITAR, id, nombre, activo, descuento, ahora_texto()));
    // The mark and the event go out even if nothing changed, while the log entry depends on the
    // comparison below. cambio_anotar would log in both cases, so its steps are spelled out here.
    TRY(config_guardar(x.conexion, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    const auto antes = medio_resumir(actual.nombre, actual.activo, actual.descuentoBp);
    const auto despues = medio_resumir(nombre, activo, descuento);
    if (antes != despues)
      TRY(bitacora_registrar(
          x.conexion, x.sesion,
          entrada_bitacora_poner_cambio(
              entrada_bitacora_crear(AccionBitacora::ConfigMediosPago, id, nombre), antes, despues)));
    medios_pago_emitir_config(x.conexion);
    return medio_pago_cargar(x.conexion, id);
  });
}

// The position in the list becomes the order, starting at 1. The list has to include the inactive
// media too.
Resultado<std::vector<MedioConfigurado>> medio_pago_reordenar(EstadoCompartido& estado,
                                                              const std::vector<std::string>& ids) {
  return comando_escribir(
      estado, "medio_pago_reordenar", [&](Contexto& x) -> Resultado<std::vector<MedioConfigurado>> {
        const auto total = TRY(x.conexion.entero(SQL_CONTAR));
        const std::set<std::string> distintos(ids.begin(), ids.end());
        // The size catches missing or extra ids, and the set catches repeated ones: with three
        // media, [a, b, b] has the right size but two distinct ids. [a, b, x] passes this check
        // and fails in the loop.
        if (static_cast<std::int64_t>(ids.size()) != total || distintos.size() != ids.size())
          return fallo(error_de_validacion(
              "ids", "La lista tiene que traer todos los medios de pago de la caja, cada uno una sola vez."));
        // One time for the whole change, so all the rows carry the same update mark.
        const auto ahora = ahora_texto();
        std::int64_t posicion = 0;
        for (const auto& id : ids) {
          TRY(x.conexion.ejecutar(SQL_REORDENAR, ++posicion, ahora, id));
          // No row changed means that the id does not exist. The earlier positions of this loop
          // are already written, so the rejection relies on the command's transaction to undo
          // them.
          if (x.conexion.cambios() == 0) {
            auto e = error_nuevo(CodigoDeError::NoEncontrado, std::string(NO_ESTA));
            e.campo = "ids";
            return fallo(std::move(e));
          }
        }
        TRY(cambio_anotar(x.conexion, x.sesion,
                          entrada_bitacora_crear(AccionBitacora::ConfigMediosPago, "", "Cambió el orden")));
        return medios_pago_leer(x.conexion, true);
      });
}

// The names are stored as a JSON list under one configuration key. With no key there is no notice,
// and the answer is an empty list, not an error.
Resultado<std::vector<std::string>> medios_pago_aviso_recargos(EstadoCompartido& estado) {
  return comando_leer(estado, "medio_pago_editar", [&](Contexto& x) -> Resultado<std::vector<std::string>> {
    auto valor = TRY(config_leer(x.conexion, CLAVE_MEDIOS_PAGO_RECARGOS_QUITADOS));
    std::vector<std::string> nombres;
    if (!valor) return nombres;
    // Lo que no sea una lista de textos se toma como que no hay aviso.
    auto leido = json_estricto(*valor);
    if (!leido || !leido->is_array()) return nombres;
    for (const auto& n : *leido) {
      // One element that is not text invalidates the whole notice: the names already gathered are
      // dropped too.
      if (!n.is_string()) return std::vector<std::string>{};
      nombres.push_back(n.get<std::string>());
    }
    return nombres;
  });
}

// Deleting the key is what closes the notice: the next read finds no value and returns an empty
// list. The media do not change, so there is no event and no log entry here.
Resultado<void> medios_pago_aviso_recargos_cerrar(EstadoCompartido& estado) {
  return comando_escribir(estado, "medio_pago_editar", [&](Contexto& x) {
    return config_borrar(x.conexion, CLAVE_MEDIOS_PAGO_RECARGOS_QUITADOS);
  });
}

}  // namespace zoq
