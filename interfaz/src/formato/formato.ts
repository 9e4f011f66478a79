// Cómo se muestra y se lee todo en la interfaz, a la argentina: 1.234,56 para los números,
// $ 1.234,56 para la plata, el día antes que el mes y el reloj de 24 horas. La caja guarda
// centavos, milésimas y puntos básicos; las pantallas convierten en sus bordes con esto.
// Los textos se arman a mano y no con Intl, cuya salida cambia de un motor a otro.
import { a_bigint, importe_formatear, miles } from '../dinero/dinero';

export const AYUDA_IMPORTE = 'Ese importe no se entiende. Escribí 1000 o 1.000,50.';

// ---- Números ----

export function numero_leer(texto: string): number | null {
  let t = texto.replace(/\s+/gu, '');
  if (t === '') return null;
  // Nadie separa miles detrás de un cero solo (ni de nada): «0.350», como lo escribe el
  // teclado numérico, es 0,35 y no 350. Ese punto es la coma decimal.
  const decimal_al_frente = /^0*\./.test(t);
  if (t.includes(',')) {
    // Con coma, los puntos son de miles; detrás de un cero no puede haber uno.
    if (decimal_al_frente) return null;
    t = t.replace(/\./g, '').replace(',', '.');
  } else if (!decimal_al_frente) {
    // Un punto seguido de exactamente tres cifras y después algo que no es cifra (o el
    // final) separa miles; cualquier otro es la coma decimal.
    t = t.replace(/\.(?=\d{3}(?!\d))/g, '');
  }
  if (!/^\d*\.?\d*$/.test(t) || t === '.' ) return null;
  const n = Number(t);
  if (!Number.isFinite(n) || n < 0) return null;
  return n;
}

function redondear_mitad_arriba(x: number): number {
  return Math.floor(x + 0.5);
}

export function centavos_leer(texto: string): number | null {
  let t = texto.trim();
  if (t.startsWith('$')) t = t.slice(1);
  const n = numero_leer(t);
  return n === null ? null : redondear_mitad_arriba(n * 100);
}

export function milesimas_leer(texto: string): number | null {
  const n = numero_leer(texto);
  if (n === null) return null;
  const m = redondear_mitad_arriba(n * 1000);
  return m > 0 ? m : null;
}

// "$", espacio que no se corta, miles con punto y dos decimales tras la coma.
export function importe_mostrar(cents: bigint | number): string {
  return importe_formatear(a_bigint(cents)).replace(/^-/, MENOS).replace('$ ', '$\u00a0');
}

export function importe_sin_signo_mostrar(cents: bigint | number): string {
  const c = a_bigint(cents);
  return importe_formatear(c < 0n ? -c : c).replace('$ ', '').replace('-', '');
}

export function importe_para_editar(cents: bigint | number): string {
  const c = a_bigint(cents);
  if (c === 0n) return '';
  const signo = c < 0n ? '-' : '';
  const v = c < 0n ? -c : c;
  return `${signo}${v / 100n},${(v % 100n).toString().padStart(2, '0')}`;
}

// En pantalla los negativos llevan el signo menos (U+2212), el mismo de los ajustes y de
// las diferencias: nunca el guion de la tabla de importes que la interfaz comparte con la
// caja, que es la del ticket.
export const MENOS = '\u2212';

// Hasta tres decimales, sin ceros de más, con coma decimal y punto de miles.
export function numero_mostrar(n: number): string {
  const signo = n < 0 ? MENOS : '';
  const milesimas = Math.round(Math.abs(n) * 1000);
  const entero = Math.floor(milesimas / 1000);
  const resto = (milesimas % 1000).toString().padStart(3, '0').replace(/0+$/, '');
  return `${signo}${miles(String(entero))}${resto ? ',' + resto : ''}`;
}

export function cantidad_mostrar(mili: bigint | number): string {
  return numero_mostrar(Number(mili) / 1000);
}

export function puntos_basicos_mostrar(bp: number): string {
  return `${numero_mostrar(bp / 100)} %`;
}

export function descuento_de_medio_leer(texto: string): number | null {
  const n = numero_leer(texto);
  if (n === null || n === 0 || n > 50) return null;
  return Math.round(n * 100);
}

