// Los aportes al catálogo de referencia: con el permiso del dueño, los códigos de barras
// de los productos nuevos que el catálogo no tiene se mandan, con su nombre, al servicio de
// Brasvolen. No dependen del vínculo: identifican la instalación, no la cuenta. La tarea
// "catalogo-aportes" tiene la conexión sólo para leer un lote y para marcarlo, nunca
// durante el pedido.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/estado.hpp"
#include "vinculacion/cliente.hpp"

namespace zoq {

inline constexpr std::string_view TAREA_DE_APORTES = "catalogo-aportes";
inline constexpr std::size_t APORTES_POR_LOTE = 200;
inline constexpr int LOTES_DE_APORTES_POR_PASADA = 5;
inline constexpr std::chrono::seconds PRIMERA_ESPERA_DE_APORTES{45};
inline constexpr std::chrono::seconds ESPERA_TRAS_PASADA_LLENA{60};
inline constexpr std::chrono::seconds ESPERA_ENTRE_PASADAS{21600};

// Creado una vez al arrancar y compartido hasta la salida; sólo la señal de parada cambia.
class ServicioDeAportes {
 public:
  ServicioDeAportes(std::string endpoint, std::shared_ptr<TransporteHttp> cliente, bool habilitado)
      : endpoint_(std::move(endpoint)), cliente_(std::move(cliente)), habilitado_(habilitado) {}
  const std::string& endpoint() const { return endpoint_; }
  TransporteHttp& cliente() const { return *cliente_; }
  bool habilitado() const { return habilitado_; }
  // Espera la duración; true si la parada llegó antes (o ya estaba).
  bool esperar_o_parar(std::chrono::steady_clock::duration d);
  void detener();

 private:
  std::string endpoint_;
  std::shared_ptr<TransporteHttp> cliente_;
  bool habilitado_;
  std::mutex m_;
  std::condition_variable cv_;
  bool parado_ = false;
};

// `base` es la del gateway de la cuenta; `habilitado`, que BRASVOLEN_ZOQ_SIN_TELEMETRIA no
// está puesta. El cliente firma con la identidad que se le dé (ninguna: no sale nada).
std::shared_ptr<ServicioDeAportes> servicio_de_aportes_crear(std::string_view version, std::string_view base,
                                                             bool habilitado,
                                                             std::shared_ptr<const IdentidadDeInstalacion> identidad);

// Sólo "1" en `catalogo.aportes` es encendido.
Resultado<bool> aportes_activos_leer(Conexion& c);

// El cuerpo de la tarea: 45 s, una pasada, su espera, otra pasada… hasta la parada.
void aportes_enviar(ServicioDeAportes& servicio, EstadoCompartido& estado);
// Hasta 5 lotes de 200; devuelve la espera hasta la próxima: 60 s tras cinco lotes
// llenos, seis horas en cualquier otro caso.
std::chrono::seconds aportes_pasada(ServicioDeAportes& servicio, EstadoCompartido& estado);

// Los dos comandos, sólo para quien puede cambiar el envío de datos de uso de la caja.
// Contestan {"encendida": bool}.
Resultado<JsonOrdenado> catalogo_aportes_estado(EstadoCompartido& estado);
// Apagar borra también lo anotado y no mandado. Después de confirmar corre `publicar` con la
// conexión todavía tomada: el evento de la configuración de sincronización, que es de arriba.
Resultado<JsonOrdenado> catalogo_aportes_configurar(EstadoCompartido& estado, bool encendida,
                                                    const std::function<void(Conexion&)>& publicar);

}  // namespace zoq
