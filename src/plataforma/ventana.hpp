// La ventana de escritorio de la caja: una ventana GTK 3 con la barra de menú nativa
// arriba y una vista WebKitGTK que carga la interfaz desde el puente local. Es el único
// lugar que toca GTK y vive en su propia biblioteca (zoqventana), que sólo enlaza el
// ejecutable: el resto de la caja y sus pruebas no dependen de GTK.
//
// Regla para quien llama: ventana_preparar y ventana_correr van en el hilo principal,
// que desde ahí es el hilo de la ventana. Todo lo demás se puede llamar desde cualquier
// hilo: pasa al de la ventana y espera.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "plataforma/dialogos.hpp"
#include "menu/menu.hpp"
#include "plataforma/llamada.hpp"
#include "ventana/ventana.hpp"

namespace zoq {

inline constexpr std::string_view VENTANA_TITULO = "Brasvolen ZOQ";
// La segunda caja busca a la primera por esta clase.
inline constexpr std::string_view VENTANA_CLASE = "BrasvolenZOQ";

struct OpcionesDeVentana {
  // La dirección de entrada de un solo uso del puente (o una página local en las pruebas).
  std::string url;
  EstadoDelMenu* menu = nullptr;
  EstadoDelCierreDeVentana* cierre = nullptr;
  // Por donde salen "menu" y "ventana-cierre-solicitado" hacia la interfaz.
  AvisadorDeLaInterfaz avisar = {};
  // La ventana ya se ve y el bucle corre.
  std::function<void()> al_estar_lista = {};
};

// El tamaño con que abre: 1280 × 800 si entra en el área útil del monitor (sin paneles ni
// barras del sistema), si no el área útil, y nunca menos que el mínimo de 1024 × 640.
struct TamanoDeVentana {
  int ancho;
  int alto;
  bool operator==(const TamanoDeVentana&) const = default;
};
TamanoDeVentana ventana_tamano_inicial(int ancho_util, int alto_util);

// Inicia GTK una vez y, si hay pantalla, pone el diálogo de GTK en lugar de los avisos
// por la salida de error. false cuando no hay pantalla: la caja corre sin ventana.
bool ventana_preparar();

// Arma la ventana con la barra del contexto aplicado del menú, la muestra y corre su
// bucle hasta que se cierra o ventana_cerrar pide salir. Devuelve el código de salida.
int ventana_correr(OpcionesDeVentana opciones);

// Trae la ventana al frente (y la restaura si estaba minimizada). Sin ventana no hace nada.
void ventana_traer_al_frente();

// Corre f en el hilo de la ventana y espera a que termine; en ese hilo, la corre ahí
// mismo. false, sin correrla, si el bucle de la ventana no está corriendo.
bool ventana_en_su_hilo(const std::function<void()>& f);

// El selector de carpetas de GTK, modal a la ventana, en el hilo de la ventana; quien
// llama espera. Error si la ventana no está corriendo.
ResultadoCrudo<std::optional<std::filesystem::path>> ventana_carpeta_elegir(
    std::string_view titulo, const std::filesystem::path& inicial);

// Para las pruebas y el diagnóstico, con la ventana corriendo.
// Guarda en PNG lo que muestra la ventana.
ResultadoCrudo<void> ventana_captura_guardar(const std::filesystem::path& archivo);
// La barra instalada, leída de los objetos de GTK.
BarraDeMenu ventana_menu_leer();
// Lo que hace el teclado con un atajo ("CmdOrCtrl+M", "F1"): true si algún ítem lo tomó.
bool ventana_atajo_pulsar(std::string_view atajo);
// El mismo pedido de cierre que el botón de la barra de título.
void ventana_cierre_pedir();

// Lo que el arranque necesita de la ventana. main.cpp lo pasa, así la biblioteca de la
// caja no tiene referencias a GTK.
struct Escritorio {
  bool (*preparar)();
  int (*correr)(OpcionesDeVentana);
  void (*traer_al_frente)();
  bool (*en_su_hilo)(const std::function<void()>&);
  ResultadoCrudo<std::optional<std::filesystem::path>> (*elegir_carpeta)(
      std::string_view, const std::filesystem::path&);
};
Escritorio escritorio_gtk();

}  // namespace zoq
