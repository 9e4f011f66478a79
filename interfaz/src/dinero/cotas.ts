// Las cotas de las cifras que entran a la caja, las mismas de src/precio/cotas.hpp (las dos
// se revisan contra pruebas/casos/cotas.json): un precio o un costo por unidad, un importe
// (un pago, un movimiento de caja, el efectivo contado) y una cantidad. Cada formulario
// rechaza con ellas lo que la caja rechazaría, antes de mandarlo. Todas entran exactas en un
// number: la más grande está por debajo de 2^53.
import { a_bigint, importe_formatear, miles } from './dinero';

export const PRECIO_MAXIMO_CENTS = 99_999_999_999;
export const IMPORTE_MAXIMO_CENTS = 999_999_999_999_999;
export const CANTIDAD_MAXIMA_MILI = 999_999_999_999;
// El stock mínimo va en unidades enteras.
export const STOCK_MINIMO_MAXIMO = 999_999_999;

export type ClaseDeCifra = 'precio' | 'importe' | 'cantidad' | 'stockMinimo';

// [mínimo, máximo] de cada clase: un precio y un stock mínimo de 0 al tope; un importe y una
// cantidad, con su signo.
const COTAS: Readonly<Record<ClaseDeCifra, readonly [bigint, bigint]>> = {
  precio: [0n, BigInt(PRECIO_MAXIMO_CENTS)],
  stockMinimo: [0n, BigInt(STOCK_MINIMO_MAXIMO)],
  importe: [-BigInt(IMPORTE_MAXIMO_CENTS), BigInt(IMPORTE_MAXIMO_CENTS)],
  cantidad: [-BigInt(CANTIDAD_MAXIMA_MILI), BigInt(CANTIDAD_MAXIMA_MILI)],
};

export function cifra_entra(clase: ClaseDeCifra, v: number | bigint): boolean {
  if (typeof v === 'number' && !Number.isFinite(v)) return false;
  const n = a_bigint(v);
  const [minimo, maximo] = COTAS[clase];
  return n >= minimo && n <= maximo;
}

// Los topes como los lee una persona, iguales a los de los mensajes de la caja.
export const TOPE_ESCRITO: Readonly<Record<ClaseDeCifra, string>> = {
  precio: importe_formatear(BigInt(PRECIO_MAXIMO_CENTS)),
  importe: importe_formatear(BigInt(IMPORTE_MAXIMO_CENTS)),
  cantidad: `${miles(String(Math.floor(CANTIDAD_MAXIMA_MILI / 1000)))},${String(CANTIDAD_MAXIMA_MILI % 1000).padStart(3, '0')}`,
  stockMinimo: miles(String(STOCK_MINIMO_MAXIMO)),
};

// "{que} no puede pasar de {tope}." y que se revisen los ceros, como lo dice la caja.
export function fuera_de_cota(que: string, clase: ClaseDeCifra): string {
  return `${que} no puede pasar de ${TOPE_ESCRITO[clase]}. Revisá que no tenga ceros de más.`;
}

// El texto de fuera_de_cota si `v` pasa de la cota de su clase; null si entra.
export function cifra_revisar(que: string, clase: ClaseDeCifra, v: number | bigint): string | null {
  return cifra_entra(clase, v) ? null : fuera_de_cota(que, clase);
}
