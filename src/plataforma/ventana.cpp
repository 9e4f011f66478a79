// La ventana GTK 3 con la barra de menú nativa y la vista WebKitGTK, y las tareas que
// otros hilos le pasan al hilo de GTK.
#include "plataforma/ventana.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/aviso.hpp"

namespace zoq {
namespace {

constexpr int ANCHO = 1280;
constexpr int ALTO = 800;
constexpr int ANCHO_MINIMO = 1024;
constexpr int ALTO_MINIMO = 640;
// El nombre del programa: la clave de la ventana en Wayland y el nombre de WM_CLASS.
constexpr const char* PROGRAMA = "app.brasvolen.zoq";

std::once_flag gtk_iniciado;
bool hay_pantalla = false;
std::thread::id hilo_de_gtk;

bool en_el_hilo_de_gtk() { return hay_pantalla && std::this_thread::get_id() == hilo_de_gtk; }

// Lo que otro hilo mandó a correr en el de la ventana. Si el bucle termina antes de
// llegar a correrla, quien espera se entera con false y no queda colgado.
struct Tarea {
  const std::function<void()>* f;
  std::atomic<bool> tomada{false};
  std::promise<bool> hecha;
};

enum class Bucle { SinArrancar, Corriendo, Terminado };

std::mutex m_bucle;
Bucle bucle = Bucle::SinArrancar;
GMainLoop* bucle_principal = nullptr;
std::vector<std::shared_ptr<Tarea>> pendientes;

void pendiente_quitar(const std::shared_ptr<Tarea>& t) {
  std::lock_guard g(m_bucle);
  std::erase(pendientes, t);
}

gboolean tarea_correr(gpointer dato) {
  auto t = *static_cast<std::shared_ptr<Tarea>*>(dato);
  if (!t->tomada.exchange(true)) {
    try {
      (*t->f)();
      t->hecha.set_value(true);
    } catch (...) {
      t->hecha.set_exception(std::current_exception());
    }
  }
  pendiente_quitar(t);
  return G_SOURCE_REMOVE;
}

void tarea_soltar(gpointer dato) { delete static_cast<std::shared_ptr<Tarea>*>(dato); }

void bucle_terminado() {
  std::lock_guard g(m_bucle);
  bucle = Bucle::Terminado;
  for (auto& t : pendientes)
    if (!t->tomada.exchange(true)) t->hecha.set_value(false);
  pendientes.clear();
}

// El único objeto ventana del proceso; sólo se toca en el hilo de GTK.
struct Ventana {
  OpcionesDeVentana opciones;
  std::string origen;
  GtkWidget* ventana = nullptr;
  GtkWidget* caja = nullptr;
  GtkWidget* barra = nullptr;
  GtkAccelGroup* atajos = nullptr;
  WebKitWebView* vista = nullptr;
};
// Mientras la ventana existe; al destruirse vuelve a nullptr.
Ventana* activa = nullptr;
std::atomic<int> codigo_de_salida{0};

// "&Archivo" → "_Archivo"; un "_" propio se dobla para que GTK no lo tome por mnemónico.
std::string mnemonico_a_gtk(std::string_view texto) {
  std::string r;
  for (char c : texto) {
    if (c == '&')
      r += '_';
    else if (c == '_')
      r += "__";
    else
      r += c;
  }
  return r;
}

std::string mnemonico_desde_gtk(std::string_view texto) {
  std::string r;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] != '_') {
      r += texto[i];
    } else if (i + 1 < texto.size() && texto[i + 1] == '_') {
      r += '_';
      ++i;
    } else {
      r += '&';
    }
  }
  return r;
}

struct Atajo {
  guint tecla;
  GdkModifierType modificadores;
};

// "CmdOrCtrl+T", "Shift+F1", "F7". En Linux CmdOrCtrl es Control.
std::optional<Atajo> atajo_leer(std::string_view texto) {
  Atajo a{0, GdkModifierType(0)};
  while (true) {
    auto mas = texto.find('+');
    if (mas == std::string_view::npos || mas + 1 == texto.size()) break;
    auto mod = texto.substr(0, mas);
    if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control")
      a.modificadores = GdkModifierType(a.modificadores | GDK_CONTROL_MASK);
    else if (mod == "Shift")
      a.modificadores = GdkModifierType(a.modificadores | GDK_SHIFT_MASK);
    else if (mod == "Alt")
      a.modificadores = GdkModifierType(a.modificadores | GDK_MOD1_MASK);
    else
      return std::nullopt;
    texto.remove_prefix(mas + 1);
  }
  if (texto.size() == 1) {
    a.tecla = gdk_unicode_to_keyval(g_unichar_tolower(static_cast<unsigned char>(texto[0])));
  } else {
    a.tecla = gdk_keyval_from_name(std::string(texto).c_str());
  }
  if (a.tecla == GDK_KEY_VoidSymbol || a.tecla == 0) return std::nullopt;
  return a;
}

