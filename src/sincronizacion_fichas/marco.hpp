// El marco que comparten las etapas de una corrida de fichas (adentro del módulo): la
// copia del vínculo de cada etapa, qué hacer con cada respuesta de la cuenta, la escritura
// que sólo corre si la caja sigue vinculada como la misma caja, y la bajada por páginas.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/espejo_vinculacion.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq::fichas {

struct Corrida {
  ServicioDeVinculacion& s;
  EstadoCompartido& estado;
  bool incluir_sin_documento;
  ResumenDeFichas resumen;
  // Algún movimiento subido quedó sin respuesta o sin su id de la cuenta: la cuenta puede
  // tenerlo y la caja no sabría reconocerlo en la bajada.
  bool movimientos_sin_resolver = false;
};

// La copia del vínculo al empezar una etapa: su clave firma cada pedido y su caja es la de
// las rutas y la de cada revisión antes de escribir.
struct Tramo {
  DatosDeLaBoveda vinculo;
  std::string caja;
};
Resultado<Tramo> tramo_empezar(const ServicioDeVinculacion& s);

// Las palabras de los textos de una lista: la del cursor ("movimientos"), la de los logs y
// del contexto ("movimientos de proveedores") y la del mensaje del 403 ("movimientos").
struct Palabras {
  std::string_view cursor;
  std::string_view lista;
  std::string_view objeto;
};

// modo_prueba: la caja no está (o ya no está) vinculada como la caja de la etapa.
ErrorZoq sin_cuenta();

// POST de un lote; el `data` de la respuesta o el error que corta la corrida.
Resultado<json> lote_enviar(Corrida& k, const Tramo& t, const std::string& url, json cuerpo, const Palabras& p);

// Con la conexión tomada, si la caja sigue vinculada como la del tramo, una transacción
// con cuerpo(conexion, ahora), con la hora tomada una vez.
Resultado<void> escribir_si_vinculada(Corrida& k, const Tramo& t,
                                      const std::function<Resultado<void>(Conexion&, const std::string&)>& cuerpo);

// La bajada entera: desde el cursor guardado, página por página (cada una de a pasos)
// hasta la última (o el tope de 500), sumando en `contador` y guardando el `hasta` sólo al
// llegar a la última.
Resultado<void> bajada_correr(Corrida& k, const Tramo& t, const std::string& endpoint, std::string_view clave_cursor,
                              const Palabras& p, const LectorDePagina& leer, std::uint32_t& contador);

// Suma sin pasarse del máximo de 32 bits.
void sumar(std::uint32_t& a, std::uint64_t b);

// Las etapas.
Resultado<void> fichas_subir(Corrida& k, DominioDeFichas dominio);
Resultado<void> fichas_bajar(Corrida& k, DominioDeFichas dominio);
Resultado<void> movimientos_subir(Corrida& k);
Resultado<void> movimientos_bajar(Corrida& k);

inline constexpr std::int64_t LOTE_DE_FICHAS = 200;
inline constexpr int TOPE_DE_PAGINAS = 500;

}  // namespace zoq::fichas
