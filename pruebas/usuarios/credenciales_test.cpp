/*
 * Checks the rules for PINs, passwords and user names, and how Argon2id hashes are made and
 * verified. Most tests walk a table of cases and compare the exact message, so rewording a
 * rejection breaks them. The verification tests keep two outcomes apart: a hash that was computed
 * and did not match, and one that could not be computed at all. Hashes with chosen costs come
 * straight from the Argon2 library, so the verifier is also tried on strings the application did
 * not produce.
 */
#include <argon2.h>
#include <gtest/gtest.h>

#include "cajeros_locales/cajeros_locales.hpp"
#include "usuarios/usuarios.hpp"

using namespace zoq;

namespace {

// The salt is fixed at 16 bytes, so equal arguments give the same PHC string. The caller picks the
// costs: t passes, m KiB of memory and p lanes.
std::string phc_con(std::uint32_t t, std::uint32_t m, std::uint32_t p, const std::string& clave) {
  const std::string sal = "sal-de-dieciseis";
  char salida[256];
  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  EXPECT_EQ(argon2id_hash_encoded(t, m, p, clave.data(), clave.size(), sal.data(), sal.size(), 32,
                                  salida, sizeof salida),
            ARGON2_OK);
  return salida;
}

// Si coincide, o ninguno si el hash no se pudo verificar.
std::optional<bool> coincide(std::string_view texto, std::string_view phc) {
  // Keeps three outcomes apart: true, false for a wrong text, and nullopt when verification itself
  // failed.
  auto r = clave_verificar(texto, phc);
  return r ? std::optional(*r) : std::nullopt;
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
  // 7890 and 9012 pass, so a ladder does not wrap from 9 to 0. 1111 must get the equal-digits
  // message, and the trailing space in "1234 " is rejected, not trimmed.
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
  // Equal texts must give different strings, so stored hashes cannot be compared with each other;
  // each has to be verified.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_EQ(coincide("secreto 1", a), true);
  EXPECT_EQ(coincide("secreto 1", b), true);
  // Ni recorte ni mayúsculas: el texto se hashea tal cual.
  EXPECT_EQ(coincide("secreto 1 ", a), false);
  EXPECT_EQ(coincide("Secreto 1", a), false);
}

// Lo que el verificador no puede calcular no es una clave equivocada: dice por qué, y
// phc_inverificable dice lo mismo sin calcular nada (así lo rechaza una bajada).
TEST(Credenciales, ElVerificadorLeeLosParametrosYDicePorQueNoVerifica) {
  // These costs differ from the ones clave_hashear writes, so a match proves they are read from
  // the string.
  EXPECT_EQ(coincide("otra", phc_con(3, 65536, 4, "otra")), true);
  struct Caso {
    std::string phc;
    std::string motivo;
  };
  auto bueno = phc_con(2, 19456, 1, "x");
  const std::string ilegible = "no es un PHC de Argon2 que la caja lea";
  // Edits a copy of bueno at the first match. The searched text must be present: otherwise find
  // returns npos and replace throws.
  auto con = [&](std::string_view de, std::string_view a) {
    return std::string(bueno).replace(bueno.find(de), de.size(), a);
  };
  // In the scrypt case, position 30 is the "$" after p=1, so the real salt and hash are kept and
  // only the algorithm name differs. With 16 lanes Argon2 needs 8 × 16 = 128 KiB, hence the
  // refusal of 64.
  const Caso casos[] = {
      {"", ilegible},
      {"$2b$12$abcdefghijklmnopqrstuuabcdefghijklmnopqrstuvwxyzABCDE", ilegible},
      {con("v=19", "v=20"), ilegible},
      {"$argon2id$v=19$m=19456,t=2,p=1$c2Fs$aGFzaA", ilegible},  // sal y hash cortos
      {"$scrypt$v=19$m=19456,t=2,p=1" + bueno.substr(bueno.find("$", 30)), ilegible},
      {con("m=19456", "m=131073"), "pide 131073 KiB de memoria y la caja verifica con hasta 131072"},
      {con("m=19456", "m=4194304"), "pide 4194304 KiB de memoria y la caja verifica con hasta 131072"},
      {con("t=2", "t=11"), "pide 11 pasadas y la caja verifica con 1 a 10"},
      {con("p=1", "p=17"), "pide paralelismo 17 y la caja verifica con 1 a 16"},
      {con("m=19456,t=2,p=1", "m=64,t=2,p=16"), "pide 64 KiB de memoria, menos de lo que piden sus 16 carriles"},
      // Dentro de cada tope, pero más de lo que se verifica en medio segundo.
      {con("m=19456,t=2", "m=131072,t=3"),
       "pide 131072 KiB en 3 pasadas (393216 sumando las pasadas) y la caja verifica hasta 262144"},
      {con("m=19456,t=2", "m=32769,t=8"),
       "pide 32769 KiB en 8 pasadas (262152 sumando las pasadas) y la caja verifica hasta 262144"},
  };
  for (const auto& c : casos) {
    // "x" is the text bueno was made from, so a refusal cannot be blamed on a wrong password.
    auto r = clave_verificar("x", c.phc);
    ASSERT_FALSE(r) << c.phc;
    EXPECT_EQ(r.error().motivo, c.motivo) << c.phc;
    EXPECT_FALSE(r.error().pasajero) << c.phc;
    EXPECT_EQ(phc_inverificable(c.phc), c.motivo) << c.phc;
  }
  EXPECT_EQ(coincide("x", bueno), true);
  EXPECT_EQ(coincide("y", bueno), false);
  EXPECT_EQ(phc_inverificable(bueno), std::nullopt);
  // 131072 KiB × 2 passes is exactly 262144, so the cap itself is still accepted.
  EXPECT_EQ(phc_inverificable(con("m=19456,t=2", "m=131072,t=2")), std::nullopt);
}

TEST(Credenciales, ElHashFicticioEsUnoSoloYNoEsDeNadie) {
  // Compares addresses, not contents: both calls must return the same object.
  EXPECT_EQ(&hash_ficticio(), &hash_ficticio());
  EXPECT_FALSE(hash_ficticio().empty());
  EXPECT_EQ(coincide("", hash_ficticio()), false);
}

TEST(Credenciales, LaClaveCuentaCaracteresNoBytes) {
  EXPECT_TRUE(clave_validar("clave", "ñandú12"));  // 7 caracteres, 9 bytes
  // Counting bytes would give 10 and pass the minimum of 6; counting characters gives 5 and fails.
  auto r = clave_validar("nueva", "ñáéíó");        // 5 caracteres, 10 bytes
  ASSERT_FALSE(r);
  // The field in the error is the name the caller passed as first argument.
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
  // Outer spaces are trimmed and capitals lowered before the result is returned. Blank input gets
  // its own message instead of the length one.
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