std::string atajo_escribir(guint tecla, GdkModifierType modificadores) {
  std::string r;
  if (modificadores & GDK_CONTROL_MASK) r += "CmdOrCtrl+";
  if (modificadores & GDK_SHIFT_MASK) r += "Shift+";
  if (modificadores & GDK_MOD1_MASK) r += "Alt+";
  gunichar u = gdk_keyval_to_unicode(gdk_keyval_to_upper(tecla));
  if (u > ' ' && u < 0x7f)
    r += static_cast<char>(u);
  else if (const char* nombre = gdk_keyval_name(tecla))
    r += nombre;
  return r;
}

void item_elegido(GtkMenuItem* item, gpointer) {
  if (!activa || !activa->opciones.avisar) return;
  auto id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zoq-id"));
  // Una elección que no llega a la interfaz se pierde, sin más.
  (void)activa->opciones.avisar("menu", nlohmann::json(id));
}

// Un widget recién creado, con su referencia propia hasta que lo adopta su contenedor.
struct Propio {
  GtkWidget* w;
  explicit Propio(GtkWidget* widget) : w(GTK_WIDGET(g_object_ref_sink(widget))) {}
  ~Propio() {
    if (!gtk_widget_get_parent(w)) gtk_widget_destroy(w);
    g_object_unref(w);
  }
  Propio(const Propio&) = delete;
  Propio& operator=(const Propio&) = delete;
};

// Arma la barra entera y recién entonces la pone en lugar de la anterior: si algo falla
// a mitad de camino, la instalada sigue como estaba.
ResultadoCrudo<void> barra_instalar(Ventana& v, const BarraDeMenu& barra) {
  GtkAccelGroup* atajos = gtk_accel_group_new();
  Propio nueva(gtk_menu_bar_new());
  for (const auto& submenu : barra) {
    GtkWidget* titulo = gtk_menu_item_new_with_mnemonic(mnemonico_a_gtk(submenu.titulo).c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), atajos);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(titulo), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(nueva.w), titulo);
    for (const auto& elemento : submenu.elementos) {
      const auto* item = std::get_if<ItemDeMenu>(&elemento);
      if (!item) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* w = gtk_menu_item_new_with_mnemonic(mnemonico_a_gtk(item->etiqueta).c_str());
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
      gtk_widget_set_sensitive(w, item->habilitado);
      g_object_set_data_full(G_OBJECT(w), "zoq-id", g_strdup(item->id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(item_elegido), nullptr);
      if (item->atajo) {
        auto a = atajo_leer(*item->atajo);
        if (!a) {
          g_object_unref(atajos);
          return std::unexpected("atajo que GTK no conoce: " + *item->atajo);
        }
        gtk_widget_add_accelerator(w, "activate", atajos, a->tecla, a->modificadores,
                                   GTK_ACCEL_VISIBLE);
      }
    }
  }
  if (v.barra) gtk_widget_destroy(v.barra);
  if (v.atajos) {
    gtk_window_remove_accel_group(GTK_WINDOW(v.ventana), v.atajos);
    g_object_unref(v.atajos);
  }
  gtk_box_pack_start(GTK_BOX(v.caja), nueva.w, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(v.caja), nueva.w, 0);
  gtk_window_add_accel_group(GTK_WINDOW(v.ventana), atajos);
  gtk_widget_show_all(nueva.w);
  v.barra = nueva.w;
  v.atajos = atajos;
  return {};
}

ResultadoCrudo<void> barra_instalar_desde_cualquier_hilo(const BarraDeMenu& barra) {
  ResultadoCrudo<void> r = std::unexpected("la ventana ya se cerró");
  ventana_en_su_hilo([&] {
    if (activa) r = barra_instalar(*activa, barra);
  });
  return r;
}

gboolean cierre_pedido(GtkWidget*, GdkEvent*, gpointer) {
  if (!activa || !activa->opciones.cierre) return FALSE;
  auto d = ventana_evento_atender(*activa->opciones.cierre, EventoDeVentana::CierrePedido);
  return d == DecisionDeCierre::Impedido;
}

void ventana_destruida(GtkWidget*, gpointer) {
  activa = nullptr;
  if (bucle_principal) g_main_loop_quit(bucle_principal);
}

