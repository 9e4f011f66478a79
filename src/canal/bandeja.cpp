// La bandeja de salida vista desde el canal: el próximo lote, la marca de lo entregado, los
// acks y la preparación de cada saludo.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "canal/canal.hpp"
#include "emision/emision.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_HUELLA_HASTA = "SELECT c FROM canal_pendiente WHERE s <= ?1 ORDER BY s DESC LIMIT 1";
// Las CANAL_BORRADOS_POR_ACK filas más viejas hasta ?1 (?2 es una menos), o todas si son menos.
constexpr std::string_view SQL_BORRAR_CONFIRMADAS =
    "DELETE FROM canal_pendiente WHERE s <= "
    "coalesce((SELECT s FROM canal_pendiente WHERE s <= ?1 ORDER BY s LIMIT 1 OFFSET ?2), ?1)";
constexpr std::string_view SQL_BORRAR_ANCLAS_DESDE = "DELETE FROM canal_pendiente WHERE k = '' AND s > ?1";

Resultado<void> canal_enviado_guardar(Conexion& c, std::int64_t s) {
  return config_guardar(c, CLAVE_CANAL_ENVIADO, std::to_string(s));
}

}  // namespace

Resultado<std::vector<FilaDeLaBandeja>> canal_lote_tomar(Conexion& c) {
  auto punto = TRY(PuntoDeGuardado::empezar(c, "canal_lote"));
  auto filas = TRY(canal_por_entregar_leer(c, LOTE_DEL_CANAL));
  if (!filas.empty()) TRY(canal_enviado_guardar(c, filas.back().s));
  TRY(punto.confirmar());
  return filas;
}

Resultado<bool> canal_ack_aplicar(Conexion& c, std::int64_t s) {
  // La más nueva hasta s es la que la cuenta confirmó (o un ancla suya): una entregada no se
  // borra sin un ack. Mientras se borra lo demás, de la más vieja a la más nueva, sigue ahí.
  if (auto huella = TRY(c.texto_opcional(SQL_HUELLA_HASTA, s))) TRY(config_guardar(c, CLAVE_CANAL_C_ACK, *huella));
  return canal_confirmadas_borrar(c, s);
}

Resultado<bool> canal_confirmadas_borrar(Conexion& c, std::int64_t s) {
  TRY(c.ejecutar(SQL_BORRAR_CONFIRMADAS, s, CANAL_BORRADOS_POR_ACK - 1));
  return c.cambios() == CANAL_BORRADOS_POR_ACK;
}

Resultado<std::optional<std::string>> canal_hola_preparar(Conexion& c, std::int64_t ultimo_ack) {
  const std::int64_t actual = TRY(canal_ultimo_numero_leer(c));
  // Subir la numeración a lo que la cuenta ya vio tiene sentido hasta el tope de los saludos;
  // más arriba, la cuenta sólo puede estar confirmando lo que la caja misma numeró. Una
  // numeración que ya pasó CANAL_S_MAXIMO (la dejó una versión anterior) no confirma nada:
  // las filas que esperan se numeran de nuevo justo después del saludo, y uno cerca del tope
  // las dejaría otra vez arriba de él, donde la cuenta no las lee exactas.
  const std::int64_t tope = actual <= CANAL_S_MAXIMO ? std::max(CANAL_S_SALUDO_MAXIMO, actual) : CANAL_S_SALUDO_MAXIMO;
  if (ultimo_ack > tope) return fmt::format("invalid value: integer `{}`, expected an i64 up to {}", ultimo_ack, tope);
  if (actual < ultimo_ack) TRY(config_guardar(c, CLAVE_CANAL_S, std::to_string(ultimo_ack)));
  TRY(canal_ack_aplicar(c, ultimo_ack));
  TRY(canal_enviado_guardar(c, ultimo_ack));
  // Lo de más arriba la cuenta no lo guardó: sus anclas ya no atan nada, y si quedaran sin
  // entregar no habría qué mandar por ellas.
  TRY(c.ejecutar(SQL_BORRAR_ANCLAS_DESDE, ultimo_ack));
  // Una numeración que ya no tenía lugar se rehace ahora, después de lo que la cuenta dijo
  // tener y antes de que el próximo lote mande las filas con los números de antes.
  TRY(canal_numeracion_sanear(c));
  return std::nullopt;
}

std::string lote_del_canal_armar(const std::vector<FilaDeLaBandeja>& filas) {
  // nlohmann::json ordena las claves por bytes: "c","d","h","k","s" y "e","t".
  json eventos = json::array();
  for (const auto& f : filas) eventos.push_back({{"c", f.c}, {"d", f.d}, {"h", f.h}, {"k", f.k}, {"s", f.s}});
  return json{{"e", std::move(eventos)}, {"t", "ev"}}.dump();
}

}  // namespace zoq