// Centésimos de por ciento, de 0 a 10000.
export function alicuota_leer(texto: string): number | null {
  const t = texto.replace('%', '').trim();
  const m = /^(\d{1,3})(?:[.,](\d{1,2}))?$/.exec(t);
  if (!m) return null;
  const v = Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0'));
  return v > 10000 ? null : v;
}

export function alicuota_mostrar(centesimos: number): string {
  return `${Math.floor(centesimos / 100)},${String(centesimos % 100).padStart(2, '0')}%`;
}

// ---- Descuentos y recargos ----

export type Direccion = 'descuento' | 'recargo';
export type Ajuste =
  | { tipo: 'porcentaje'; direccion: Direccion; valor: number }
  | { tipo: 'importe'; direccion: Direccion; cents: number };

// null: no hay ajuste; 'invalido': no se entiende.
export function ajuste_leer(texto: string): Ajuste | null | 'invalido' {
  let t = texto.trim();
  let direccion: Direccion = 'descuento';
  if (t.startsWith('+')) {
    direccion = 'recargo';
    t = t.slice(1);
  } else if (t.startsWith('-')) {
    t = t.slice(1);
  }
  t = t.trim();
  if (t.startsWith('$')) t = t.slice(1);
  t = t.trim();
  if (t === '') return null;
  if (t.endsWith('%')) {
    const n = numero_leer(t.slice(0, -1));
    if (n === null || n > 100) return 'invalido';
    if (n === 0) return null;
    return { tipo: 'porcentaje', direccion, valor: n };
  }
  const n = numero_leer(t);
  if (n === null) return 'invalido';
  if (n === 0) return null;
  return { tipo: 'importe', direccion, cents: redondear_mitad_arriba(n * 100) };
}

export function ajuste_para_editar(a: Ajuste | null): string {
  if (!a) return '';
  const signo = a.direccion === 'recargo' ? '+' : '';
  return a.tipo === 'porcentaje' ? `${signo}${numero_mostrar(a.valor)}%` : `${signo}${numero_mostrar(a.cents / 100)}`;
}

export function ajuste_mostrar(a: Ajuste): string {
  const signo = a.direccion === 'recargo' ? '+' : MENOS;
  return a.tipo === 'porcentaje' ? `${signo}${numero_mostrar(a.valor)}%` : `${signo}${importe_mostrar(a.cents)}`;
}

// ---- Documentos ----

export const TIPOS_DE_DOCUMENTO = [
  { codigo: 99, etiqueta: 'Sin documento' },
  { codigo: 96, etiqueta: 'DNI' },
  { codigo: 80, etiqueta: 'CUIT' },
  { codigo: 86, etiqueta: 'CUIL' },
] as const;

export function documento_etiqueta(codigo: number): string {
  return TIPOS_DE_DOCUMENTO.find((t) => t.codigo === codigo)?.etiqueta ?? 'Documento';
}

const PESOS_CUIT = [5, 4, 3, 2, 7, 6, 5, 4, 3, 2];

function cifras(texto: string): string {
  return texto.replace(/\D/g, '');
}

export function cuit_valido(texto: string): boolean {
  const d = cifras(texto);
  if (d.length !== 11 || /^(\d)\1{10}$/.test(d)) return false;
  const suma = PESOS_CUIT.reduce((s, p, i) => s + p * Number(d[i]), 0);
  const v = 11 - (suma % 11);
  const verificador = v === 11 ? 0 : v === 10 ? 9 : v;
  return verificador === Number(d[10]);
}

export function documento_validar(tipo: number, texto: string): string | null {
  const d = cifras(texto);
  if (d === '') return null;
  switch (tipo) {
    case 96:
      return d.length === 7 || d.length === 8 ? null : 'El DNI tiene 7 u 8 números.';
    case 80:
      return cuit_valido(d) ? null : 'Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.';
    case 86:
      return cuit_valido(d) ? null : 'Ese CUIL no cierra. Fijate que estén los 11 números y que no falte ninguno.';
    default:
      return 'Decinos si ese número es DNI, CUIT o CUIL.';
  }
}

export function documento_tipo_sugerir(texto: string, actual: number): number {
  const n = cifras(texto).length;
  if (n === 11) return actual === 86 ? 86 : 80;
  if (n === 7 || n === 8) return 96;
  return actual;
}

function con_guiones(d: string): string {
  return `${d.slice(0, 2)}-${d.slice(2, 10)}-${d.slice(10)}`;
}

