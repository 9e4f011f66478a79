// Una caja de prueba sobre un zoq.sqlite de verdad en una carpeta temporal: lo que
// necesitan los respaldos, la restauración y el reinicio (una base en memoria no tiene
// carpeta de respaldos). Tiene una administradora con la sesión abierta, el servicio del
// vínculo, su propia carpeta de archivos y un grabador de los avisos a la interfaz; los
// programas del escritorio (abrir carpetas) no se lanzan.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apoyo/consultas.hpp"
#include "apoyo/llamar.hpp"
#include "base/config.hpp"
#include "base/migraciones.hpp"
#include "base/texto.hpp"
#include "emision/emision.hpp"
#include "plataforma/abrir.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq::pruebas {

namespace fs = std::filesystem;

// Reports success without running anything, so code that launches a program carries on as if it
// had started.
inline ResultadoCrudo<void> sin_lanzar(const std::vector<std::string>&) { return {}; }

// SetUp builds the folder, the database and the services in that order, and TearDown detaches the
// global hooks before removing anything. servicios holds plain pointers; the unique_ptr members
// own the objects behind them.
class CajaEnArchivo : public ::testing::Test {
 protected:
  // A new id per fixture object keeps tests from sharing a folder, even when several processes run
  // at once.
  const fs::path carpeta = fs::temp_directory_path() / ("zoq-caja-" + id_nuevo());
  // A pointer because the state needs a connection that SetUp opens, and so that TearDown can
  // destroy it before deleting the folder.
  std::unique_ptr<EstadoCompartido> estado_;
  std::unique_ptr<ServicioDeVinculacion> vinculacion;
  Servicios servicios;
  Lanzador lanzador_anterior = nullptr;
  // Guards avisos on both writing and reading, in case a notice arrives from another thread.
  std::mutex m_avisos;
  std::vector<std::string> avisos;  // "nombre" o "nombre {datos}"

  fs::path base() const { return carpeta / "zoq.sqlite"; }
  fs::path respaldos() const { return carpeta / "respaldos"; }
  fs::path archivos() const { return carpeta / "archivos"; }
  EstadoCompartido& estado() { return *estado_; }

  void SetUp() override {
    // Creates carpeta too, as the parent of archivos; SQLite cannot create its file in a folder
    // that does not exist. The respaldos folder is not made here.
    fs::create_directories(archivos());
    auto c = Conexion::abrir(base().string());
    ASSERT_TRUE(c);
    ASSERT_TRUE(abrir_base(*c));
    estado_ = std::make_unique<EstadoCompartido>(std::move(*c));
    vinculacion = servicio_de_vinculacion_crear(carpeta, "0.1.0");
    servicios.estado = estado_.get();
    servicios.vinculacion = vinculacion.get();
    // Keeps the launcher that was in place, for TearDown to restore.
    lanzador_anterior = lanzador_fijar(&sin_lanzar);
    // The callback captures this, so it has to be removed before the fixture goes away.
    interfaz_avisador_instalar([this](std::string_view nombre, const std::optional<nlohmann::json>& d)
                                   -> ResultadoCrudo<void> {
      std::lock_guard g(m_avisos);
      avisos.push_back(d ? std::string(nombre) + " " + d->dump() : std::string(nombre));
      return {};
    });
    sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, creado_at, actualizado_at) "
        "VALUES ('u-admin', 'ana', 'Ana', 'admin', 'h', 1, 'x', 'x')");
    config(CLAVE_CARPETA_DE_ARCHIVOS, archivos().string());
    como_admin();
  }

  void TearDown() override {
    interfaz_avisador_instalar(nullptr);
    lanzador_fijar(lanzador_anterior);
    // Destroys the state, and the connection it owns, before the folder holding the database file
    // is removed.
    estado_.reset();
    std::error_code ec;
    // With an error_code, a file that cannot be deleted does not throw and so does not fail the
    // test.
    fs::remove_all(carpeta, ec);
  }

  void como_admin() {
    sesion_guardar(estado(), Sesion{"u-admin", "ana", "Ana", RolZoq::Admin, "prueba", "x", {}});
  }
  void sql(const std::string& s) {
    auto r = conexion_tomar(estado())->lote(s);
    ASSERT_TRUE(r) << s << ": " << r.error().mensaje;
  }
  void config(std::string_view clave, std::string_view valor) {
    ASSERT_TRUE(config_guardar(*conexion_tomar(estado()), clave, valor));
  }
  std::optional<std::string> config_de(std::string_view clave) {
    return config_leer(*conexion_tomar(estado()), clave).value();
  }
  template <class... A>
  std::int64_t entero(const std::string& s, const A&... a) {
    return entero_de(estado(), s, a...);
  }
  std::vector<std::string> textos(const std::string& s) { return textos_de(estado(), s); }
  // A missing folder gives an empty list, the same as an empty one, because the error goes to ec.
  // Subfolders are skipped.
  std::vector<std::string> archivos_de(const fs::path& carpeta_) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta_, ec))
      if (e.is_regular_file()) r.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::ranges::sort(r);
    return r;
  }
  // Returns a copy made under the lock, so the test can go through it while new notices arrive.
  std::vector<std::string> avisos_vistos() {
    std::lock_guard g(m_avisos);
    return avisos;
  }

  JsonOrdenado exito(const std::string& nombre, json argumentos = json::object()) {
    return pruebas::exito(servicios, nombre, std::move(argumentos));
  }
  ErrorZoq error(const std::string& nombre, json argumentos = json::object()) {
    return pruebas::error(servicios, nombre, std::move(argumentos));
  }
};

}  // namespace zoq::pruebas
