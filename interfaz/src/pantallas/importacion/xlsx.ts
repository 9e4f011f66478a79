// Un lector chico de libros .xlsx: fflate recorre el ZIP y descomprime las partes de a
// trozos, que van derecho al lector de XML (saxes) sin juntarse enteras en memoria. Se lee
// la primera hoja, los textos compartidos y los formatos (para mostrar las fechas como se
// ven).
//
// El archivo viene de afuera y pesa hasta 25 MB, pero un ZIP de medio mega puede
// descomprimir gigas: cada parte se corta apenas da más de lo que declara o más de lo que
// su peso comprimido puede dar honestamente, y entre todas no se descomprime más que un
// tope. Una celda más allá de la columna XFD o una fila más allá de la 1.048.576 no caben
// en una hoja: el libro no se lee. Toda declaración de tipo de documento se rechaza: es
// por donde entran las entidades que se multiplican o que leen archivos.
import { Unzip, UnzipInflate, unzipSync, type UnzipFile } from 'fflate';
import { SaxesParser, type SaxesTagNS } from 'saxes';
import { FallaDeLectura, NO_SE_PUDO, PESO_MAXIMO, Recolector, type Celda, type Lectura } from './hoja';

// El XML de una hoja comprime entre 5 y 20 veces (más cuanto más se repiten los textos y
// los estilos); una bomba, unas mil, que es lo más que da deflate. Una parte puede dar
// hasta cien veces lo comprimido que ya se le leyó, más una holgura para las partes chicas
// y el comienzo de cada una: una bomba se corta en su primer trozo, y una planilla honesta
// se lee hasta el final y se cuentan sus filas, aunque sean cientos de miles. El total,
// veinte veces el peso máximo (una planilla de 25 MB que comprime veinte veces), acota lo
// que se tarda con un libro armado justo debajo de esa razón: más que eso no se lee, y se
// lee en el Worker, sin frenar la página.
export type Topes = { razon: number; holgura: number; total: number };
export const TOPES: Topes = { razon: 100, holgura: 4 * 1024 * 1024, total: 20 * PESO_MAXIMO };
export const COLUMNAS_DE_UNA_HOJA = 16384;
export const FILAS_DE_UNA_HOJA = 1048576;
// Un trozo comprimido da a lo sumo unas mil veces su tamaño: así los topes se miran seguido.
const TROZO = 16 * 1024;
const ESPACIO_DE_RELACIONES = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

// ---- Partes ----

type Etiqueta = SaxesTagNS;

// Los nombres de las etiquetas se miran sin el prefijo del espacio de nombres.
interface Oyente {
  abrir(e: Etiqueta): void;
  cerrar?(e: Etiqueta): void;
  texto?(t: string): void;
}

const atributo = (e: Etiqueta, nombre: string): string | undefined => e.attributes[nombre]?.value;

function xml_para(oyente: Oyente): SaxesParser<{ xmlns: true }> {
  const xml = new SaxesParser({ xmlns: true });
  const rechazar = () => {
    throw NO_SE_PUDO();
  };
  xml.on('error', rechazar);
  xml.on('doctype', rechazar);
  xml.on('opentag', (e) => oyente.abrir(e));
  if (oyente.cerrar) xml.on('closetag', (e) => oyente.cerrar!(e));
  if (oyente.texto) {
    xml.on('text', (t) => oyente.texto!(t));
    xml.on('cdata', (t) => oyente.texto!(t));
  }
  return xml;
}

// Lo que el directorio central dice de cada parte: cuánto pesa comprimida y cuánto da.
type Declarada = { comprimido: number; tamano: number };

function directorio_leer(zip: Uint8Array): Map<string, Declarada> {
  const partes = new Map<string, Declarada>();
  unzipSync(zip, {
    filter: (f) => {
      partes.set(f.name, { comprimido: f.size, tamano: f.originalSize });
      return false;
    },
  });
  return partes;
}

type Cupo = { restante: number };

