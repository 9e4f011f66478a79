#!/usr/bin/env bash
# El registro, la anulación y la devolución de dos compilaciones, medidos en la misma
# corrida: las dos bench_zoq se turnan vuelta por vuelta (una vuelta empieza una, la
# siguiente la otra), así las dos ven la misma máquina compartida y el mismo disco. Da la
# mediana de los p50 de cada una (de pared y de procesador) y la razón ahora ÷ antes; con la
# carpeta en /dev/shm mide sin disco.
#
# Uso: bench/comparar_ventas.sh BENCH_ANTES BENCH_AHORA [VUELTAS] [CARPETA] [FILTRO]
#   VUELTAS: 6; CARPETA: la actual (la de las bases, ZOQ_BENCH_CARPETA);
#   FILTRO: 'BM_venta_(registrar|anular|devolver)/'.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
antes=$(realpath "$1")
ahora=$(realpath "$2")
vueltas=${3:-6}
carpeta=${4:-$PWD}
filtro=${5:-'BM_venta_(registrar|anular|devolver)/'}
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
    r = {}
    for f in sorted(glob.glob(os.path.join(sys.argv[1], cual + "-*.json"))):
        for b in json.load(open(f))["benchmarks"]:
            for k in ("p50_ms", "cpu_p50_ms", "vara_p99_ms"):
                if k in b:
                    r.setdefault(k, {}).setdefault(b["name"], []).append(b[k])
    return r

antes, ahora = leer("antes"), leer("ahora")
for k, titulo in (("p50_ms", "p50 de pared"), ("cpu_p50_ms", "p50 de procesador (todos los hilos)")):
    if k not in antes or k not in ahora:
        continue
    print(f"{titulo}: {'antes':>10}{'ahora':>10}{'razón':>8}   cada vuelta (antes | ahora)")
    for nombre in antes[k]:
        a, b = statistics.median(antes[k][nombre]), statistics.median(ahora[k][nombre])
        vueltas = " ".join(f"{x:.3f}" for x in antes[k][nombre]) + " | " + " ".join(f"{x:.3f}" for x in ahora[k][nombre])
        print(f"  {nombre:<34}{a:>8.3f}ms{b:>8.3f}ms{b / a:>8.3f}   {vueltas}")
print("vara p99 (ms, mediana): antes", f"{statistics.median(sum(antes['vara_p99_ms'].values(), [])):.3f}",
      "ahora", f"{statistics.median(sum(ahora['vara_p99_ms'].values(), [])):.3f}")
PY
