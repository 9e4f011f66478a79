// Formas de texto únicas del sistema: la hora guardada, los identificadores de fila,
// los importes, cantidades y porcentajes al estilo argentino y los decimales planos.
// Funciones puras salvo las de hora, que leen el reloj del sistema. Los formateadores
// aceptan todo el rango de int64, INT64_MIN incluido.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/instante.hpp"  // ahora_texto y hora_texto, junto con los demás formatos

namespace zoq {

// Entero decimal de 64 bits con un "+" o "-" opcional y sólo cifras ASCII, sin espacios;
// cualquier otra cosa, o un valor que no entra, da ninguno.
std::optional<std::int64_t> entero_decimal_leer(std::string_view texto);

// Milisegundos desde la época Unix; 0 si el reloj está antes de 1970.
std::int64_t ahora_en_ms();
// UUID v4 en 36 caracteres en minúscula con guiones.
std::string id_nuevo();

// "AAAA-MM-DD" exacto, como lo manda la interfaz; nada antes ni después, y la fecha
// tiene que existir en el calendario.
std::optional<std::chrono::year_month_day> fecha_leer(std::string_view texto);

// El patrón LIKE (con barra invertida como escape) que busca el texto literal en
// cualquier parte: "50%_a\b" da "%50\%\_a\\b%", que no encuentra "500".
std::string like_patron_armar(std::string_view texto);

// Lo más largo que se busca por texto, en caracteres: más que cualquier nombre, código o
// documento, y lejos del patrón LIKE que SQLite rechaza por demasiado complejo.
inline constexpr std::size_t BUSQUEDA_TEXTO_MAXIMO = 200;
// El patrón de una búsqueda, o validacion en `campo` si el texto pasa del tope.
Resultado<std::string> busqueda_patron_armar(std::string_view campo, std::string_view texto);

// Componente de una dirección web: quedan A-Z, a-z, 0-9, "-", ".", "_" y "~"; cada otro
// octeto (UTF-8) va como "%" y dos cifras hexadecimales en mayúscula.
std::string componente_url_codificar(std::string_view texto);
// Una dirección por la que puede viajar una clave o bajar un programa: https, o http sólo
// hacia 127.0.0.1 o localhost (los servidores de las pruebas), que no sale de la máquina.
// Con usuario en la autoridad ("http://localhost:80@otro/") el host sería otro: no vale.
bool url_https_o_local(std::string_view url);

// Los caracteres de control (U+0000 a U+001F y U+007F), incluido el salto de línea, como "?".
std::string texto_sin_controles(std::string_view texto);

// Un entero con los miles separados por punto: "1.234.567".
std::string agrupar_miles(std::uint64_t n);
// Centavos: "$ 1.234,56", "-$ 0,01".
std::string importe_formatear(std::int64_t centavos);
// Milésimas: "1,25", "-3", sin ceros de más y sin agrupar miles.
std::string cantidad_formatear(std::int64_t milesimas);
// Puntos básicos: "21 %", "10,5 %", "0,05 %".
std::string porcentaje_formatear(std::int64_t puntos_basicos);
// Decimal plano con punto para planillas: signo, parte entera y fracción de `digitos`
// cifras ya separados por quien llama.
std::string decimal_formatear(std::string_view signo, std::uint64_t entero,
                              std::uint64_t fraccion, int digitos);
// Lo mismo partiendo un valor con signo en escala 10^digitos (centavos: 2, milésimas: 3).
std::string decimal_formatear(std::int64_t valor, int digitos);

}  // namespace zoq
