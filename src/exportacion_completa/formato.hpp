// El formato de la exportación completa: los encabezados de las columnas, el texto de
// cada valor según el nombre de su columna y el aplanado de los valores de config en
// pares Campo;Valor. Todo es código puro, sin base ni archivos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zoq {

// Un valor leído de SQLite: NULL o BLOB (monostate), entero, real o texto.
using ValorSql = std::variant<std::monostate, std::int64_t, double, std::string>;

// El encabezado de una columna: el de la tabla fija, o el nombre sin su terminación de
// unidad, con "Id de …" para los "_id" y la primera letra en mayúscula.
std::string encabezado_de_columna(std::string_view columna);
// El texto CSV de un valor según su columna: plata, cantidades, porcentajes, Sí/No,
// fechas en hora local y listas de acciones.
std::string valor_a_texto(std::string_view columna, const ValorSql& valor);

// |v| / d y, si sobra, "," y el resto en k cifras sin ceros al final; con "-" si v < 0.
std::string numero_fijo_a_texto(std::int64_t v, std::int64_t d, int k);
std::string primera_mayuscula(std::string_view texto);
// Un renglón CSV: ";" entre campos, comillas donde hace falta y CR LF al final.
std::string linea_csv(const std::vector<std::string>& campos);
std::string bom_anteponer(std::string_view texto);

using ParesDeCampo = std::vector<std::pair<std::string, std::string>>;
// El título de una clave de config en su hoja ("Comercio", "Rubro", …).
std::string titulo_de_clave(std::string_view clave);
// Los pares de una clave guardada: aplanada si es un objeto o una lista JSON, una sola
// línea con el texto tal cual si no.
void clave_aplanar(std::string_view clave, std::string_view guardado, ParesDeCampo& pares);
void valor_aplanar(const std::string& prefijo, const nlohmann::json& valor, ParesDeCampo& pares);

}  // namespace zoq
