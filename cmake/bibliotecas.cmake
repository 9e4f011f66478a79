# Las bibliotecas de Debian que enlaza todo lo de src/: la compilación de la caja y la de
# los blancos de fuzzing (pruebas/fuzz) las buscan desde acá. ZOQ_BIBLIOTECAS es la lista
# para target_link_libraries.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(Cups REQUIRED)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
set(ZOQ_BIBLIOTECAS
  PkgConfig::SQLITE PkgConfig::SODIUM PkgConfig::ARGON2 PkgConfig::UTF8PROC PkgConfig::LIBZIP
  PkgConfig::BROTLIDEC PkgConfig::CURL PkgConfig::QRCODEGEN Cups::Cups
  nlohmann_json::nlohmann_json fmt::fmt Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
