// Una sesión del canal: el saludo firmado, el lector en su propio hilo, los mensajes del
// servidor, los lotes de la bandeja, el ping y el silencio.
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "canal/canal.hpp"
#include "canal/cola_del_lector.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "instalacion/instalacion.hpp"

namespace zoq {
namespace {

using Reloj = std::chrono::steady_clock;

void canal_lector_ejecutar(std::shared_ptr<ConexionDelCanal> conexion, std::shared_ptr<ColaDelLector> cola) {
  try {
    for (;;) {
      auto r = conexion->recibir();
      if (!r) {
        cola->poner({std::nullopt, r.error()});
        break;
      }
      if (!*r) {
        cola->poner({std::nullopt, std::nullopt});
        break;
      }
      if (!cola->poner({std::move(**r), std::nullopt})) break;
    }
  } catch (...) {
    panico_anotar("canal-lector", panico_mensaje_leer(std::current_exception()));
    cola->poner({std::nullopt, std::nullopt});
  }
  cola->lector_terminado();
}

std::int64_t sumar_saturando(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}
std::int64_t restar_saturando(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}

// Corre una operación de la bandeja con la base de la aplicación.
template <class F>
Resultado<void> en_la_base(const ConfigDelCanal& config, F&& operacion) {
  Resultado<void> r = fallo(error_nuevo(CodigoDeError::Interno, "No se pudo usar la base del canal."));
  config.app->con_base([&](Conexion& c) { r = operacion(c); });
  return r;
}

// El 401 por la hora trae la hora del servidor: con ella se corrige el desfase.
std::optional<std::int64_t> hora_del_servidor(std::string_view cuerpo) {
  auto valor = json_estricto(cuerpo);
  if (!valor) return std::nullopt;
  const json* fuente = valor->is_object() && valor->contains("codigo") ? &*valor : nullptr;
  if (!fuente && valor->is_object() && valor->contains("error") && (*valor)["error"].is_object())
    fuente = &(*valor)["error"];
  if (!fuente) return std::nullopt;
  auto codigo = fuente->find("codigo");
  if (codigo == fuente->end() || *codigo != "hora_fuera_de_rango") return std::nullopt;
  const json* ahora = fuente->contains("ahora") ? &(*fuente)["ahora"] : nullptr;
  if (!ahora && valor->contains("ahora")) ahora = &(*valor)["ahora"];
  if (!ahora || !ahora->is_number_integer()) return std::nullopt;
  if (ahora->is_number_unsigned() && ahora->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return ahora->get<std::int64_t>();
}

// Lo que queda de lo confirmado hasta s, una tanda por vez. Entre una y otra el canal deja la
// base libre tanto tiempo como la tuvo: el candado no hace cola, y sin la pausa el canal la
// volvía a tomar antes de que se despertara la venta que esperaba, que esperaba así el ack
// entero. Con la parada pedida lo que falta queda para el próximo saludo, que lo confirma de
// nuevo.
Resultado<void> confirmadas_borrar(const ConfigDelCanal& config, std::int64_t s, bool quedan) {
  while (quedan && !config.detener->load(std::memory_order_relaxed)) {
    const auto desde = Reloj::now();
    TRY(en_la_base(config, [&](Conexion& c) -> Resultado<void> {
      quedan = TRY(canal_confirmadas_borrar(c, s));
      return {};
    }));
    if (quedan) std::this_thread::sleep_for(Reloj::now() - desde);
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> cabeceras_del_saludo(const ConfigDelCanal& config) {
  auto hora = sumar_saturando(ahora_en_ms(), config.desfase_reloj_ms->load());
  auto nonce = nonce_generar();
  auto mensaje = fmt::format("{}{}\n{}\n{}", PREFIJO_FIRMA_CANAL, config.identidad->id(), hora, nonce);
  auto firma = firma_calcular(*config.identidad, hora, std::move(nonce), mensaje);
  auto cabeceras = firma_encabezados_armar(firma);
  cabeceras.emplace_back("Brasvolen-Version", config.version);
  cabeceras.emplace_back("Brasvolen-Protocolo", "3");
  if (auto clave = config.app->clave()) cabeceras.emplace_back("Authorization", "Bearer " + *clave);
  return cabeceras;
}

// Entrega los lotes pendientes. Cada uno sale ya marcado como entregado (canal_lote_tomar):
// si el envío falla la sesión termina, y el próximo saludo vuelve la marca a su ultimoAck.
ResultadoCrudo<void> lotes_mandar(const ConfigDelCanal& config, ConexionDelCanal& conexion) {
  for (;;) {
    std::vector<FilaDeLaBandeja> filas;
    if (auto r = en_la_base(config, [&](Conexion& c) -> Resultado<void> {
          filas = TRY(canal_lote_tomar(c));
          return {};
        });
        !r)
      return std::unexpected(r.error().mensaje);
    if (filas.empty()) return {};
    if (auto e = conexion.enviar(lote_del_canal_armar(filas)); !e) return e;
    if (static_cast<std::int64_t>(filas.size()) < LOTE_DEL_CANAL) return {};
  }
}

struct SesionDelCanal {
  const ConfigDelCanal& config;
  ConexionDelCanal& conexion;
  Reloj::time_point proximo_envio, ultimo_recibido, ultimo_ping;
  bool saludada = false;

  void texto_atender(const std::string& t) {
    ultimo_recibido = Reloj::now();
    if (t == "pong") return;
    auto m = mensaje_del_servidor_leer(t);
    if (!m) {
      error_anotar("un mensaje del canal no se entiende: " + m.error());
      return;
    }
    if (auto* hola = std::get_if<Hola>(&*m)) {
      // La bandeja decide primero si el saludo se puede seguir: uno que no, no cambia nada,
      // ni el reloj.
      std::optional<std::string> inseguible;
      auto r = en_la_base(config, [&](Conexion& c) -> Resultado<void> {
        inseguible = TRY(canal_hola_preparar(c, hola->ultimoAck));
        return {};
      });
      if (inseguible) {
        error_anotar("un mensaje del canal no se entiende: " + *inseguible);
        return;
      }
      if (auto desfase = desfase_del_saludo(hola->ahora, ahora_en_ms())) config.desfase_reloj_ms->exchange(*desfase);
      if (r) r = confirmadas_borrar(config, hola->ultimoAck, true);
      if (!r) error_anotar("no se preparó la cola al conectar: " + r.error().mensaje);
      config.app->conectado(true);
      config.app->aplicar_caja(std::move(hola->caja));
      saludada = true;
      proximo_envio = Reloj::now();
    } else if (auto* ack = std::get_if<Ack>(&*m)) {
      if (auto r = canal_ack_confirmar(config, ack->s); !r)
        error_anotar(fmt::format("no se confirmó el ack {}: {}", ack->s, r.error().mensaje));
    } else if (auto* aviso = std::get_if<Aviso>(&*m)) {
      config.app->avisar(aviso->que, std::move(aviso->caja));
    } else if (auto* e = std::get_if<ErrorDelCanal>(&*m)) {
      error_anotar(fmt::format("el canal contestó un error: {} {}", e->codigo,
                               e->s ? fmt::format("Some({})", *e->s) : std::string("None")));
    }
  }

  // false cuando la sesión tiene que cerrar.
  bool relojes_atender() {
    auto ahora = Reloj::now();
    if (saludada && ahora >= proximo_envio) {
      proximo_envio = ahora + config.intervalo_envio;
      if (auto r = lotes_mandar(config, conexion); !r) {
        error_anotar("no se mandaron los eventos: " + r.error());
        return false;
      }
    }
    if (ahora - ultimo_ping >= config.intervalo_ping) {
      if (auto r = conexion.enviar("ping"); !r) {
        error_anotar("no se mandó el ping: " + r.error());
        return false;
      }
      ultimo_ping = ahora;
    }
    if (ahora - ultimo_recibido >= config.silencio_maximo) {
      error_anotar("el servidor del canal no contesta: se reconecta");
      return false;
    }
    return true;
  }
};

}  // namespace

std::optional<std::int64_t> desfase_del_saludo(std::int64_t ahora_del_servidor, std::int64_t ahora_local) {
  auto diferencia = restar_saturando(ahora_del_servidor, ahora_local);
  if (diferencia > 30000 || diferencia < -30000) return diferencia;
  return std::nullopt;
}

Resultado<void> canal_ack_confirmar(const ConfigDelCanal& config, std::int64_t s) {
  bool quedan = false;
  TRY(en_la_base(config, [&](Conexion& c) -> Resultado<void> {
    quedan = TRY(canal_ack_aplicar(c, s));
    return {};
  }));
  return confirmadas_borrar(config, s, quedan);
}

ResultadoDeSesion canal_sesion_ejecutar(const ConfigDelCanal& config) {
  auto url = url_analizar(config.url);
  if (!url) {
    error_anotar("el canal no abrió: " + ErrorDelConector{ErrorDelConector::Tipo::SinRed, url.error(), 0, {}}.depurar());
    return ResultadoDeSesion::SinSaludo;
  }
  DestinoDelCanal destino{url->host, url->puerto, url->ruta_con_consulta, url->segura};
  auto abierta = config.conector->conectar(destino, cabeceras_del_saludo(config));
  if (!abierta) {
    const auto& e = abierta.error();
    if (e.tipo == ErrorDelConector::Tipo::Rechazada && e.estado == 401) {
      if (auto ahora = hora_del_servidor(e.cuerpo)) {
        config.desfase_reloj_ms->exchange(restar_saturando(*ahora, ahora_en_ms()));
        return ResultadoDeSesion::RelojCorregido;
      }
      error_anotar("el canal no abrió: 401 " + e.cuerpo);
    } else {
      error_anotar("el canal no abrió: " + e.depurar());
    }
    return ResultadoDeSesion::SinSaludo;
  }
  std::shared_ptr<ConexionDelCanal> conexion = std::move(*abierta);
  auto cola = std::make_shared<ColaDelLector>();
  std::thread(canal_lector_ejecutar, conexion, cola).detach();
  auto ahora = Reloj::now();
  SesionDelCanal sesion{config, *conexion, ahora, ahora, ahora, false};
  while (!config.detener->load(std::memory_order_relaxed)) {
    ColaDelLector::Item item;
    auto espera = cola->esperar(config.sondeo, item);
    if (espera == ColaDelLector::Espera::SinLector) break;
    if (espera == ColaDelLector::Espera::Item) {
      if (!item.texto) {
        if (item.motivo) error_anotar("se cortó el canal: " + *item.motivo);
        break;
      }
      sesion.texto_atender(*item.texto);
    }
    if (!sesion.relojes_atender()) break;
  }
  conexion->cerrar();
  cola->abandonar();
  return sesion.saludada ? ResultadoDeSesion::Saludada : ResultadoDeSesion::SinSaludo;
}

}  // namespace zoq
