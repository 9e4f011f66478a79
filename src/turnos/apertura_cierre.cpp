// Apertura y cierre de turno, como comandos propios y como cuerpos que el pase corre
// dentro de su transacción.
#include <chrono>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"
#include "precio/precio.hpp"
#include "respaldos/respaldos.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

// Opens and closes shifts on the connection the caller hands in. The two _aplicar functions share
// one shape: check the input, write the row, queue it with encolar, emit the event and read the
// shift back. That order matters because the event builders read the row just written. turno_abrir
// and turno_cerrar run the same bodies through comando_critico, and the close adds a backup step.
constexpr std::string_view SQL_NUMERO_SIGUIENTE = "SELECT COALESCE(MAX(numero), 0) + 1 FROM turnos";
// ?4 is bound once and used twice, so abierto_at and creado_at hold the same instant.
constexpr std::string_view SQL_TURNO_INSERTAR = R"(
  INSERT INTO turnos
    (id, numero, usuario_id, abierto_at, inicial_cents, estado, es_prueba, sync_estado, creado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, 'abierto', ?6, 'pendiente', ?4)
)";
// The caller binds ?9 to the open state, so a row already closed keeps its first closing figures.
constexpr std::string_view SQL_TURNO_CERRAR = R"(
  UPDATE turnos
  SET estado = ?2, cerrado_at = ?3, cerrado_por_usuario_id = ?4, contado_cents = ?5,
      esperado_cents = ?6, diferencia_cents = ?7, nota = ?8
  WHERE id = ?1 AND estado = ?9
)";
constexpr std::string_view AYUDA_YA_CERRADO = "Puede que ya lo haya cerrado otra persona.";

ErrorZoq turno_ya_abierto() {
  return error_nuevo(CodigoDeError::TurnoYaAbierto, "Ya hay un turno abierto.",
                     "Seguí con ese turno, o cerralo antes de abrir otro.");
}

// El respaldo del cierre va después de confirmar, con el candado todavía tomado: copia una
// base donde el cierre ya quedó. Si no sale, el cierre sigue siendo bueno; queda anotado.
void respaldo_del_cierre(Conexion& c) {
  // A connection with no file behind it gets no backup, and no failure is reported for it.
  auto archivo = c.archivo();
  if (!archivo) return;
  auto respaldo = respaldo_escribir(c, MotivoDeRespaldo::CierreTurno, std::chrono::system_clock::now());
  if (respaldo) {
    // The outside copy starts from the local one, so it is tried only when that one was written.
    respaldo_copiar_afuera(c, *respaldo);
    return;
  }
  respaldo_fallido_emitir(c, DestinoDeRespaldo::DiscoLocal);
  respaldo_falla_informar(archivo->parent_path(), MotivoDeRespaldo::CierreTurno, respaldo.error());
}

}  // namespace

void from_json(const json& j, NuevoTurno& t) {
  t.inicialCents = campo_requerido<std::int64_t>(j, "inicialCents");
}

void from_json(const json& j, CierreTurno& c) {
  c.turnoId = campo_requerido<std::string>(j, "turnoId");
  c.contadoCents = campo_requerido<std::int64_t>(j, "contadoCents");
  c.nota = campo_opcional<std::string>(j, "nota");
}

Resultado<Turno> turno_apertura_aplicar(Conexion& conexion, std::int64_t inicial_cents,
                                        const Sesion& sesion) {
  if (TRY(turno_abierto_leer(conexion))) return fallo(turno_ya_abierto());
  // Checked before importe_revisar so that a negative amount gets its own message; zero passes
  // this check.
  if (inicial_cents < 0)
    return fallo(error_de_validacion("inicialCents", "El efectivo inicial no puede ser negativo."));
  TRY(importe_revisar("inicialCents", "El efectivo inicial", inicial_cents));
  const std::string id = id_nuevo();
  const std::string ahora = ahora_texto();
  // Numbering starts at 1: on an empty table MAX is NULL and COALESCE makes it 0. After 41 comes
  // 42.
  const auto numero = TRY(conexion.entero(SQL_NUMERO_SIGUIENTE));
  const bool es_prueba = !TRY(modo_es_produccion(conexion));
  // Si otro escritor se saltó la revisión de arriba, el índice único parcial rechaza la
  // fila y el traductor lo vuelve el mismo turno_ya_abierto.
  TRY(conexion.ejecutar(SQL_TURNO_INSERTAR, id, numero, sesion.usuarioId, ahora, inicial_cents,
                        es_prueba));
  TRY(encolar(conexion, "turno", id, "alta", es_prueba));
  turno_abierto_emitir(conexion, id);
  return turno_leer(conexion, id);
}

