// Leer una entrada de un ZIP escrito por la caja (un .xlsx), para mirar sus partes XML.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>

namespace zoq::pruebas {

// El contenido de la entrada, o un texto entre paréntesis que dice qué falló.
inline std::string zip_leer(const std::filesystem::path& archivo, const char* entrada) {
  int error = 0;
  zip_t* z = zip_open(archivo.c_str(), ZIP_RDONLY, &error);
  if (!z) return "(no abre como zip)";
  std::string texto = "(falta " + std::string(entrada) + ")";
  zip_stat_t st;
  if (zip_stat(z, entrada, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, entrada, 0)) {
      texto.assign(st.size, '\0');
      if (zip_fread(f, texto.data(), st.size) != static_cast<zip_int64_t>(st.size)) texto = "(lectura corta)";
      zip_fclose(f);
    }
  }
  zip_close(z);
  return texto;
}

}  // namespace zoq::pruebas
