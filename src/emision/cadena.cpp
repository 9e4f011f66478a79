// La cadena de la bandeja y su limpieza. Cada fila se ata a la anterior con su huella, para
// que la cuenta note un hueco o un cambio en lo que recibe.
//
// La cuenta conoce una sola huella: la del último evento que recibió en esta conexión o, al
// saludar en una nueva, la del último que confirmó (su ultimoAck). Todo lote que la caja
// entrega tiene que atarse a esa huella, y la caja la tiene siempre en su bandeja:
//
//   base = la c de la fila más nueva con s <= canal.enviado; sin ninguna, canal.c_ack.
//
// Eso vale pase lo que pase (un ack tardío, apagar los datos de uso, el tope, un saludo, una
// base que entra) porque:
//  - Una fila entregada (s <= canal.enviado) conserva la c con que salió, y sólo la borra un
//    ack que la cubre. Cuando hay que descartar su evento (apagar los datos de uso, un
//    vencido, el tope, una base que entra) queda como ancla: sin tipo ni carga (k = '',
//    d = ''), con su s y su c. La cuenta pudo haberla recibido, así que un ack o un saludo
//    que la nombre tiene que encontrar su huella; un ancla no vuelve a salir ni cuenta para el
//    tope. Borrarla dejaría sin su fila al ack que llega después: canal.c_ack quedaría en una
//    huella vieja y la cuenta rechazaría todo lo que sigue, en cada saludo.
//  - canal.c_ack es la c de la fila más nueva que cubrió el último ack (canal_ack_aplicar),
//    que por lo anterior todavía estaba.
//  - El saludo vuelve canal.enviado a ultimoAck: lo de más arriba la cuenta no lo guardó, sus
//    anclas se borran y sus eventos salen otra vez, atados a la de ultimoAck.
//  - Lo que no salió (s > canal.enviado) tiene una huella provisoria, atada a canal.c al
//    encolarse, y se deriva recién al entregarlo, de a un lote: borrar una fila que no salió
//    (un reemplazo, un vencido, el tope) cambiaría la de todas las que la siguen, y
//    rehacerlas en el momento eran una SHA-256 y un UPDATE por fila, unas cuarenta mil
//    dentro de la venta que encontró algo para borrar.
//
// Cada encolado suelta a lo sumo CANAL_BORRADOS_POR_EVENTO filas, buscadas por índice.
#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "base/config.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_BASE =
    "SELECT c FROM canal_pendiente WHERE s <= ?1 ORDER BY s DESC LIMIT 1";
constexpr std::string_view SQL_POR_ENTREGAR =
    "SELECT s, k, h, d, c FROM canal_pendiente WHERE s > ?1 AND k <> '' ORDER BY s LIMIT ?2";
constexpr std::string_view SQL_CAMBIAR_C = "UPDATE canal_pendiente SET c = ?2 WHERE s = ?1";
constexpr std::string_view SQL_MAYOR_S = "SELECT coalesce(max(s), 0) FROM canal_pendiente";
// Cuántas filas puede haber a lo sumo (en toda la tabla, o hasta ?1), sin recorrerla: las s
// van seguidas salvo los huecos de lo ya borrado.
constexpr std::string_view SQL_COTA =
    "SELECT coalesce((SELECT max(s) FROM canal_pendiente) - (SELECT min(s) FROM canal_pendiente) + 1, 0)";
constexpr std::string_view SQL_COTA_HASTA =
    "SELECT coalesce((SELECT max(s) FROM canal_pendiente WHERE s <= ?1) - (SELECT min(s) FROM canal_pendiente) + 1, 0)";
constexpr std::string_view SQL_CONTAR_HASTA = "SELECT count(*) FROM canal_pendiente WHERE s <= ?1";
constexpr std::string_view SQL_CONTAR_EVENTOS = "SELECT count(*) FROM canal_pendiente WHERE k > ''";
constexpr std::string_view SQL_BORRAR_FILA = "DELETE FROM canal_pendiente WHERE s = ?1";
constexpr std::string_view SQL_ANCLAR_FILA = "UPDATE canal_pendiente SET k = '', d = '' WHERE s = ?1";
constexpr std::string_view SQL_BORRAR_SIN_ENTREGAR = "DELETE FROM canal_pendiente WHERE s > ?1";
constexpr std::string_view SQL_ANCLAR_ENTREGADAS =
    "UPDATE canal_pendiente SET k = '', d = '' WHERE s <= ?1 AND k <> ''";
