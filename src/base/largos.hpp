// Lo más largo que la caja guarda de cada texto que le da una persona o la cuenta: una sola
// tabla para los comandos, las planillas, lo que baja de la cuenta, el ticket y los campos
// de la interfaz (pruebas/casos/largos_de_texto.json la repite, y la caja y la interfaz se
// revisan contra ese archivo). Los largos cuentan caracteres (valores escalares de Unicode),
// no bytes, sobre el texto ya recortado.
//
// Un texto se revisa donde entra: un comando o una planilla lo rechazan con validacion en
// su campo; lo que baja de la cuenta se rechaza (o se corta, donde cortar no cambia qué es)
// con una línea del log. Lo que ya estaba guardado más largo sigue leyéndose, vendiéndose,
// sincronizándose e imprimiéndose (el ticket imprime sus primeros caracteres); un cambio
// que lo deja igual se acepta, y uno que lo cambia tiene que dejarlo dentro del tope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// X(nombre, clave, máximo, unidad, el texto en minúscula para el log, mensaje).
#define ZOQ_LARGOS_DE_TEXTO(X)                                                                  \
  X(ProductoNombre, "producto.nombre", 200, "caracteres",                                       \
    "el nombre", "El nombre es demasiado largo.")                                               \
  X(ProductoCodigo, "producto.codigo", 50, "caracteres",                                        \
    "el código", "El código es demasiado largo.")                                               \
  X(ProductoCodigoBarras, "producto.codigoBarras", 64, "caracteres",                            \
    "el código de barras", "El código de barras es demasiado largo.")                           \
  X(ProductoDescripcion, "producto.descripcion", 500, "caracteres",                             \
    "la descripción", "La descripción es demasiado larga.")                                     \
  X(ProductoUnidad, "producto.unidad", 20, "caracteres",                                        \
    "la unidad", "La unidad es demasiado larga.")                                               \
  X(DepartamentoNombre, "departamento.nombre", 60, "caracteres",                                \
    "el nombre", "El nombre es demasiado largo.")                                               \
  X(FichaNombre, "ficha.nombre", 200, "caracteres",                                             \
    "el nombre", "El nombre es demasiado largo.")                                               \
  X(FichaNombreFantasia, "ficha.nombreFantasia", 200, "caracteres",                             \
    "el nombre de fantasía", "El nombre de fantasía es demasiado largo.")                       \
  X(FichaDocumento, "ficha.docNro", 20, "caracteres",                                           \
    "el número de documento", "El número de documento es demasiado largo.")                     \
  X(FichaEmail, "ficha.email", 200, "caracteres",                                               \
    "el email", "El email es demasiado largo.")                                                 \
  X(FichaTelefono, "ficha.telefono", 50, "caracteres",                                          \
    "el teléfono", "El teléfono es demasiado largo.")                                           \
  X(FichaDomicilio, "ficha.domicilio", 300, "caracteres",                                       \
    "el domicilio", "El domicilio es demasiado largo.")                                         \
  X(FichaNotas, "ficha.notas", 500, "caracteres",                                               \
    "el texto de las notas", "Las notas son demasiado largas.")                                 \
  X(FichaCbu, "ficha.cbu", 30, "caracteres",                                                    \
    "el CBU", "El CBU es demasiado largo.")                                                     \
  X(FichaAliasCbu, "ficha.aliasCbu", 30, "caracteres",                                          \
    "el alias", "El alias es demasiado largo.")                                                 \
  X(PersonaNombre, "persona.nombre", 60, "caracteres",                                          \
    "el nombre", "El nombre es demasiado largo.")                                               \
  X(UsuarioUsuario, "usuario.usuario", 32, "caracteres",                                        \
    "el nombre de usuario", "El nombre de usuario es demasiado largo.")                         \
  X(PerfilNombre, "perfil.nombre", 60, "caracteres",                                            \
    "el nombre", "El nombre es demasiado largo.")                                               \
  X(MedioDePagoNombre, "medioPago.nombre", 30, "caracteres",                                    \
    "el nombre", "El nombre es demasiado largo.")                                               \
  X(NegocioNombre, "negocio.nombre", 60, "caracteres",                                          \
    "el nombre del negocio", "El nombre del negocio es demasiado largo.")                       \
  X(ComercioRazonSocial, "comercio.razonSocial", 200, "caracteres",                             \
    "la razón social", "La razón social es demasiado larga.")                                   \
  X(ComercioDomicilio, "comercio.domicilio", 300, "caracteres",                                 \
    "el domicilio", "El domicilio es demasiado largo.")                                         \
  X(ComercioIngresosBrutos, "comercio.ingresosBrutos", 30, "caracteres",                        \
    "el número de Ingresos Brutos", "El número de Ingresos Brutos es demasiado largo.")         \
  X(ComprobanteDato, "comprobante.dato", 64, "caracteres",                                      \
    "un dato", "Un dato del comprobante es demasiado largo.")                                   \
  X(ComprobanteLeyenda, "comprobante.leyenda", 300, "caracteres",                               \
    "un renglón de la leyenda", "Un renglón de la leyenda del comprobante es demasiado largo.") \
  X(ComprobanteQr, "comprobante.qrUrl", 1000, "caracteres",                                     \
    "el texto del QR", "El texto del QR es demasiado largo.")                                   \
  X(ImpresoraNombre, "impresora.nombre", 1024, "caracteres",                                    \
    "el nombre de la impresora", "El nombre de la impresora es demasiado largo.")               \
  X(ImpresoraHost, "impresora.host", 253, "caracteres",                                         \
    "la dirección", "La dirección es demasiado larga.")                                         \
  X(TicketRenglones, "ticket.renglones", 10, "renglones",                                       \
    "el texto", "Tiene demasiados renglones.")                                                  \
  X(TicketRenglon, "ticket.renglon", 60, "caracteres por renglón",                              \
    "un renglón", "Tiene un renglón demasiado largo.")                                          \
  X(ImpuestosRenglon, "impuestos.renglon", 60, "caracteres",                                    \
    "un renglón", "Un renglón es demasiado largo.")                                             \
  X(VentaDescripcion, "venta.descripcion", 200, "caracteres",                                   \
    "la descripción", "La descripción del renglón es demasiado larga.")                         \
  X(VentaReferencia, "venta.referencia", 100, "caracteres",                                     \
    "la referencia", "La referencia del pago es demasiado larga.")                              \
  X(Fecha, "fecha", 40, "caracteres",                                                           \
    "la fecha", "La fecha es demasiado larga.")                                                 \
  X(RecepcionRemito, "recepcion.remito", 50, "caracteres",                                      \
    "el remito", "El número de remito es demasiado largo.")                                     \
  X(Nota, "nota", 500, "caracteres",                                                            \
    "la nota", "La nota es demasiado larga.")                                                   \
  X(Detalle, "detalle", 200, "caracteres",                                                      \
    "el detalle", "El detalle es demasiado largo.")                                             \
  X(Concepto, "concepto", 120, "caracteres",                                                    \
    "el concepto", "El concepto es demasiado largo.")                                           \
  X(CuentaId, "cuenta.id", 100, "caracteres",                                                   \
    "el id", "El id es demasiado largo.")                                                       \
  X(CuentaMensaje, "cuenta.mensaje", 500, "caracteres",                                         \
    "el mensaje", "El mensaje es demasiado largo.")

