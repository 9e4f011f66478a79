// La ventana de verdad bajo Xvfb: GTK, WebKit, la barra nativa y el pedido de cierre.
// Corre aparte de las demás pruebas porque necesita pantalla y enlaza GTK.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "lib/tabla.hpp"
#include "plataforma/ventana.hpp"

using namespace zoq;
using namespace std::chrono_literals;

namespace {

// Lo que la ventana le mandó a la interfaz.
struct Avisos {
  std::mutex m;
  std::vector<std::pair<std::string, nlohmann::json>> recibidos;

  AvisadorDeLaInterfaz avisador() {
    return [this](std::string_view nombre, const std::optional<nlohmann::json>& datos)
               -> ResultadoCrudo<void> {
      std::lock_guard g(m);
      recibidos.emplace_back(std::string(nombre), datos.value_or(nullptr));
      return {};
    };
  }
  std::vector<std::pair<std::string, nlohmann::json>> copia() {
    std::lock_guard g(m);
    return recibidos;
  }
  // Espera hasta que haya `cuantos`; la ventana entrega algunos pedidos en su próxima vuelta.
  bool esperar(std::size_t cuantos) {
    for (int i = 0; i < 200; ++i) {
      if (copia().size() >= cuantos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

std::filesystem::path carpeta_de_capturas() {
  const char* c = std::getenv("ZOQ_CAPTURAS");
  std::filesystem::path p = c && *c ? c : std::filesystem::temp_directory_path() / "zoq-capturas";
  std::filesystem::create_directories(p);
  return p;
}

std::string salida_de(const std::string& orden) {
  std::string r;
  if (FILE* f = popen(orden.c_str(), "r")) {
    char buf[512];
    while (auto n = std::fread(buf, 1, sizeof buf, f)) r.append(buf, n);
    pclose(f);
  }
  return r;
}

// Una página local de un color parejo, para reconocerla en la captura.
std::string pagina_de_color() {
  auto p = carpeta_de_capturas() / "pagina.html";
  std::ofstream(p) << "<!doctype html><html><body style=\"margin:0;background:#2a7fff;"
                      "height:100vh\"></body></html>";
  return "file://" + p.string();
}

struct PixelRGB {
  int r, g, b;
};
std::optional<PixelRGB> pixel_central(const std::filesystem::path& png, int* ancho, int* alto) {
  GdkPixbuf* img = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!img) return std::nullopt;
  *ancho = gdk_pixbuf_get_width(img);
  *alto = gdk_pixbuf_get_height(img);
  const guchar* p = gdk_pixbuf_get_pixels(img) + (*alto / 2) * gdk_pixbuf_get_rowstride(img) +
                    (*ancho / 2) * gdk_pixbuf_get_n_channels(img);
  PixelRGB r{p[0], p[1], p[2]};
  g_object_unref(img);
  return r;
}

json contexto_json(const ContextoMenu& c) {
  return {{"navegacionBloqueada", c.navegacionBloqueada},
          {"pantallaVentaActiva", c.pantallaVentaActiva},
          {"dialogoAbierto", c.dialogoAbierto},
          {"puedeAdministrarUsuarios", c.puedeAdministrarUsuarios},
          {"turnoAbierto", c.turnoAbierto},
          {"puedeAdministrarRespaldos", c.puedeAdministrarRespaldos},
          {"vinculada", c.vinculada},
          {"modoSimple", c.modoSimple}};
}

// Como el puente: la llamada llega en otro hilo y los comandos en línea pasan al de la ventana.
Respuesta llamar(Servicios& s, std::string nombre, json argumentos) {
  std::promise<Respuesta> p;
  auto f = p.get_future();
  comando_despachar(s, Llamada{std::move(nombre), std::move(argumentos),
                               [&p](Respuesta r) { p.set_value(std::move(r)); }});
  return f.get();
}

// Abre la ventana, corre el guion en otro hilo cuando está lista y devuelve el código de salida.
struct Banco {
  EstadoDelMenu menu;
  EstadoDelCierreDeVentana cierre;
  Avisos avisos;
  Servicios servicios{.menu = &menu, .cierre = &cierre,
                      .en_el_hilo_de_la_ventana = &ventana_en_su_hilo};

  int correr(std::function<void()> guion) {
    std::thread hilo;
    int codigo = ventana_correr({.url = pagina_de_color(),
                                 .menu = &menu,
                                 .cierre = &cierre,
                                 .avisar = avisos.avisador(),
                                 .al_estar_lista = [&] { hilo = std::thread(guion); }});
    if (hilo.joinable()) hilo.join();
    return codigo;
  }
};

class VentanaBajoXvfb : public testing::Test {
 protected:
  void SetUp() override {
    if (!ventana_preparar()) GTEST_SKIP() << "no hay pantalla";
  }
};

}  // namespace

TEST_F(VentanaBajoXvfb, AbreConTituloClaseMenuYLaPagina) {
  Banco b;
  auto captura = carpeta_de_capturas() / "ventana.png";
  int codigo = b.correr([&] {
    // Lo que pide la segunda caja desde el hilo del socket: vuelve sin trabar a nadie.
    ventana_traer_al_frente();
    // La página tarda en pintarse: se captura hasta ver su color en el centro.
    std::optional<PixelRGB> centro;
    int ancho = 0, alto = 0;
    for (int i = 0; i < 300; ++i) {
      if (ventana_captura_guardar(captura)) {
        centro = pixel_central(captura, &ancho, &alto);
        if (centro && centro->r == 0x2a && centro->g == 0x7f && centro->b == 0xff) break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(centro);
    EXPECT_EQ(ancho, 1280);
    EXPECT_EQ(alto, 800);
    EXPECT_EQ(centro->r, 0x2a);
    EXPECT_EQ(centro->g, 0x7f);
    EXPECT_EQ(centro->b, 0xff);

    // La ventana de la caja entre las del servidor X: título, clase y tamaño.
    auto arbol = salida_de("xwininfo -root -tree");
    auto linea = arbol.find("\"Brasvolen ZOQ\": (\"app.brasvolen.zoq\" \"BrasvolenZOQ\")  1280x800");
    ASSERT_NE(linea, std::string::npos) << arbol;
    auto inicio = arbol.rfind('\n', linea) + 1;
    auto id = arbol.substr(inicio, arbol.find(' ', arbol.find_first_not_of(' ', inicio)) - inicio);
    auto props = salida_de("xprop -id " + id + " _NET_WM_NAME WM_NORMAL_HINTS");
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Brasvolen ZOQ\""), std::string::npos)
        << props;
    EXPECT_NE(props.find("minimum size: 1024 by 640"), std::string::npos) << props;

    EXPECT_EQ(ventana_menu_leer(), menu_construir(CONTEXTO_INICIAL));
    EXPECT_TRUE(ventana_cerrar(b.cierre));
  });
  EXPECT_EQ(codigo, 0);
}

TEST_F(VentanaBajoXvfb, ElMenuSigueAlContextoYSusAtajosAvisan) {
  Banco b;
  int codigo = b.correr([&] {
    // Con la navegación bloqueada ningún atajo sale de la barra.
    EXPECT_FALSE(ventana_atajo_pulsar("F1"));
    EXPECT_FALSE(ventana_atajo_pulsar("CmdOrCtrl+T"));

    ContextoMenu venta{.pantallaVentaActiva = true, .puedeAdministrarUsuarios = true};
    auto r = llamar(b.servicios, "menu_aplicar_contexto", {{"contexto", contexto_json(venta)}});
    ASSERT_TRUE(std::holds_alternative<Exito>(r));
    EXPECT_EQ(ventana_menu_leer(), menu_construir(venta));

    EXPECT_TRUE(ventana_atajo_pulsar("F1"));
    EXPECT_FALSE(ventana_atajo_pulsar("F2"));
    // Sin turno abierto, "Movimiento de caja…" está deshabilitado y sin atajo.
    EXPECT_FALSE(ventana_atajo_pulsar("CmdOrCtrl+M"));
    EXPECT_TRUE(ventana_atajo_pulsar("CmdOrCtrl+P"));

    auto simple = venta;
    simple.modoSimple = true;
    simple.turnoAbierto = true;
    r = llamar(b.servicios, "menu_aplicar_contexto", {{"contexto", contexto_json(simple)}});
    ASSERT_TRUE(std::holds_alternative<Exito>(r));
    EXPECT_EQ(ventana_menu_leer(), menu_construir(simple));
    EXPECT_TRUE(ventana_atajo_pulsar("CmdOrCtrl+M"));
    EXPECT_TRUE(ventana_atajo_pulsar("CmdOrCtrl+P"));

    using Aviso = std::pair<std::string, nlohmann::json>;
    EXPECT_EQ(b.avisos.copia(), (std::vector<Aviso>{{"menu", "venta.buscar"},
                                                    {"menu", "ver.productos"},
                                                    {"menu", "caja.movimiento"},
                                                    {"menu", "ver.productos"}}));
    llamar(b.servicios, "ventana_cerrar", json::object());
  });
  EXPECT_EQ(codigo, 0);
}

TEST_F(VentanaBajoXvfb, ElPrimerCierreAvisaYLaInterfazCierra) {
  Banco b;
  int codigo = b.correr([&] {
    ventana_cierre_pedir();
    ASSERT_TRUE(b.avisos.esperar(1));
    EXPECT_EQ(b.avisos.copia()[0].first, "ventana-cierre-solicitado");
    EXPECT_TRUE(b.avisos.copia()[0].second.is_null());
    // La ventana sigue abierta esperando a la interfaz.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ventana_menu_leer().empty());
    auto r = llamar(b.servicios, "ventana_cerrar", json::object());
    EXPECT_TRUE(std::holds_alternative<Exito>(r));
  });
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(b.avisos.copia().size(), 1u);
  // Ya cerrada, un comando en línea que llega por el puente no espera a una ventana que no está.
  std::optional<Respuesta> tarde;
  std::thread([&] { tarde = llamar(b.servicios, "ventana_cerrar", json::object()); }).join();
  EXPECT_TRUE(tarde && std::holds_alternative<Rechazo>(*tarde));
}

TEST_F(VentanaBajoXvfb, UnSegundoCierreSinRespuestaCierra) {
  Banco b;
  int codigo = b.correr([&] {
    ventana_cierre_pedir();
    ASSERT_TRUE(b.avisos.esperar(1));
    ventana_cierre_pedir();
  });
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(b.avisos.copia().size(), 1u);
}

// El selector de carpetas es modal a la ventana de la caja, empieza en la carpeta pedida y
// cancelar no elige nada.
TEST_F(VentanaBajoXvfb, ElSelectorDeCarpetasEsModalYCancelarNoEligeNada) {
  Banco b;
  const std::string inicial = std::filesystem::temp_directory_path().string();
  int codigo = b.correr([&] {
    auto elegida = std::async(std::launch::async, [&] { return ventana_carpeta_elegir("Carpeta para los archivos", inicial); });
    std::string titulo, carpeta;
    bool modal = false, cancelado = false;
    for (int i = 0; i < 100 && !cancelado; ++i) {
      std::this_thread::sleep_for(50ms);
      // El diálogo se busca y se cancela desde el hilo de GTK: sus objetos viven ahí. GTK
      // carga la carpeta de a poco: se espera a que la informe antes de cancelar.
      ventana_en_su_hilo([&] {
        GList* ventanas = gtk_window_list_toplevels();
        for (GList* v = ventanas; v; v = v->next) {
          if (!GTK_IS_FILE_CHOOSER_DIALOG(v->data)) continue;
          GtkWindow* d = GTK_WINDOW(v->data);
          titulo = gtk_window_get_title(d);
          modal = gtk_window_get_modal(d) && gtk_window_get_transient_for(d) != nullptr;
          if (gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d))) {
            carpeta = f;
            g_free(f);
          }
          if (carpeta.empty() && i < 60) continue;
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
          cancelado = true;
        }
        g_list_free(ventanas);
      });
    }
    auto r = elegida.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, std::nullopt);
    EXPECT_EQ(titulo, "Carpeta para los archivos");
    EXPECT_TRUE(modal);
    EXPECT_EQ(carpeta, inicial);
    EXPECT_TRUE(ventana_cerrar(b.cierre));
  });
  EXPECT_EQ(codigo, 0);
}

TEST(TamanoDeVentana, ElMenorEntreElDeSiempreYElAreaUtilSinBajarDelMinimo) {
  struct Caso {
    int ancho_util, alto_util;
    TamanoDeVentana esperado;
  };
  for (const auto& c : {Caso{1920, 1040, {1280, 800}}, Caso{1366, 728, {1280, 728}}, Caso{1280, 770, {1280, 770}},
                        Caso{1024, 600, {1024, 640}}, Caso{800, 600, {1024, 640}}})
    EXPECT_EQ(ventana_tamano_inicial(c.ancho_util, c.alto_util), c.esperado) << c.ancho_util << "×" << c.alto_util;
}
