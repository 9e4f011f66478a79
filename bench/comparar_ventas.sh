#!/usr/bin/env bash
# El registro, la anulación y la devolución de dos compilaciones, medidos en la misma
# corrida: las dos bench_zoq se turnan vuelta por vuelta (una vuelta empieza una, la
# siguiente la otra), así las dos ven la misma máquina compartida y el mismo disco. Da la
# mediana de los p50 de cada una y la razón ahora ÷ antes; con la carpeta en /dev/shm mide
# sin disco.
#
# Uso: bench/comparar_ventas.sh BENCH_ANTES BENCH_AHORA [VUELTAS] [CARPETA] [FILTRO]
#   VUELTAS: 6; CARPETA: la actual (la de las bases, ZOQ_BENCH_CARPETA);
#   FILTRO: 'BM_venta_(registrar|anular|devolver)$'.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
antes=$(realpath "$1")
ahora=$(realpath "$2")
vueltas=${3:-6}
carpeta=${4:-$PWD}
filtro=${5:-'BM_venta_(registrar|anular|devolver)$'}
salida=$(mktemp -d)
trap 'rm -rf "$salida"' EXIT

correr() {  # nombre binario vuelta
  ZOQ_BENCH_CARPETA=$carpeta TZ=America/Argentina/Buenos_Aires nice -n 5 "$2" \
    --benchmark_filter="$filtro" --benchmark_format=json >"$salida/$1-$3.json" 2>/dev/null
}

for ((v = 1; v <= vueltas; v++)); do
  if ((v % 2)); then
    correr antes "$antes" "$v"
    correr ahora "$ahora" "$v"
  else
    correr ahora "$ahora" "$v"
    correr antes "$antes" "$v"
  fi
  echo "vuelta $v de $vueltas" >&2
done

python3 - "$salida" <<'PY'
import glob, json, os, statistics, sys

def leer(cual):
    p50, vara = {}, {}
    for f in sorted(glob.glob(os.path.join(sys.argv[1], cual + "-*.json"))):
        for b in json.load(open(f))["benchmarks"]:
            p50.setdefault(b["name"], []).append(b["p50_ms"])
            vara.setdefault(b["name"], []).append(b["vara_p99_ms"])
    return p50, vara

antes, vara_antes = leer("antes")
ahora, vara_ahora = leer("ahora")
print(f"{'medición':<32}{'antes p50':>11}{'ahora p50':>11}{'razón':>8}   p50 de cada vuelta (antes | ahora)")
for nombre in antes:
    a, b = statistics.median(antes[nombre]), statistics.median(ahora[nombre])
    vueltas = " ".join(f"{x:.3f}" for x in antes[nombre]) + " | " + " ".join(f"{x:.3f}" for x in ahora[nombre])
    print(f"{nombre:<32}{a:>9.3f}ms{b:>9.3f}ms{b / a:>8.3f}   {vueltas}")
print("vara p99 (ms, mediana): antes",
      f"{statistics.median(sum(vara_antes.values(), [])):.3f}", "ahora",
      f"{statistics.median(sum(vara_ahora.values(), [])):.3f}")
PY
