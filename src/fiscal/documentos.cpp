// Los documentos del receptor: el CUIT con su dígito verificador, el documento sin número
// y las condiciones de IVA.
#include "fiscal/documentos.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace zoq {
namespace {

// Validates the receptor's document and IVA condition before they are accepted. The document check
// combines the two helpers below: a document without a number passes, and a CUIT or CUIL must have
// a correct check digit.
constexpr std::array<std::string_view, 5> CONDICIONES_IVA = {
    "responsable_inscripto", "monotributo", "exento", "consumidor_final", "no_responsable"};

}  // namespace

bool documento_sin_numero(std::string_view doc_nro) {
  return doc_nro.empty() || std::all_of(doc_nro.begin(), doc_nro.end(), [](char ch) { return ch == '0'; });
}

bool cuit_verificar(std::string_view d) {
  // Must come first: the code below reads d[0] and d[10] and subtracts '0' from each digit.
  if (d.size() != 11 || !std::all_of(d.begin(), d.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return false;
  // Eleven zeros would otherwise pass, since their sum, remainder and expected digit are all 0.
  if (std::all_of(d.begin(), d.end(), [&](char ch) { return ch == d[0]; })) return false;
  constexpr std::array<int, 10> PESOS = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  int suma = 0;
  for (std::size_t i = 0; i < PESOS.size(); ++i) suma += PESOS[i] * (d[i] - '0');
  const int resto = suma % 11;
  // For 20123456786 the sum is 148, the remainder 5 and the expected digit 6, which matches.
  // Remainder 1 would give 10, not a single digit, so 9 is used.
  const int esperado = resto == 0 ? 0 : resto == 1 ? 9 : 11 - resto;
  return d[10] - '0' == esperado;
}

// Types other than 80 and 86 pass unchecked.
Resultado<void> documento_fiscal_verificar(std::int64_t doc_tipo, std::string_view doc_nro) {
  if ((doc_tipo != 80 && doc_tipo != 86) || documento_sin_numero(doc_nro) || cuit_verificar(doc_nro))
    return {};
  return fallo(error_de_validacion(
      "docNro", fmt::format("Ese {} no cierra. Fijate que estén los 11 números y que no falte ninguno.",
                            doc_tipo == 80 ? "CUIT" : "CUIL")));
}

// The match is exact, including case.
Resultado<std::string> condicion_iva_validar(std::string_view campo, std::string_view texto) {
  if (std::find(CONDICIONES_IVA.begin(), CONDICIONES_IVA.end(), texto) != CONDICIONES_IVA.end())
    return std::string(texto);
  return fallo(
      error_de_validacion(std::string(campo), fmt::format("«{}» no es una condición frente al IVA conocida.", texto)));
}

}  // namespace zoq
