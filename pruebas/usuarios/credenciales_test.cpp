#include <argon2.h>
#include <gtest/gtest.h>

#include "cajeros_locales/cajeros_locales.hpp"
#include "usuarios/usuarios.hpp"

using namespace zoq;

namespace {

std::string phc_con(std::uint32_t t, std::uint32_t m, std::uint32_t p, const std::string& clave) {
  const std::string sal = "sal-de-dieciseis";
  char salida[256];
  EXPECT_EQ(argon2id_hash_encoded(t, m, p, clave.data(), clave.size(), sal.data(), sal.size(), 32,
                                  salida, sizeof salida),
            ARGON2_OK);
  return salida;
}

}  // namespace

TEST(Pin, ReglaDelPin) {
  struct Caso {
    const char* pin;
    const char* mensaje;  // nullptr: aceptado
  };
  const char* cifras = "El PIN tiene que tener de 4 a 6 números.";
  const char* iguales = "El PIN no puede tener todos los números iguales.";
  const char* escalera = "El PIN no puede ser una escalera, como 1234 o 4321.";
  const Caso casos[] = {
      {"7890", nullptr},   {"9012", nullptr},   {"135791", nullptr}, {"1212", nullptr},
      {"2580", nullptr},   {"0123", escalera},  {"3210", escalera},  {"456789", escalera},
      {"98765", escalera}, {"1111", iguales},   {"000000", iguales}, {"1234 ", cifras},
      {"123", cifras},     {"1234567", cifras}, {"12a4", cifras},    {"", cifras},
      {"１２３５", cifras},  // cifras de ancho completo
  };
  for (const auto& c : casos) {
    auto r = pin_validar(c.pin);
    if (!c.mensaje) {
      EXPECT_TRUE(r) << c.pin;
      continue;
    }
    ASSERT_FALSE(r) << c.pin;
    EXPECT_EQ(r.error().mensaje, c.mensaje) << c.pin;
    EXPECT_EQ(r.error().campo, "pin");
  }
}

TEST(Credenciales, DosHashesDelMismoTextoDifierenYAmbosVerifican) {
  auto a = clave_hashear("secreto 1").value();
  auto b = clave_hashear("secreto 1").value();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_TRUE(clave_verificar("secreto 1", a));
  EXPECT_TRUE(clave_verificar("secreto 1", b));
  // Ni recorte ni mayúsculas: el texto se hashea tal cual.
  EXPECT_FALSE(clave_verificar("secreto 1 ", a));
  EXPECT_FALSE(clave_verificar("Secreto 1", a));
}

TEST(Credenciales, ElVerificadorLeeLosParametrosYPoneTopes) {
  EXPECT_TRUE(clave_verificar("otra", phc_con(3, 65536, 4, "otra")));
  struct Caso {
    std::string phc;
    const char* por_que;
  };
  auto bueno = phc_con(2, 19456, 1, "x");
  const Caso casos[] = {
      {"", "vacío"},
      {"$2b$12$abcdefghijklmnopqrstuuabcdefghijklmnopqrstuvwxyzABCDE", "bcrypt"},
      {std::string(bueno).replace(bueno.find("v=19"), 4, "v=20"), "versión 20"},
      {std::string(bueno).replace(bueno.find("m=19456"), 7, "m=4194304"), "cuatro gigas"},
      {std::string(bueno).replace(bueno.find("t=2"), 3, "t=5000"), "minutos de pasadas"},
      {std::string(bueno).replace(bueno.find("p=1"), 3, "p=255"), "paralelismo"},
      {"$argon2id$v=19$m=19456,t=2,p=1$c2Fs$aGFzaA", "sal y hash cortos"},
      {"$scrypt$v=19$m=19456,t=2,p=1" + bueno.substr(bueno.find("$", 30)), "otro algoritmo"},
  };
  for (const auto& c : casos) EXPECT_FALSE(clave_verificar("x", c.phc)) << c.por_que;
  EXPECT_TRUE(clave_verificar("x", bueno));
}

TEST(Credenciales, ElHashFicticioEsUnoSoloYNoEsDeNadie) {
  EXPECT_EQ(&hash_ficticio(), &hash_ficticio());
  EXPECT_FALSE(hash_ficticio().empty());
  EXPECT_FALSE(clave_verificar("", hash_ficticio()));
}

TEST(Credenciales, LaClaveCuentaCaracteresNoBytes) {
  EXPECT_TRUE(clave_validar("clave", "ñandú12"));  // 7 caracteres, 9 bytes
  auto r = clave_validar("nueva", "ñáéíó");        // 5 caracteres, 10 bytes
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().campo, "nueva");
  EXPECT_EQ(r.error().mensaje, "La contraseña tiene que tener al menos 6 caracteres.");
  EXPECT_TRUE(clave_validar("clave", "      "));
}

TEST(Credenciales, NombreDeUsuario) {
  struct Caso {
    const char* usuario;
    const char* resultado;  // el nombre limpio, o el mensaje del rechazo
    bool acepta;
  };
  const Caso casos[] = {
      {"  Ana.Pérez ", "El nombre de usuario sólo admite letras, números, punto, guion y guion bajo.", false},
      {"  ANA_Lopez-1 ", "ana_lopez-1", true},
      {"ab", "El nombre de usuario tiene que tener entre 3 y 32 caracteres.", false},
      {"ñoño", "El nombre de usuario sólo admite letras, números, punto, guion y guion bajo.", false},
      {"ana maría", "El nombre de usuario sólo admite letras, números, punto, guion y guion bajo.", false},
      {"   ", "Falta el nombre de usuario.", false},
  };
  for (const auto& c : casos) {
    auto r = usuario_nuevo_validar(NuevoUsuario{c.usuario, "Ana", "secreto", RolZoq::Cajero});
    if (c.acepta) {
      ASSERT_TRUE(r) << c.usuario;
      EXPECT_EQ(r->usuario, c.resultado);
    } else {
      ASSERT_FALSE(r) << c.usuario;
      EXPECT_EQ(r.error().mensaje, c.resultado) << c.usuario;
    }
  }
}
