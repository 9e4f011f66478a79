// Una versión a prueba que sube el esquema de la base deja una base que la versión de antes
// no abre. Antes del primer paso de la migración deja, al lado de la base, una marca con el
// respaldo que acaba de hacer y el esquema que encontró. Si avisa que arrancó, antes se
// confirma ella misma y borra la marca: desde ahí atiende con la base nueva y nada vuelve
// atrás. Si no llega a avisar (se cae, se cuelga, la matan, se corta la luz), la caja que
// arranca después encuentra la marca y una base que no abre, y antes de abrirla la pone de
// vuelta en el respaldo: hasta el aviso esa versión no atendió a nadie, así que no se pierde
// nada que alguien haya hecho.
//
// Todo se decide mirando el disco al arrancar, con la carpeta de datos tomada: la marca y
// la versión de la base. Una base que esta caja abre no vuelve nunca, haya marca o no; así
// un corte a mitad de la vuelta deja que el arranque siguiente la termine o, si la copia ya
// entró, sólo borre la marca.
#pragma once

#include <string>
#include <string_view>

#include "base/migraciones.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

inline constexpr std::string_view MARCA_DE_MIGRACION_A_PRUEBA = "migracion-a-prueba";

// El respaldo antes de migrar de una versión a prueba (`version` va a la marca, para el log):
// el de siempre y después la marca, escrita entera. Sin marca no migra nada.
RespaldoAntesDeMigrar respaldo_antes_de_migrar_a_prueba(std::string version);

// Si este proceso migró la base a prueba, su programa pasa a ser el de la instalación y la
// marca se borra; se llama justo antes de avisar que arrancó. Si el programa no quedó en su
// lugar, la caja no tiene que atender: una falla después haría volver la base al respaldo.
ResultadoCrudo<void> prueba_migrada_confirmar();

// Al arrancar, antes de abrir_base, sobre la conexión recién abierta de la base viva: con la
// marca al lado y una base de un esquema que esta caja no abre, pone en su lugar el respaldo
// que nombra la marca (revisado como toda restauración, con las claves de la instalación y
// la bandeja del canal de la viva) y recién después borra la marca. Sin el respaldo, o con
// uno que no pasa la revisión, no toca la base: queda el rechazo de siempre. Todo lo anota.
void migracion_a_prueba_resolver(Conexion& viva);

}  // namespace zoq
