// Las revisiones fiscales de un documento que comparten clientes y proveedores: el
// dígito verificador de CUIT y CUIL y las condiciones frente al IVA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// Once dígitos, no todos iguales, y el verificador módulo 11 de CUIT y CUIL.
bool cuit_verificar(std::string_view digitos);
// Un número vacío o sólo de ceros: "sin documento".
bool documento_sin_numero(std::string_view doc_nro);
// Tipos 80 (CUIT) y 86 (CUIL) con número: tiene que cerrar el dígito verificador. Un
// número vacío o sólo de ceros es "sin documento" y pasa; los demás tipos no se revisan.
Resultado<void> documento_fiscal_verificar(std::int64_t doc_tipo, std::string_view doc_nro);

// Las cinco condiciones frente al IVA, comparadas tal cual, sin recortar.
Resultado<std::string> condicion_iva_validar(std::string_view campo, std::string_view texto);

}  // namespace zoq
