// Pase rápido de turno: cierra el turno de quien se va y abre el de quien llega en una
// sola transacción, con el retiro de plata, el renglón de bitácora y el cambio de sesión.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

constexpr std::size_t NOMBRE_EN_EL_CONCEPTO = 40;
constexpr std::string_view SQL_RETIRO_AL_PASAR = R"(
  INSERT INTO movimientos_caja
    (id, turno_id, tipo, concepto, importe_cents, usuario_id, es_prueba, fecha, creado_at,
     al_pasar_turno)
  VALUES (?1, ?2, 'retiro', ?3, ?4, ?5, ?6, ?7, ?7, 1)
)";

// Los montos se revisan después de las credenciales y antes del ajuste, en ese orden.
Resultado<void> montos_del_pase_validar(const PasarTurno& datos) {
  if (datos.contadoCents < 0)
    return fallo(error_de_validacion("contadoCents", "Lo contado no puede ser negativo."));
  if (datos.retiradoCents < 0 || datos.retiradoCents > datos.contadoCents)
    return fallo(error_de_validacion("retiradoCents", "Lo que se retira no puede ser más de lo contado."));
  if (datos.inicialCents < 0)
    return fallo(error_de_validacion("inicialCents", "El efectivo inicial no puede ser negativo."));
  return {};
}

Resultado<ResultadoDelPase> pase_en_transaccion(Conexion& c, const PasarTurno& datos,
                                                const Sesion& saliente, const Sesion& entrante) {
  auto cerrado = TRY(turno_cierre_aplicar(c, CierreTurno{datos.turnoId, datos.contadoCents, datos.nota},
                                          saliente));
  auto nuevo = TRY(turno_apertura_aplicar(c, datos.inicialCents, entrante));
  if (datos.retiradoCents != 0)
    TRY(retiro_al_pasar_registrar(c, nuevo, datos.retiradoCents,
                                  retiro_concepto_armar(saliente.nombre, cerrado.numero), saliente));
  TRY(turno_pasado_anotar(c, saliente, cerrado.id, cerrado.numero, entrante.nombre,
                          datos.retiradoCents));
  return ResultadoDelPase{cerrado.numero, std::move(nuevo)};
}

// El pase con la conexión tomada en cada tramo y suelta mientras se verifica a quien llega; si
// salió, `archivo` es el de la base, para el respaldo.
Resultado<ResultadoDelPase> pase_hacer(EstadoCompartido& estado, const PasarTurno& datos,
                                       std::optional<std::filesystem::path>& archivo) {
  // Sin sesión no se verifica a nadie: ni se gasta el cálculo ni se cuenta un intento. Quien
  // se va es quien pidió el pase, aunque otro entre mientras se verifica a quien llega.
  ComandoEnTramos comando(estado);
  TRY(comando.leer(SIN_PERMISO, [](Contexto&) -> Resultado<void> { return {}; }));
  std::optional<ResultadoDelPase> hecho;
  // Un intento fallido de PIN queda contado aunque el pase no siga: lo escribe la
  // verificación en su propia transacción, antes de la del pase.
  TRY(entrante_verificar(estado, datos.entrante, [&](Conexion& c, const Sesion& entrante) -> Resultado<void> {
    auto saliente = TRY(comando.sesion(c, SIN_PERMISO));
    TRY(montos_del_pase_validar(datos));
    TRY(pase_rapido_exigir(c));
    // Desde que confirma, la caja trabaja como quien llega; el candado sigue tomado.
    hecho = TRY(transaccion_correr(
        c, [&](Conexion& conexion) { return pase_en_transaccion(conexion, datos, saliente, entrante); },
        [&](Conexion&, const ResultadoDelPase&) { sesion_guardar(estado, entrante); }));
    archivo = c.archivo();
    return {};
  }));
  return std::move(*hecho);
}

}  // namespace

void from_json(const json& j, PasarTurno& p) {
  p.turnoId = campo_requerido<std::string>(j, "turnoId");
  p.contadoCents = campo_requerido<std::int64_t>(j, "contadoCents");
  p.nota = campo_opcional<std::string>(j, "nota");
  p.retiradoCents = campo_opcional<std::int64_t>(j, "retiradoCents").value_or(0);
  p.inicialCents = campo_requerido<std::int64_t>(j, "inicialCents");
  p.entrante = campo_requerido<Entrante>(j, "entrante");
}