constexpr std::string_view SQL_MAS_VIEJAS = "SELECT s, k FROM canal_pendiente WHERE k <> '' ORDER BY s LIMIT ?1";
constexpr std::string_view SQL_MAS_VIEJAS_DEL_TIPO =
    "SELECT s FROM canal_pendiente WHERE k = ?1 ORDER BY s LIMIT ?2";
constexpr std::string_view SQL_VENCIDAS_DEL_TIPO =
    "SELECT s FROM canal_pendiente WHERE k = ?1 AND creado_at < ?2 ORDER BY creado_at LIMIT ?3";

// Casi nunca hay vencidos: preguntarlo con una lectura sale mucho más barato que un DELETE,
// que dentro del punto de guardado abre su propio diario aunque no borre nada. Una pregunta
// por tipo, cada una una sola búsqueda en el índice por tipo y edad: con un IN, SQLite arma
// una tabla pasajera con la lista en cada evento encolado. Los tipos son constantes del
// programa, así que armarlos en el texto no deja entrar nada de afuera. Lo entregado vence
// igual que lo que no salió (queda como ancla): si no, con la cuenta sin confirmar, cada
// encolado recorría todos los vencidos entregados buscando uno que no lo estuviera.
const std::string& sql_hay_vencidos() {
  static const std::string sql = [] {
    std::string r = "SELECT ";
    for (auto k : EVENTOS_DE_COMPORTAMIENTO) {
      if (r.size() > 7) r += " OR ";
      r.append("EXISTS (SELECT 1 FROM canal_pendiente WHERE k = '").append(k).append("' AND creado_at < ?1)");
    }
    return r;
  }();
  return sql;
}

Resultado<std::int64_t> enviado_leer(Conexion& c) {
  return TRY(config_leer_entero(c, CLAVE_CANAL_ENVIADO)).value_or(0);
}

// La base de la cadena de lo que falta entregar: la última entregada, o la última confirmada.
Resultado<std::string> cadena_base(Conexion& c, std::int64_t enviado) {
  if (auto ultima_enviada = TRY(c.texto_opcional(SQL_BASE, enviado))) return *ultima_enviada;
  return TRY(config_leer(c, CLAVE_CANAL_C_ACK)).value_or("");
}

// Cuántas filas entregadas esperan el ack, eventos y anclas; sólo se cuentan si la cota no
// alcanza para saber que son menos que `tope`.
Resultado<std::int64_t> entregadas_contar(Conexion& c, std::int64_t enviado, std::int64_t tope) {
  if (const std::int64_t cota = TRY(c.entero(SQL_COTA_HASTA, enviado)); cota < tope) return cota;
  return c.entero(SQL_CONTAR_HASTA, enviado);
}

// Descarta los eventos de las filas dadas: la que no salió se borra; la entregada queda como
// ancla, con su huella.
Resultado<void> filas_soltar(Conexion& c, std::int64_t enviado, const std::vector<std::int64_t>& ss) {
  for (std::int64_t s : ss) TRY(c.ejecutar(s > enviado ? SQL_BORRAR_FILA : SQL_ANCLAR_FILA, s));
  return {};
}

// Descarta n eventos: primero los de comportamiento, la s más vieja primero, y sólo sin
// ninguno de ellos los demás, también desde la s más vieja, cada uno anotado. Cada tipo es
// una búsqueda en el índice por tipo y número; el ORDER BY con la lista de tipos ordenaría la
// tabla entera. El evento recién encolado, el de s más alta, se va sólo si es de
// comportamiento y no alcanzan los más viejos.
Resultado<void> sobrantes_soltar(Conexion& c, std::int64_t enviado, std::int64_t n) {
  std::vector<std::int64_t> elegidas;
  for (auto k : EVENTOS_DE_COMPORTAMIENTO)
    for (std::int64_t s : TRY(c.enteros(SQL_MAS_VIEJAS_DEL_TIPO, k, n))) elegidas.push_back(s);
  std::ranges::sort(elegidas);
  if (std::ssize(elegidas) > n) elegidas.resize(static_cast<std::size_t>(n));
  TRY(filas_soltar(c, enviado, elegidas));
  const auto faltan = n - std::ssize(elegidas);
  if (faltan <= 0) return {};
  std::vector<std::int64_t> mas;
  {
    auto st = TRY(c.preparar(SQL_MAS_VIEJAS));
    st.con(faltan);
    while (TRY(st.paso())) {
      mas.push_back(st.entero(0));
      error_anotar(fmt::format("la bandeja está llena: se descartó el evento {} «{}»", st.entero(0), st.texto(1)));
    }
  }
  return filas_soltar(c, enviado, mas);
}

}  // namespace

