// La bandeja de eventos como la puede haber dejado una versión anterior de la caja, con
// números que la de ahora ya no daría, y lo que quedó en ella; y la cuenta que recibe lo que
// la caja entrega y lo verifica como la de verdad.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/sqlite.hpp"
#include "base/texto.hpp"
#include "canal/canal.hpp"
#include "emision/emision.hpp"

namespace zoq::pruebas {

// Una fila "venta" con la s dada, encadenada a canal.c, que avanza con ella, como canal.s.
inline void fila_de_antes_poner(Conexion& c, std::int64_t s) {
  const std::int64_t h = ahora_en_ms();
  const std::string huella = canal_huella_calcular(config_leer(c, CLAVE_CANAL_C).value().value_or(""), s, "venta", h, "{}");
  ASSERT_TRUE(c.ejecutar("INSERT INTO canal_pendiente VALUES (?1, 'venta', ?2, '{}', ?3, ?2)", s, h, huella));
  ASSERT_TRUE(config_guardar(c, CLAVE_CANAL_C, huella));
  ASSERT_TRUE(config_guardar(c, CLAVE_CANAL_S, std::to_string(s)));
}

// Las s de la bandeja, de menor a mayor.
inline std::vector<std::int64_t> numeros_de_la_bandeja(Conexion& c) {
  return c.enteros("SELECT s FROM canal_pendiente ORDER BY s").value();
}

// Lo que la cuenta revisa de cada evento que recibe, como la cuenta falsa: su huella se ata a
// la del anterior que recibió y su número es mayor; al reconectar retoma desde la huella del
// último que confirmó.
struct CuentaQueVerifica {
  std::int64_t ultimo_ack = 0;
  std::int64_t ultima_s = 0;
  std::string ultima_c;
  std::map<std::int64_t, std::string> huellas;
  std::vector<std::int64_t> recibidas;
  std::vector<std::string> errores;

  bool recibir(const std::vector<FilaDeLaBandeja>& lote) {
    for (const auto& f : lote) {
      if (f.s <= ultima_s) {
        errores.push_back(fmt::format("fuera_de_orden {}", f.s));
        return false;
      }
      if (f.c != canal_huella_calcular(ultima_c, f.s, f.k, f.h, f.d)) {
        errores.push_back(fmt::format("cadena_rota {}", f.s));
        return false;
      }
      ultima_s = f.s;
      ultima_c = f.c;
      huellas[f.s] = f.c;
      recibidas.push_back(f.s);
    }
    return true;
  }
  void reconectar() {
    if (auto h = huellas.find(ultimo_ack); h != huellas.end()) ultima_c = h->second;
    else if (ultimo_ack == 0) ultima_c = "";
    ultima_s = ultimo_ack;
  }
};

// La cuenta que tiene todo lo que la caja dejó marcado como entregado y confirmado.
inline CuentaQueVerifica cuenta_como_la_deja(Conexion& c) {
  CuentaQueVerifica cuenta;
  cuenta.ultimo_ack = cuenta.ultima_s = config_leer_entero(c, CLAVE_CANAL_ENVIADO).value().value_or(0);
  auto entregada = c.texto_opcional("SELECT c FROM canal_pendiente WHERE s <= ?1 ORDER BY s DESC LIMIT 1",
                                    cuenta.ultima_s).value();
  cuenta.ultima_c = entregada ? *entregada : config_leer(c, CLAVE_CANAL_C_ACK).value().value_or("");
  cuenta.huellas[cuenta.ultimo_ack] = cuenta.ultima_c;
  return cuenta;
}

// Un ack entero, como lo aplica la sesión: una tanda tras otra.
inline void ack_aplicar(Conexion& c, std::int64_t s) {
  for (bool quedan = canal_ack_aplicar(c, s).value(); quedan;) quedan = canal_confirmadas_borrar(c, s).value();
}

// Entrega lo pendiente como la sesión del canal: de a un lote, marcando lo entregado en la
// misma transacción; con `confirmar` la cuenta contesta el ack de cada lote. false si la
// cuenta rechazó algo.
inline bool entregar(Conexion& c, CuentaQueVerifica& cuenta, bool confirmar = true) {
  for (;;) {
    const auto lote = canal_lote_tomar(c).value();
    if (lote.empty()) return true;
    if (!cuenta.recibir(lote)) return false;
    if (confirmar) {
      cuenta.ultimo_ack = lote.back().s;
      ack_aplicar(c, cuenta.ultimo_ack);
    }
  }
}

// Una conexión nueva: la cuenta saluda con lo último que confirmó.
inline void reconectar(Conexion& c, CuentaQueVerifica& cuenta) {
  cuenta.reconectar();
  EXPECT_EQ(canal_hola_preparar(c, cuenta.ultimo_ack).value(), std::nullopt);
  while (canal_confirmadas_borrar(c, cuenta.ultimo_ack).value()) {
  }
}

// Lo que la caja entregaría ahora verifica en una cuenta que tiene lo que la caja marcó.
// No deja rastro en la base.
inline bool bandeja_verifica(Conexion& c) {
  auto sin_rastro = PuntoDeGuardado::empezar(c, "verificar").value();
  auto cuenta = cuenta_como_la_deja(c);
  return entregar(c, cuenta, false);
}

}  // namespace zoq::pruebas