Resultado<Turno> turno_cierre_aplicar(Conexion& conexion, const CierreTurno& cierre,
                                      const Sesion& sesion) {
  auto abierto = TRY(turno_abierto_exigir(conexion, std::string(AYUDA_YA_CERRADO)));
  // A request that names shift A while B is open stops here, so a stale request can't close the
  // wrong shift.
  if (abierto.id != cierre.turnoId)
    return fallo(error_nuevo(CodigoDeError::SinTurnoAbierto, "Ese turno ya no está abierto.",
                             std::string(AYUDA_YA_CERRADO)));
  if (cierre.contadoCents < 0)
    return fallo(error_de_validacion("contadoCents", "Lo contado no puede ser negativo."));
  TRY(importe_revisar("contadoCents", "Lo contado", cierre.contadoCents));
  auto nota = texto_opcional(cierre.nota);
  if (nota && !largo_cabe(Largo::Nota, *nota))
    return fallo(error_de_validacion(
        "nota", fmt::format("La nota puede tener hasta {} caracteres.", largo_maximo(Largo::Nota))));

  // Worked out from the shift's sales and cash movements; the request only brings what was
  // counted.
  const std::int64_t esperado = TRY(turno_efectivo_esperado(conexion, abierto.id, abierto.inicialCents));
  // Counted minus expected, so a shortage is negative: 9500 counted against 10000 expected gives
  // -500. The result is empty when the subtraction doesn't fit, and the close then stops before
  // writing the row.
  const auto diferencia = importe_restado(cierre.contadoCents, esperado);
  if (!diferencia)
    return fallo(error_de_validacion("contadoCents", "La diferencia con lo contado no entra en la caja."));
  TRY(conexion.ejecutar(SQL_TURNO_CERRAR, abierto.id, "cerrado", ahora_texto(), sesion.usuarioId,
                        cierre.contadoCents, esperado, *diferencia, nota, "abierto"));
  // Un turno de práctica no se sube nunca, aunque la caja se haya vinculado después.
  TRY(encolar(conexion, "turno", abierto.id, "cambio", TRY(turno_es_prueba_leer(conexion, abierto.id))));
  turno_cerrado_emitir(conexion, abierto.id);

  auto cerrado = TRY(turno_leer(conexion, abierto.id));
  // The row keeps the expected amount and the difference. Only the returned copy loses them, which
  // is why this comes after the update and the event.
  if (sesion.rol == RolZoq::Cajero) {
    cerrado.esperadoCents.reset();
    cerrado.diferenciaCents.reset();
  }
  return cerrado;
}

Resultado<Turno> turno_abrir(EstadoCompartido& estado, const NuevoTurno& datos) {
  return comando_critico("turno_abrir", estado, SIN_PERMISO, [&](Contexto& x) {
    return turno_apertura_aplicar(x.conexion, datos.inicialCents, x.sesion);
  });
}

Resultado<Turno> turno_cerrar(EstadoCompartido& estado, const CierreTurno& datos) {
  // The second lambda returns nothing, so a failed backup can't turn the close into an error.
  return comando_critico(
      "turno_cerrar", estado, SIN_PERMISO,
      [&](Contexto& x) { return turno_cierre_aplicar(x.conexion, datos, x.sesion); },
      [](Conexion& c, const Turno&) { respaldo_del_cierre(c); });
}

}  // namespace zoq
