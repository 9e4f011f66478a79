// El paquete ZIP del libro y su escritura. Las entradas llevan fecha fija (1980-01-01
// 00:00, la primera que admite el formato), permisos 0644 de Unix y ningún campo extra,
// para que el mismo libro salga siempre con los mismos bytes.
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "error/anotar.hpp"
#include "informes_excel/armado.hpp"
#include "informes_excel/informes_excel.hpp"
#include "plataforma/escritura.hpp"

namespace zoq {
namespace {

constexpr zip_uint16_t FECHA_DOS = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint16_t HORA_DOS = 0;
constexpr zip_uint32_t ATRIBUTOS_UNIX = 0100644u << 16;     // archivo común, rw-r--r--
constexpr zip_uint32_t NIVEL_DEFLATE = 6;

constexpr std::string_view AYUDA_DISCO =
    "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta.";

struct FuenteLiberar {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ArchivoDescartar {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Fuente = std::unique_ptr<zip_source_t, FuenteLiberar>;
using Zip = std::unique_ptr<zip_t, ArchivoDescartar>;

std::string zip_error_texto(zip_error_t* e) {
  std::string texto = zip_error_strerror(e);
  zip_error_fini(e);
  return texto;
}

Resultado<void> entrada_agregar(zip_t* zip, const ParteDeLibro& parte) {
  // La fuente no copia: el contenido vive en `partes` hasta después de zip_close.
  zip_source_t* datos = zip_source_buffer(zip, parte.contenido.data(), parte.contenido.size(), 0);
  if (!datos) return fallo(error_de_armado(zip_strerror(zip)));
  zip_int64_t indice = zip_file_add(zip, parte.nombre.c_str(), datos, 0);
  if (indice < 0) {
    zip_source_free(datos);
    return fallo(error_de_armado(zip_strerror(zip)));
  }
  auto i = static_cast<zip_uint64_t>(indice);
  if (zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, NIVEL_DEFLATE) != 0 ||
      zip_file_set_dostime(zip, i, HORA_DOS, FECHA_DOS, 0) != 0 ||
      zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, ATRIBUTOS_UNIX) != 0)
    return fallo(error_de_armado(zip_strerror(zip)));
  return {};
}

Resultado<std::vector<std::uint8_t>> fuente_leer(zip_source_t* fuente) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(fuente, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      zip_source_open(fuente) != 0)
    return fallo(error_de_armado(zip_error_strerror(zip_source_error(fuente))));
  std::vector<std::uint8_t> bytes(st.size);
  zip_int64_t leidos = zip_source_read(fuente, bytes.data(), bytes.size());
  zip_source_close(fuente);
  if (leidos != static_cast<zip_int64_t>(bytes.size()))
    return fallo(error_de_armado(zip_error_strerror(zip_source_error(fuente))));
  return bytes;
}

}  // namespace

Resultado<std::vector<std::uint8_t>> xlsx_armar(const std::vector<HojaDePlanilla>& hojas) {
  std::vector<ParteDeLibro> partes = TRY(xlsx_partes(hojas));

  zip_error_t error;
  zip_error_init(&error);
  Fuente fuente(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!fuente) return fallo(error_de_armado(zip_error_texto(&error)));
  // El archivo toma la fuente y la suelta al cerrar; sin esto se llevaría el buffer.
  zip_source_keep(fuente.get());
  Zip zip(zip_open_from_source(fuente.get(), ZIP_TRUNCATE, &error));
  if (!zip) {
    zip_source_free(fuente.get());  // la referencia que tomó zip_open_from_source
    return fallo(error_de_armado(zip_error_texto(&error)));
  }
  zip_error_fini(&error);

  for (const ParteDeLibro& parte : partes) TRY(entrada_agregar(zip.get(), parte));
  if (zip_close(zip.get()) != 0) return fallo(error_de_armado(zip_strerror(zip.get())));
  zip.release();  // zip_close ya liberó el archivo
  return fuente_leer(fuente.get());
}

namespace {

Resultado<void> carpeta_de_la_planilla_asegurar(const std::filesystem::path& carpeta) {
  if (carpeta.empty()) return {};
  if (std::error_code ec = carpeta_asegurar(carpeta)) {
    error_anotar(fmt::format("no se pudo crear {}: {}", carpeta.string(), ec.message()));
    return fallo(error_nuevo(CodigoDeError::Base, "No se pudo crear la carpeta de la planilla.",
                             std::string(AYUDA_DISCO)));
  }
  return {};
}

ErrorZoq planilla_no_guardada(const std::filesystem::path& ruta, std::error_code ec) {
  error_anotar(fmt::format("no se pudo escribir {}: {}", ruta.string(), ec.message()));
  return error_nuevo(CodigoDeError::Base, "No se pudo guardar la planilla.",
                     fmt::format("{} Si la tenés abierta en Excel, cerrala.", AYUDA_DISCO));
}

}  // namespace

Resultado<void> xlsx_escribir(const std::filesystem::path& ruta,
                              const std::vector<HojaDePlanilla>& hojas) {
  std::vector<std::uint8_t> bytes = TRY(xlsx_armar(hojas));
  TRY(carpeta_de_la_planilla_asegurar(ruta.parent_path()));
  if (std::error_code ec = archivo_reemplazar(ruta, bytes)) return fallo(planilla_no_guardada(ruta, ec));
  return {};
}

Resultado<std::filesystem::path> xlsx_nuevo_escribir(const std::filesystem::path& carpeta, const std::string& nombre,
                                                     const std::vector<HojaDePlanilla>& hojas) {
  std::vector<std::uint8_t> bytes = TRY(xlsx_armar(hojas));
  TRY(carpeta_de_la_planilla_asegurar(carpeta));
  // Cada nombre que otro ganó queda ocupado para la vuelta siguiente: hay a lo sumo una por
  // nombre de la serie.
  for (int vuelta = 0; vuelta < 99; ++vuelta) {
    auto ruta = ruta_libre_elegir(carpeta, nombre);
    if (!ruta) break;
    const std::error_code ec = archivo_nuevo_escribir(*ruta, bytes);
    if (ec == std::errc::file_exists) continue;
    if (ec) return fallo(planilla_no_guardada(*ruta, ec));
    return std::move(*ruta);
  }
  return fallo(sin_nombre_libre(nombre));
}

}  // namespace zoq
