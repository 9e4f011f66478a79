// Un lector de XML de a etiquetas para las partes de un libro .xlsx. La planilla se lee en
// un Worker, donde no hay DOMParser, y de una hoja sólo importan sus celdas: no hace falta
// armar el árbol. Rechaza lo que un parser estricto rechazaría y a un libro le haría falta
// (etiquetas sin cerrar o cruzadas, atributos repetidos, entidades desconocidas) y toda
// declaración de tipo de documento, que es por donde entran las entidades que se
// multiplican o que leen archivos.

export type Atributos = Record<string, string>;

// Los nombres de las etiquetas llegan sin el prefijo del espacio de nombres; los de los
// atributos, tal como están escritos ("r:id").
export interface Oyente {
  abrir(nombre: string, atributos: Atributos): void;
  cerrar?(nombre: string): void;
  texto?(t: string): void;
}

export class XmlInvalido extends Error {}

const invalido = (): never => {
  throw new XmlInvalido();
};

function sin_prefijo(nombre: string): string {
  const dos_puntos = nombre.indexOf(':');
  return dos_puntos < 0 ? nombre : nombre.slice(dos_puntos + 1);
}

const es_blanco = (c: number) => c === 32 || c === 9 || c === 10 || c === 13;

const ENTIDADES: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function entidad(nombre: string): string {
  const fija = ENTIDADES[nombre];
  if (fija !== undefined) return fija;
  const m = /^#(?:x([0-9a-fA-F]{1,6})|([0-9]{1,7}))$/.exec(nombre);
  if (!m) return invalido();
  const cp = m[1] !== undefined ? parseInt(m[1], 16) : Number(m[2]);
  if (cp === 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return invalido();
  return String.fromCodePoint(cp);
}

function decodificar(t: string): string {
  // Los fines de línea se leen como "\n", como en todo XML.
  if (t.includes('\r')) t = t.replace(/\r\n?/g, '\n');
  if (!t.includes('&')) return t;
  let salida = '';
  let desde = 0;
  for (let amp = t.indexOf('&'); amp >= 0; amp = t.indexOf('&', desde)) {
    const fin = t.indexOf(';', amp);
    if (fin < 0) invalido();
    salida += t.slice(desde, amp) + entidad(t.slice(amp + 1, fin));
    desde = fin + 1;
  }
  return salida + t.slice(desde);
}

// Lee la etiqueta de apertura que empieza en x[i] === '<'; devuelve dónde sigue.
function apertura_leer(x: string, i: number, pila: string[], o: Oyente): number {
  let j = i + 1;
  while (j < x.length && !es_blanco(x.charCodeAt(j)) && x[j] !== '>' && x[j] !== '/') j++;
  const nombre = x.slice(i + 1, j);
  if (nombre === '' || /[<"'=&]/.test(nombre)) invalido();
  const atributos: Atributos = {};
  for (;;) {
    const antes = j;
    while (es_blanco(x.charCodeAt(j))) j++;
    if (x[j] === '>' || x[j] === '/') break;
    if (j >= x.length || j === antes) invalido();
    const igual = x.indexOf('=', j);
    if (igual < 0) invalido();
    const clave = x.slice(j, igual).trimEnd();
    if (clave === '' || /[\s<>"'/&]/.test(clave) || clave in atributos) invalido();
    j = igual + 1;
    while (es_blanco(x.charCodeAt(j))) j++;
    const comilla = x[j];
    if (comilla !== '"' && comilla !== "'") invalido();
    const cierre = x.indexOf(comilla, j + 1);
    if (cierre < 0) invalido();
    const valor = x.slice(j + 1, cierre);
    if (valor.includes('<')) invalido();
    // Los blancos escritos tal cual en un atributo valen un espacio; los escritos como
    // referencia (&#10;) quedan.
    atributos[clave] = decodificar(/[\t\n\r]/.test(valor) ? valor.replace(/\r\n?|[\t\n]/g, ' ') : valor);
    j = cierre + 1;
  }
  const vacia = x[j] === '/';
  if (vacia && x[j + 1] !== '>') invalido();
  o.abrir(sin_prefijo(nombre), atributos);
  if (vacia) o.cerrar?.(sin_prefijo(nombre));
  else pila.push(nombre);
  return j + (vacia ? 2 : 1);
}

function hasta(x: string, marca: string, desde: number): number {
  const k = x.indexOf(marca, desde);
  return k < 0 ? invalido() : k;
}

// Recorre el documento `x` entero y le avisa a `o` cada etiqueta y cada texto del
// elemento raíz; lanza XmlInvalido si el documento está mal formado.
export function xml_recorrer(x: string, o: Oyente): void {
  const pila: string[] = [];
  let con_raiz = false;
  let i = 0;
  while (i < x.length) {
    const menor = x.indexOf('<', i);
    const fin = menor < 0 ? x.length : menor;
    if (fin > i) {
      const t = x.slice(i, fin);
      if (pila.length === 0 && t.trim() !== '') invalido();
      // Las entidades se revisan aunque el oyente no quiera el texto.
      const decodificado = decodificar(t);
      if (pila.length > 0) o.texto?.(decodificado);
    }
    if (menor < 0) break;
    const siguiente = x[menor + 1];
    if (siguiente === '/') {
      const cierre = hasta(x, '>', menor);
      const nombre = x.slice(menor + 2, cierre).trimEnd();
      if (pila.pop() !== nombre) invalido();
      o.cerrar?.(sin_prefijo(nombre));
      i = cierre + 1;
    } else if (siguiente === '?') {
      i = hasta(x, '?>', menor + 2) + 2;
    } else if (x.startsWith('<!--', menor)) {
      i = hasta(x, '-->', menor + 4) + 3;
    } else if (x.startsWith('<![CDATA[', menor)) {
      const cierre = hasta(x, ']]>', menor + 9);
      if (pila.length === 0) invalido();
      o.texto?.(x.slice(menor + 9, cierre));
      i = cierre + 3;
    } else if (siguiente === '!') {
      // <!DOCTYPE y cualquier otra declaración.
      invalido();
    } else {
      if (con_raiz && pila.length === 0) invalido();
      con_raiz = true;
      i = apertura_leer(x, menor, pila, o);
    }
  }
  if (!con_raiz || pila.length > 0) invalido();
}