ResultadoCrudo<void> bucle_salir(int codigo) {
  std::lock_guard g(m_bucle);
  // Si el bucle ya terminó, la salida ya está en camino.
  if (bucle == Bucle::Terminado) return {};
  if (bucle != Bucle::Corriendo) return std::unexpected("el bucle de la ventana no está corriendo");
  codigo_de_salida = codigo;
  g_main_loop_quit(bucle_principal);
  return {};
}

// La vista sólo navega dentro del origen de la interfaz; una página de afuera no entra
// en la ventana de la caja (los enlaces se abren con el navegador del sistema).
gboolean navegacion_decidir(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType tipo, gpointer dato) {
  if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* v = static_cast<Ventana*>(dato);
  auto* accion =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
  std::string_view destino = uri ? uri : "";
  if (destino.starts_with(v->origen) &&
      (destino.size() == v->origen.size() || destino[v->origen.size()] == '/' ||
       destino[v->origen.size()] == '?'))
    return FALSE;
  if (destino == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// "http://127.0.0.1:39217/?llave=…" → "http://127.0.0.1:39217"; "file:///tmp/x" → "file://".
std::string origen_de(std::string_view url) {
  auto esquema = url.find("://");
  if (esquema == std::string_view::npos) return std::string(url);
  auto barra = url.find_first_of("/?#", esquema + 3);
  return std::string(url.substr(0, barra));
}

gboolean lista_avisar(gpointer) {
  if (activa && activa->opciones.al_estar_lista) activa->opciones.al_estar_lista();
  return G_SOURCE_REMOVE;
}

MostradorDeAviso aviso_anterior = nullptr;

// La vista se crea al preparar GTK y carga una página vacía: los procesos de WebKit (red y
// página) arrancan mientras la caja abre su base, y no recién cuando se abre la ventana.
WebKitWebView* vista_adelantada = nullptr;

// Sin composición acelerada: la interfaz es de formularios y listas, y preparar el
// dibujo por GL (que en muchos equipos de mostrador es el de software) le sumaba segundos
// al arranque antes de la primera pantalla. La referencia propia es de quien llama.
WebKitWebView* vista_nueva() {
  auto* vista = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(vista),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return vista;
}

void aviso_con_dialogo(std::string_view titulo, std::string_view texto, TipoDeAviso tipo) {
  auto mostrar = [&] {
    GtkWidget* d = gtk_message_dialog_new(
        activa ? GTK_WINDOW(activa->ventana) : nullptr, GTK_DIALOG_MODAL,
        tipo == TipoDeAviso::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
        std::string(texto).c_str());
    gtk_window_set_title(GTK_WINDOW(d), std::string(titulo).c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
  };
  // Antes del bucle, en el hilo principal, el diálogo corre su propio bucle.
  if (!ventana_en_su_hilo(mostrar) && aviso_anterior) aviso_anterior(titulo, texto, tipo);
}

template <class F>
auto en_su_hilo_o(F f, decltype(f()) si_no) {
  decltype(f()) r = std::move(si_no);
  ventana_en_su_hilo([&] { r = f(); });
  return r;
}

// El área útil del monitor principal (o del primero); ninguna si no hay monitor.
std::optional<GdkRectangle> area_util() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  return area;
}

}  // namespace

TamanoDeVentana ventana_tamano_inicial(int ancho_util, int alto_util) {
  return {std::max(ANCHO_MINIMO, std::min(ANCHO, ancho_util)), std::max(ALTO_MINIMO, std::min(ALTO, alto_util))};
}

bool ventana_preparar() {
  std::call_once(gtk_iniciado, [] {
    // Lo mismo que la política de la vista, pero también del lado de la ventana: sin esto
    // WebKit prepara igual su contexto GL antes de la primera pantalla. Quien la fije a
    // mano manda.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    g_set_prgname(PROGRAMA);
    g_set_application_name(std::string(VENTANA_TITULO).c_str());
    hay_pantalla = gtk_init_check(nullptr, nullptr);
    if (!hay_pantalla) return;
    // Después de iniciar: el inicio de GDK la rehace con el nombre del programa.
    gdk_set_program_class(std::string(VENTANA_CLASE).c_str());
    hilo_de_gtk = std::this_thread::get_id();
    aviso_anterior = aviso_mostrador_fijar(&aviso_con_dialogo);
    vista_adelantada = vista_nueva();
    webkit_web_view_load_uri(vista_adelantada, "about:blank");
  });
  return hay_pantalla;
}

int ventana_correr(OpcionesDeVentana opciones) {
  if (!ventana_preparar()) {
    std::fputs("[zoq] no hay pantalla para abrir la ventana\n", stderr);
    return 1;
  }
  Ventana v;
  codigo_de_salida = 0;
  v.origen = origen_de(opciones.url);
  v.opciones = std::move(opciones);
  activa = &v;

  v.ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(v.ventana), std::string(VENTANA_TITULO).c_str());
  const auto area = area_util();
  const auto tamano = area ? ventana_tamano_inicial(area->width, area->height) : TamanoDeVentana{ANCHO, ALTO};
  gtk_window_set_default_size(GTK_WINDOW(v.ventana), tamano.ancho, tamano.alto);
  GdkGeometry minimo{};
  minimo.min_width = ANCHO_MINIMO;
  minimo.min_height = ALTO_MINIMO;
  gtk_window_set_geometry_hints(GTK_WINDOW(v.ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(v.ventana), GTK_WIN_POS_CENTER);

  v.caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(v.ventana), v.caja);
  // La adelantada sirve para la primera ventana. Al entrar en la caja, ésta toma su propia
  // referencia y se suelta la nuestra.
  v.vista = vista_adelantada ? std::exchange(vista_adelantada, nullptr) : vista_nueva();
  // Hasta que la página pinta, la vista muestra el fondo de la interfaz y no el gris de GTK.
  const GdkRGBA fondo{0xf4 / 255.0, 0xf5 / 255.0, 0xf7 / 255.0, 1.0};
  webkit_web_view_set_background_color(v.vista, &fondo);
  gtk_box_pack_end(GTK_BOX(v.caja), GTK_WIDGET(v.vista), TRUE, TRUE, 0);
  g_object_unref(v.vista);
  g_signal_connect(v.vista, "decide-policy", G_CALLBACK(navegacion_decidir), &v);

  g_signal_connect(v.ventana, "delete-event", G_CALLBACK(cierre_pedido), nullptr);
  g_signal_connect(v.ventana, "destroy", G_CALLBACK(ventana_destruida), nullptr);

  // La barra del contexto aplicado va antes de mostrar la ventana.
  if (v.opciones.menu) {
    if (auto r = v.opciones.menu->shell_fijar(&barra_instalar_desde_cualquier_hilo); !r)
      std::fprintf(stderr, "[zoq] no se pudo armar el menú: %s\n", r.error().c_str());
  }
  if (v.opciones.cierre) {
    auto avisar = v.opciones.avisar;
    v.opciones.cierre->shell_fijar({
        .avisar = [avisar]() -> ResultadoCrudo<void> {
          if (!avisar) return std::unexpected("la ventana no tiene por dónde avisar");
          return avisar("ventana-cierre-solicitado", nlohmann::json(nullptr));
        },
        .salir = &bucle_salir,
        .terminar = {},
    });
  }

  webkit_web_view_load_uri(v.vista, v.opciones.url.c_str());
  gtk_widget_show_all(v.ventana);

  bucle_principal = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard g(m_bucle);
    bucle = Bucle::Corriendo;
  }
  g_idle_add(lista_avisar, nullptr);
  g_main_loop_run(bucle_principal);
  bucle_terminado();

  if (v.opciones.menu) (void)v.opciones.menu->shell_fijar(nullptr);
  // Si salió por ventana_cerrar la ventana sigue ahí; se cierra ahora.
  if (activa) gtk_widget_destroy(v.ventana);
  if (v.atajos) g_object_unref(v.atajos);
  g_main_loop_unref(bucle_principal);
  bucle_principal = nullptr;
  return codigo_de_salida;
}

