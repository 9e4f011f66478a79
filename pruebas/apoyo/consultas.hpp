// Lecturas cortas de la base de una caja de prueba, para mirar lo que dejó un comando.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/estado.hpp"

namespace zoq::pruebas {

// Primera columna de la primera fila; -1 (y la prueba falla) si la consulta no anda.
template <class... A>
std::int64_t entero_de(EstadoCompartido& estado, const std::string& sql, const A&... a) {
  auto c = conexion_tomar(estado);
  auto r = c->entero(sql, a...);
  EXPECT_TRUE(r) << sql;
  return r ? *r : -1;
}

// La primera columna de cada fila como texto, con "NULL" para los nulos.
inline std::vector<std::string> textos_de(EstadoCompartido& estado, const std::string& sql) {
  auto c = conexion_tomar(estado);
  auto st = c->preparar(sql).value();
  std::vector<std::string> r;
  while (st.paso().value()) r.push_back(st.es_nulo(0) ? "NULL" : st.texto(0));
  return r;
}

}  // namespace zoq::pruebas
