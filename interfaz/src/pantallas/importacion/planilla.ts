// La planilla del usuario: el archivo se lee aparte (el CSV en csv.ts, el libro .xlsx en
// xlsx.ts, los dos en lector.worker.ts); acá, la fila de encabezados, la asignación de
// títulos a campos y las filas que se mandan a la caja. La caja vuelve a validar todo:
// esto sólo arma textos.
import { numero_mostrar } from '../../formato/formato';
import {
  FallaDeLectura,
  FILAS_PARA_EL_ENCABEZADO,
  FILAS_POR_IMPORTACION,
  lectura_desempacar,
  NO_SE_PUDO,
  PESO_MAXIMO,
  type Celda,
  type FilaDeHoja,
  type Lectura,
} from './hoja';
import type { PedidoDeLectura, RespuestaDeLectura } from './lector.worker';

export type Columna = { clave: string; titulo: string; alias: string[]; tipo: 'texto' | 'numero' };
export type Encabezado = { fila: number; titulos: string[]; asignacion: (string | null)[] };
export type FilaPlanilla = { numero: number; valores: Record<string, string> };
export type Planilla = { filas: FilaDeHoja[]; encabezado: Encabezado };

export const LARGO_DE_CELDA = 500;
const AYUDA_PLANTILLA = 'Descargá la plantilla y copiá tus datos debajo de los encabezados.';
const filas_de_mas = (n: number) =>
  new FallaDeLectura(`La planilla tiene ${numero_mostrar(n)} filas y se importan hasta 20.000 por vez.`, 'Partila en varias planillas.');

// ---- Archivo ----

export function es_csv(nombre: string, tipo: string): boolean {
  return nombre.toLowerCase().endsWith('.csv') || tipo === 'text/csv';
}

// Un libro grande, o uno armado para trabar, se lee en un Worker: la página sigue
// atendiendo mientras tanto.
function lectura_aparte(bytes: Uint8Array, csv: boolean): Promise<Lectura> {
  return new Promise((resolver, rechazar) => {
    const lector = new Worker(new URL('./lector.worker.ts', import.meta.url), { type: 'module' });
    lector.onmessage = ({ data }: MessageEvent<RespuestaDeLectura>) => {
      lector.terminate();
      if ('lectura' in data) resolver(lectura_desempacar(data.lectura));
      else rechazar(new FallaDeLectura(data.error, data.ayuda));
    };
    lector.onerror = lector.onmessageerror = () => {
      lector.terminate();
      rechazar(NO_SE_PUDO());
    };
    const pedido: PedidoDeLectura = { bytes, csv };
    lector.postMessage(pedido, [bytes.buffer]);
  });
}

export async function archivo_leer(archivo: File, columnas: Columna[]): Promise<Planilla> {
  if (archivo.size === 0) throw new FallaDeLectura('El archivo está vacío.');
  if (archivo.size > PESO_MAXIMO) throw new FallaDeLectura('El archivo pesa más de 25 MB.', 'Partilo en varias planillas.');
  const bytes = new Uint8Array(await archivo.arrayBuffer());
  return planilla_de(await lectura_aparte(bytes, es_csv(archivo.name, archivo.type)), columnas);
}

// Lo leído con su encabezado. Si el lector dejó de guardar filas, hay más de las que se
// importan: se rechaza ya, con las filas con datos que hay debajo del encabezado.
export function planilla_de(lectura: Lectura, columnas: Columna[]): Planilla {
  const { filas, conDatos } = lectura;
  if (!filas.some((f) => f.celdas.some((c) => c !== null && String(c).trim() !== '')))
    throw new FallaDeLectura('La planilla no tiene filas con datos.');
  const encabezado = encabezado_buscar(filas, columnas);
  if (conDatos > filas.length) throw filas_de_mas(conDatos - filas.filter((f) => f.numero <= encabezado.fila).length);
  return { filas, encabezado };
}

// ---- Encabezados ----

export function forma_normal(t: string): string {
  return t
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]/g, '');
}

export function mapa_de_titulos(columnas: Columna[]): Map<string, string> {
  const mapa = new Map<string, string>();
  for (const c of columnas)
    for (const t of [c.clave, c.titulo, ...c.alias]) {
      const f = forma_normal(t);
      if (f !== '' && !mapa.has(f)) mapa.set(f, c.clave);
    }
  return mapa;
}

