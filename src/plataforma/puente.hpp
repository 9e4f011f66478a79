// El puente entre la interfaz y la caja: un servidor HTTP sólo en 127.0.0.1 que sirve
// los recursos de la interfaz, recibe los comandos (POST /comando/<nombre>, el cuerpo es
// el objeto de argumentos) y empuja los eventos por un WebSocket (/eventos).
//
// Nadie más que la ventana de la caja puede llamar: cada arranque saca una llave al azar
// que sólo viaja en una dirección de entrada de un solo uso; esa dirección deja una
// cookie HttpOnly y SameSite=Strict que todo pedido tiene que traer. El Host tiene que
// ser exactamente la dirección del servidor y el Origin, cuando viene (y en un POST o en
// el WebSocket tiene que venir), su propio origen. No hay cabeceras CORS.
//
// El servidor corre en su propio hilo; los comandos corren en el runtime del
// despachador, así uno lento no frena a los demás ni a los recursos.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "error/error.hpp"
#include "plataforma/llamada.hpp"
#include "plataforma/recursos.hpp"

namespace zoq {

// Fijo, para que el origen de la página (y lo que guarda en su almacenamiento local)
// sea el mismo de un arranque a otro.
inline constexpr std::uint16_t PUERTO_POR_OMISION = 39217;

// BRASVOLEN_ZOQ_PUERTO si está (0 es cualquiera libre), si no PUERTO_POR_OMISION.
Resultado<std::uint16_t> puerto_del_entorno();

// Cómo se despacha una llamada: comando_despachar en la caja, otra tabla en las pruebas.
using Despachador = std::function<Despacho(Llamada)>;

struct OpcionesDelPuente {
  std::uint16_t puerto = PUERTO_POR_OMISION;
  const TablaDeRecursos* recursos = nullptr;  // nullptr: los de la interfaz
};

class Puente {
 public:
  // Abre el puerto y empieza a atender. El último puente abierto recibe interfaz_emitir.
  static Resultado<std::unique_ptr<Puente>> abrir(Despachador despachar,
                                                   OpcionesDelPuente opciones = {});
  ~Puente();
  Puente(const Puente&) = delete;
  Puente& operator=(const Puente&) = delete;

  std::uint16_t puerto() const;
  std::string origen() const;  // "http://127.0.0.1:<puerto>"

  // Una dirección de entrada nueva, que sirve una sola vez.
  std::string entrada_nueva();

  // Manda el evento a todas las páginas conectadas; sin páginas no pasa nada.
  void emitir(std::string_view nombre, JsonOrdenado datos);

  struct Nucleo;

 private:
  explicit Puente(std::shared_ptr<Nucleo> nucleo);
  std::shared_ptr<Nucleo> nucleo_;
};

// El camino de los eventos para el resto de la caja. Falla sólo si no hay puente abierto.
Resultado<void> interfaz_emitir(std::string_view nombre, JsonOrdenado datos = nullptr);

// Abre el puente con `despachar` en el puerto del entorno, escribe la dirección de
// entrada en una línea de `salida` y atiende hasta SIGINT o SIGTERM. Devuelve el código
// de salida. `zoq --sin-ventana` lo corre con comando_despachar (lib/despacho.hpp); el
// servidor de las pruebas del navegador, con su propia tabla.
int puente_servir_hasta_senal(Despachador despachar, std::ostream& salida);

}  // namespace zoq