export function documento_formatear(tipo: number, texto: string): string {
  const d = cifras(texto);
  return d.length === 11 && tipo !== 96 ? con_guiones(d) : d;
}

export function cuit_mostrar(texto: string): string {
  return /^\d{11}$/.test(texto) ? con_guiones(texto) : texto;
}

// ---- Fechas y horas (hora local del equipo) ----

const dos = (n: number) => String(n).padStart(2, '0');
const a_fecha = (instante: string | Date) => (typeof instante === 'string' ? new Date(instante) : instante);

export function hora_mostrar(instante: string | Date): string {
  const f = a_fecha(instante);
  return `${dos(f.getHours())}:${dos(f.getMinutes())}`;
}

export function dia_hora_mostrar(instante: string | Date): string {
  const f = a_fecha(instante);
  return `${dos(f.getDate())}/${dos(f.getMonth() + 1)} ${hora_mostrar(f)}`;
}

export function fecha_hora_mostrar(instante: string | Date): string {
  const f = a_fecha(instante);
  return `${dos(f.getDate())}/${dos(f.getMonth() + 1)}/${f.getFullYear()} ${hora_mostrar(f)}`;
}

export function fecha_local(f: Date = new Date()): string {
  return `${f.getFullYear()}-${dos(f.getMonth() + 1)}-${dos(f.getDate())}`;
}

export function cuando_mostrar(instante: string | Date, ahora: Date = new Date()): string {
  const f = a_fecha(instante);
  if (fecha_local(f) === fecha_local(ahora)) return `a las ${hora_mostrar(f)}`;
  return `el ${dos(f.getDate())}/${dos(f.getMonth() + 1)} a las ${hora_mostrar(f)}`;
}

function plural(n: number, uno: string, varios: string): string {
  return n === 1 ? `hace 1 ${uno}` : `hace ${n} ${varios}`;
}

export function hace_cuanto(instante: string | Date, ahora: Date = new Date()): string {
  const minutos = Math.max(0, Math.floor((ahora.getTime() - a_fecha(instante).getTime()) / 60000));
  if (minutos < 1) return 'hace un momento';
  if (minutos < 60) return plural(minutos, 'minuto', 'minutos');
  const horas = Math.floor(minutos / 60);
  if (horas < 24) return plural(horas, 'hora', 'horas');
  return plural(Math.floor(horas / 24), 'día', 'días');
}

export type NombreDeRango = 'hoy' | 'ayer' | '7-dias' | 'mes';
export type Rango = { desde: string; hasta: string };
export const RANGOS: { nombre: NombreDeRango; etiqueta: string }[] = [
  { nombre: 'hoy', etiqueta: 'Hoy' },
  { nombre: 'ayer', etiqueta: 'Ayer' },
  { nombre: '7-dias', etiqueta: 'Últimos 7 días' },
  { nombre: 'mes', etiqueta: 'Este mes' },
];

function dias_antes(f: Date, n: number): Date {
  return new Date(f.getFullYear(), f.getMonth(), f.getDate() - n);
}

export function rango_de_fechas(nombre: NombreDeRango, hoy: Date = new Date()): Rango {
  switch (nombre) {
    case 'hoy':
      return { desde: fecha_local(hoy), hasta: fecha_local(hoy) };
    case 'ayer': {
      const ayer = fecha_local(dias_antes(hoy, 1));
      return { desde: ayer, hasta: ayer };
    }
    case '7-dias':
      return { desde: fecha_local(dias_antes(hoy, 6)), hasta: fecha_local(hoy) };
    case 'mes':
      return { desde: fecha_local(new Date(hoy.getFullYear(), hoy.getMonth(), 1)), hasta: fecha_local(hoy) };
  }
}

function fecha_de(texto: string): Date {
  const [a, m, d] = texto.split('-').map(Number);
  return new Date(a, m - 1, d);
}

export function periodo_anterior(r: Rango): Rango {
  const desde = fecha_de(r.desde);
  const dias = Math.round((fecha_de(r.hasta).getTime() - desde.getTime()) / 86400000) + 1;
  return { desde: fecha_local(dias_antes(desde, dias)), hasta: fecha_local(dias_antes(desde, 1)) };
}

export function numero_de_venta_mostrar(n: number): string {
  return String(n).padStart(4, '0');
}

export function largo_de_texto(texto: string): number {
  return [...texto].length;
}
