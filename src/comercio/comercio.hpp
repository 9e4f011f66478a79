// Los datos del comercio: la identidad fiscal del negocio tal como la conoce la caja,
// guardada como un JSON en `comercio`, y cuáles rigen (los locales o los del emisor de la
// cuenta). Las lecturas corren sobre la conexión de quien llama.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct IngresosBrutosDelComercio {
  std::string jurisdiccion;
  std::string regimen;
  std::optional<std::int64_t> alicuotaBp;
  std::string tratamiento;

  static constexpr std::string_view nombre_registro = "IngresosBrutosDelComercio";
  bool operator==(const IngresosBrutosDelComercio&) const = default;
};

// Todo opcional: ausente y null son lo mismo y lo que no está acá se ignora al leer.
struct DatosComercio {
  std::optional<std::string> razonSocial = std::nullopt;
  std::optional<std::string> cuit = std::nullopt;
  std::optional<std::string> domicilio = std::nullopt;
  std::optional<std::string> condicionIva = std::nullopt;
  std::optional<std::string> ingresosBrutos = std::nullopt;
  std::optional<std::string> inicioActividades = std::nullopt;
  std::optional<IngresosBrutosDelComercio> ingresosBrutosDelComercio = std::nullopt;

  static constexpr std::string_view nombre_registro = "DatosComercio";
  bool operator==(const DatosComercio&) const = default;
};

void from_json(const json& j, IngresosBrutosDelComercio& d);
void from_json(const json& j, DatosComercio& d);
// Los siete miembros en orden, null los ausentes.
void to_json(JsonOrdenado& j, const IngresosBrutosDelComercio& d);
void to_json(JsonOrdenado& j, const DatosComercio& d);
std::string datos_comercio_serializar(const DatosComercio& d);

// Los mismos siete como valor JSON de claves ordenadas (el evento, la bitácora, la subida a
// la cuenta y el informe de ajustes).
json datos_comercio_a_valor_json(const DatosComercio& d);

// Revisa y normaliza (recorta; un texto en blanco queda ausente); para en la primera regla
// que falla con su validacion y su campo.
Resultado<DatosComercio> validar_comercio(const DatosComercio& d);

// Lo que el estado del vínculo muestra sobre subir los datos: si la caja los tiene y si su
// CUIT es el de la organización vinculada (ninguno si falta alguno de los dos).
struct ComparacionDelComercio {
  bool cuentaTieneDatos = false;
  bool cajaTieneDatos = false;
  std::optional<bool> cuitCoincide;
  bool operator==(const ComparacionDelComercio&) const = default;
};
void to_json(JsonOrdenado& j, const ComparacionDelComercio& c);
// Razón social, CUIT, domicilio y condición frente al IVA presentes.
bool comercio_completo(const DatosComercio& d);
ComparacionDelComercio comercio_comparar_con_organizacion(const DatosComercio& local, bool cuenta_tiene_datos,
                                                          const std::optional<std::string>& cuit_organizacion);

// La copia local. Sin clave, o con un texto que no se lee (se anota), todo ausente.
Resultado<DatosComercio> datos_comercio_leer(Conexion& c);

enum class OrigenDelComercio { Local, Cuenta };

struct ComercioVigente {
  OrigenDelComercio origen = OrigenDelComercio::Local;
  DatosComercio datos;
  bool discriminaIva = false;
  bool operator==(const ComercioVigente&) const = default;
};
void to_json(JsonOrdenado& j, const ComercioVigente& c);

// En producción con datos fiscales de la cuenta que nombran un emisor, rige el emisor
// (con los ingresos brutos del comprobante de la copia local); si no, la copia local.
Resultado<ComercioVigente> comercio_vigente_leer(Conexion& c);
// Si el comercio que rige es responsable inscripto, es decir, si discrimina el IVA.
Resultado<bool> comercio_es_responsable_inscripto(Conexion& c);

}  // namespace zoq
