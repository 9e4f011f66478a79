// La lectura de la planilla del usuario en la página: el CSV (UTF-8 estricto o, si no,
// Windows-1252; coma, punto y coma o tabulador), el libro .xlsx (en xlsx.ts), la fila de
// encabezados, la asignación de títulos a campos y las filas que se mandan a la caja.
// La caja vuelve a validar todo: esto sólo arma textos.
import { numero_mostrar } from '../../formato/formato';
import { FallaDeLectura, type Celda, type FilaDeHoja } from './hoja';
import { libro_leer } from './xlsx';

export type Columna = { clave: string; titulo: string; alias: string[]; tipo: 'texto' | 'numero' };
export type Encabezado = { fila: number; titulos: string[]; asignacion: (string | null)[] };
export type FilaPlanilla = { numero: number; valores: Record<string, string> };

export const PESO_MAXIMO = 25 * 1024 * 1024;
const FILAS_PARA_EL_ENCABEZADO = 10;
export const LARGO_DE_CELDA = 500;
export const FILAS_POR_IMPORTACION = 20000;
const AYUDA_PLANTILLA = 'Descargá la plantilla y copiá tus datos debajo de los encabezados.';

// ---- CSV ----

export function texto_decodificar(bytes: Uint8Array): string {
  let t: string;
  try {
    t = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    t = new TextDecoder('windows-1252').decode(bytes);
  }
  return t.startsWith('\uFEFF') ? t.slice(1) : t;
}

export function separador_elegir(texto: string): string {
  const muestra = texto.split(/\r\n|\r|\n/).slice(0, 10).join('\n');
  const contar = (c: string) => muestra.split(c).length - 1;
  let elegido = ',';
  let cuenta = contar(',');
  for (const c of [';', '\t']) {
    const n = contar(c);
    if (n > cuenta) {
      elegido = c;
      cuenta = n;
    }
  }
  return elegido;
}

export function csv_leer(texto: string): FilaDeHoja[] {
  const sep = separador_elegir(texto);
  const filas: FilaDeHoja[] = [];
  let celdas: Celda[] = [];
  let campo = '';
  let entreComillas = false;
  let alPrincipio = true;
  const cerrarCampo = () => {
    celdas.push(campo === '' ? null : campo);
    campo = '';
    alPrincipio = true;
  };
  const cerrarFila = () => {
    cerrarCampo();
    filas.push({ numero: filas.length + 1, celdas });
    celdas = [];
  };
  for (let i = 0; i < texto.length; i++) {
    const ch = texto[i];
    if (entreComillas) {
      if (ch === '"') {
        if (texto[i + 1] === '"') {
          campo += '"';
          i++;
        } else entreComillas = false;
      } else campo += ch;
      continue;
    }
    if (ch === '"' && alPrincipio) {
      entreComillas = true;
      alPrincipio = false;
    } else if (ch === sep) cerrarCampo();
    else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && texto[i + 1] === '\n') i++;
      cerrarFila();
    } else {
      campo += ch;
      alPrincipio = false;
    }
  }
  // La última fila sin salto de línea también cuenta.
  if (!alPrincipio || celdas.length > 0 || entreComillas) cerrarFila();
  return filas;
}

// ---- Archivo ----

export function es_csv(nombre: string, tipo: string): boolean {
  return nombre.toLowerCase().endsWith('.csv') || tipo === 'text/csv';
}

export async function archivo_leer(archivo: File): Promise<FilaDeHoja[]> {
  if (archivo.size === 0) throw new FallaDeLectura('El archivo está vacío.');
  if (archivo.size > PESO_MAXIMO) throw new FallaDeLectura('El archivo pesa más de 25 MB.', 'Partilo en varias planillas.');
  const bytes = new Uint8Array(await archivo.arrayBuffer());
  const filas = es_csv(archivo.name, archivo.type) ? csv_leer(texto_decodificar(bytes)) : libro_leer(bytes);
  if (!filas.some((f) => f.celdas.some((c) => c !== null && String(c).trim() !== '')))
    throw new FallaDeLectura('La planilla no tiene filas con datos.');
  return filas;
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

const texto_de = (c: Celda) => (c === null ? '' : String(c).trim());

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
    const titulos = f.celdas.map(texto_de);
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
  const salida: FilaPlanilla[] = [];
  for (const f of filas) {
    if (f.numero <= encabezado.fila) continue;
    const valores: Record<string, string> = {};
    encabezado.asignacion.forEach((clave, i) => {
      if (!clave) return;
      const columna = por_clave.get(clave)!;
      const v = valor_de(f.celdas[i] ?? null, columna.tipo);
      if (v === '') return;
      if ([...v].length > LARGO_DE_CELDA)
        throw new FallaDeLectura(
          `La celda «${columna.titulo}» de la fila ${numero_mostrar(f.numero)} tiene más de ${LARGO_DE_CELDA} caracteres.`,
          'Acortala y volvé a elegir la planilla.',
        );
      valores[clave] = v;
    });
    if (Object.keys(valores).length > 0) salida.push({ numero: f.numero, valores });
  }
  if (salida.length === 0) throw new FallaDeLectura('La planilla no tiene filas con datos.', AYUDA_PLANTILLA);
  if (salida.length > FILAS_POR_IMPORTACION)
    throw new FallaDeLectura(
      `La planilla tiene ${numero_mostrar(salida.length)} filas y se importan hasta 20.000 por vez.`,
      'Partila en varias planillas.',
    );
  return salida;
}

// El primer dato no vacío de cada columna, debajo del encabezado.
export function primer_dato(filas: FilaDeHoja[], encabezado: Encabezado, i: number): string {
  for (const f of filas) {
    if (f.numero <= encabezado.fila) continue;
    const t = texto_de(f.celdas[i] ?? null);
    if (t !== '') return t;
  }
  return '—';
}

export function peso_mostrar(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.floor(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1).replace('.', ',')} MB`;
}
