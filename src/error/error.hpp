// El registro de error de la caja. Toda falla que llega a la interfaz, y casi todas
// las internas, viajan como un ErrorZoq; las funciones que pueden fallar devuelven
// Resultado<T>. Los textos crudos de las bibliotecas van al log, nunca al usuario.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zoq {

// La única lista de códigos de error: de ella salen el enum, los dos nombres y la
// cantidad. El texto es el que viaja a la interfaz (pruebas/casos/codigos_de_error.json
// lo repite para que la interfaz y la caja se revisen contra la misma lista).
#define ZOQ_CODIGOS_DE_ERROR(X)                        \
  X(Validacion, "validacion")                          \
  X(NoEncontrado, "no_encontrado")                     \
  X(Duplicado, "duplicado")                            \
  X(ModoPrueba, "modo_prueba")                         \
  X(NoAutorizado, "no_autorizado")                     \
  X(YaHayUsuarios, "ya_hay_usuarios")                  \
  X(BajaPropia, "baja_propia")                         \
  X(UltimoAdmin, "ultimo_admin")                       \
  X(TurnoYaAbierto, "turno_ya_abierto")                \
  X(SinTurnoAbierto, "sin_turno_abierto")              \
  X(Base, "base")                                      \
  X(Interno, "interno")                                \
  X(SinConexion, "sin_conexion")                       \
  X(VinculacionCancelada, "vinculacion_cancelada")     \
  X(VinculacionRechazada, "vinculacion_rechazada")     \
  X(VinculacionVencida, "vinculacion_vencida")         \
  X(CajaBloqueada, "caja_bloqueada")                   \
  X(MedioPagoCambiado, "medio_pago_cambiado")

enum class CodigoDeError : std::uint8_t {
#define ZOQ_CODIGO_ENUM(nombre, texto) nombre,
  ZOQ_CODIGOS_DE_ERROR(ZOQ_CODIGO_ENUM)
#undef ZOQ_CODIGO_ENUM
};
inline constexpr int CANTIDAD_DE_CODIGOS = 0
#define ZOQ_CODIGO_CONTAR(nombre, texto) +1
    ZOQ_CODIGOS_DE_ERROR(ZOQ_CODIGO_CONTAR)
#undef ZOQ_CODIGO_CONTAR
    ;

std::string_view codigo_texto(CodigoDeError codigo);      // "validacion", …
std::string_view codigo_depuracion(CodigoDeError codigo); // "Validacion", …
std::optional<CodigoDeError> codigo_desde_texto(std::string_view texto);

struct ErrorZoq {
  CodigoDeError codigo;
  std::string mensaje;
  std::optional<std::string> ayuda;
  std::optional<std::string> campo;

  bool operator==(const ErrorZoq&) const = default;
};

// Un resultado que nadie mira es una falla perdida: [[nodiscard]] lo vuelve error de
// compilación. Es std::expected con ese atributo y nada más.
template <class T, class E>
class [[nodiscard]] Esperado : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  Esperado(const std::expected<T, E>& e) : std::expected<T, E>(e) {}
  Esperado(std::expected<T, E>&& e) : std::expected<T, E>(std::move(e)) {}

  friend bool operator==(const Esperado& a, const Esperado& b) {
    return static_cast<const std::expected<T, E>&>(a) == static_cast<const std::expected<T, E>&>(b);
  }
};

// Lo que puede fallar con un error para quien usa la caja.
template <class T>
using Resultado = Esperado<T, ErrorZoq>;
// Lo que falla con el texto crudo de una biblioteca o del sistema, para el log: la
// plataforma y lo que está cerca de ella. Quien lo recibe decide qué ErrorZoq mostrar.
template <class T>
using ResultadoCrudo = Esperado<T, std::string>;

inline std::unexpected<ErrorZoq> fallo(ErrorZoq e) { return std::unexpected(std::move(e)); }

ErrorZoq error_nuevo(CodigoDeError codigo, std::string mensaje);
ErrorZoq error_con_ayuda(ErrorZoq error, std::string ayuda);
ErrorZoq error_de_validacion(std::string campo, std::string mensaje);
ErrorZoq error_de_duplicado(std::string campo, std::string mensaje);
// Atajo de error_nuevo + error_con_ayuda, la forma de casi todos los errores al usuario.
ErrorZoq error_nuevo(CodigoDeError codigo, std::string mensaje, std::string ayuda);

// Siempre las cuatro claves, con null para ayuda o campo ausentes.
nlohmann::json error_serializar(const ErrorZoq& error);
std::string error_mostrar(const ErrorZoq& error);
std::string error_depurar(const ErrorZoq& error);

// Recorta espacio blanco Unicode en los dos extremos.
std::string texto_recortar(std::string_view texto);
// Algún carácter de espacio blanco Unicode en cualquier parte del texto.
bool texto_tiene_blancos(std::string_view texto);
// El punto de código tiene la propiedad White_Space de Unicode (la misma que recorta).
bool caracter_es_blanco(std::int32_t punto_de_codigo);
Resultado<std::string> texto_obligatorio(std::string_view campo, std::string_view etiqueta,
                                         std::string_view texto);
std::optional<std::string> texto_opcional(const std::optional<std::string>& texto);

// Falla de la capa SQLite, tal como la ve el traductor.
struct FalloDeBase {
  bool de_sqlite = false;  // false: falla de la capa (sin fila, tipo de columna)
  int codigo = 0;          // código extendido de SQLite cuando de_sqlite
  std::optional<std::string> mensaje;
  std::string descripcion;  // para el log
};

// SQLite corta con "integer overflow" una suma que se va de 64 bits: no es una base rota
// sino importes o cantidades demasiado grandes, y así lo dice (validacion). Las lecturas
// que suman en C++ usan el mismo error para lo mismo.
ErrorZoq error_de_suma_desbordada();
ErrorZoq error_de_base_traducir(FalloDeBase fallo);
ErrorZoq error_de_json_traducir(std::string_view descripcion);

}  // namespace zoq

// Propaga el error de un Resultado; deja el valor cuando lo hay.
#define TRY(...)                                                       \
  ({                                                                   \
    auto _zoq_r = (__VA_ARGS__);                                       \
    if (!_zoq_r) return ::std::unexpected(::std::move(_zoq_r).error()); \
    ::std::move(_zoq_r).value();                                       \
  })
