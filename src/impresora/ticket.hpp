// El diseño del ticket: el registro de un ticket a imprimir, su armado en piezas ESC/POS
// (texto y comandos), la vista previa, los ayudantes de texto a un ancho fijo de
// caracteres, el marco común de todo ticket y el QR del comprobante fiscal.
//
// Todo es puro salvo encabezado_ticket_armar, que lee ajustes y datos del comercio sobre la
// conexión que quien llama ya tomó. Los largos cuentan caracteres, nunca bytes.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/largos.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

namespace zoq {

// 32 caracteres por renglón en papel de 58 mm, 42 en el de 80.
std::size_t ancho_de_renglon(std::uint8_t anchoMm);

// --- Ayudantes de texto ---
std::vector<std::string> texto_partir_en_renglones(std::string_view texto, std::size_t ancho);
// Lo mismo con a lo sumo los caracteres del tope del texto (base/largos): uno guardado
// antes del tope, o que mandó la cuenta, sale en unos renglones y no en metros de papel.
std::vector<std::string> texto_acotado_partir(Largo largo, std::string_view texto, std::size_t ancho);
std::string texto_centrar(std::string_view texto, std::size_t ancho);
std::string renglon_dos_columnas_armar(std::string_view izquierda, std::string_view derecha,
                                       std::size_t ancho);
std::vector<std::string> renglones_dos_columnas_armar(std::string_view izquierda,
                                                      std::string_view derecha, std::size_t ancho);
std::optional<std::string> documento_renglon_armar(std::int64_t tipo, std::string_view numero);
std::string condicion_iva_etiqueta(std::string_view codigo);
// "%d/%m/%Y" de un "%Y-%m-%d"; otro texto vuelve igual.
std::string fecha_formatear(std::string_view texto);
// "%d/%m/%Y %H:%M" en hora local de una hora RFC 3339; otro texto vuelve igual.
std::string fecha_hora_formatear(std::string_view texto);
// Los renglones de un ajuste de varias líneas, recortados y sin los vacíos; los primeros
// `maximo`, y lo que sigue no se recorre.
std::vector<std::string> lineas_de_ajuste(const std::optional<std::string>& texto,
                                          std::size_t maximo = std::numeric_limits<std::size_t>::max());
// "Efectivo", "Tarjeta de débito", … ; el mismo texto para un medio desconocido.
std::string medio_pago_etiqueta(std::string_view medio);

// --- El comprobante fiscal como lo ve el ticket ---
enum class ClaseComprobante : std::uint8_t { Factura, NotaCredito };
enum class LetraComprobante : std::uint8_t { A, B, C };
enum class TipoAutorizacion : std::uint8_t { Cae, Caea };

struct EmisorDelComprobante {
  std::string razonSocial, cuit, condicionIva;
  std::optional<std::string> domicilio, ingresosBrutos, inicioActividades, modalidadFacturaA,
      cbuInformada;
};
struct ReceptorDelComprobante {
  std::int64_t docTipo = 99;
  std::string docNro, condicionIva;
  std::optional<std::string> nombre;
};
struct IvaDelComprobante {
  std::int64_t alicuotaId = 0, baseCents = 0, importeCents = 0;
};
struct TributoDelComprobante {
  std::int64_t tributoIdAfip = 0, importeCents = 0;
};
struct ImportesDelComprobante {
  std::int64_t netoGravadoCents = 0, noGravadoCents = 0, exentoCents = 0, ivaCents = 0,
               tributosCents = 0, totalCents = 0;
  std::vector<IvaDelComprobante> iva;
  std::vector<TributoDelComprobante> tributos;
};
struct AsociadoDelComprobante {
  std::int64_t tipo = 0;
  LetraComprobante letra = LetraComprobante::A;
  std::string numeroFormateado, ventaId;
};
struct ImporteDeLaLeyenda {
  std::string etiqueta;
  std::int64_t importeCents = 0;
};
struct LeyendaIngresosBrutos {
  std::vector<std::string> lineas;
  std::vector<ImporteDeLaLeyenda> importes;
};
struct ComprobanteFiscalDelTicket {
  ClaseComprobante clase = ClaseComprobante::Factura;
  std::int64_t tipo = 0;
  LetraComprobante letra = LetraComprobante::B;
  std::string numeroFormateado, fecha;
  TipoAutorizacion tipoAutorizacion = TipoAutorizacion::Cae;
  std::string cae, caeVencimiento;
  EmisorDelComprobante emisor;
  ReceptorDelComprobante receptor;
  ImportesDelComprobante importes;
  std::string qrUrl;
  std::optional<AsociadoDelComprobante> asociado;
  std::optional<LeyendaIngresosBrutos> leyendaIngresosBrutos;
};
// El texto de la columna `datos`; la falla trae el mensaje del lector para el log. Las
// cifras no se miran acá: las revisa quien arma el ticket de la venta.
ResultadoCrudo<ComprobanteFiscalDelTicket> comprobante_del_ticket_leer(std::string_view texto);
// Los "Otros Impuestos Nacionales Indirectos" del régimen de transparencia: la suma de los
// tributos 1 y 4; ninguna si no entra en 64 bits.
std::optional<std::int64_t> otros_impuestos_nacionales_sumar(const ImportesDelComprobante& importes);

// --- El ticket ---
struct RenglonDelTicket {
  std::string descripcion;
  std::int64_t cantidadMili = 0, precioCents = 0, importeCents = 0;
  bool soloImporte = false;
};
struct ClienteDelTicket {
  std::string nombre;
  std::optional<std::string> documento;
};
struct PagoDelTicket {
  std::int64_t importeCents = 0;
  std::string medio;
  std::optional<std::string> nombre;
};
struct AjusteDeMedioDelTicket {
  std::string nombre;
  std::int64_t porcentajeBp = 0, importeCents = 0;
  bool esRecargo = false;
};
struct PagosDelTicket {
  std::vector<PagoDelTicket> medios;
  std::vector<AjusteDeMedioDelTicket> ajustes;
  std::int64_t totalVentaCents = 0, vueltoCents = 0;
};

struct EncabezadoDelTicket {
  std::string nombreNegocio;
  std::vector<std::string> lineasEncabezado;
  std::vector<std::string> lineasPie;  // nunca vacío
};

struct TicketParaImprimir {
  std::string nombreNegocio;
  std::vector<std::string> lineasEncabezado;
  std::string fecha;
  std::vector<RenglonDelTicket> renglones;
  std::vector<std::string> lineasPie;
  std::vector<std::string> leyendasImpuestos;
  std::optional<std::string> cajero;
  std::optional<ClienteDelTicket> cliente;
  std::optional<PagosDelTicket> pagos;
  std::optional<ComprobanteFiscalDelTicket> comprobante;
  std::int64_t numero = 0, subtotalCents = 0, descuentoCents = 0, recargoCents = 0, totalCents = 0;
  bool esPrueba = false, abrirCajon = false, qrComoImagen = false;
};
void ticket_poner_marco(TicketParaImprimir& t, const EncabezadoDelTicket& e);

struct PiezaTexto {
  std::string texto;
};
using PiezaBytes = std::vector<std::uint8_t>;
using PiezaDelTicket = std::variant<PiezaTexto, PiezaBytes>;

std::vector<PiezaDelTicket> ticket_armar(const TicketParaImprimir& t, std::uint8_t anchoMm);
std::string ticket_vista_previa(const std::vector<PiezaDelTicket>& piezas);
// El pulso del cajón sólo puede ir al principio del primer ticket, y sólo con la marca.
std::vector<std::uint8_t> tickets_a_bytes(const std::vector<TicketParaImprimir>& tickets,
                                          bool con_cajon, const ConfigImpresora& config);
Resultado<EncabezadoDelTicket> encabezado_ticket_armar(Conexion& c, const ConfigImpresora& config);
// Vista previa, rechazo de la impresora apagada, copias (el cajón sólo en la primera) y carpeta.
Resultado<TrabajoDeImpresion> trabajo_de_tickets_armar(Conexion& c,
                                                       const std::vector<TicketParaImprimir>& tickets,
                                                       const ConfigImpresora& config);

// --- QR del comprobante ---
// Puntos por módulo: 6 en papel de 80 mm, 4 en el de 58.
std::uint8_t qr_modulo(std::uint8_t anchoMm);
std::optional<std::vector<std::uint8_t>> qr_comandos_armar(std::string_view texto, std::uint8_t modulo);
std::optional<std::vector<std::uint8_t>> qr_imagen_armar(std::string_view texto, std::uint8_t modulo);

}  // namespace zoq
