// Turnos de caja: el registro Turno y sus lecturas, la apertura, el cierre contra el
// efectivo contado, el resumen, la lista y el pase rápido de una persona a otra. Hay a lo
// sumo un turno abierto; lo asegura también el índice único parcial de la base.
//
// Los comandos toman la conexión con conexion_tomar y la tienen hasta armar la respuesta.
// Los cuerpos *_aplicar corren dentro de una transacción que abrió quien llama y nunca la
// empiezan ni la confirman: así el pase cierra y abre en una sola transacción. Las
// lecturas corren sobre la conexión (o la transacción) de quien llama y no escriben nada.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "cajeros/cajeros.hpp"
#include "error/error.hpp"
#include "medios_pago/medios_pago.hpp"
#include "turnos/movimientos.hpp"

namespace zoq {

enum class EstadoTurno { Abierto, Cerrado };

struct Turno {
  std::string id;
  std::optional<std::int64_t> numero;
  EstadoTurno estado = EstadoTurno::Abierto;
  std::string abiertoAt;
  std::optional<std::string> abiertoPorUsuarioId;
  std::optional<std::string> abiertoPorNombre;
  std::int64_t inicialCents = 0;
  std::optional<std::string> cerradoAt;
  std::optional<std::string> cerradoPorUsuarioId;
  std::optional<std::string> cerradoPorNombre;
  std::optional<std::int64_t> contadoCents;
  std::optional<std::int64_t> esperadoCents;
  std::optional<std::int64_t> diferenciaCents;
  std::optional<std::string> nota;
};
void to_json(JsonOrdenado& j, const Turno& t);

Resultado<std::optional<Turno>> turno_abierto_leer(Conexion& conexion);
Resultado<Turno> turno_abierto_exigir(Conexion& conexion, std::string ayuda);
Resultado<Turno> turno_leer(Conexion& conexion, const std::string& id);
Resultado<bool> turno_es_prueba_leer(Conexion& conexion, const std::string& id);
// Los más nuevos primero; dos abiertos en el mismo milisegundo, el último insertado primero.
Resultado<std::vector<Turno>> turnos_recientes_leer(Conexion& conexion, std::int64_t limite);

// Apertura.
struct NuevoTurno {
  std::int64_t inicialCents = 0;
  static constexpr std::string_view nombre_registro = "NuevoTurno";
};
void from_json(const json& j, NuevoTurno& t);

Resultado<Turno> turno_apertura_aplicar(Conexion& conexion, std::int64_t inicial_cents,
                                        const Sesion& sesion);

// Efectivo esperado y totales por medio de pago. Cuentan sólo las ventas cerradas del
// turno; el vuelto sale siempre del cajón, se haya pagado con lo que se haya pagado.

struct CobroDeVenta {
  std::int64_t total_cents = 0;
  std::int64_t pagado_cents = 0;
  std::int64_t efectivo_cents = 0;
};
struct SumaPorMedio {
  MedioPago medio;
  std::int64_t importe_cents = 0;
};
struct TotalPorMedio {
  MedioPago medio;
  std::int64_t importe_cents = 0;
  bool operator==(const TotalPorMedio&) const = default;
};
void to_json(JsonOrdenado& j, const TotalPorMedio& t);

Resultado<std::vector<CobroDeVenta>> turno_cobros_leer(Conexion& conexion,
                                                       const std::string& turno_id);
Resultado<std::vector<SumaPorMedio>> turno_pagos_por_medio_sumar(Conexion& conexion,
                                                                 const std::string& turno_id);
// Puras. Los movimientos que se pasan son los que cuentan (sin el retiro del pase). Cada
// suma va controlada: la que no entra en 64 bits es validacion ("… no entra en la caja."),
// nunca un importe dado vuelta.
Resultado<std::int64_t> efectivo_esperado_calcular(std::int64_t inicial_cents,
                                                   const std::vector<CobroDeVenta>& ventas,
                                                   const std::vector<MovimientoCaja>& movimientos);
Resultado<std::vector<TotalPorMedio>> totales_por_medio_armar(const std::vector<SumaPorMedio>& sumas,
                                                              const std::vector<CobroDeVenta>& ventas);
// El efectivo esperado del turno con sus ventas cerradas y los movimientos que cuentan.
Resultado<std::int64_t> turno_efectivo_esperado(Conexion& conexion, const std::string& turno_id,
                                                std::int64_t inicial_cents);
// Después de escribir un alta en el turno abierto (una venta, un movimiento) o de anular
// una venta suya, en la misma transacción: si alguna suma que lee el turno (el efectivo
// esperado, los totales del resumen, las del tablero y el libro) ya no entra en 64 bits,
// el error de validacion deshace el alta. Lleva una cota de lo que mueve el turno,
// agrandada por `agregado` (cota_de de cada importe que el alta suma, ver abajo), y sólo
// cerca del borde hace las cuentas exactas: así un alta más no cuesta recorrer el turno.
Resultado<void> turno_sumas_caben(Conexion& conexion, const Turno& turno, double agregado);
// Lo que un importe agrega a la cota: una venta, dos veces cada pago, su total y el neto,
// el IVA y la cantidad de cada renglón; un movimiento, su importe.
inline double cota_de(std::int64_t importe_cents) { return std::fabs(static_cast<double>(importe_cents)); }

// Cierre. El turno devuelto ya viene sin esperado ni diferencia para un cajero, que
// cierra a ciegas; la fila guarda las dos cifras igual.
struct CierreTurno {
  std::string turnoId;
  std::int64_t contadoCents = 0;
  std::optional<std::string> nota;
  static constexpr std::string_view nombre_registro = "CierreTurno";
};
void from_json(const json& j, CierreTurno& c);

Resultado<Turno> turno_cierre_aplicar(Conexion& conexion, const CierreTurno& cierre,
                                      const Sesion& sesion);

// Resumen y lista.
struct ResumenDeTurno {
  Turno turno;
  std::int64_t ventasCantidad = 0;
  std::int64_t ventasTotalCents = 0;
  std::vector<TotalPorMedio> porMedio;
  std::int64_t ingresosCents = 0;
  std::int64_t egresosCents = 0;
  std::int64_t esperadoCents = 0;
  std::vector<MovimientoCaja> movimientos;
};
void to_json(JsonOrdenado& j, const ResumenDeTurno& r);

Resultado<ResumenDeTurno> turno_resumen_armar(Conexion& conexion, const std::string& turno_id,
                                              const Sesion& sesion);

// Pase rápido de turno.
struct PasarTurno {
  std::string turnoId;
  std::int64_t contadoCents = 0;
  std::optional<std::string> nota;
  std::int64_t retiradoCents = 0;
  std::int64_t inicialCents = 0;
  Entrante entrante;
  static constexpr std::string_view nombre_registro = "PasarTurno";
};
void from_json(const json& j, PasarTurno& p);

struct ResultadoDelPase {
  std::optional<std::int64_t> numeroCerrado;
  Turno turnoAbierto;
};
void to_json(JsonOrdenado& j, const ResultadoDelPase& r);

struct EntranteVerificado {
  std::string nombre;
};
void to_json(JsonOrdenado& j, const EntranteVerificado& e);

// Rechaza con campo "paseRapido" cuando el ajuste está apagado.
Resultado<void> pase_rapido_exigir(Conexion& conexion);
// "Retiro de {40 caracteres del nombre} al pasar el turno {numero} · ya descontado del inicial".
std::string retiro_concepto_armar(std::string_view nombre, std::optional<std::int64_t> numero);
Resultado<void> retiro_al_pasar_registrar(Conexion& conexion, const Turno& nuevo,
                                          std::int64_t importe_cents, const std::string& concepto,
                                          const Sesion& saliente);
Resultado<void> turno_pasado_anotar(Conexion& conexion, const Sesion& saliente,
                                    const std::string& turno_id, std::optional<std::int64_t> numero,
                                    const std::string& nombre_entrante,
                                    std::int64_t retirado_cents);

// Quién arranca el respaldo de fondo tras el pase, con la ruta del archivo de la base.
// Las pruebas ponen uno que sólo anota.
using LanzadorDeRespaldo = std::function<void(const std::filesystem::path& base)>;

// Eventos hacia la cuenta; corren dentro de la transacción de quien llama y nunca fallan.
void turno_abierto_emitir(Conexion& conexion, const std::string& turno_id);
void turno_cerrado_emitir(Conexion& conexion, const std::string& turno_id);
// Minutos enteros entre apertura y cierre; ninguno sin cierre o con horas ilegibles.
std::optional<std::int64_t> turno_duracion_minutos(const std::optional<std::string>& cerrado_at,
                                                   std::string_view abierto_at);

// Comandos. turno_abrir, turno_cerrar y turno_pasar son críticos: van en contener_critico.
Resultado<Turno> turno_abrir(EstadoCompartido& estado, const NuevoTurno& datos);
Resultado<Turno> turno_cerrar(EstadoCompartido& estado, const CierreTurno& datos);
Resultado<ResumenDeTurno> turno_resumen(EstadoCompartido& estado, const std::string& id);
Resultado<std::vector<Turno>> turno_listar(EstadoCompartido& estado, std::int64_t limite);
Resultado<EntranteVerificado> turno_pasar_verificar(EstadoCompartido& estado,
                                                    const Entrante& entrante);
Resultado<ResultadoDelPase> turno_pasar(EstadoCompartido& estado, const PasarTurno& datos,
                                        const LanzadorDeRespaldo& lanzar);

}  // namespace zoq