void to_json(JsonOrdenado& j, const ResultadoDelPase& r) {
  j = JsonOrdenado::object();
  j["numeroCerrado"] = r.numeroCerrado ? JsonOrdenado(*r.numeroCerrado) : JsonOrdenado();
  j["turnoAbierto"] = r.turnoAbierto;
}

void to_json(JsonOrdenado& j, const EntranteVerificado& e) { j = JsonOrdenado{{"nombre", e.nombre}}; }

Resultado<void> pase_rapido_exigir(Conexion& conexion) {
  auto valor = TRY(config_leer(conexion, CLAVE_PASE_DE_TURNO_RAPIDO));
  if (valor && texto_recortar(*valor) == "1") return {};
  ErrorZoq e = error_de_validacion("paseRapido", "El pase de turno rápido está apagado.");
  return fallo(error_con_ayuda(std::move(e),
                               "Prendelo en Configuración › General, o cerrá el turno como siempre."));
}

std::string retiro_concepto_armar(std::string_view nombre, std::optional<std::int64_t> numero) {
  std::string turno = numero ? fmt::format("el turno {}", *numero) : std::string("el turno");
  return fmt::format("Retiro de {} al pasar {} · ya descontado del inicial",
                     texto_primeros(nombre, NOMBRE_EN_EL_CONCEPTO), turno);
}

Resultado<void> retiro_al_pasar_registrar(Conexion& conexion, const Turno& nuevo,
                                          std::int64_t importe_cents, const std::string& concepto,
                                          const Sesion& saliente) {
  const std::string id = id_nuevo();
  const bool es_prueba = TRY(turno_es_prueba_leer(conexion, nuevo.id));
  // Fecha = apertura del turno nuevo: en su lista el retiro sale primero.
  TRY(conexion.ejecutar(SQL_RETIRO_AL_PASAR, id, nuevo.id, concepto, importe_cents,
                        saliente.usuarioId, es_prueba, nuevo.abiertoAt));
  TRY(encolar(conexion, "movimiento_caja", id, "alta", es_prueba));
  movimiento_caja_emitir(conexion, id);
  return {};
}

Resultado<void> turno_pasado_anotar(Conexion& conexion, const Sesion& saliente,
                                    const std::string& turno_id, std::optional<std::int64_t> numero,
                                    const std::string& nombre_entrante,
                                    std::int64_t retirado_cents) {
  std::string detalle = numero ? fmt::format("Turno {} · pasó a {}", *numero, nombre_entrante)
                               : fmt::format("El turno · pasó a {}", nombre_entrante);
  auto entrada = entrada_bitacora_poner_turno(
      entrada_bitacora_crear(AccionBitacora::TurnoPasado, turno_id, std::move(detalle)), turno_id);
  if (retirado_cents != 0)
    entrada = entrada_bitacora_poner_despues(std::move(entrada),
                                             "Se llevó " + importe_formatear(retirado_cents));
  return bitacora_registrar(conexion, saliente, entrada);
}

Resultado<EntranteVerificado> turno_pasar_verificar(EstadoCompartido& estado,
                                                    const Entrante& entrante) {
  TRY(comando_leer(estado, SIN_PERMISO, [](Contexto& x) { return pase_rapido_exigir(x.conexion); }));
  auto sesion = TRY(entrante_verificar(estado, entrante));
  return EntranteVerificado{sesion.nombre};
}

Resultado<ResultadoDelPase> turno_pasar(EstadoCompartido& estado, const PasarTurno& datos,
                                        const LanzadorDeRespaldo& lanzar) {
  std::optional<std::filesystem::path> archivo;
  auto hecho = pase_hacer(estado, datos, archivo);
  // El respaldo corre con el candado ya suelto, así quien llega puede vender enseguida.
  if (hecho && archivo && lanzar) lanzar(*archivo);
  return hecho;
}

}  // namespace zoq