// Lee las partes de `oyentes` en el orden en que están en el archivo, cada una de a trozos
// y cortada apenas pasa un tope; devuelve los nombres de las que leyó enteras.
function partes_leer(zip: Uint8Array, directorio: Map<string, Declarada>, topes: Topes, cupo: Cupo, oyentes: Map<string, Oyente>): Set<string> {
  const leidas = new Set<string>();
  // Lo comprimido que recibió la parte en curso: las partes se descomprimen de a una.
  let comprimido = 0;
  class Medido extends UnzipInflate {
    push(trozo: Uint8Array, final: boolean) {
      comprimido += trozo.length;
      super.push(trozo, final);
    }
  }
  const parte_leer = (archivo: UnzipFile, declarada: Declarada, oyente: Oyente) => {
    const tope = (n: number) => topes.holgura + topes.razon * n;
    if (declarada.tamano > Math.min(cupo.restante, tope(declarada.comprimido))) throw NO_SE_PUDO();
    const xml = xml_para(oyente);
    const decodificador = new TextDecoder('utf-8');
    let largo = 0;
    comprimido = 0;
    archivo.ondata = (error, datos, final) => {
      if (error) throw error;
      largo += datos.length;
      cupo.restante -= datos.length;
      // Una parte guardada sin comprimir da lo que pesa: la razón se mira en las otras.
      const desmedida = archivo.compression !== 0 && largo > tope(comprimido);
      if (largo > declarada.tamano || cupo.restante < 0 || desmedida) throw NO_SE_PUDO();
      xml.write(decodificador.decode(datos, { stream: !final }));
      if (!final) return;
      xml.close();
      leidas.add(archivo.name);
    };
    archivo.start();
  };
  const unzip = new Unzip((archivo) => {
    const oyente = oyentes.get(archivo.name);
    const declarada = directorio.get(archivo.name);
    if (!oyente || !declarada || leidas.has(archivo.name)) return;
    parte_leer(archivo, declarada, oyente);
  });
  unzip.register(Medido);
  // Leídas las que están, el resto del archivo ya no hace falta.
  const buscadas = [...oyentes.keys()].filter((nombre) => directorio.has(nombre)).length;
  for (let i = 0; i < zip.length && leidas.size < buscadas; i += TROZO) unzip.push(zip.subarray(i, i + TROZO), i + TROZO >= zip.length);
  return leidas;
}

// ---- Partes del libro ----

// El texto de un <si> de los compartidos o de un <is> en línea: sus <t> y los de sus
// tramos, pero no los de la guía fonética.
class TextoEnriquecido {
  texto = '';
  private t = 0;
  private fonetica = 0;
  abrir(nombre: string) {
    if (nombre === 't') this.t++;
    else if (nombre === 'rPh') this.fonetica++;
  }
  cerrar(nombre: string) {
    if (nombre === 't') this.t--;
    else if (nombre === 'rPh') this.fonetica--;
  }
  agregar(t: string) {
    if (this.t > 0 && this.fonetica === 0) this.texto += t;
  }
}

// La primera hoja del libro y el id de su relación, con el prefijo que el documento le
// haya dado al espacio de nombres de las relaciones.
class LectorDelLibro implements Oyente {
  conHoja = false;
  relacion: string | null = null;
  abrir(e: Etiqueta) {
    if (e.local !== 'sheet' || this.conHoja) return;
    this.conHoja = true;
    const propia = Object.values(e.attributes).find((a) => a.local === 'id' && a.uri === ESPACIO_DE_RELACIONES);
    this.relacion = (propia ?? e.attributes['r:id'])?.value ?? null;
  }
}

class LectorDeRelaciones implements Oyente {
  destinos: { id: string | null; destino: string | null }[] = [];
  abrir(e: Etiqueta) {
    if (e.local === 'Relationship') this.destinos.push({ id: atributo(e, 'Id') ?? null, destino: atributo(e, 'Target') ?? null });
  }
}

class LectorDeTextos implements Oyente {
  textos: string[] = [];
  private hondura = 0;
  private desde = -1;
  private actual = new TextoEnriquecido();
  abrir(e: Etiqueta) {
    this.hondura++;
    if (this.desde >= 0) this.actual.abrir(e.local);
    else if (e.local === 'si') {
      this.desde = this.hondura;
      this.actual = new TextoEnriquecido();
    }
  }
  cerrar(e: Etiqueta) {
    if (this.hondura === this.desde) {
      this.textos.push(this.actual.texto);
      this.desde = -1;
    } else if (this.desde >= 0) this.actual.cerrar(e.local);
    this.hondura--;
  }
  texto(t: string) {
    if (this.desde >= 0) this.actual.agregar(t);
  }
}

const FORMATOS_DE_FECHA = new Set([14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47]);

