// Llamar a un comando por el despachador, como lo hace la interfaz, y esperar la respuesta.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "lib/despacho.hpp"

namespace zoq::pruebas {

// El valor, el ErrorZoq o el rechazo en texto; un nombre sin comando es un rechazo.
inline Respuesta llamar(Servicios& servicios, std::string nombre, json argumentos) {
  std::promise<Respuesta> p;
  auto f = p.get_future();
  auto d = comando_despachar(servicios, Llamada{std::move(nombre), std::move(argumentos),
                                                [&p](Respuesta r) { p.set_value(std::move(r)); }});
  if (d == Despacho::NoAtendido) return Rechazo{"no atendido"};
  return f.get();
}

// La respuesta de un comando que tiene que andar; si no, la prueba falla con su motivo.
inline JsonOrdenado exito(Servicios& servicios, const std::string& nombre, json argumentos) {
  auto r = llamar(servicios, nombre, std::move(argumentos));
  if (auto* e = std::get_if<ErrorZoq>(&r)) ADD_FAILURE() << nombre << ": " << e->mensaje;
  if (auto* t = std::get_if<Rechazo>(&r)) ADD_FAILURE() << nombre << ": " << t->texto;
  auto* v = std::get_if<Exito>(&r);
  return v ? v->valor : JsonOrdenado();
}

// El ErrorZoq de un comando que tiene que fallar con uno.
inline ErrorZoq error(Servicios& servicios, const std::string& nombre, json argumentos) {
  auto r = llamar(servicios, nombre, std::move(argumentos));
  auto* e = std::get_if<ErrorZoq>(&r);
  if (!e) {
    ADD_FAILURE() << nombre << " no falló con un ErrorZoq";
    return ErrorZoq{CodigoDeError::Interno, "", {}, {}};
  }
  return *e;
}

}  // namespace zoq::pruebas
