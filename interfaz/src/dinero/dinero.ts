// Las cuentas de plata que la interfaz hace igual que la caja, en centavos enteros
// (BigInt: un importe de 64 bits no entra exacto en un number).

const DIEZ_MIL = 10000n;

// Un number llega truncado: los centavos y las milésimas son enteros.
export function a_bigint(v: bigint | number): bigint {
  return typeof v === 'bigint' ? v : BigInt(Math.trunc(v));
}

// Agrupa de a tres con punto.
export function miles(entero: string): string {
  return entero.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

function total_con_iva(neto: bigint, bp: bigint): bigint {
  return neto + (neto * bp + 5000n) / DIEZ_MIL;
}

// El mayor neto n con n + IVA(n) ≤ final, con el IVA redondeado a medio centavo para arriba.
export function precio_neto_desde_final(final: bigint, bp: bigint): bigint {
  if (bp <= 0n || final <= 0n) return final;
  const d = DIEZ_MIL + bp;
  let n = (final * DIEZ_MIL + d / 2n) / d;
  while (n > 0n && total_con_iva(n, bp) > final) n -= 1n;
  while (total_con_iva(n + 1n, bp) <= final) n += 1n;
  return n;
}

// "$ 1.234,56": pesos agrupados de a tres con punto y dos centavos tras la coma.
export function importe_formatear(cents: bigint): string {
  const signo = cents < 0n ? '-' : '';
  const valor = cents < 0n ? -cents : cents;
  const pesos = miles((valor / 100n).toString());
  const centavos = (valor % 100n).toString().padStart(2, '0');
  return `${signo}$ ${pesos},${centavos}`;
}
