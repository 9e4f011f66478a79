// La tabla de comandos: nombre → manejador. Cada manejador toma sus argumentos con
// Argumentos y llama a la función del módulo que sirve el comando.
#pragma once

#include <span>
#include <string_view>

#include "lib/argumentos.hpp"

namespace zoq {

// Dónde corre un comando. Cada clase lenta tiene sus propios hilos, así lo que espera (a
// Argon2, a la impresora, a un archivo o a la red) nunca ocupa los hilos que otro necesita:
// - Mostrador: lo que la venta llama en su camino (vender y devolver, anular, un movimiento
//   de caja, buscar mientras se teclea, el lector de códigos, lo que abre el cobro); sus
//   hilos son sólo suyos.
// - Tarea: el resto de los comandos cortos, en el grupo que comparten con el trabajo de fondo.
// - Ingreso: los que verifican con Argon2 a alguien que espera en el mostrador (ingresos,
//   autorizaciones, quien recibe el turno).
// - Lento: el trabajo largo (lo que un administrador calcula con Argon2, exportar,
//   importar, respaldos, informes, la búsqueda en el catálogo de referencia, subir y bajar
//   a mano, esperar al navegador).
// - Impresion: manda un trabajo a la impresora, que puede no tomar bytes.
// - EnLinea: contesta antes de volver, en el hilo de la ventana.
enum class ModoDeComando { Mostrador, Tarea, Ingreso, Lento, Impresion, EnLinea };

struct Comando {
  std::string_view nombre;
  ModoDeComando modo;
  Respuesta (*manejar)(const Argumentos&);
};

std::span<const Comando> tabla_de_comandos();

// Las partes de la tabla, una por subsistema, cada una en src/lib/comandos_<subsistema>.cpp.
std::span<const Comando> comandos_del_nucleo();
std::span<const Comando> comandos_de_turnos();
std::span<const Comando> comandos_de_informes();
std::span<const Comando> comandos_de_ventas();
std::span<const Comando> comandos_de_usuarios();
std::span<const Comando> comandos_de_stock();
std::span<const Comando> comandos_de_ventana();
std::span<const Comando> comandos_generales();
std::span<const Comando> comandos_de_semilla();
std::span<const Comando> comandos_de_productos();
std::span<const Comando> comandos_de_respaldos();
std::span<const Comando> comandos_de_importacion();
std::span<const Comando> comandos_de_impresora();
std::span<const Comando> comandos_de_introduccion();
std::span<const Comando> comandos_de_actualizacion();
std::span<const Comando> comandos_de_vinculacion();
std::span<const Comando> comandos_de_facturacion();
std::span<const Comando> comandos_de_telemetria();
std::span<const Comando> comandos_de_sincronizacion();
std::span<const Comando> comandos_de_sincronizacion_fichas();

// Igual que comando_despachar, sobre otra tabla (pruebas).
Despacho despachar_en(std::span<const Comando> tabla, Servicios& servicios, Llamada llamada);

}  // namespace zoq