bool ventana_en_su_hilo(const std::function<void()>& f) {
  if (en_el_hilo_de_gtk()) {
    f();
    return true;
  }
  auto t = std::make_shared<Tarea>();
  t->f = &f;
  auto hecha = t->hecha.get_future();
  {
    std::lock_guard g(m_bucle);
    if (bucle != Bucle::Corriendo) return false;
    pendientes.push_back(t);
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, tarea_correr,
                             new std::shared_ptr<Tarea>(t), tarea_soltar);
  return hecha.get();
}

void ventana_traer_al_frente() {
  ventana_en_su_hilo([] {
    if (!activa) return;
    gtk_window_deiconify(GTK_WINDOW(activa->ventana));
    gtk_window_present(GTK_WINDOW(activa->ventana));
  });
}

ResultadoCrudo<void> ventana_captura_guardar(const std::filesystem::path& archivo) {
  return en_su_hilo_o(
      [&]() -> ResultadoCrudo<void> {
        if (!activa) return std::unexpected("no hay ventana");
        GdkWindow* w = gtk_widget_get_window(activa->ventana);
        if (!w) return std::unexpected("la ventana todavía no se muestra");
        GdkPixbuf* imagen =
            gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
        if (!imagen) return std::unexpected("no se pudo leer la imagen de la ventana");
        GError* error = nullptr;
        bool bien = gdk_pixbuf_save(imagen, archivo.c_str(), "png", &error, nullptr);
        g_object_unref(imagen);
        if (!bien) {
          std::string texto = error ? error->message : "falla desconocida";
          g_clear_error(&error);
          return std::unexpected(texto);
        }
        return {};
      },
      std::unexpected("la ventana no está corriendo"));
}

