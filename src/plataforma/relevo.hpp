// El relevo del programa al actualizarse. La versión nueva corre primero a prueba, desde su
// propia carpeta ({carpeta del ejecutable}/.zoq-actualizacion/{versión}/{nombre}), y ocupa
// este mismo proceso (con la misma entrada, salida y argumentos); el ejecutable de la
// instalación sigue siendo el que andaba. Una guardia aparte la vigila: si avisa que
// arrancó y sigue andando PLAZO_DE_PRUEBA, o se cierra en orden antes, queda confirmada y
// recién entonces se renombra encima del ejecutable. Si termina sin avisar, no avisa en
// PLAZO_DE_ARRANQUE o se cae durante la prueba, la guardia arranca otra vez el ejecutable
// de siempre con la misma consola.
//
// Lo que está a prueba vive en el disco, no en la memoria de la guardia: mientras la
// guardia vive tiene tomada la carpeta de la actualización (flock), y todo arranque que la
// encuentra libre con una versión a prueba adentro la borra (prueba_al_arrancar_resolver):
// la guardia murió antes de confirmarla (un corte de luz, un kill, el fin del grupo de
// procesos). Así ningún momento deja un ejecutable que no arranque una caja.
//
// "Arrancó" quiere decir que la caja nueva tomó la carpeta de datos, abrió y puso al día
// la base y quedó lista para atender (la consola leyendo, el puente o la ventana
// sirviendo): recién ahí llama a aviso_de_arranque_dar. Al terminar en orden llama a
// aviso_de_salida_dar. Lo que no es una caja no avisa nunca.
//
// Una versión nueva que subió el esquema de la base no tiene prueba: la de antes ya no
// abre esa base, y volver después de haber atendido tiraría lo que se vendió. Se confirma
// ella misma con prueba_confirmar justo antes de avisar (la guardia encuentra el programa
// ya en su lugar), y si no llega a avisar, la base vuelve a su respaldo de antes de migrar
// (reinicio/migracion_a_prueba.hpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "plataforma/escritura.hpp"

namespace zoq {

inline constexpr std::string_view CARPETA_DE_LA_ACTUALIZACION = ".zoq-actualizacion";

// Lo que tiene la versión nueva para mostrar que arranca: la apertura de la base con su
// respaldo antes de migrar puede tardar en un disco lento, y cinco minutos le sobran; una
// que se cuelga deja sin caja ese rato y no más.
inline constexpr std::chrono::seconds PLAZO_DE_ARRANQUE{300};
// Lo que tiene que seguir andando después de avisar: cubre la primera vuelta de lo que
// arranca con la caja (la sincronización y el canal con sus pedidos de 30 s, la primera
// búsqueda de versiones a los 15 s) y las primeras ventas. Mientras tanto un corte de luz
// sólo devuelve la versión de antes.
inline constexpr std::chrono::seconds PLAZO_DE_PRUEBA{180};

// El programa que corre: el ejecutable de la instalación y si este proceso es una versión
// a prueba que corre desde su carpeta (`propio`, el archivo de este proceso).
struct ProgramaQueCorre {
  std::filesystem::path instalado;
  bool a_prueba = false;
  std::filesystem::path propio;
};
ProgramaQueCorre programa_que_corre();  // el de /proc/self/exe
// Donde corre a prueba `version` del ejecutable `instalado`.
std::filesystem::path programa_a_prueba(const std::filesystem::path& instalado, std::string_view version);

// La carpeta de la actualización de `instalado`, creada sólo para el dueño y tomada sin
// esperar. Falla si no es una carpeta propia o si otro la tiene tomada (la guardia de una
// versión que todavía está a prueba, u otra caja que está aplicando una).
class CarpetaDeLaActualizacion {
 public:
  static ResultadoCrudo<CarpetaDeLaActualizacion> tomar(const std::filesystem::path& instalado);
  const std::filesystem::path& ruta() const { return ruta_; }
  int candado() const { return fd_.get(); }
  // Borra las versiones a prueba que haya, enteras o a medio escribir; devuelve la última
  // que estaba entera.
  std::optional<std::string> vaciar() const;

 private:
  CarpetaDeLaActualizacion(std::filesystem::path ruta, std::string nombre, Descriptor fd)
      : ruta_(std::move(ruta)), nombre_(std::move(nombre)), fd_(std::move(fd)) {}
  std::filesystem::path ruta_;
  std::string nombre_;  // el del ejecutable
  Descriptor fd_;
};

struct Relevo {
  std::filesystem::path ejecutable;  // el de la instalación: el que corre y el que vuelve
  std::filesystem::path a_prueba;    // la versión nueva, entera en su carpeta
  int candado = -1;                  // el de la carpeta de la actualización, que se queda la guardia
};

// Arranca la versión a prueba en este proceso con la guardia al lado. Vuelve sólo si no
// pudo (entonces nada cambió en el proceso y la guardia ya no está), con el texto.
std::optional<std::string> relevo_arrancar(const Relevo& relevo, const std::vector<std::string>& argumentos);

// Lo que decide la guardia mirando el aviso y el proceso (descriptores del socket y de
// pidfd_open). Con Volver, el proceso ya está muerto. Sólo llama a lo que se puede llamar
// después de fork en un proceso con hilos; `tras_el_aviso`, si hay, corre al llegar el aviso.
enum class VeredictoDelRelevo { Confirmada, Volver, SinRelevo };
VeredictoDelRelevo relevo_vigilar(int aviso, int proceso, std::chrono::milliseconds plazo_de_arranque,
                                  std::chrono::milliseconds plazo_de_prueba, void (*tras_el_aviso)() = nullptr);

// La versión a prueba de este proceso pasa a ser el ejecutable de la instalación (un
// renombre, bajado a disco). Un proceso que no corre a prueba no hace nada.
ResultadoCrudo<void> prueba_confirmar();

// Al empezar el arranque, antes de lanzar nada: toma el aviso que dejó el relevo (y lo
// saca del entorno, para que no lo hereden los programas que la caja lance).
void aviso_de_arranque_tomar();
// La caja está lista: avisa a la guardia, si hay una. Una sola vez; después no hace nada.
void aviso_de_arranque_dar();
// La caja terminó en orden, después de haber avisado que arrancó.
void aviso_de_salida_dar();

// La versión a prueba que este arranque encontró sin guardia y borró, para el log: el
// ejecutable de la instalación sigue siendo el de antes. Una versión a prueba no resuelve
// nada: su guardia, si vive, es la que decide.
std::optional<std::string> prueba_al_arrancar_resolver();
// Lo mismo para un ejecutable dado.
std::optional<std::string> prueba_resolver(const std::filesystem::path& instalado);

}  // namespace zoq
