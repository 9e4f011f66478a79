// La bandeja de eventos como la puede haber dejado una versión anterior de la caja, con
// números que la de ahora ya no daría, y lo que quedó en ella.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/sqlite.hpp"
#include "base/texto.hpp"
#include "emision/emision.hpp"

namespace zoq::pruebas {

// Una fila "venta" con la s dada, encadenada a canal.c, que avanza con ella, como canal.s.
inline void fila_de_antes_poner(Conexion& c, std::int64_t s) {
  const std::int64_t h = ahora_en_ms();
  const std::string huella = canal_huella_calcular(config_leer(c, CLAVE_CANAL_C).value().value_or(""), s, "venta", h, "{}");
  ASSERT_TRUE(c.ejecutar("INSERT INTO canal_pendiente VALUES (?1, 'venta', ?2, '{}', ?3, ?2)", s, h, huella));
  ASSERT_TRUE(config_guardar(c, CLAVE_CANAL_C, huella));
  ASSERT_TRUE(config_guardar(c, CLAVE_CANAL_S, std::to_string(s)));
}

// Las s de la bandeja, de menor a mayor.
inline std::vector<std::int64_t> numeros_de_la_bandeja(Conexion& c) {
  auto st = c.preparar("SELECT s FROM canal_pendiente ORDER BY s").value();
  std::vector<std::int64_t> r;
  while (st.paso().value()) r.push_back(st.entero(0));
  return r;
}

}  // namespace zoq::pruebas
