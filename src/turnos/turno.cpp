// El registro del turno y sus lecturas: el abierto, uno por id, los recientes y si es de
// práctica.
#include "turnos/turnos.hpp"

#include "error/anotar.hpp"

namespace zoq {
namespace {

// Loads shifts from the database and writes them as JSON. The reads that return a shift append
// their own condition to one SELECT, and turno_de_fila converts each row, so they all fill the
// record alike. The single-shift reads go through turno_consultar, which reports absence as an
// empty optional; turno_abierto_exigir and turno_leer turn that into an error, while
// turno_abierto_leer passes it on as a normal answer. The practice flag is not part of the record
// and has its own query.
constexpr std::string_view SQL_TURNO = R"(
  SELECT t.id, t.numero, t.estado, t.abierto_at, t.usuario_id, a.nombre, t.inicial_cents,
         t.cerrado_at, t.cerrado_por_usuario_id, c.nombre, t.contado_cents, t.esperado_cents,
         t.diferencia_cents, t.nota
  FROM turnos t
  LEFT JOIN usuarios a ON a.id = t.usuario_id
  LEFT JOIN usuarios c ON c.id = t.cerrado_por_usuario_id
)";

// Converts the row the statement is standing on, so paso() must have just returned true. Columns
// are read by position and have to stay in step with SQL_TURNO.
Resultado<Turno> turno_de_fila(const Sentencia& st) {
  Turno t;
  t.id = st.texto(0);
  t.numero = st.entero_opcional(1);
  auto estado = st.texto(2);
  if (estado == "abierto") {
    t.estado = EstadoTurno::Abierto;
  } else if (estado == "cerrado") {
    t.estado = EstadoTurno::Cerrado;
  } else {
    // An unknown state is an error and not a default, since taking it for open or closed would
    // change how the shift is treated, for instance which expected amount the summary shows.
    return fallo(error_de_base_traducir(
        FalloDeBase{false, 0, std::nullopt, "EstadoTurno desconocido en la base: " + estado}));
  }
  t.abiertoAt = st.texto(3);
  t.abiertoPorUsuarioId = st.texto_opcional(4);
  t.abiertoPorNombre = st.texto_opcional(5);
  t.inicialCents = st.entero(6);
  // The closing fields are optional because an open shift may have none yet. The second LEFT JOIN
  // on usuarios still returns the row when nobody has closed it.
  t.cerradoAt = st.texto_opcional(7);
  t.cerradoPorUsuarioId = st.texto_opcional(8);
  t.cerradoPorNombre = st.texto_opcional(9);
  t.contadoCents = st.entero_opcional(10);
  t.esperadoCents = st.entero_opcional(11);
  t.diferenciaCents = st.entero_opcional(12);
  t.nota = st.texto_opcional(13);
  return t;
}

// The values are bound in the order given, the first as ?1, and the condition is pasted into the
// SQL text, so it must be a fixed string. One unreadable row fails the whole list.
template <class... A>
Resultado<std::vector<Turno>> turnos_consultar(Conexion& conexion, std::string_view condicion,
                                               const A&... valores) {
  auto st = TRY(conexion.preparar(std::string(SQL_TURNO) + std::string(condicion)));
  st.con(valores...);
  std::vector<Turno> turnos;
  while (TRY(st.paso())) turnos.push_back(TRY(turno_de_fila(st)));
  return turnos;
}

// Reads every match and keeps the first, so it suits conditions that match one row at most, such
// as an id or the open state.
template <class... A>
Resultado<std::optional<Turno>> turno_consultar(Conexion& conexion, std::string_view condicion,
                                                const A&... valores) {
  auto turnos = TRY(turnos_consultar(conexion, condicion, valores...));
  if (turnos.empty()) return std::optional<Turno>{};
  return std::optional<Turno>(std::move(turnos.front()));
}

}  // namespace

void to_json(JsonOrdenado& j, const Turno& t) {
  j = JsonOrdenado::object();
  j["id"] = t.id;
  j["numero"] = json_opcional(t.numero);
  j["estado"] = t.estado == EstadoTurno::Abierto ? "abierto" : "cerrado";
  j["abiertoAt"] = t.abiertoAt;
  j["abiertoPorUsuarioId"] = json_opcional(t.abiertoPorUsuarioId);
  j["abiertoPorNombre"] = json_opcional(t.abiertoPorNombre);
  j["inicialCents"] = t.inicialCents;
  j["cerradoAt"] = json_opcional(t.cerradoAt);
  j["cerradoPorUsuarioId"] = json_opcional(t.cerradoPorUsuarioId);
  j["cerradoPorNombre"] = json_opcional(t.cerradoPorNombre);
  j["contadoCents"] = json_opcional(t.contadoCents);
  j["esperadoCents"] = json_opcional(t.esperadoCents);
  j["diferenciaCents"] = json_opcional(t.diferenciaCents);
  j["nota"] = json_opcional(t.nota);
}

Resultado<std::optional<Turno>> turno_abierto_leer(Conexion& conexion) {
  // El estado va escrito y no como parámetro: decide si sirve el índice parcial de los
  // abiertos, y con un parámetro SQLite volvería a compilar la consulta en cada uso.
  return turno_consultar(conexion, "WHERE t.estado = 'abierto'");
}

// The help text comes from the caller, who knows what the person was trying to do when the open
// shift was missing.
Resultado<Turno> turno_abierto_exigir(Conexion& conexion, std::string ayuda) {
  auto t = TRY(turno_abierto_leer(conexion));
  if (!t)
    return fallo(error_nuevo(CodigoDeError::SinTurnoAbierto, "No hay un turno abierto.",
                             std::move(ayuda)));
  return std::move(*t);
}

Resultado<Turno> turno_leer(Conexion& conexion, const std::string& id) {
  auto t = TRY(turno_consultar(conexion, "WHERE t.id = ?1", id));
  if (!t) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese turno no está en la caja."));
  return std::move(*t);
}

Resultado<std::vector<Turno>> turnos_recientes_leer(Conexion& conexion, std::int64_t limite) {
  // Without the rowid, shifts with the same opening time would come out in no fixed order, and the
  // limit could keep either one.
  return turnos_consultar(conexion, "ORDER BY t.abierto_at DESC, t.rowid DESC LIMIT ?1", limite);
}

Resultado<bool> turno_es_prueba_leer(Conexion& conexion, const std::string& id) {
  // The stored integer becomes a bool here; the handover copies it to its withdrawal, so a
  // practice shift gets a practice movement.
  return TRY(conexion.entero("SELECT es_prueba FROM turnos WHERE id = ?1", id)) != 0;
}

}  // namespace zoq