// Una posición sin celda (las filas de un libro pueden tener huecos) es una celda vacía.
const texto_de = (c: Celda | undefined) => (c == null ? '' : String(c).trim());

export function titulos_asignar(titulos: string[], columnas: Columna[]): (string | null)[] {
  const mapa = mapa_de_titulos(columnas);
  const tomadas = new Set<string>();
  return titulos.map((t) => {
    const clave = mapa.get(forma_normal(t));
    if (!clave || tomadas.has(clave)) return null;
    tomadas.add(clave);
    return clave;
  });
}

export function encabezado_buscar(filas: FilaDeHoja[], columnas: Columna[]): Encabezado {
  let elegido: Encabezado | null = null;
  let aciertos = -1;
  for (const f of filas) {
    if (f.numero > FILAS_PARA_EL_ENCABEZADO) break;
    const titulos = Array.from(f.celdas, texto_de);
    if (titulos.every((t) => t === '')) continue;
    const asignacion = titulos_asignar(titulos, columnas);
    const n = asignacion.filter((a) => a !== null).length;
    if (n > aciertos) {
      elegido = { fila: f.numero, titulos, asignacion };
      aciertos = n;
    }
  }
  if (!elegido) throw new FallaDeLectura('La planilla no tiene filas con datos.', AYUDA_PLANTILLA);
  return elegido;
}

// ---- Filas para la caja ----

function valor_de(c: Celda, tipo: Columna['tipo']): string {
  if (c === null) return '';
  if (typeof c === 'number') return tipo === 'numero' ? String(c).replace('.', ',') : String(c);
  return c.trim();
}

export function filas_armar(filas: FilaDeHoja[], encabezado: Encabezado, columnas: Columna[]): FilaPlanilla[] {
  const por_clave = new Map(columnas.map((c) => [c.clave, c]));
  // Las posiciones con clave se juntan una vez: con un título en cada columna hasta XFD,
  // mirar la asignación entera en cada fila serían 16.384 vueltas por fila.
  const asignadas = encabezado.asignacion.flatMap((clave, i) => (clave ? [{ i, clave, columna: por_clave.get(clave)! }] : []));
  const salida: FilaPlanilla[] = [];
  for (const f of filas) {
    if (f.numero <= encabezado.fila) continue;
    const valores: Record<string, string> = {};
    for (const { i, clave, columna } of asignadas) {
      const v = valor_de(f.celdas[i] ?? null, columna.tipo);
      if (v === '') continue;
      if ([...v].length > LARGO_DE_CELDA)
        throw new FallaDeLectura(
          `La celda «${columna.titulo}» de la fila ${numero_mostrar(f.numero)} tiene más de ${LARGO_DE_CELDA} caracteres.`,
          'Acortala y volvé a elegir la planilla.',
        );
      valores[clave] = v;
    }
    if (Object.keys(valores).length > 0) salida.push({ numero: f.numero, valores });
  }
  if (salida.length === 0) throw new FallaDeLectura('La planilla no tiene filas con datos.', AYUDA_PLANTILLA);
  if (salida.length > FILAS_POR_IMPORTACION) throw filas_de_mas(salida.length);
  return salida;
}

// El primer dato no vacío de cada columna debajo del encabezado ("—" si no hay), en una
// sola pasada por las filas que termina cuando ya no falta ninguna: buscarlo columna por
// columna recorre las filas una vez por cada título.
export function primeros_datos(filas: FilaDeHoja[], encabezado: Encabezado): string[] {
  const datos = encabezado.titulos.map(() => '—');
  // Las columnas sin título no se muestran: no hace falta buscarles dato.
  const falta = encabezado.titulos.map((t) => t !== '');
  let faltan = falta.filter(Boolean).length;
  for (const f of filas) {
    if (faltan === 0) break;
    if (f.numero <= encabezado.fila) continue;
    for (const k in f.celdas) {
      const i = Number(k);
      if (!falta[i]) continue;
      const t = texto_de(f.celdas[i]);
      if (t === '') continue;
      datos[i] = t;
      falta[i] = false;
      faltan--;
    }
  }
  return datos;
}

export function peso_mostrar(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.floor(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1).replace('.', ',')} MB`;
}
