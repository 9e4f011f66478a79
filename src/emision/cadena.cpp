// La cadena de la bandeja: cada fila no enviada se ata a la anterior con su huella,
// para que la cuenta note un hueco o un cambio. Cuando se borran filas no enviadas
// (reemplazo o recorte) la cadena se rehace desde la última fila ya enviada.
#include <array>
#include <vector>

#include <sodium.h>

#include "base/config.hpp"
#include "emision/emision.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_BASE =
    "SELECT c FROM canal_pendiente WHERE s <= ?1 ORDER BY s DESC LIMIT 1";
constexpr std::string_view SQL_NO_ENVIADAS =
    "SELECT s, k, h, d, c FROM canal_pendiente WHERE s > ?1 ORDER BY s";
constexpr std::string_view SQL_CAMBIAR_C = "UPDATE canal_pendiente SET c = ?2 WHERE s = ?1";
constexpr std::string_view SQL_CONTAR = "SELECT count(*) FROM canal_pendiente";
// Cuántas filas puede haber a lo sumo, sin recorrer la tabla: las s van seguidas salvo
// los huecos de lo ya borrado.
constexpr std::string_view SQL_COTA =
    "SELECT coalesce((SELECT max(s) FROM canal_pendiente) - (SELECT min(s) FROM canal_pendiente) + 1, 0)";

// ('accion','error',…): los tipos de comportamiento son constantes del programa, así que
// armar la lista en el texto no deja entrar nada de afuera.
const std::string& lista_de_comportamiento() {
  static const std::string lista = [] {
    std::string r = "(";
    for (auto k : EVENTOS_DE_COMPORTAMIENTO) r.append(r.size() > 1 ? ",'" : "'").append(k).append("'");
    return r + ")";
  }();
  return lista;
}

const std::string& sql_borrar_vencidos() {
  static const std::string sql =
      "DELETE FROM canal_pendiente WHERE k IN " + lista_de_comportamiento() + " AND creado_at < ?1";
  return sql;
}

// Casi nunca hay vencidos: preguntarlo con una lectura sale mucho más barato que un DELETE,
// que dentro del punto de guardado abre su propio diario aunque no borre nada. Una pregunta
// por tipo, cada una una sola búsqueda en el índice por tipo y edad: con un IN, SQLite arma
// una tabla pasajera con la lista en cada evento encolado.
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

// Primero los de comportamiento, después los demás; en cada grupo, la s más vieja.
const std::string& sql_borrar_sobrante() {
  static const std::string sql =
      "DELETE FROM canal_pendiente WHERE s IN (SELECT s FROM canal_pendiente ORDER BY (k IN " +
      lista_de_comportamiento() + ") DESC, s ASC LIMIT ?1)";
  return sql;
}

struct FilaDeCadena {
  std::int64_t s;
  std::string k;
  std::int64_t h;
  std::string d;
  std::string c;
};

// La base de la cadena de las no enviadas: la última enviada, o la última confirmada.
Resultado<std::string> cadena_base(Conexion& c, std::int64_t enviado) {
  if (auto ultima_enviada = TRY(c.texto_opcional(SQL_BASE, enviado))) return *ultima_enviada;
  return TRY(config_leer(c, CLAVE_CANAL_C_ACK)).value_or("");
}

// Se leen todas antes de tocar ninguna, para no actualizar bajo un cursor abierto.
Resultado<std::vector<FilaDeCadena>> no_enviadas_leer(Conexion& c, std::int64_t enviado) {
  auto st = TRY(c.preparar(SQL_NO_ENVIADAS));
  st.con(enviado);
  std::vector<FilaDeCadena> filas;
  while (TRY(st.paso()))
    filas.push_back({st.entero(0), st.texto(1), st.entero(2), st.texto(3), st.texto(4)});
  return filas;
}

Resultado<std::int64_t> enviado_leer(Conexion& c) {
  return TRY(config_leer_entero(c, CLAVE_CANAL_ENVIADO)).value_or(0);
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

Resultado<void> canal_cadena_rehacer(Conexion& c) {
  const std::int64_t enviado = TRY(enviado_leer(c));
  std::string base = TRY(cadena_base(c, enviado));
  auto filas = TRY(no_enviadas_leer(c, enviado));
  auto cambiar = TRY(c.preparar(SQL_CAMBIAR_C));
  for (const auto& f : filas) {
    base = canal_huella_calcular(base, f.s, f.k, f.h, f.d);
    cambiar.reiniciar();
    TRY(cambiar.con(f.s, base).ejecutar());
  }
  return config_guardar(c, CLAVE_CANAL_C, base);
}

Resultado<void> canal_recortar(Conexion& c, std::int64_t ahora_ms) {
  std::int64_t borradas = 0;
  if (TRY(c.entero(sql_hay_vencidos(), ahora_ms - EVENTO_VIDA_MS)) != 0) {
    TRY(c.ejecutar(sql_borrar_vencidos(), ahora_ms - EVENTO_VIDA_MS));
    borradas = c.cambios();
  }
  if (TRY(c.entero(SQL_COTA)) > CANAL_FILAS_MAXIMO) {
    const std::int64_t total = TRY(c.entero(SQL_CONTAR));
    if (total > CANAL_FILAS_MAXIMO) {
      TRY(c.ejecutar(sql_borrar_sobrante(), total - (CANAL_FILAS_MAXIMO - CANAL_FILAS_LOTE)));
      borradas += c.cambios();
    }
  }
  if (borradas > 0) TRY(canal_cadena_rehacer(c));
  return {};
}

Resultado<bool> canal_cadena_verificar(Conexion& c) {
  const std::int64_t enviado = TRY(enviado_leer(c));
  std::string base = TRY(cadena_base(c, enviado));
  for (const auto& f : TRY(no_enviadas_leer(c, enviado))) {
    base = canal_huella_calcular(base, f.s, f.k, f.h, f.d);
    if (f.c != base) return false;
  }
  return TRY(config_leer(c, CLAVE_CANAL_C)).value_or("") == base;
}

}  // namespace zoq
