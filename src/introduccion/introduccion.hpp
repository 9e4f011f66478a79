// La introducción guiada de una caja nueva (cargar un producto, vender, cerrar un turno,
// vincular la caja) y la lista de primeros pasos de su configuración. La introducción
// vive en dos claves de `config` (estado y paso) y sólo avanza: un paso que quedó atrás
// no vuelve aunque sus datos desaparezcan. Cada cambio de paso sale a la cuenta como
// evento "onboarding.*"; los primeros pasos no se informan.
//
// Regla para quien llama: las funciones que toman una Conexion corren sobre la de quien
// llama (ya tomada); los comandos toman la conexión ellos y la tienen de punta a punta.
#pragma once

#include <optional>
#include <string_view>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class EstadoDeIntroduccion { EnCurso, Omitida, Terminada };
// En el orden del recorrido; Listo es el final y no tiene siguiente.
enum class PasoDeIntroduccion { PrimerProducto, PrimeraVenta, PrimerArqueo, VinculaLaCaja, Listo };

std::string_view estado_de_introduccion_texto(EstadoDeIntroduccion e);
std::string_view paso_de_introduccion_texto(PasoDeIntroduccion p);

// "onboarding.completado" al terminar; si no, "onboarding.paso" con el paso en que quedó.
void onboarding_emitir_paso(Conexion& c, EstadoDeIntroduccion estado, PasoDeIntroduccion paso);
// Comparación exacta, sin recortar ni pasar a minúsculas.
std::optional<EstadoDeIntroduccion> estado_de_introduccion_leer(std::string_view texto);
std::optional<PasoDeIntroduccion> paso_de_introduccion_leer(std::string_view texto);

struct IntroduccionActual {
  PasoDeIntroduccion paso = PasoDeIntroduccion::PrimerProducto;
  EstadoDeIntroduccion estado = EstadoDeIntroduccion::EnCurso;
  bool operator==(const IntroduccionActual&) const = default;
};
// {"paso", "estado"}, en ese orden.
void to_json(JsonOrdenado& j, const IntroduccionActual& i);

// Escribe el estado y después el paso; no revisa nada ni emite eventos.
Resultado<void> introduccion_guardar(Conexion& c, EstadoDeIntroduccion estado,
                                     PasoDeIntroduccion paso);
// La de una caja recién creada: en curso, desde el primer producto.
Resultado<void> introduccion_empezar(Conexion& c);
// Sólo el valor exacto "1" es verdadero; sin la clave, falso.
Resultado<bool> config_bandera_leer(Conexion& c, std::string_view clave);
// Ninguna si falta una de las dos claves o alguna no trae una palabra conocida.
Resultado<std::optional<IntroduccionActual>> introduccion_leer(Conexion& c);
// El primer paso sin cumplir desde `desde` (Listo si están todos).
Resultado<PasoDeIntroduccion> introduccion_paso_calcular(Conexion& c, PasoDeIntroduccion desde);
// Con la introducción en curso, adelanta el paso guardado hasta el primero sin cumplir y
// lo informa ("onboarding.paso"); llegar a Listo no la termina.
Resultado<std::optional<IntroduccionActual>> introduccion_actualizar(Conexion& c);

// Comandos: sesión siempre; siguiente, omitir y retomar, además, su permiso (sólo
// administradores). Sin introducción contestan ninguna (null).
Resultado<std::optional<IntroduccionActual>> introduccion_estado(EstadoCompartido& estado);
Resultado<std::optional<IntroduccionActual>> introduccion_siguiente(EstadoCompartido& estado,
                                                                    PasoDeIntroduccion desde);
Resultado<std::optional<IntroduccionActual>> introduccion_omitir(EstadoCompartido& estado);
Resultado<std::optional<IntroduccionActual>> introduccion_retomar(EstadoCompartido& estado);

// La lista de primeros pasos. Cada clave es verdadera cuando ese punto está hecho (o, para
// mostrarAsistente y ocultos, cuando la bandera está puesta).
struct PrimerosPasos {
  bool mostrarAsistente = false;
  bool comercio = false;
  bool impresora = false;
  bool precios = false;
  bool turno = false;
  bool ocultos = false;
  bool operator==(const PrimerosPasos&) const = default;
};
void to_json(JsonOrdenado& j, const PrimerosPasos& p);

// Lee y no escribe; devuelve la primera falla que encuentra, en el orden de las claves.
Resultado<PrimerosPasos> primeros_pasos_calcular(Conexion& c);

// Comandos: sesión; los tres que cambian algo, su permiso (delegable). Contestan la
// lista calculada después del cambio.
Resultado<PrimerosPasos> primeros_pasos_estado(EstadoCompartido& estado);
Resultado<PrimerosPasos> primeros_pasos_terminar_asistente(EstadoCompartido& estado);
Resultado<PrimerosPasos> primeros_pasos_ocultar(EstadoCompartido& estado);
Resultado<PrimerosPasos> primeros_pasos_sin_impresora(EstadoCompartido& estado);

}  // namespace zoq
