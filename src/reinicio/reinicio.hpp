// Reemplazar la base viva entera: restaurar un respaldo y reiniciar la caja (y, al
// arrancar, volver de una migración a prueba, reinicio/migracion_a_prueba.hpp). Copian otra
// base encima de la conexión con la API de copia en línea de SQLite, así la conexión sigue
// abierta y válida, y conservan lo propio de esta instalación (su identidad, la bandeja del
// canal con sus contadores, la telemetría): va escrito en la base que entra antes de
// copiarla, así un corte en cualquier paso no lo pierde.
//
// Regla para quien llama: todo corre con la conexión tomada de punta a punta y sin
// transacción abierta sobre ella. Pasado el reemplazo ya no hay vuelta atrás: el cierre
// de la sesión y la vuelta de cada clave conservada pasan siempre, falle lo que falle
// después, y la respuesta dice qué falló.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "base/sqlite.hpp"
#include "emision/emision.hpp"
#include "error/error.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Copia toda la base "main" de `fuente` sobre la de `destino`. Ocupada o trabada, reintenta
// dos veces con 100 ms de pausa; la tercera es "la base siguió ocupada". Ante una falla
// SQLite deja el destino como estaba, y la falla dice si probar de nuevo puede andar
// (ocupada, sin lugar, un disco que no contestó) o si con las mismas bases vuelve a pasar.
struct FallaDeReemplazo {
  std::string texto;
  bool pasajera = false;
};
Esperado<void, FallaDeReemplazo> base_reemplazar(Conexion& destino, Conexion& fuente);
// La copia en línea no pasa a una base WAL desde otra de distinto tamaño de página: SQLite
// la rechaza siempre, como "attempt to write a readonly database". Deja la base que va a
// entrar con el tamaño de página de la viva, rehecha con VACUUM si ya tiene contenido.
Resultado<void> tamano_de_pagina_igualar(Conexion& entrante, Conexion& viva);

struct ClavesConservadas {
  std::optional<std::string> instalacion_id;  // sólo si tiene la forma válida
  // canal.s, canal.c, canal.enviado y canal.c_ack presentes
  std::vector<std::pair<std::string, std::string>> canal;
  std::optional<std::string> telemetria_version;
  bool telemetria_apagada = false;
};
// Nunca falla: una clave que no se lee cuenta como ausente.
ClavesConservadas claves_conservadas_leer(Conexion& c);
// Escribe cada clave por su cuenta: la falla de una se anota y no frena a las demás.
// Devuelve las claves que no se pudieron escribir.
std::vector<std::string> claves_conservadas_restablecer(Conexion& c, const ClavesConservadas& claves);
// Deja las claves, la bandeja del canal de la viva en lugar de la suya (y, al restaurar, lo
// fiscal olvidado) en la base que va a entrar, todo en una transacción y antes del
// reemplazo: así el reemplazo mismo las trae, y un corte en cualquier paso de después no
// prende la telemetría ni corta la cadena hacia la cuenta. Sirve para una base de cualquier
// versión del esquema.
Resultado<void> base_entrante_preparar(Conexion& entrante, Conexion& viva, const ClavesConservadas& claves,
                                       bool olvidar_lo_fiscal);

// Ningún turno abierto; si lo hay, turno_ya_abierto "Hay un turno abierto." con la ayuda.
Resultado<void> turno_cerrado_exigir(Conexion& c, std::string ayuda);

// Lo que sigue a un reemplazo hecho: abrir_base sobre el contenido nuevo, (al restaurar)
// olvidar lo fiscal de la cuenta, cerrar la sesión, devolver las claves y reconciliar el
// vínculo. Lo tres últimos pasan siempre; el error, si hubo, nombra cada paso que falló.
Resultado<void> reemplazo_terminar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                   Conexion& c, const ClavesConservadas& claves,
                                   bool olvidar_lo_fiscal);

// Pone el respaldo `nombre` (sólo el nombre, tal como lo lista respaldo_listar) en lugar
// de la base viva, después de revisarlo y de respaldar lo que había. Sólo entra un archivo
// común (no un enlace) que sea una base de la caja: sana entera, con el esquema exacto que
// las migraciones dejan en su versión, sin nada ajeno, y su configuración. Sus cifras quedan
// dentro de las cotas y sus páginas, del tamaño de las de la viva. Sin sesión después.
Resultado<void> respaldo_restaurar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                   const std::string& nombre);
// Lo que restaurar hace con el archivo antes de respaldar lo que había: copia el respaldo
// `nombre` de `carpeta` a `copia` (que quien llama borra) y la abre revisada como todo
// respaldo que entra, de la `version` dada si hay una, con las páginas del tamaño de las de
// `viva`. Lo dañado se anota; los errores son los del usuario al restaurar.
Resultado<Conexion> respaldo_copiar_y_revisar(Conexion& viva, const std::filesystem::path& carpeta,
                                              const std::string& nombre, const std::filesystem::path& copia,
                                              std::optional<std::int64_t> version = std::nullopt);

// El reinicio de la caja: con la palabra "REINICIAR", exporta todo a un zip en la carpeta
// de archivos, lo verifica y recién entonces deja la base vacía, cierra la sesión y borra
// los respaldos. Avisa sus fases con "caja-reinicio-fase".
struct OpcionesDeReinicio {
  // Se corre sobre el zip ya escrito, antes de verificarlo (pruebas de un zip alterado).
  std::function<void(const std::filesystem::path& zip)> antes_de_verificar = {};
};
Resultado<void> caja_reiniciar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                               const std::string& confirmacion, const OpcionesDeReinicio& opciones = {});

// Deja la base viva vacía con el esquema de hoy, el mismo tamaño de página y las claves
// conservadas ya puestas. Ante una falla la base sigue como estaba.
Resultado<void> base_vaciar(Conexion& c, const ClavesConservadas& claves);
// Borra cada archivo de la carpeta (no las subcarpetas); una que no existe no es error.
void carpeta_vaciar(const std::filesystem::path& carpeta);

// Al arrancar, con el candado de la instancia tomado (nada más trabaja todavía): borra lo
// que un respaldo, una restauración o un reinicio cortados dejaron en las carpetas de la
// caja, sólo con los nombres que ella misma les pone, y anota cada cosa que borró.
void restos_de_trabajos_borrar(Conexion& c);

}  // namespace zoq
