// La cadena de la bandeja y su limpieza. Cada fila se ata a la anterior con su huella, para
// que la cuenta note un hueco o un cambio en lo que recibe.
//
// La huella se calcula al encolar, atada a canal.c, y se corrige recién al entregar: borrar
// una fila que no salió (un reemplazo, un evento vencido, el tope) cambia la huella de todas
// las que la siguen, y rehacerlas en el momento eran una SHA-256 y un UPDATE por fila, unas
// cuarenta mil dentro de la venta que encontró algo para borrar. La cuenta verifica lo que
// recibe, de a un lote: cada lote se encadena desde la base justo antes de salir. Así la
// huella guardada de una fila que todavía no salió es provisoria, y la de una que salió
// (s <= canal.enviado) es la que la cuenta recibió.
//
// La limpieza no toca lo que salió y la cuenta no confirmó: de ahí salen la base del próximo
// lote y la huella del próximo ack, y sólo el ack lo borra (o, tras un saludo que lo vuelve a
// dejar sin entregar, la limpieza de después). Cada encolado borra a lo sumo
// CANAL_BORRADOS_POR_EVENTO filas, buscadas por índice.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include <sodium.h>

#include "base/config.hpp"
#include "emision/emision.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_BASE =
    "SELECT c FROM canal_pendiente WHERE s <= ?1 ORDER BY s DESC LIMIT 1";
constexpr std::string_view SQL_POR_ENTREGAR =
    "SELECT s, k, h, d, c FROM canal_pendiente WHERE s > ?1 ORDER BY s LIMIT ?2";
constexpr std::string_view SQL_CAMBIAR_C = "UPDATE canal_pendiente SET c = ?2 WHERE s = ?1";
constexpr std::string_view SQL_MAYOR_S = "SELECT coalesce(max(s), 0) FROM canal_pendiente";
constexpr std::string_view SQL_CONTAR = "SELECT count(*) FROM canal_pendiente";
// Cuántas filas puede haber a lo sumo, sin recorrer la tabla: las s van seguidas salvo
// los huecos de lo ya borrado.
constexpr std::string_view SQL_COTA =
    "SELECT coalesce((SELECT max(s) FROM canal_pendiente) - (SELECT min(s) FROM canal_pendiente) + 1, 0)";
constexpr std::string_view SQL_BORRAR_FILA = "DELETE FROM canal_pendiente WHERE s = ?1";
constexpr std::string_view SQL_MAS_VIEJAS = "SELECT s FROM canal_pendiente WHERE s > ?1 ORDER BY s LIMIT ?2";
constexpr std::string_view SQL_MAS_VIEJAS_DEL_TIPO =
    "SELECT s FROM canal_pendiente WHERE k = ?1 AND s > ?2 ORDER BY s LIMIT ?3";
constexpr std::string_view SQL_BORRAR_VENCIDAS_DEL_TIPO =
    "DELETE FROM canal_pendiente WHERE s IN "
    "(SELECT s FROM canal_pendiente WHERE k = ?1 AND creado_at < ?2 AND s > ?3 LIMIT ?4)";

// Casi nunca hay vencidos: preguntarlo con una lectura sale mucho más barato que un DELETE,
// que dentro del punto de guardado abre su propio diario aunque no borre nada. Una pregunta
// por tipo, cada una una sola búsqueda en el índice por tipo y edad: con un IN, SQLite arma
// una tabla pasajera con la lista en cada evento encolado. Los tipos son constantes del
// programa, así que armarlos en el texto no deja entrar nada de afuera.
const std::string& sql_hay_vencidos() {
  static const std::string sql = [] {
    std::string r = "SELECT ";
    for (auto k : EVENTOS_DE_COMPORTAMIENTO) {
      if (r.size() > 7) r += " OR ";
      r.append("EXISTS (SELECT 1 FROM canal_pendiente WHERE k = '")
          .append(k)
          .append("' AND creado_at < ?1 AND s > ?2)");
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

Resultado<void> filas_borrar(Conexion& c, const std::vector<std::int64_t>& ss) {
  for (std::int64_t s : ss) TRY(c.ejecutar(SQL_BORRAR_FILA, s));
  return {};
}

// Hasta n filas con s > desde: primero las de comportamiento, la s más vieja primero, y
// después las demás. Cada tipo es una búsqueda en el índice por tipo y número; el ORDER BY
// con la lista de tipos ordenaría la tabla entera. Devuelve cuántas borró.
Resultado<std::int64_t> sobrantes_borrar(Conexion& c, std::int64_t desde, std::int64_t n) {
  std::vector<std::int64_t> elegidas;
  for (auto k : EVENTOS_DE_COMPORTAMIENTO)
    for (std::int64_t s : TRY(c.enteros(SQL_MAS_VIEJAS_DEL_TIPO, k, desde, n))) elegidas.push_back(s);
  std::ranges::sort(elegidas);
  if (std::ssize(elegidas) > n) elegidas.resize(static_cast<std::size_t>(n));
  TRY(filas_borrar(c, elegidas));
  // Si no alcanzaron, ya no queda ninguna de comportamiento después de `desde`.
  if (const auto faltan = n - std::ssize(elegidas); faltan > 0) {
    auto mas = TRY(c.enteros(SQL_MAS_VIEJAS, desde, faltan));
    TRY(filas_borrar(c, mas));
    return std::ssize(elegidas) + std::ssize(mas);
  }
  return std::ssize(elegidas);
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
  if (TRY(c.entero(sql_hay_vencidos(), vencen, enviado)) != 0) {
    for (auto k : EVENTOS_DE_COMPORTAMIENTO) {
      if (quedan == 0) break;
      TRY(c.ejecutar(SQL_BORRAR_VENCIDAS_DEL_TIPO, k, vencen, enviado, quedan));
      quedan -= c.cambios();
    }
  }
  if (quedan == 0 || TRY(c.entero(SQL_COTA)) <= CANAL_FILAS_MAXIMO) return {};
  std::int64_t sobran = std::min(TRY(c.entero(SQL_CONTAR)) - CANAL_FILAS_MAXIMO, quedan);
  if (sobran <= 0) return {};
  sobran -= TRY(sobrantes_borrar(c, enviado, sobran));
  // Todo lo que queda salió y la cuenta no lo confirma: antes que pasar el tope, se va
  // también eso, aunque la cuenta vea el hueco.
  if (sobran > 0) TRY(sobrantes_borrar(c, std::numeric_limits<std::int64_t>::min(), sobran));
  return {};
}

}  // namespace zoq
