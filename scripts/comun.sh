# Funciones compartidas por scripts/correr y scripts/probar: instalar lo que falta y compilar.
set -euo pipefail
RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PAQUETES=(g++ cmake ninja-build pkg-config libsqlite3-dev nlohmann-json3-dev libsodium-dev
  libargon2-dev libutf8proc-dev libboost1.81-dev libfmt-dev libgtest-dev libgmock-dev
  libbenchmark-dev ccache libzip-dev python3-openpyxl libbrotli-dev libcurl4-openssl-dev nodejs chromium
  libwebkit2gtk-4.1-dev xvfb xauth x11-utils unzip
  libcups2-dev libqrcodegencpp-dev zbar-tools qpdf poppler-utils libssl-dev
  clang-14 libclang-rt-14-dev)

instalar_paquetes() {
  local faltan=()
  for p in "${PAQUETES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
  done
  # Algunos nodejs traen su propio npm; el paquete npm de Debian sólo hace falta si no hay.
  command -v npm >/dev/null || faltan+=(npm)
  [ ${#faltan[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q </dev/null
    apt-get install -y -q --no-install-recommends "${faltan[@]}" </dev/null
  else
    echo "Faltan paquetes. Instalalos con:" >&2
    echo "  sudo apt-get install -y ${faltan[*]}" >&2
    exit 1
  fi
}

# Corre un paso y escribe cuánto tardó, también si falló: una corrida lenta dice dónde.
etapa() {
  local nombre=$1 desde=$SECONDS rc=0
  shift
  "$@" || rc=$?
  echo "== etapa $nombre: $((SECONDS - desde)) s$([ $rc -eq 0 ] || echo " (falló con $rc)")" >&2
  return $rc
}

# Sin argumentos compila todo; con nombres de objetivos, sólo esos (y lo que necesitan).
compilar() {
  cmake -S "$RAIZ" -B "$RAIZ/build" -G Ninja >/dev/null
  if [ $# -eq 0 ]; then
    cmake --build "$RAIZ/build"
  else
    cmake --build "$RAIZ/build" --target "$@"
  fi
}

# Las pruebas de C++ con AddressSanitizer y UBSan, en build-san: sólo el programa de
# pruebas (y la caja que corren las de punta a punta), con la tabla de recursos de build/.
# Con las mismas opciones que build/: la caja instrumentada se compila aparte (ver
# ZOQ_SANITIZADORES en CMakeLists.txt) y los objetos de las pruebas salen de ccache.
compilar_sanitizada() {
  cmake -S "$RAIZ" -B "$RAIZ/build-san" -G Ninja -DZOQ_SANITIZADORES=ON \
    -DZOQ_RECURSOS_INTERFAZ="$RAIZ/build/generado/recursos_interfaz.cpp" >/dev/null
  cmake --build "$RAIZ/build-san" --target pruebas catalogo_muestra
}