enum class Largo : std::uint8_t {
#define ZOQ_LARGO_ENUM(nombre, clave, maximo, unidad, sujeto, mensaje) nombre,
  ZOQ_LARGOS_DE_TEXTO(ZOQ_LARGO_ENUM)
#undef ZOQ_LARGO_ENUM
};

struct LargoDeTexto {
  Largo largo;
  std::string_view clave;   // la de pruebas/casos/largos_de_texto.json y de la interfaz
  std::size_t maximo;
  std::string_view unidad;  // "caracteres", "renglones"…
  std::string_view sujeto;  // "el nombre", para el log de una bajada
  std::string_view mensaje; // lo que ve quien lo escribió
};

std::span<const LargoDeTexto> LARGOS_DE_TEXTO();
const LargoDeTexto& largo_de(Largo l);
inline std::size_t largo_maximo(Largo l) { return largo_de(l).maximo; }

// Si entra en el máximo. Cuenta a lo sumo máximo + 1 caracteres: un texto enorme no se
// recorre entero.
bool largo_cabe(Largo l, std::string_view texto);
// validacion en `campo` con el mensaje de la tabla y "Usá hasta N caracteres.".
ErrorZoq error_de_largo(Largo l, std::string_view campo);
// Lo mismo con otro mensaje, el que nombra cuál de varios: "La referencia del pago 2 es…".
ErrorZoq error_de_largo(Largo l, std::string_view campo, std::string mensaje);
Resultado<void> largo_exigir(Largo l, std::string_view campo, std::string_view texto);
Resultado<void> largo_exigir(Largo l, std::string_view campo, const std::string& texto);
Resultado<void> largo_exigir(Largo l, std::string_view campo, const std::optional<std::string>& texto);
// Un texto guardado antes del tope que vuelve igual (una ficha manda todos sus campos) se
// deja; uno que cambia tiene que entrar.
Resultado<void> largo_exigir_si_cambia(Largo l, std::string_view campo, const std::optional<std::string>& nuevo,
                                       const std::optional<std::string>& guardado);
// Para el log de lo que baja de la cuenta: "el nombre tiene más de 200 caracteres"; ninguno
// si entra.
std::optional<std::string> largo_excedido(Largo l, std::string_view texto);
std::optional<std::string> largo_excedido(Largo l, const std::string& texto);
std::optional<std::string> largo_excedido(Largo l, const std::optional<std::string>& texto);
// Un texto con su tope, para revisar varios de una vez; sin texto no se revisa.
struct TextoConTope {
  Largo largo;
  std::optional<std::string_view> texto;
};
// El primero que no entra, en el orden de la lista, como lo da largo_excedido. Los textos no
// se copian: tienen que vivir hasta que vuelve.
std::optional<std::string> primer_largo_excedido(std::initializer_list<TextoConTope> textos);
// Los primeros máximo caracteres, sin blancos que el corte deje al final.
std::string largo_cortar(Largo l, std::string_view texto);
// Lo que baja de la cuenta y no entra se corta con su línea del log: "el producto 7 de la
// cuenta se bajó cortado: el nombre tiene más de 200 caracteres". `que` es "producto",
// "cliente"…, e `id`, el de la cuenta.
void largo_cortar_y_anotar(Largo l, std::string_view que, std::string_view id, std::string& texto);
void largo_cortar_y_anotar(Largo l, std::string_view que, std::string_view id, std::optional<std::string>& texto);

}  // namespace zoq
