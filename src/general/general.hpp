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

// Enlaces. navegador_abrir muestra la dirección en el navegador; si no se puede, falla
// con una ayuda que nombra la dirección de la plataforma para abrirla desde otro lado.
Resultado<void> navegador_abrir(const std::string& direccion, std::string_view plataforma);
// El evento "accion" de un enlace abierto ("platform" o "web"); nunca falla.
void enlace_abierto_registrar(Conexion& c, std::string_view destino, std::string_view enlace);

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
  std::expected<void, std::string> (*cambiar)(bool encendido);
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
