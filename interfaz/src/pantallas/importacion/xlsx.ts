// Un lector chico de libros .xlsx: fflate abre el ZIP y DOMParser lee el XML. Se lee la
// primera hoja, los textos compartidos y los formatos (para mostrar las fechas como se
// ven). El archivo viene de afuera: sólo se descomprimen las partes que hacen falta, con
// un tope a su tamaño declarado (fflate no escribe más allá de ese tamaño), y un XML con
// declaración de tipo de documento se rechaza antes de parsearlo.
import { unzipSync } from 'fflate';
import { FallaDeLectura, type Celda, type FilaDeHoja } from './hoja';

const NO_SE_PUDO = () => new FallaDeLectura('No se pudo leer el archivo.', 'Tiene que ser una planilla de Excel (.xlsx) o un CSV.');
const TOPE_DE_PARTE = 200 * 1024 * 1024;
const PARTES_FIJAS = ['xl/workbook.xml', 'xl/_rels/workbook.xml.rels', 'xl/sharedStrings.xml', 'xl/styles.xml'];

function xml_leer(bytes: Uint8Array | undefined): Document | null {
  if (!bytes) return null;
  const texto = new TextDecoder('utf-8').decode(bytes);
  if (/<!DOCTYPE/i.test(texto)) throw NO_SE_PUDO();
  const doc = new DOMParser().parseFromString(texto, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) throw NO_SE_PUDO();
  return doc;
}

// Por nombre local, sin importar el prefijo del espacio de nombres.
function hijos(e: Element | Document, nombre: string): Element[] {
  return [...e.getElementsByTagNameNS('*', nombre)];
}

function texto_enriquecido(si: Element): string {
  // Los <t> de la cadena y de sus tramos, pero no los de la guía fonética.
  return hijos(si, 't')
    .filter((t) => !t.closest('rPh'))
    .map((t) => t.textContent ?? '')
    .join('');
}

const FORMATOS_DE_FECHA = new Set([14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47]);

function es_formato_de_fecha(codigo: string): boolean {
  const sin_textos = codigo.replace(/"[^"]*"|\[[^\]]*\]|\\./g, '');
  return /[dmyhs]/i.test(sin_textos);
}

function estilos_de_fecha(doc: Document | null): boolean[] {
  if (!doc) return [];
  const propios = new Map<number, string>();
  for (const f of hijos(doc, 'numFmt')) propios.set(Number(f.getAttribute('numFmtId')), f.getAttribute('formatCode') ?? '');
  const xfs = hijos(doc, 'cellXfs')[0];
  if (!xfs) return [];
  return [...xfs.children]
    .filter((x) => x.localName === 'xf')
    .map((x) => {
      const id = Number(x.getAttribute('numFmtId') ?? 0);
      return FORMATOS_DE_FECHA.has(id) || (propios.has(id) && es_formato_de_fecha(propios.get(id)!));
    });
}

const dos = (n: number) => String(n).padStart(2, '0');

// Un número de serie de Excel (días desde 1899-12-30) como se vería: dd/mm/aaaa y la
// hora cuando la tiene.
export function fecha_de_serie(serie: number): string {
  const ms = Math.round((serie - 25569) * 86400000);
  const f = new Date(ms);
  const dia = `${dos(f.getUTCDate())}/${dos(f.getUTCMonth() + 1)}/${f.getUTCFullYear()}`;
  const resto = serie - Math.floor(serie);
  return resto > 0 ? `${dia} ${dos(f.getUTCHours())}:${dos(f.getUTCMinutes())}` : dia;
}

function columna_de(ref: string | null): number | null {
  const m = /^([A-Z]+)\d*$/.exec(ref ?? '');
  if (!m) return null;
  let n = 0;
  for (const ch of m[1]) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

function ruta_de_la_primera_hoja(libro: Document, rels: Document | null): string {
  const hoja = hijos(libro, 'sheet')[0];
  if (!hoja) throw new FallaDeLectura('La planilla no tiene hojas.');
  const id = hoja.getAttributeNS('http://schemas.openxmlformats.org/officeDocument/2006/relationships', 'id') ?? hoja.getAttribute('r:id');
  const rel = rels ? hijos(rels, 'Relationship').find((r) => r.getAttribute('Id') === id) : undefined;
  const destino = rel?.getAttribute('Target');
  if (!destino) return 'xl/worksheets/sheet1.xml';
  return destino.startsWith('/') ? destino.slice(1) : 'xl/' + destino.replace(/^\.\//, '');
}

function celda_leer(c: Element, compartidas: string[], fechas: boolean[]): Celda {
  const tipo = c.getAttribute('t') ?? 'n';
  const v = hijos(c, 'v')[0]?.textContent ?? null;
  const tiene_formula = hijos(c, 'f').length > 0;
  let valor: Celda;
  switch (tipo) {
    case 's':
      valor = v === null ? null : (compartidas[Number(v)] ?? null);
      break;
    case 'inlineStr': {
      const is = hijos(c, 'is')[0];
      valor = is ? texto_enriquecido(is) : null;
      break;
    }
    case 'b':
      valor = v === null ? null : v === '1' ? 'sí' : 'no';
      break;
    case 'str':
    case 'e':
      valor = v;
      break;
    default: {
      if (v === null || v.trim() === '') return null;
      const n = Number(v);
      if (!Number.isFinite(n)) return v.trim() || null;
      if (fechas[Number(c.getAttribute('s') ?? 0)]) return fecha_de_serie(n);
      return n;
    }
  }
  // Una fórmula que no dio número cuenta como texto mostrado; sin resultado, vacía.
  if (tiene_formula && v === null) return null;
  if (typeof valor === 'string') {
    const t = valor.trim();
    return t === '' ? null : t;
  }
  return valor;
}

export function libro_leer(bytes: Uint8Array): FilaDeHoja[] {
  let partes: Record<string, Uint8Array>;
  let hoja: string | null = null;
  const leer = (quiero: (nombre: string) => boolean) => {
    try {
      return unzipSync(bytes, { filter: (f) => quiero(f.name) && f.originalSize <= TOPE_DE_PARTE });
    } catch {
      throw NO_SE_PUDO();
    }
  };
  partes = leer((n) => PARTES_FIJAS.includes(n));
  const libro = xml_leer(partes['xl/workbook.xml']);
  if (!libro) throw NO_SE_PUDO();
  hoja = ruta_de_la_primera_hoja(libro, xml_leer(partes['xl/_rels/workbook.xml.rels']));
  const compartidas = hijos(xml_leer(partes['xl/sharedStrings.xml']) ?? libro, 'si').map(texto_enriquecido);
  const fechas = estilos_de_fecha(xml_leer(partes['xl/styles.xml']));
  const elegida = hoja;
  partes = leer((n) => n === elegida);
  const doc = xml_leer(partes[elegida]);
  if (!doc) throw new FallaDeLectura('La planilla no tiene hojas.');

  const filas: FilaDeHoja[] = [];
  let siguiente = 1;
  for (const r of hijos(doc, 'row')) {
    const numero = Number(r.getAttribute('r')) || siguiente;
    siguiente = numero + 1;
    const celdas: Celda[] = [];
    let posicion = 0;
    for (const c of [...r.children].filter((x) => x.localName === 'c')) {
      const i = columna_de(c.getAttribute('r')) ?? posicion;
      posicion = i + 1;
      const valor = celda_leer(c, compartidas, fechas);
      if (valor !== null) celdas[i] = valor;
    }
    for (let i = 0; i < celdas.length; i++) celdas[i] ??= null;
    if (celdas.some((c) => c !== null)) filas.push({ numero, celdas });
  }
  return filas;
}
