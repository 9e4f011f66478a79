// Los recursos de la interfaz, metidos en el ejecutable: cada archivo de su compilación
// comprimido con brotli en una tabla generada al compilar (build/generado/). Se
// descomprimen en cada pedido, sin caché. Una página se sirve con la política de
// contenido de la caja más los hashes de sus scripts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoq {

struct Recurso {
  std::string_view clave;  // "/index.html", "/assets/…"
  const unsigned char* comprimido;
  std::size_t largo_comprimido;
  std::size_t largo;  // después de descomprimir
  std::span<const std::string_view> hashes_de_pagina;  // scripts en línea de la página
};

// Recursos ordenados por clave; los hashes globales ("'sha256-…'"), uno por script.
struct TablaDeRecursos {
  std::span<const Recurso> recursos;
  std::span<const std::string_view> hashes_globales;
};

// La tabla generada de la interfaz.
const TablaDeRecursos& recursos_interfaz();

// La política de la caja, sin script-src.
inline constexpr std::string_view POLITICA_DE_CONTENIDO =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost";

// Los bytes de una clave; nada si falta o si no se puede descomprimir.
std::optional<std::string> recurso_leer(const TablaDeRecursos& tabla, std::string_view clave);

// Los hashes propios de la página seguidos de los globales.
std::vector<std::string_view> hashes_de(const TablaDeRecursos& tabla, std::string_view clave);

struct RecursoServido {
  std::string clave;
  std::string cuerpo;
  std::string tipo;
  std::optional<std::string> politica;  // sólo en páginas
};

// Sirve la ruta de un pedido (sin la consulta): la clave exacta, después con ".html",
// después con "/index.html" y por último la página; así cualquier ruta de la interfaz
// cae en la página y el ruteo de la interfaz sigue. Nada sólo si ni la página está.
std::optional<RecursoServido> recurso_servir(const TablaDeRecursos& tabla, std::string_view ruta);

}  // namespace zoq
