// Un par de claves de versiones hecho en la prueba: la pública con la forma de la de la
// configuración y las firmas de paquetes que verifica el actualizador.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "plataforma/actualizador.hpp"

namespace zoq::pruebas {

struct ParDeClaves {
  std::array<std::uint8_t, 32> publica{};
  std::array<std::uint8_t, 64> secreta{};
  std::array<std::uint8_t, 8> id{};
  ParDeClaves() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publica.data(), secreta.data());
    randombytes_buf(id.data(), id.size());
  }
  std::string publica_texto() const { return clave_publica_armar(publica, id); }
  std::string firmar(std::string_view version, const std::string& paquete) const {
    return firma_armar(secreta, id, version,
                       {reinterpret_cast<const std::uint8_t*>(paquete.data()), paquete.size()});
  }
};

}  // namespace zoq::pruebas
