// Ajustes generales de la caja y preferencias de cada persona. Los ajustes generales
// (pantalla de inicio, carpeta de archivos, bloqueo por inactividad, pase de turno en un
// paso, abrir la caja al entrar a la sesión del sistema) son de toda la caja; las
// preferencias (modo de la caja, tamaño de la letra) son de cada usuario, con los valores
// de la caja donde la persona no eligió.
//
// Regla para quien llama: las funciones que toman una Conexion corren sobre la de quien
// llama, que ya la tomó con conexion_tomar; las que toman EstadoCompartido son los
// comandos y la toman ellas.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "archivos/carpeta.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Enlaces a las páginas de Brasvolen en el navegador de siempre.
class ServicioDeVinculacion;

// El abridor de direcciones: éxito o el texto de la falla, para el log.
using AbridorDeUrls = ResultadoCrudo<void> (*)(std::string_view url);

// Los enlaces con nombre, en su orden fijo; el nombre es también la campaña de la dirección.
enum class Enlace { AvisoCuentaFiscal, PoliticaDePrivacidad, InformeEnPlatform };
std::string_view enlace_texto(Enlace e);
std::optional<Enlace> enlace_leer(std::string_view texto);

inline constexpr std::string_view WEB_POR_OMISION = "https://brasvolen.com";
inline constexpr std::string_view WEB_HOST_POR_OMISION = "brasvolen.com";
// BRASVOLEN_WEB_URL recortada y sin "/" al final, leída en cada llamada; la de omisión si
// falta, no es UTF-8 o no queda nada. No se revisa el esquema: lo revisa el abridor.
std::string web_base_leer();
// Base, camino, "?origen=caja&utm_source=zoq&utm_medium=caja&utm_campaign=" y el nombre;
// `plataforma` es la base de la plataforma del servicio del vínculo.
std::string enlace_direccion_armar(Enlace enlace, std::string_view plataforma);

// Llama al abridor una vez; si falla, lo anota y da el error interno con la ayuda que
// manda a la página desde otro lado.
Resultado<void> navegador_abrir(AbridorDeUrls abridor, const std::string& url);
Resultado<void> enlace_web_abrir(const ServicioDeVinculacion& servicio, Enlace enlace);
// El evento "accion" de un enlace abierto ("web" o "platform"); nunca falla.
void enlace_abierto_registrar(Conexion& c, bool es_web, Enlace enlace);

// Comandos. Los dos piden sesión; la cuenta, además, una caja vinculada. enlace_abrir
// suelta la base mientras arranca el navegador.
Resultado<void> enlace_abrir(EstadoCompartido& estado, const ServicioDeVinculacion& vinculacion,
                             Enlace enlace);
Resultado<void> cuenta_abrir_en_el_navegador(EstadoCompartido& estado,
                                             const ServicioDeVinculacion& servicio);

// Preferencias de una persona.
enum class ModoCaja { Simple, Completa };
enum class TamanoLetra { Normal, Grande, MuyGrande };

struct Preferencias {
  ModoCaja modoCaja = ModoCaja::Completa;
  TamanoLetra tamanoLetra = TamanoLetra::Normal;
  bool operator==(const Preferencias&) const = default;
};
void to_json(JsonOrdenado& j, const Preferencias& p);

struct CambioDePreferencias {
  std::optional<ModoCaja> modoCaja;
  std::optional<TamanoLetra> tamanoLetra;
  bool paraLaCaja = false;
  static constexpr std::string_view nombre_registro = "CambioDePreferencias";
};
// Un texto que no es una de las variantes, o otro tipo, se rechaza; null deja el valor.
void from_json(const json& j, CambioDePreferencias& c);

// Las de la caja: una clave que falta o trae otra cosa vale lo de fábrica.
Resultado<Preferencias> preferencias_leer_por_defecto(Conexion& c);
// Las de ese usuario, con las de la caja donde su columna es NULL; sin usuario o sin su
// fila, las de la caja. Una columna con un texto que no es variante es falla de la base.
Resultado<Preferencias> preferencias_leer_del_usuario(Conexion& c,
                                                      const std::optional<std::string>& usuario_id);

// Comandos. preferencias_leer no pide sesión; preferencias_guardar sí, sin permiso.
Resultado<Preferencias> preferencias_leer(EstadoCompartido& estado);
Resultado<Preferencias> preferencias_guardar(EstadoCompartido& estado,
                                             const CambioDePreferencias& cambio);

// Ajustes generales.
enum class EmpezarEn { Inicio, Venta };
inline constexpr std::uint32_t BLOQUEO_MINUTOS_MAXIMO = 240;

struct ConfiguracionGeneral {
  EmpezarEn empezarEn = EmpezarEn::Inicio;
  std::string carpetaDeArchivos;
  bool carpetaElegida = false;
  std::optional<std::string> aviso;
  std::uint32_t bloqueoMinutos = 0;
  bool arrancarConWindows = false;
  bool paseRapido = false;
};
void to_json(JsonOrdenado& j, const ConfiguracionGeneral& g);

struct CambioDeGeneral {
  std::optional<EmpezarEn> empezarEn = {};
  std::optional<std::string> carpetaDeArchivos = {};
  std::optional<std::uint32_t> bloqueoMinutos = {};
  std::optional<bool> arrancarConWindows = {};
  std::optional<bool> paseRapido = {};
  static constexpr std::string_view nombre_registro = "CambioDeGeneral";
};
void from_json(const json& j, CambioDeGeneral& c);

// Lo que la caja hace para abrirse al entrar a la sesión del sistema. Se pasa desde el
// arranque (la entrada de inicio automático del escritorio) y las pruebas ponen otra.
struct ArranqueConElSistema {
  bool (*leer)();
  // Escribe o borra la entrada; el texto es la falla del sistema, para el log.
  ResultadoCrudo<void> (*cambiar)(bool encendido);
};

Resultado<ConfiguracionGeneral> general_leer(Conexion& c, const ArranqueConElSistema& arranque);
// `pase_de_turno_rapido` recortado igual a "1".
Resultado<bool> pase_rapido_leer(Conexion& c);

// Comandos: los dos piden sesión; guardar, además, general_configurar.
Resultado<ConfiguracionGeneral> general_ver(EstadoCompartido& estado,
                                            const ArranqueConElSistema& arranque);
Resultado<ConfiguracionGeneral> general_guardar(EstadoCompartido& estado,
                                                const ArranqueConElSistema& arranque,
                                                const CambioDeGeneral& cambio);

}  // namespace zoq
