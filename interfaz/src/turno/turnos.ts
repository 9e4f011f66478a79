// Lo que los diálogos del turno y la pestaña de caja deciden sin pantalla: nombres,
// diferencias, los chequeos de cada formulario y lo que propone el pase de turno.
import { cifra_revisar } from '../dinero/cotas';
import { AYUDA_IMPORTE, centavos_leer, importe_mostrar, importe_sin_signo_mostrar, largo_de_texto } from '../formato/formato';
import { LARGOS } from '../comunes/largos';

export type Turno = {
  id: string;
  numero: number | null;
  estado: 'abierto' | 'cerrado';
  abiertoAt: string;
  abiertoPorUsuarioId: string | null;
  abiertoPorNombre: string | null;
  inicialCents: number;
  cerradoAt: string | null;
  cerradoPorUsuarioId: string | null;
  cerradoPorNombre: string | null;
  contadoCents: number | null;
  esperadoCents: number | null;
  diferenciaCents: number | null;
  nota: string | null;
};

export const NOTA_MAXIMA = LARGOS['nota'];
export const CONCEPTO_MAXIMO = LARGOS['concepto'];

export const nombre_de_turno = (numero: number | null | undefined): string => (numero == null ? 'Turno' : `Turno ${numero}`);

export const tiene_arqueo = (t: Pick<Turno, 'esperadoCents' | 'diferenciaCents'>): boolean => t.esperadoCents !== null && t.diferenciaCents !== null;

export type ClaseDeDiferencia = 'exacta' | 'falta' | 'sobra';
export const clase_de_diferencia = (d: number): ClaseDeDiferencia => (d === 0 ? 'exacta' : d < 0 ? 'falta' : 'sobra');

// Cero sin signo; "+" o "−" delante del importe positivo.
export function con_signo(d: number): string {
  if (d === 0) return importe_mostrar(0);
  return d > 0 ? `+${importe_mostrar(d)}` : `\u2212${importe_mostrar(-d)}`;
}

export const MEDIOS_GENERICOS: Readonly<Record<string, string>> = {
  efectivo: 'Efectivo',
  tarjeta_debito: 'Débito',
  tarjeta_credito: 'Crédito',
  transferencia: 'Transferencia',
  qr: 'QR',
  otro: 'Otro',
};

type Errores<C extends string> = Partial<Record<C, string>>;

// `que` nombra la cifra en el texto de la cota, como lo dice la caja.
function leer_importe(texto: string, vacio: string, que: string): { cents: number } | { error: string } {
  if (texto.trim() === '') return { error: vacio };
  const c = centavos_leer(texto);
  if (c === null) return { error: AYUDA_IMPORTE };
  const fuera = cifra_revisar(que, 'importe', c);
  return fuera ? { error: fuera } : { cents: c };
}

export function revisar_apertura(texto: string): { cents: number } | { error: string } {
  return leer_importe(texto, 'Escribí con cuánto efectivo arranca la caja, aunque sea 0.', 'El efectivo inicial');
}

function revisar_nota(nota: string): { nota: string | null } | { error: string } {
  const n = nota.trim();
  if (largo_de_texto(n) > NOTA_MAXIMA) return { error: `La nota puede tener hasta ${NOTA_MAXIMA} caracteres.` };
  return { nota: n === '' ? null : n };
}

export type CierreRevisado = { contadoCents: number; nota: string | null };

export function revisar_cierre(contado: string, nota: string): { ok: CierreRevisado } | { errores: Errores<'contadoCents' | 'nota'> } {
  const c = leer_importe(contado, 'Escribí el efectivo que contaste, aunque sea 0.', 'Lo contado');
  const n = revisar_nota(nota);
  const errores: Errores<'contadoCents' | 'nota'> = {};
  if ('error' in c) errores.contadoCents = c.error;
  if ('error' in n) errores.nota = n.error;
  if ('error' in c || 'error' in n) return { errores };
  return { ok: { contadoCents: c.cents, nota: n.nota } };
}

export type ConteoDelPase = CierreRevisado & { retiradoCents: number };