function es_formato_de_fecha(codigo: string): boolean {
  const sin_textos = codigo.replace(/"[^"]*"|\[[^\]]*\]|\\./g, '');
  return /[dmyhs]/i.test(sin_textos);
}

// Qué estilos de celda (los <xf> del primer <cellXfs>) muestran una fecha.
class LectorDeEstilos implements Oyente {
  private propios = new Map<number, string>();
  private formatos: number[] = [];
  private hondura = 0;
  private desde = -1;
  private conXfs = false;
  abrir(e: Etiqueta) {
    this.hondura++;
    if (e.local === 'numFmt') this.propios.set(Number(atributo(e, 'numFmtId') ?? 0), atributo(e, 'formatCode') ?? '');
    else if (e.local === 'cellXfs' && !this.conXfs) {
      this.conXfs = true;
      this.desde = this.hondura;
    } else if (e.local === 'xf' && this.desde >= 0 && this.hondura === this.desde + 1) this.formatos.push(Number(atributo(e, 'numFmtId') ?? 0));
  }
  cerrar() {
    if (this.hondura === this.desde) this.desde = -1;
    this.hondura--;
  }
  fechas(): boolean[] {
    return this.formatos.map((id) => FORMATOS_DE_FECHA.has(id) || (this.propios.has(id) && es_formato_de_fecha(this.propios.get(id)!)));
  }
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

// La columna de una referencia ("C7" es 2); nada si la referencia no empieza con letras
// mayúsculas seguidas de dígitos.
function columna_de(ref: string | undefined): number | null {
  if (ref === undefined) return null;
  let n = 0;
  let i = 0;
  for (let c = ref.charCodeAt(0); c >= 65 && c <= 90; c = ref.charCodeAt(++i)) {
    // Cuatro letras ya pasan XFD.
    if (i === 3) throw NO_SE_PUDO();
    n = n * 26 + (c - 64);
  }
  if (i === 0) return null;
  for (let k = i; k < ref.length; k++) if (ref.charCodeAt(k) < 48 || ref.charCodeAt(k) > 57) return null;
  return n - 1;
}

function numero_de_fila(r: string | undefined, siguiente: number): number {
  let n = siguiente;
  if (r !== undefined) {
    n = 0;
    for (let k = 0; k < r.length; k++) {
      const c = r.charCodeAt(k);
      if (c < 48 || c > 57 || k === 7) throw NO_SE_PUDO();
      n = n * 10 + (c - 48);
    }
    if (n === 0) throw NO_SE_PUDO();
  }
  if (n > FILAS_DE_UNA_HOJA) throw NO_SE_PUDO();
  return n;
}

type CeldaEnLectura = { columna: number; tipo: string; estilo: number; v: string | null; formula: boolean; enLinea: TextoEnriquecido | null };

function celda_valor(c: CeldaEnLectura, compartidas: string[], fechas: boolean[]): Celda {
  const { v } = c;
  let valor: Celda;
  switch (c.tipo) {
    case 's':
      valor = v === null ? null : (compartidas[Number(v)] ?? null);
      break;
    case 'inlineStr':
      valor = c.enLinea ? c.enLinea.texto : null;
      break;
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
      if (fechas[c.estilo]) return fecha_de_serie(n);
      return n;
    }
  }
  // Una fórmula que no dio número cuenta como texto mostrado; sin resultado, vacía.
  if (c.formula && v === null) return null;
  if (typeof valor === 'string') {
    const t = valor.trim();
    return t === '' ? null : t;
  }
  return valor;
}

// Las filas de la hoja: cada <row> con sus <c>, y en cada celda su primer <v>, sus <f> y
// su primer <is>. Las filas con datos pasan al recolector; lleno, las celdas ya no se
// guardan y de cada fila sólo se mira si tiene algún dato.
class LectorDeHoja implements Oyente {
  readonly recolector = new Recolector();
  private hondura = 0;
  private enFila = -1;
  private fila: Celda[] | null = null;
  private conDato = false;
  private numero = 0;
  private siguiente = 1;
  private posicion = 0;
  private enCelda = false;
  private readonly celda: CeldaEnLectura = { columna: 0, tipo: 'n', estilo: 0, v: null, formula: false, enLinea: null };
  private enV = -1;
  private enIs = -1;

  constructor(
    private compartidas: string[],
    private fechas: boolean[],
  ) {}

