// Las direcciones de la cuenta: las bases de la aplicación y del gateway, leídas del entorno,
// y las rutas que cuelgan de una caja.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoq {

struct UrlsDelServicio {
  std::string app;
  std::string gateway;
};
inline constexpr std::string_view URL_APP_POR_OMISION = "https://app.brasvolen.com";
inline constexpr std::string_view URL_GATEWAY_POR_OMISION = "https://api.brasvolen.com";
// De BRASVOLEN_APP_URL y BRASVOLEN_GATEWAY_URL, recortadas y sin "/" al final; la de
// omisión cuando falta, no es UTF-8, no queda nada o no es una base admitida.
UrlsDelServicio urls_del_servicio_leer();
// La regla de una variable; `valor` ninguno es variable ausente.
std::string url_de_entorno_leer(const std::optional<std::string>& valor, std::string_view por_omision);

// Toda ruta de la cuenta que es de una caja: "{gateway}/cajas/{caja}/{tramo}", con el id
// de la caja codificado; el tramo va tal cual (quien pone una consulta o un id en él los
// codifica).
std::string url_de_caja_armar(std::string_view gateway, std::string_view caja, std::string_view tramo);
// Las de las bajadas de fichas, que la corrida elige por dominio.
std::string url_de_clientes_armar(std::string_view base, std::string_view caja);
std::string url_de_proveedores_armar(std::string_view base, std::string_view caja);
std::string url_de_movimientos_de_proveedores_armar(std::string_view base, std::string_view caja);

}  // namespace zoq
