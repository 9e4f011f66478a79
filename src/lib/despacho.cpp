// El despacho de una llamada: el comando por su nombre, en el grupo de hilos de su clase, y
// el puente sin ventana.
#include "lib/despacho.hpp"

#include <array>

#include <boost/asio/post.hpp>

#include "contencion/contencion.hpp"
#include "lib/tabla.hpp"
#include "plataforma/puente.hpp"

namespace zoq {
namespace {

// Los nombres conocidos van de 8 a 36 bytes; se indexan por largo una sola vez.
constexpr std::size_t LARGO_MAXIMO = 64;

struct Indice {
  std::array<std::vector<const Comando*>, LARGO_MAXIMO + 1> por_largo;
  explicit Indice(std::span<const Comando> tabla) {
    for (const auto& c : tabla)
      if (c.nombre.size() <= LARGO_MAXIMO) por_largo[c.nombre.size()].push_back(&c);
  }
  const Comando* buscar(std::string_view nombre) const {
    if (nombre.size() > LARGO_MAXIMO) return nullptr;
    for (const Comando* c : por_largo[nombre.size()])
      if (c->nombre == nombre) return c;
    return nullptr;
  }
};

Respuesta correr(const Comando& c, Servicios& servicios, const json& argumentos) {
  try {
    Argumentos a(servicios, c.nombre, argumentos);
    return c.manejar(a);
  } catch (const RechazoDeArgumento& r) {
    return Rechazo{r.texto};
  } catch (...) {
    // Los críticos se contienen adentro; acá llega la caída de cualquier otro comando, que
    // el gancho anota. La transacción que dejó abierta la deshace el próximo que tome la base.
    gancho_de_panico(std::current_exception());
    return Rechazo{fmt::format("el comando {} se cayó", c.nombre)};
  }
}

boost::asio::thread_pool& pool_de_tareas() {
  static boost::asio::thread_pool pool(8);
  return pool;
}

// Los demás grupos, uno por clase de comando (tabla.hpp). Los del mostrador no los toma
// nadie más; los de Argon2 esperan casi siempre su turno, dormidos, sin memoria tomada.
boost::asio::thread_pool& pool_de(ModoDeComando modo) {
  static boost::asio::thread_pool mostrador(4), ingresos(4), lentos(4), impresion(4);
  switch (modo) {
    case ModoDeComando::Mostrador: return mostrador;
    case ModoDeComando::Ingreso: return ingresos;
    case ModoDeComando::Lento: return lentos;
    case ModoDeComando::Impresion: return impresion;
    case ModoDeComando::Tarea:
    case ModoDeComando::EnLinea: break;
  }
  return pool_de_tareas();
}

Despacho despachar_con(const Indice& indice, Servicios& servicios, Llamada llamada) {
  const Comando* c = indice.buscar(llamada.nombre);
  if (!c) return Despacho::NoAtendido;
  if (c->modo == ModoDeComando::EnLinea) {
    auto en_linea = [&] { llamada.responder(correr(*c, servicios, llamada.argumentos)); };
    if (!servicios.en_el_hilo_de_la_ventana)
      en_linea();
    else if (!servicios.en_el_hilo_de_la_ventana(en_linea))
      llamada.responder(Rechazo{fmt::format("el comando {} llegó con la ventana cerrada", c->nombre)});
    return Despacho::Atendido;
  }
  boost::asio::post(pool_de(c->modo), [c, &servicios, llamada = std::move(llamada)]() mutable {
    llamada.responder(correr(*c, servicios, llamada.argumentos));
  });
  return Despacho::Atendido;
}

}  // namespace

Despacho despachar_en(std::span<const Comando> tabla, Servicios& servicios, Llamada llamada) {
  return despachar_con(Indice(tabla), servicios, std::move(llamada));
}

Despacho comando_despachar(Servicios& servicios, Llamada llamada) {
  static const Indice indice(tabla_de_comandos());
  return despachar_con(indice, servicios, std::move(llamada));
}

boost::asio::thread_pool& runtime_tareas() { return pool_de_tareas(); }

std::vector<std::string_view> comandos_conocidos() {
  std::vector<std::string_view> r;
  for (const auto& c : tabla_de_comandos()) r.push_back(c.nombre);
  return r;
}

int puente_correr_sin_ventana(Servicios& servicios, std::ostream& salida) {
  return puente_servir_hasta_senal(
      [&servicios](Llamada llamada) { return comando_despachar(servicios, std::move(llamada)); },
      salida);
}

}  // namespace zoq
