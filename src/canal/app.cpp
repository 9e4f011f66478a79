// Lo que el canal hace en la caja: la base, la clave, el estado de la conexión con su
// aviso a la interfaz, la caja que manda la cuenta (revocación, sucursal nueva) y los
// avisos que son trabajo para la sincronización.
#include <fmt/format.h>

#include "base/config.hpp"
#include "canal/canal.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

constexpr auto ANUNCIO_MINIMO = std::chrono::seconds(300);

AvisoDelServidor areas_de(AreaDeAviso que) {
  AvisoDelServidor aviso;
  auto i = static_cast<std::size_t>(que);
  // "vinculo" trae cambios del vínculo: los baja el paso de cambios remotos.
  aviso.areas[que == AreaDeAviso::Vinculo ? 0 : i] = true;
  return aviso;
}

}  // namespace

bool AppDeLaCaja::con_base(const std::function<void(Conexion&)>& operacion) {
  auto c = conexion_tomar(estado_);
  operacion(*c);
  return true;
}

std::optional<std::string> AppDeLaCaja::clave() {
  auto vivo = servicio_.vinculo_copiar();
  if (!vivo) return std::nullopt;
  return vivo->clave;
}

std::optional<AppDeLaCaja::EstadoDeLaCuenta> AppDeLaCaja::estado_de_la_cuenta_leer() {
  auto c = conexion_tomar(estado_);
  auto vinculo = vinculacion_estado_armar(servicio_, *c);
  auto bloqueada = vinculo ? caja_bloqueada_leer(*c) : Resultado<bool>(fallo(vinculo.error()));
  if (!bloqueada) {
    error_anotar("no se leyó el estado de la cuenta: " + bloqueada.error().mensaje);
    return std::nullopt;
  }
  return EstadoDeLaCuenta{std::move(*vinculo), *bloqueada};
}

void AppDeLaCaja::conectado(bool conectado) {
  if (!servicio_.vinculo_copiar()) return;
  auto antes = estado_de_la_cuenta_leer();
  servicio_.resultado_del_canal_fijar(conectado);
  if (conectado) {
    auto c = conexion_tomar(estado_);
    if (auto r = config_guardar(*c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, ahora_texto()); !r)
      error_anotar("no se anotó el último contacto: " + r.error().mensaje);
  }
  auto despues = estado_de_la_cuenta_leer();
  {
    std::lock_guard g(m_anuncio_);
    auto ahora = std::chrono::steady_clock::now();
    if (antes && despues && *antes == *despues && ultimo_anuncio_ && ahora - *ultimo_anuncio_ < ANUNCIO_MINIMO)
      return;
    ultimo_anuncio_ = ahora;
  }
  interfaz_avisar("vinculacion-cambio");
}

void AppDeLaCaja::areas_avisar(AvisoDelServidor aviso) {
  if (avisos_.areas_pendientes) avisos_.areas_pendientes(aviso);
}

bool AppDeLaCaja::caja_del_canal_aplicar(const CajaDelCanal& caja) {
  if (caja.estado == "baja" || caja.estado == "revocada") {
    bool practica = vinculacion_deshacer_por_revocacion(servicio_, estado_);
    areas_avisar({});  // despierta la sincronización, sin áreas: ve que ya no hay vínculo
    return practica;
  }
  if (caja.sucursal) {
    std::optional<EspejoVinculacion> nuevo;
    {
      // La escritura se suelta antes de tomar la conexión: vincular las toma al revés.
      auto escritura = servicio_.vinculo_escribir();
      if (auto vivo = escritura.actual(); vivo && vivo->espejo.sucursal != *caja.sucursal) {
        // Una sucursal con un id de más no se toma; un nombre de más se corta.
        auto espejo = vivo->espejo;
        espejo.sucursal = *caja.sucursal;
        if (auto excedido = espejo_vinculacion_acotar(espejo)) {
          error_anotar("no se tomó la sucursal nueva del canal: " + *excedido);
        } else if (espejo != vivo->espejo) {
          vivo->espejo = std::move(espejo);
          if (auto r = escritura.guardar(*vivo); !r)
            error_anotar("no se guardó la sucursal nueva del espejo: " + r.error());
          else
            nuevo = vivo->espejo;
        }
      }
    }
    if (nuevo) {
      auto c = conexion_tomar(estado_);
      if (auto e = espejo_vinculacion_guardar(*c, *nuevo); !e)
        error_anotar("no se reescribió en config la sucursal nueva del espejo: " + e.error().mensaje);
    }
  }
  servicio_.caja_del_canal_fijar(caja);
  areas_avisar(areas_de(AreaDeAviso::Cambios));
  return false;
}

void AppDeLaCaja::aplicar_caja(std::optional<CajaDelCanal> caja) {
  if (servicio_.vinculo_copiar() && caja && !caja_del_canal_aplicar(*caja)) {
    AvisoDelServidor todas;
    todas.areas.fill(true);
    areas_avisar(todas);
  }
  servicio_.sincronizacion_lanzar();
}

void AppDeLaCaja::avisar(AreaDeAviso que, std::optional<CajaDelCanal> caja) {
  if (que == AreaDeAviso::Actualizacion) {
    if (avisos_.actualizacion_buscar) avisos_.actualizacion_buscar();
    return;
  }
  if (servicio_.vinculo_copiar()) {
    if (caja && caja_del_canal_aplicar(*caja)) {
      servicio_.sincronizacion_lanzar();
      return;
    }
    areas_avisar(areas_de(que));
  }
  servicio_.sincronizacion_lanzar();
}

}  // namespace zoq