export function revisar_conteo_del_pase(
  contado: string,
  retirado: string,
  nota: string,
): { ok: ConteoDelPase } | { errores: Errores<'contadoCents' | 'retiradoCents' | 'nota'> } {
  const c = leer_importe(contado, 'Escribí el efectivo que contaste, aunque sea 0.', 'Lo contado');
  const errores: Errores<'contadoCents' | 'retiradoCents' | 'nota'> = {};
  if ('error' in c) errores.contadoCents = c.error;
  let retiradoCents = 0;
  if (retirado.trim() !== '') {
    const r = centavos_leer(retirado);
    if (r === null) errores.retiradoCents = AYUDA_IMPORTE;
    else if ('cents' in c && r > c.cents) errores.retiradoCents = 'No puede ser más de lo que contaste.';
    else retiradoCents = r;
  }
  const n = revisar_nota(nota);
  if ('error' in n) errores.nota = n.error;
  if (Object.keys(errores).length > 0 || 'error' in c || 'error' in n) return { errores };
  return { ok: { contadoCents: c.cents, retiradoCents, nota: n.nota } };
}

// Lo que propone el pase como efectivo inicial: lo contado menos lo que se lleva quien sale.
export const inicial_del_pase = (contadoCents: number, retiradoCents: number): string =>
  importe_sin_signo_mostrar(Math.max(0, contadoCents - retiradoCents));

export const TIPOS_DE_MOVIMIENTO = [
  { tipo: 'ingreso', etiqueta: 'Ingreso', ejemplo: 'Cambio para la caja' },
  { tipo: 'retiro', etiqueta: 'Retiro', ejemplo: 'Depósito en el banco' },
  { tipo: 'gasto', etiqueta: 'Gasto', ejemplo: 'Artículos de limpieza' },
  { tipo: 'pago_proveedor', etiqueta: 'Pago a proveedor', ejemplo: 'Factura 0001-00001234' },
] as const;
export type TipoDeMovimiento = (typeof TIPOS_DE_MOVIMIENTO)[number]['tipo'];

export const importe_con_signo_de_movimiento = (tipo: string, importeCents: number): number =>
  tipo === 'ingreso' ? Math.abs(importeCents) : -Math.abs(importeCents);

export type MovimientoRevisado = { tipo: TipoDeMovimiento; importeCents: number; concepto: string; proveedorId: string | null };

export function revisar_movimiento(f: {
  tipo: TipoDeMovimiento;
  importe: string;
  concepto: string;
  proveedorId: string | null;
}): { ok: MovimientoRevisado } | { errores: Errores<'importeCents' | 'concepto' | 'proveedorId'> } {
  const errores: Errores<'importeCents' | 'concepto' | 'proveedorId'> = {};
  const i = leer_importe(f.importe, 'Escribí el importe.', 'El importe');
  if ('error' in i) errores.importeCents = i.error;
  else if (i.cents === 0) errores.importeCents = 'El importe tiene que ser mayor que cero.';
  const concepto = f.concepto.trim();
  if (concepto === '') errores.concepto = 'Escribí el concepto.';
  else if (largo_de_texto(concepto) > CONCEPTO_MAXIMO) errores.concepto = `El concepto puede tener hasta ${CONCEPTO_MAXIMO} caracteres.`;
  if (f.tipo === 'pago_proveedor' && !f.proveedorId) errores.proveedorId = 'Elegí el proveedor.';
  if (Object.keys(errores).length > 0 || 'error' in i) return { errores };
  return { ok: { tipo: f.tipo, importeCents: i.cents, concepto, proveedorId: f.tipo === 'pago_proveedor' ? f.proveedorId : null } };
}

// Flechas del selector de tipo: se da la vuelta entre los que se ofrecen.
export function tipo_vecino(tipos: readonly TipoDeMovimiento[], actual: TipoDeMovimiento, d: 1 | -1): TipoDeMovimiento {
  const i = tipos.indexOf(actual);
  return tipos[(i + d + tipos.length) % tipos.length];
}
