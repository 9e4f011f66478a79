// Las etiquetas de góndola: el pedido, la lista de etiquetas que arman los dos comandos
// (hoja A4 en PDF y etiquetas en la térmica), los códigos de barras y el escritor de PDF
// propio. El armado sólo lee, sobre la conexión que el comando ya tomó.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

namespace zoq {

struct PedidoEtiquetas {
  std::vector<std::string> productoIds;
  std::uint32_t copias = 1;
  std::optional<std::uint32_t> columnas;
  std::optional<std::uint32_t> filas;
  std::optional<bool> conBordes;
  static constexpr std::string_view nombre_registro = "PedidoEtiquetas";
};
void from_json(const json& j, PedidoEtiquetas& p);

enum class Simbologia : std::uint8_t { Ean13, Ean8, Code128 };
struct CodigoDeBarras {
  std::string texto;
  Simbologia simbologia = Simbologia::Code128;
  bool operator==(const CodigoDeBarras&) const = default;
};

struct Etiqueta {
  std::string nombre;
  std::int64_t precioFinalCents = 0;
  std::optional<std::int64_t> precioSinImpuestosCents;
  std::optional<CodigoDeBarras> codigoDeBarras;
  std::string fecha;
};

struct EtiquetaOmitida {
  std::string productoId;
  std::string nombre;
  std::string motivo;
};
void to_json(JsonOrdenado& j, const EtiquetaOmitida& e);

struct EtiquetasArmadas {
  std::vector<Etiqueta> etiquetas;   // nunca vacía
  std::vector<EtiquetaOmitida> omitidas;
};

std::string fecha_de_hoy_formatear();
Resultado<EtiquetasArmadas> etiquetas_armar(Conexion& c, const PedidoEtiquetas& pedido, const std::string& fecha);

// --- Códigos de barras ---
std::optional<CodigoDeBarras> codigo_de_barras_elegir(const std::optional<std::string>& codigo_barras,
                                                      const std::optional<std::string>& codigo);
bool ean_verificar(std::string_view texto, std::size_t n);
enum class JuegoEan : std::uint8_t { L, G, R };
std::vector<bool> ean_digito_modulos(const std::vector<int>& digitos, std::size_t i, JuegoEan juego);
std::vector<bool> ean13_modulos(std::string_view texto);
std::vector<bool> ean8_modulos(std::string_view texto);
std::vector<bool> code128_modulos(std::string_view texto);
std::vector<bool> codigo_modulos(const CodigoDeBarras& c);
int code128_control(std::string_view texto);

// --- PDF ---
struct EscritorPdf {
  std::string salida;
  std::vector<std::size_t> desplazamientos;
};
void pdf_objeto_escribir(EscritorPdf& w, std::string_view cuerpo);
// fuente 0: Helvetica (F1), 1: Helvetica-Bold (F2).
void pdf_texto_escribir(std::string& pagina, double x, double y, double tamano, int fuente, double gris,
                        std::string_view texto);
void pdf_texto_centrado_escribir(std::string& pagina, double x, double y, double tamano, int fuente,
                                 double gris, std::string_view texto);
void pdf_linea_escribir(std::string& destino, std::string_view texto);
// En milésimas del tamaño de la letra.
double texto_ancho(std::string_view texto, int fuente);
// El archivo entero de las páginas ya armadas.
std::string pdf_documento_armar(const std::vector<std::string>& paginas);

// --- Hoja y térmica ---
struct GrillaDeHoja {
  std::uint32_t columnas = 3, filas = 8;
  bool conBordes = true;
};
// El contenido de cada página.
std::vector<std::string> hoja_paginas_armar(const std::vector<Etiqueta>& etiquetas, const GrillaDeHoja& g);

struct HojaDeEtiquetas {
  std::uint64_t etiquetas = 0, paginas = 0;
  std::vector<EtiquetaOmitida> omitidas;
  std::string ruta;
};
void to_json(JsonOrdenado& j, const HojaDeEtiquetas& h);

struct EtiquetasImpresas {
  std::uint64_t etiquetas = 0;
  std::vector<EtiquetaOmitida> omitidas;
  ResultadoDeImpresion impresion;
};
void to_json(JsonOrdenado& j, const EtiquetasImpresas& e);

// Los bytes y la vista previa de las etiquetas térmicas, ESC @ y ESC t 0 al principio.
void termica_etiquetas_armar(const std::vector<Etiqueta>& etiquetas, std::uint8_t anchoMm,
                             std::vector<std::uint8_t>& bytes, std::string& vista);

Resultado<HojaDeEtiquetas> etiquetas_generar_hoja(EstadoCompartido& estado, const PedidoEtiquetas& pedido);
Resultado<EtiquetasImpresas> etiquetas_imprimir_termica(EstadoCompartido& estado, const PedidoEtiquetas& pedido);

}  // namespace zoq
