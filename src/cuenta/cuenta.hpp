// Los comandos de la cuenta que recorren la vinculación de punta a punta (navegador,
// código, cancelar, estado, desvincular), los que miran la cuenta (datos del comercio,
// ventas de antes de vincular, subida del catálogo) y las bajadas de la cuenta que corren
// de fondo (cajeros, catálogo) con el refresco que sigue a una vinculación.
//
// Ninguno tiene tomada la conexión mientras espera a la cuenta o al navegador.
#pragma once

#include <cstdint>
#include <functional>

#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/permisos.hpp"
#include "base/json.hpp"
#include "error/error.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {

Resultado<EstadoVinculacion> vinculacion_iniciar_navegador(EstadoCompartido& estado, ServicioDeVinculacion& s);
Resultado<JsonOrdenado> vinculacion_iniciar_codigo(EstadoCompartido& estado, ServicioDeVinculacion& s);
Resultado<EstadoVinculacion> vinculacion_esperar_codigo(EstadoCompartido& estado, ServicioDeVinculacion& s);
Resultado<void> vinculacion_cancelar(EstadoCompartido& estado, ServicioDeVinculacion& s);
Resultado<EstadoVinculacion> vinculacion_estado(EstadoCompartido& estado, ServicioDeVinculacion& s);
Resultado<EstadoVinculacion> vinculacion_desvincular(EstadoCompartido& estado, ServicioDeVinculacion& s);
Resultado<JsonOrdenado> vinculacion_comercio_estado(EstadoCompartido& estado);
Resultado<std::int64_t> ventas_previas_contar(EstadoCompartido& estado);
Resultado<JsonOrdenado> catalogo_subir_a_la_cuenta(EstadoCompartido& estado, ServicioDeVinculacion& s);

inline constexpr std::size_t LOTE_DE_PROMOCION = 200;

// --- Bajadas de la cuenta ---------------------------------------------------------------

enum class ResultadoDeBajada { GuardadaConCambios, GuardadaSinCambios, Omitida, AlDia, Rechazada, Revocada, Fallida };
ResultadoDeBajada cajeros_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado);
// Los cajeros; los datos fiscales y los comprobantes los baja después quien engancha el
// refresco, si los cajeros no encontraron el vínculo revocado.
void refresco_tras_vincular_ejecutar(ServicioDeVinculacion& s, EstadoCompartido& estado);

// La posición de una bajada por páginas entre corrida y corrida (catálogo y stock):
// {"cursor": texto, "hasta": texto o null}.
struct BajadaEnCurso {
  std::string cursor;
  std::optional<std::string> hasta;
};
// Un texto guardado que no se lee es un error con su motivo.
ResultadoCrudo<BajadaEnCurso> bajada_en_curso_leer(std::string_view texto);
std::string bajada_en_curso_serializar(const BajadaEnCurso& b);

// Las bajadas por páginas que siguen donde quedaron (catálogo y stock): a lo sumo
// PAGINAS_POR_CORRIDA por corrida, cada página de a pasos (pagina_por_pasos_aplicar) con su
// posición en el último, para seguir después de la última entera, y el `hasta` de la cuenta
// como versión al terminar. Tienen la conexión mientras leen la posición y mientras aplican
// un paso, nunca durante un pedido.
enum class ResultadoDeBajadaPorPaginas { SinCambios, ConCambios, Detenida, Rechazada, Revocada, Fallida };
inline constexpr int PAGINAS_POR_CORRIDA = 10;
struct BajadaPorPaginas {
  ServicioDeVinculacion::Bajada area;
  std::string_view tramo;           // la ruta de la caja: "catalogo", "stock"
  std::string_view nombre;          // "catálogo", "stock": el de cada línea del log
  std::string_view clave_version;   // el `hasta` de la última bajada entera
  std::string_view clave_en_curso;  // la posición entre páginas (BajadaEnCurso)
  // Lee el `data` de una página con el vínculo copiado al empezar la corrida.
  std::function<PaginaLeida(const json& data, const DatosDeLaBoveda& vinculo)> leer;
};
// Anota su inicio en la última bajada del área y la borra cuando termina bien en el tope
// de páginas, para que la próxima pasada siga enseguida. Un 401 con la clave viva revoca;
// un 400 al cursor guardado lo descarta. Avisa "vinculacion-cambio" si cambió alguna fila.
ResultadoDeBajadaPorPaginas bajada_por_paginas_correr(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                      const BajadaPorPaginas& b);
ResultadoDeBajadaPorPaginas catalogo_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado);

// El precio de góndola que da el neto de la cuenta más el IVA redondeado; satura en int64,
// pero la bajada del catálogo sólo le pasa netos dentro de la cota de un precio, que nunca
// llegan (precio/cotas).
std::int64_t precio_final_desde_neto(std::int64_t neto_cents, std::int64_t bp);

}  // namespace zoq