BarraDeMenu ventana_menu_leer() {
  return en_su_hilo_o(
      []() {
        BarraDeMenu barra;
        if (!activa || !activa->barra) return barra;
        GList* menus = gtk_container_get_children(GTK_CONTAINER(activa->barra));
        for (GList* m = menus; m; m = m->next) {
          auto* titulo = GTK_MENU_ITEM(m->data);
          Submenu s{mnemonico_desde_gtk(gtk_menu_item_get_label(titulo)), {}};
          GList* items = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(titulo)));
          for (GList* i = items; i; i = i->next) {
            auto* w = GTK_WIDGET(i->data);
            if (GTK_IS_SEPARATOR_MENU_ITEM(w)) {
              s.elementos.emplace_back(SeparadorDeMenu{});
              continue;
            }
            ItemDeMenu item{static_cast<const char*>(g_object_get_data(G_OBJECT(w), "zoq-id")),
                            mnemonico_desde_gtk(gtk_menu_item_get_label(GTK_MENU_ITEM(w))),
                            static_cast<bool>(gtk_widget_get_sensitive(w)),
                            std::nullopt};
            GList* cierres = gtk_widget_list_accel_closures(w);
            if (cierres) {
              auto* cierre = static_cast<GClosure*>(cierres->data);
              GtkAccelGroup* grupo = gtk_accel_group_from_accel_closure(cierre);
              GtkAccelKey* clave = gtk_accel_group_find(
                  grupo, [](GtkAccelKey*, GClosure* c, gpointer d) -> gboolean { return c == d; },
                  cierre);
              if (clave) item.atajo = atajo_escribir(clave->accel_key, clave->accel_mods);
            }
            g_list_free(cierres);
            s.elementos.emplace_back(std::move(item));
          }
          g_list_free(items);
          barra.push_back(std::move(s));
        }
        g_list_free(menus);
        return barra;
      },
      BarraDeMenu{});
}

bool ventana_atajo_pulsar(std::string_view atajo) {
  auto a = atajo_leer(atajo);
  if (!a) return false;
  return en_su_hilo_o(
      [&] {
        return activa && gtk_accel_groups_activate(G_OBJECT(activa->ventana), a->tecla,
                                                   a->modificadores);
      },
      false);
}

void ventana_cierre_pedir() {
  ventana_en_su_hilo([] {
    if (activa) gtk_window_close(GTK_WINDOW(activa->ventana));
  });
}

ResultadoCrudo<std::optional<std::filesystem::path>> ventana_carpeta_elegir(
    std::string_view titulo, const std::filesystem::path& inicial) {
  ResultadoCrudo<std::optional<std::filesystem::path>> r =
      std::unexpected("la ventana no está abierta");
  ventana_en_su_hilo([&] {
    GtkWidget* d = gtk_file_chooser_dialog_new(
        std::string(titulo).c_str(), activa ? GTK_WINDOW(activa->ventana) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancelar", GTK_RESPONSE_CANCEL, "_Elegir",
        GTK_RESPONSE_ACCEPT, nullptr);
    if (!d) return;
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    // Sólo carpetas del disco: nada de ubicaciones remotas sin ruta.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
    if (!inicial.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), inicial.c_str());
    r = std::optional<std::filesystem::path>();
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* elegida = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
        std::string texto = elegida;
        g_free(elegida);
        if (!texto.empty() && g_utf8_validate(texto.c_str(), -1, nullptr)) r = std::filesystem::path(texto);
      }
    }
    gtk_widget_destroy(d);
  });
  return r;
}

Escritorio escritorio_gtk() {
  return {&ventana_preparar, &ventana_correr, &ventana_traer_al_frente, &ventana_en_su_hilo,
          &ventana_carpeta_elegir};
}

}  // namespace zoq