  abrir(e: Etiqueta) {
    const nombre = e.local;
    this.hondura++;
    const c = this.celda;
    if (this.enCelda) {
      if (this.enIs >= 0) c.enLinea!.abrir(nombre);
      else if (nombre === 'v' && c.v === null) {
        this.enV = this.hondura;
        c.v = '';
      } else if (nombre === 'f') c.formula = true;
      else if (nombre === 'is' && c.enLinea === null) {
        this.enIs = this.hondura;
        c.enLinea = new TextoEnriquecido();
      }
    } else if (nombre === 'row') {
      if (this.enFila >= 0) throw NO_SE_PUDO();
      this.numero = numero_de_fila(atributo(e, 'r'), this.siguiente);
      this.siguiente = this.numero + 1;
      this.enFila = this.hondura;
      this.fila = this.recolector.lleno ? null : [];
      this.conDato = false;
      this.posicion = 0;
    } else if (nombre === 'c' && this.enFila >= 0 && this.hondura === this.enFila + 1) {
      const columna = columna_de(atributo(e, 'r')) ?? this.posicion;
      if (columna >= COLUMNAS_DE_UNA_HOJA) throw NO_SE_PUDO();
      this.posicion = columna + 1;
      this.enCelda = true;
      Object.assign(c, { columna, tipo: atributo(e, 't') ?? 'n', estilo: Number(atributo(e, 's') ?? 0), v: null, formula: false, enLinea: null });
    }
  }

  cerrar(e: Etiqueta) {
    const nombre = e.local;
    const h = this.hondura--;
    if (h === this.enV) this.enV = -1;
    else if (h === this.enIs) this.enIs = -1;
    else if (this.enIs >= 0) this.celda.enLinea!.cerrar(nombre);
    else if (this.enCelda && h === this.enFila + 1) {
      this.enCelda = false;
      const valor = celda_valor(this.celda, this.compartidas, this.fechas);
      if (valor === null) return;
      this.conDato = true;
      if (this.fila) this.fila[this.celda.columna] = valor;
    } else if (h === this.enFila) {
      this.enFila = -1;
      if (this.conDato) this.recolector.agregar(this.numero, this.fila ?? []);
    }
  }

  texto(t: string) {
    if (this.enV >= 0) this.celda.v += t;
    else if (this.enIs >= 0) this.celda.enLinea!.agregar(t);
  }
}

function ruta_de_la_hoja(relacion: string | null, relaciones: LectorDeRelaciones | null): string {
  const destino = relaciones?.destinos.find((r) => r.id === relacion)?.destino;
  if (!destino) return 'xl/worksheets/sheet1.xml';
  return destino.startsWith('/') ? destino.slice(1) : 'xl/' + destino.replace(/^\.\//, '');
}

// Primero el libro, sus relaciones, los textos compartidos y los estilos, en el orden en
// que estén en el archivo; después, ya sabiendo cuál es, la hoja.
export function libro_leer(bytes: Uint8Array, topes: Topes = TOPES): Lectura {
  try {
    const directorio = directorio_leer(bytes);
    const cupo: Cupo = { restante: topes.total };
    const libro = new LectorDelLibro();
    const relaciones = new LectorDeRelaciones();
    const textos = new LectorDeTextos();
    const estilos = new LectorDeEstilos();
    const leidas = partes_leer(
      bytes,
      directorio,
      topes,
      cupo,
      new Map<string, Oyente>([
        ['xl/workbook.xml', libro],
        ['xl/_rels/workbook.xml.rels', relaciones],
        ['xl/sharedStrings.xml', textos],
        ['xl/styles.xml', estilos],
      ]),
    );
    if (!leidas.has('xl/workbook.xml')) throw NO_SE_PUDO();
    if (!libro.conHoja) throw new FallaDeLectura('La planilla no tiene hojas.');
    const ruta = ruta_de_la_hoja(libro.relacion, leidas.has('xl/_rels/workbook.xml.rels') ? relaciones : null);
    const hoja = new LectorDeHoja(textos.textos, estilos.fechas());
    if (!partes_leer(bytes, directorio, topes, cupo, new Map([[ruta, hoja]])).has(ruta)) throw new FallaDeLectura('La planilla no tiene hojas.');
    return hoja.recolector.lectura;
  } catch (x) {
    // fflate marca con un código los errores de un ZIP que no se recorre o no se descomprime.
    throw x instanceof Error && typeof (x as { code?: unknown }).code === 'number' ? NO_SE_PUDO() : x;
  }
}
