// Una base en memoria con el esquema completo, como la deja abrir_base.
#pragma once

#include <gtest/gtest.h>

#include "base/migraciones.hpp"
#include "base/sqlite.hpp"

namespace zoq::pruebas {

inline Conexion base_nueva() {
  auto c = Conexion::en_memoria();
  EXPECT_TRUE(c);
  auto r = abrir_base(*c);
  EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
  return std::move(*c);
}

}  // namespace zoq::pruebas
