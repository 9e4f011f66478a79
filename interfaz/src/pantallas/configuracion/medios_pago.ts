// Los medios de pago como los ve la configuración: el orden de la lista, la tecla de
// cada uno en el cobro, el texto del descuento y el movimiento con las flechas.
import { numero_mostrar } from '../../formato/formato';

export type MedioDePago = {
  id: string;
  nombre: string;
  tipo: string;
  activo: boolean;
  orden: number;
  descuentoBp: number;
};

export const TIPOS_DE_MEDIO = [
  ['efectivo', 'Efectivo'],
  ['tarjeta_debito', 'Débito'],
  ['tarjeta_credito', 'Crédito'],
  ['transferencia', 'Transferencia'],
  ['qr', 'QR'],
  ['otro', 'Otro'],
] as const;

const colacion = new Intl.Collator('es');

export function medios_ordenar(l: readonly MedioDePago[]): MedioDePago[] {
  const activos = l.filter((m) => m.activo).sort((a, b) => a.orden - b.orden || colacion.compare(a.nombre, b.nombre));
  const inactivos = l.filter((m) => !m.activo).sort((a, b) => colacion.compare(a.nombre, b.nombre));
  return [...activos, ...inactivos];
}

// La tecla del medio activo en la posición n (desde 1): F1 a F9; del décimo en adelante, nada.
export function tecla_de(posicion: number): string | null {
  return posicion >= 1 && posicion <= 9 ? `F${posicion}` : null;
}

export function descuento_texto(bp: number): string {
  return `${numero_mostrar(bp / 100)} %`;
}

export function ajuste_texto(bp: number): string {
  return bp > 0 ? `−${descuento_texto(bp)}` : '—';
}

// Cambia el medio con su vecino entre los activos y renumera; en las puntas, nada (null).
export function medio_mover(lista: readonly MedioDePago[], id: string, hacia: -1 | 1): MedioDePago[] | null {
  const ordenada = medios_ordenar(lista);
  const activos = ordenada.filter((m) => m.activo);
  const i = activos.findIndex((m) => m.id === id);
  const j = i + hacia;
  if (i < 0 || j < 0 || j >= activos.length) return null;
  [activos[i], activos[j]] = [activos[j], activos[i]];
  return [...activos.map((m, k) => ({ ...m, orden: k + 1 })), ...ordenada.filter((m) => !m.activo)];
}

// Los nombres entre « » en lista castellana: «A», «B» y «C».
export function lista_de_nombres(nombres: readonly string[]): string {
  const q = nombres.map((n) => `«${n}»`);
  return q.length <= 1 ? (q[0] ?? '') : `${q.slice(0, -1).join(', ')} y ${q[q.length - 1]}`;
}

export function etiqueta_de_tipo(tipo: string): string {
  return TIPOS_DE_MEDIO.find(([k]) => k === tipo)?.[1] ?? tipo;
}