std::string canal_huella_calcular(std::string_view previo, std::int64_t s, std::string_view k,
                                  std::int64_t h, std::string_view d) {
  std::string texto;
  texto.reserve(previo.size() + k.size() + d.size() + 48);
  texto.append(previo).append("\n").append(std::to_string(s)).append("\n");
  texto.append(k).append("\n").append(std::to_string(h)).append("\n").append(d);
  std::array<unsigned char, crypto_hash_sha256_BYTES> huella;
  crypto_hash_sha256(huella.data(), reinterpret_cast<const unsigned char*>(texto.data()),
                     texto.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex;
  sodium_bin2hex(hex.data(), hex.size(), huella.data(), huella.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

Resultado<std::vector<FilaDeLaBandeja>> canal_por_entregar_leer(Conexion& c, std::int64_t cuantas) {
  const std::int64_t enviado = TRY(enviado_leer(c));
  if (TRY(entregadas_contar(c, enviado, CANAL_SIN_CONFIRMAR_MAXIMO)) >= CANAL_SIN_CONFIRMAR_MAXIMO) return {};
  std::string base = TRY(cadena_base(c, enviado));
  std::vector<FilaDeLaBandeja> filas;
  {
    auto st = TRY(c.preparar(SQL_POR_ENTREGAR));
    st.con(enviado, cuantas);
    while (TRY(st.paso())) filas.push_back({st.entero(0), st.texto(1), st.entero(2), st.texto(3), st.texto(4)});
  }
  for (auto& f : filas) {
    base = canal_huella_calcular(base, f.s, f.k, f.h, f.d);
    if (f.c == base) continue;
    f.c = base;
    TRY(c.ejecutar(SQL_CAMBIAR_C, f.s, f.c));
  }
  // Con la más nueva en el lote, la próxima que se encole ya se ata a lo que sale.
  if (!filas.empty() && filas.back().s == TRY(c.entero(SQL_MAYOR_S)) &&
      TRY(config_leer(c, CLAVE_CANAL_C)).value_or("") != base)
    TRY(config_guardar(c, CLAVE_CANAL_C, base));
  return filas;
}

Resultado<void> canal_recortar(Conexion& c, std::int64_t ahora_ms) {
  const std::int64_t enviado = TRY(enviado_leer(c));
  const std::int64_t vencen = ahora_ms - EVENTO_VIDA_MS;
  std::int64_t quedan = CANAL_BORRADOS_POR_EVENTO;
  if (TRY(c.entero(sql_hay_vencidos(), vencen)) != 0) {
    for (auto k : EVENTOS_DE_COMPORTAMIENTO) {
      const auto vencidas = TRY(c.enteros(SQL_VENCIDAS_DEL_TIPO, k, vencen, quedan));
      TRY(filas_soltar(c, enviado, vencidas));
      if ((quedan -= std::ssize(vencidas)) == 0) return {};
    }
  }
  if (TRY(c.entero(SQL_COTA)) <= CANAL_FILAS_MAXIMO) return {};
  const std::int64_t sobran = std::min(TRY(c.entero(SQL_CONTAR_EVENTOS)) - CANAL_FILAS_MAXIMO, quedan);
  if (sobran <= 0) return {};
  return sobrantes_soltar(c, enviado, sobran);
}

Resultado<void> canal_vaciar(Conexion& c) {
  const std::int64_t enviado = TRY(enviado_leer(c));
  TRY(c.ejecutar(SQL_BORRAR_SIN_ENTREGAR, enviado));
  return c.ejecutar(SQL_ANCLAR_ENTREGADAS, enviado);
}

}  // namespace zoq
