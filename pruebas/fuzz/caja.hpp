// La caja de los blancos de fuzzing que corren comandos: una carpeta de datos temporal con
// su zoq.sqlite, una administradora con la sesión abierta y ningún programa del escritorio
// lanzado. Cada entrada empieza sobre la misma base (copiada de una plantilla en memoria),
// así una falla se repite con la sola entrada que la encontró.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "contencion/contencion.hpp"
#include "lib/despacho.hpp"
#include "plataforma/abrir.hpp"

namespace zoq::fuzz {

namespace fs = std::filesystem;

// Los comandos que salen de la carpeta temporal: mandan a una impresora o a un host de la
// red, cambian de carpeta lo que la caja escribe, reemplazan la base o terminan el proceso.
inline const std::set<std::string, std::less<>> COMANDOS_DE_AFUERA = {
    "impresora_imprimir_prueba", "cajon_abrir",       "ticket_imprimir",   "anulacion_imprimir",
    "etiquetas_imprimir_termica", "general_guardar",  "respaldo_configurar", "respaldo_restaurar",
    "caja_reiniciar",             "ventana_cerrar"};

inline ResultadoCrudo<void> sin_lanzar(const std::vector<std::string>&) { return {}; }

inline void revisar(bool ok, const char* que) {
  if (!ok) {
    std::fprintf(stderr, "la caja de fuzzing no arrancó: %s\n", que);
    std::abort();
  }
}

class CajaDeFuzzing {
 public:
  CajaDeFuzzing() {
    char plantilla_carpeta[] = "/tmp/zoq-fuzz-XXXXXX";
    revisar(mkdtemp(plantilla_carpeta) != nullptr, "mkdtemp");
    carpeta_ = plantilla_carpeta;
    static fs::path borrar_al_salir;
    borrar_al_salir = carpeta_;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(borrar_al_salir, ec);
    });
    fs::create_directories(carpeta_ / "casa");
    fs::create_directories(carpeta_ / "archivos");
    setenv("HOME", (carpeta_ / "casa").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (carpeta_ / "casa/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (carpeta_ / "casa/.local/share").c_str(), 1);
    setenv("BRASVOLEN_ZOQ_DATOS", carpeta_.c_str(), 1);
    lanzador_fijar(&sin_lanzar);
    // La caja nunca se marca lista, así todo pánico (también el que un comando crítico
    // contiene y contesta con su error fijo) llega acá: es un hallazgo, con su pila.
    gancho_de_panico_instalar("0.0.0-fuzz", carpeta_, carpeta_ / "zoq.sqlite", [](std::string detalle) {
      std::fprintf(stderr, "pánico: %s\n", detalle.c_str());
      std::abort();
    });

    auto p = Conexion::en_memoria();
    revisar(p && abrir_base(*p), "plantilla");
    plantilla_.emplace(std::move(*p));
    revisar(static_cast<bool>(plantilla_->ejecutar(
                "INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, creado_at, "
                "actualizado_at) VALUES ('u-admin', 'ana', 'Ana', 'admin', 'h', 1, 'x', 'x')")),
            "administradora");
    revisar(static_cast<bool>(config_guardar(*plantilla_, CLAVE_CARPETA_DE_ARCHIVOS,
                                             (carpeta_ / "archivos").string())),
            "carpeta de archivos");

    auto c = Conexion::abrir((carpeta_ / "zoq.sqlite").string());
    revisar(c && abrir_base(*c), "base");
    estado_.emplace(std::move(*c));
    servicios.estado = &*estado_;
    servicios.version = "0.0.0-fuzz";
  }

  // La base vuelve a la plantilla, la sesión a la de la administradora, y lo que escribió
  // la entrada anterior (respaldos, planillas) se borra.
  void reiniciar() {
    for (const char* carpeta : {"archivos", "respaldos"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(carpeta_ / carpeta, ec)) fs::remove_all(e.path(), ec);
    }
    {
      auto c = conexion_tomar(*estado_);
      sqlite3_backup* b = sqlite3_backup_init(c->crudo(), "main", plantilla_->crudo(), "main");
      revisar(b != nullptr, "copia de la plantilla");
      revisar(sqlite3_backup_step(b, -1) == SQLITE_DONE, "copia de la plantilla");
      sqlite3_backup_finish(b);
    }
    sesion_guardar(*estado_, Sesion{"u-admin", "ana", "Ana", RolZoq::Admin, "prueba", "x", {}});
  }

  // Corre el comando por el despachador y espera su respuesta.
  Respuesta llamar(std::string nombre, json argumentos) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    auto d = comando_despachar(servicios, Llamada{std::move(nombre), std::move(argumentos),
                                                  [&p](Respuesta r) { p.set_value(std::move(r)); }});
    if (d == Despacho::NoAtendido) return Rechazo{"no atendido"};
    return f.get();
  }

  Servicios servicios;

 private:
  fs::path carpeta_;
  std::optional<Conexion> plantilla_;
  std::optional<EstadoCompartido> estado_;
};

}  // namespace zoq::fuzz
