// Informes de un rango de días locales: el rango y sus límites en UTC, el resumen, los
// desgloses por medio de pago, rubro y cajero, los productos, las horas, las ventas de
// hoy y el enlace al tablero de la cuenta. Todo sólo lee; lo que junta sumas guardadas
// con ventas contadas lo hace en una sola transacción de lectura.
//
// Cuentan sólo las ventas 'cerrada': las anuladas y sus contrafilas nunca son ventas,
// las devoluciones restan. Los lectores corren sobre la conexión de quien llama (ya
// tomada con conexion_tomar) y revisan el permiso informe_ver antes de mirar el rango.
// Las sumas de plata nunca se saturan: una que no entra en 64 bits es un error.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/rango.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "medios_pago/medios_pago.hpp"

namespace zoq {

class ServicioDeVinculacion;

// La fecha y la hora locales de una hora guardada "…T…Z"; ninguna si no se lee.
struct MomentoLocal {
  std::string dia;  // "AAAA-MM-DD"
  int hora = 0;     // 0 a 23
};
std::optional<MomentoLocal> momento_local_leer(std::string_view fecha_utc);

// Sumas de plata que nunca se saturan: fuera de 64 bits son error_de_suma_desbordada.
Resultado<std::int64_t> importe_sumar(std::int64_t a, std::int64_t b);
Resultado<std::int64_t> importe_restar(std::int64_t a, std::int64_t b);
// Una suma que SQLite tuvo que pasar a real (se fue de los 64 bits) es la misma falla.
Resultado<std::int64_t> suma_leer(const Sentencia& st, int columna);

// Las sumas de las ventas de un rango, como si se contaran venta por venta: cerradas con
// su plata, anuladas (sin las contrafilas) y lo devuelto; por día y por hora local si se
// piden. ventas_sumar las arma de las sumas por hora que guarda cada venta, y cuando esas
// no alcanzan para dar exactamente lo mismo las cuenta venta por venta
// (ventas_sumar_directo), con las mismas fallas.
struct PedidoDeSumas {
  bool porDia = false;
  bool porHora = false;
};
struct AcumuladoDeVentas {
  std::int64_t ventas = 0;
  std::int64_t totalCents = 0;
};
struct SumasDeVentas {
  std::int64_t cerradas = 0;
  std::int64_t totalCents = 0;
  std::int64_t descuentoCents = 0;
  std::int64_t descuentoMediosCents = 0;
  std::int64_t recargoCents = 0;
  std::int64_t recargoMediosCents = 0;
  std::int64_t anuladas = 0;
  std::int64_t anuladasCents = 0;
  std::int64_t devueltoNetoCents = 0;
  std::int64_t devueltoIvaCents = 0;
  std::map<std::string, AcumuladoDeVentas> porDia;  // "AAAA-MM-DD" ordena como las fechas
  std::map<int, AcumuladoDeVentas> porHora;
};
Resultado<SumasDeVentas> ventas_sumar(Conexion& c, const LimitesUtc& l, PedidoDeSumas pedido);
Resultado<SumasDeVentas> ventas_sumar_directo(Conexion& c, const LimitesUtc& l, PedidoDeSumas pedido);
// Si hay una venta de fecha rara (fuera de las sumas, ver base/sumas_de_ventas) con la
// fecha entre los dos textos: quien lee sumas en ese tramo tiene que contar una por una.
Resultado<bool> ventas_de_fecha_rara_hay(Conexion& c, const std::string& desde, const std::string& hasta);
// Cómo se cubre un rango con las sumas por hora: las horas UTC enteras adentro, de desde
// (incluida) a hasta (sin incluir), como textos "AAAA-MM-DDTHH", y las puntas que quedan
// afuera de ellas, para contar venta por venta. Ninguno si las sumas no sirven para el rango
// (una venta de fecha rara en él, límites de otra forma).
struct HorasEnteras {
  std::string desde;
  std::string hasta;
  std::vector<LimitesUtc> puntas;
};
std::optional<HorasEnteras> horas_enteras_buscar(Conexion& c, const LimitesUtc& l);
// Una transacción de lectura si no hay una abierta: varias consultas de un informe ven la
// misma base.
Resultado<std::optional<Transaccion>> lectura_unica(Conexion& c);

// Resumen del rango.
struct VentasDelDia {
  std::string dia;
  std::int64_t ventas = 0;
  std::int64_t totalCents = 0;
  bool operator==(const VentasDelDia&) const = default;
};
void to_json(JsonOrdenado& j, const VentasDelDia& d);

struct ResumenDeRango {
  std::int64_t ventas = 0;
  std::int64_t anuladas = 0;
  std::int64_t totalCents = 0;
  std::int64_t devolucionesCents = 0;
  std::int64_t descuentosCents = 0;
  std::int64_t recargosCents = 0;
  std::int64_t ticketPromedioCents = 0;
  std::vector<VentasDelDia> porDia;
};
void to_json(JsonOrdenado& j, const ResumenDeRango& r);

Resultado<ResumenDeRango> resumen_de_rango_leer(Conexion& c, const RangoInforme& rango,
                                                const Sesion& sesion);

// Desgloses.
struct VentasPorMedio {
  std::string medioNombre;
  MedioPago tipo = MedioPago::Efectivo;
  std::int64_t pagos = 0;
  std::int64_t totalCents = 0;
  bool operator==(const VentasPorMedio&) const = default;
};
void to_json(JsonOrdenado& j, const VentasPorMedio& v);

struct VentasPorRubro {
  std::string rubro;
  std::int64_t cantidadMili = 0;
  std::int64_t totalCents = 0;
  bool operator==(const VentasPorRubro&) const = default;
};
void to_json(JsonOrdenado& j, const VentasPorRubro& v);

struct VentasPorCajero {
  std::optional<std::string> usuarioId;
  std::string nombre;
  std::int64_t ventas = 0;
  std::int64_t totalCents = 0;
  bool operator==(const VentasPorCajero&) const = default;
};
void to_json(JsonOrdenado& j, const VentasPorCajero& v);

// El vuelto del rango sale de las filas de efectivo en orden de tipo y nombre; lo que no
// entra en ellas no se muestra. Después, el total más alto primero.
Resultado<std::vector<VentasPorMedio>> ventas_por_medio_leer(Conexion& c, const RangoInforme& rango,
                                                             const Sesion& sesion);
Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_leer(Conexion& c, const RangoInforme& rango,
                                                             const Sesion& sesion);
Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_leer(Conexion& c,
                                                               const RangoInforme& rango,
                                                               const Sesion& sesion);

// Los mismos desgloses de unos límites, sin permiso: de las sumas por hora cuando dan
// exactamente lo mismo (_sumar) o con las consultas de siempre (_contar).
Resultado<std::vector<VentasPorMedio>> ventas_por_medio_sumar(Conexion& c, const LimitesUtc& l);
Resultado<std::vector<VentasPorMedio>> ventas_por_medio_contar(Conexion& c, const LimitesUtc& l);
Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_sumar(Conexion& c, const LimitesUtc& l);
Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_contar(Conexion& c, const LimitesUtc& l);
Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_sumar(Conexion& c, const LimitesUtc& l);
Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_contar(Conexion& c, const LimitesUtc& l);

// Productos, horas y hoy.
struct ProductoVendido {
  std::optional<std::string> productoId;
  std::string descripcion;
  std::int64_t cantidadMili = 0;
  std::int64_t totalCents = 0;
  bool operator==(const ProductoVendido&) const = default;
};
void to_json(JsonOrdenado& j, const ProductoVendido& p);

struct VentasDeLaHora {
  int hora = 0;
  std::int64_t ventas = 0;
  std::int64_t totalCents = 0;
  bool operator==(const VentasDeLaHora&) const = default;
};
void to_json(JsonOrdenado& j, const VentasDeLaHora& v);

struct VentasDeHoy {
  std::int64_t cantidad = 0;
  std::int64_t totalCents = 0;
  std::int64_t ticketPromedioCents = 0;
  bool operator==(const VentasDeHoy&) const = default;
};
void to_json(JsonOrdenado& j, const VentasDeHoy& v);

// Comandos: toman la conexión, exigen la sesión y llaman al lector.
Resultado<ResumenDeRango> informe_resumen(EstadoCompartido& estado, const RangoInforme& rango);
Resultado<std::vector<VentasPorMedio>> informe_medios_pago(EstadoCompartido& estado,
                                                           const RangoInforme& rango);
Resultado<std::vector<VentasPorRubro>> informe_rubros(EstadoCompartido& estado,
                                                      const RangoInforme& rango);
Resultado<std::vector<VentasPorCajero>> informe_cajeros(EstadoCompartido& estado,
                                                        const RangoInforme& rango);
// limite 0: 20; más de 500: 500.
Resultado<std::vector<ProductoVendido>> informe_productos(EstadoCompartido& estado,
                                                          const RangoInforme& rango,
                                                          std::uint32_t limite);
Resultado<std::vector<VentasDeLaHora>> informe_por_hora(EstadoCompartido& estado,
                                                        const RangoInforme& rango);
Resultado<VentasDeHoy> inicio_ventas_de_hoy(EstadoCompartido& estado);

// La página del tablero de sucursales de la cuenta para el rango y esta caja, abierta en
// el navegador. El candado se suelta antes de pedirle al sistema que abra el navegador.
Resultado<void> informe_ver_en_platform(EstadoCompartido& estado,
                                        const ServicioDeVinculacion& vinculacion,
                                        const RangoInforme& rango);

}  // namespace zoq
