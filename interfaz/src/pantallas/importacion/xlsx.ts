// Un lector chico de libros .xlsx: el ZIP se recorre desde su directorio central, fflate
// descomprime las partes de a trozos y xml.ts las lee. Se lee la primera hoja, los textos
// compartidos y los formatos (para mostrar las fechas como se ven).
//
// El archivo viene de afuera y pesa hasta 25 MB, pero un ZIP de medio mega puede
// descomprimir cientos: entre todas las partes leídas no se descomprime más que un tope
// proporcional al peso máximo, y una parte que da más bytes de los que declara se corta
// ahí. Una celda más allá de la columna XFD o una fila más allá de la 1.048.576 no caben
// en una hoja: el libro no se lee.
import { Inflate } from 'fflate';
import { FallaDeLectura, NO_SE_PUDO, PESO_MAXIMO, Recolector, type Celda, type Lectura } from './hoja';
import { XmlInvalido, xml_recorrer, type Atributos, type Oyente } from './xml';

// Una planilla de 20.000 filas con decenas de columnas descomprime unas decenas de MB: el
// tope le deja lugar de sobra y corta una bomba antes de que pese en la memoria.
export const TOPE_DESCOMPRIMIDO = 4 * PESO_MAXIMO;
export const COLUMNAS_DE_UNA_HOJA = 16384;
export const FILAS_DE_UNA_HOJA = 1048576;
// Cada trozo comprimido da a lo sumo unas mil veces su tamaño: así el tope se mira seguido.
const TROZO = 64 * 1024;
const ESPACIO_DE_RELACIONES = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

// ---- ZIP ----

type Entrada = { metodo: number; comprimido: number; tamano: number; local: number };

function leer_entero(zip: Uint8Array, i: number, bytes: 2 | 4 | 8): number {
  if (i < 0 || i + bytes > zip.length) throw NO_SE_PUDO();
  let n = 0;
  for (let k = bytes - 1; k >= 0; k--) n = n * 256 + zip[i + k];
  return n;
}

// Los tamaños y la posición que no entran en 32 bits van en el campo extra de ZIP64.
function zip64_aplicar(zip: Uint8Array, extra: number, largo: number, e: Entrada): void {
  const campos = (['tamano', 'comprimido', 'local'] as const).filter((c) => e[c] === 0xffffffff);
  for (let i = extra; i + 4 <= extra + largo; ) {
    const id = leer_entero(zip, i, 2);
    const tam = leer_entero(zip, i + 2, 2);
    if (id === 1) campos.forEach((c, k) => (e[c] = leer_entero(zip, i + 4 + 8 * k, 8)));
    i += 4 + tam;
  }
}

function entradas_leer(zip: Uint8Array): Map<string, Entrada> {
  let fin = zip.length - 22;
  while (fin >= 0 && leer_entero(zip, fin, 4) !== 0x06054b50) {
    if (zip.length - fin > 65557) throw NO_SE_PUDO();
    fin--;
  }
  if (fin < 0) throw NO_SE_PUDO();
  let cuantas = leer_entero(zip, fin + 10, 2);
  let o = leer_entero(zip, fin + 16, 4);
  if (fin >= 20 && leer_entero(zip, fin - 20, 4) === 0x07064b50) {
    const z = leer_entero(zip, fin - 12, 8);
    if (leer_entero(zip, z, 4) === 0x06064b50) {
      cuantas = leer_entero(zip, z + 32, 8);
      o = leer_entero(zip, z + 48, 8);
    }
  }
  const entradas = new Map<string, Entrada>();
  for (let k = 0; k < cuantas; k++) {
    if (leer_entero(zip, o, 4) !== 0x02014b50) throw NO_SE_PUDO();
    const utf8 = (leer_entero(zip, o + 8, 2) & 0x800) !== 0;
    const e: Entrada = {
      metodo: leer_entero(zip, o + 10, 2),
      comprimido: leer_entero(zip, o + 20, 4),
      tamano: leer_entero(zip, o + 24, 4),
      local: leer_entero(zip, o + 42, 4),
    };
    const [nombre, extra, comentario] = [28, 30, 32].map((d) => leer_entero(zip, o + d, 2));
    const bytes_del_nombre = zip.subarray(o + 46, o + 46 + nombre);
    zip64_aplicar(zip, o + 46 + nombre, extra, e);
    entradas.set(utf8 ? new TextDecoder().decode(bytes_del_nombre) : String.fromCharCode(...bytes_del_nombre), e);
    o += 46 + nombre + extra + comentario;
  }
  return entradas;
}

type Cupo = { restante: number };

// El texto de una parte, descomprimida de a trozos y cortada apenas pasa lo que declara o
// lo que le queda al cupo de la lectura.
function parte_descomprimir(zip: Uint8Array, e: Entrada, cupo: Cupo): string {
  if (e.tamano > cupo.restante) throw NO_SE_PUDO();
  if (leer_entero(zip, e.local, 4) !== 0x04034b50) throw NO_SE_PUDO();
  const desde = e.local + 30 + leer_entero(zip, e.local + 26, 2) + leer_entero(zip, e.local + 28, 2);
  if (desde + e.comprimido > zip.length) throw NO_SE_PUDO();
  const datos = zip.subarray(desde, desde + e.comprimido);
  const decodificador = new TextDecoder('utf-8');
  const textos: string[] = [];
  let largo = 0;
  const tomar = (d: Uint8Array) => {
    largo += d.length;
    if (largo > e.tamano) throw NO_SE_PUDO();
    textos.push(decodificador.decode(d, { stream: true }));
  };
  if (e.metodo === 0) tomar(datos);
  else if (e.metodo === 8) {
    const inflador = new Inflate(tomar);
    try {
      for (let i = 0; ; i += TROZO) {
        const ultimo = i + TROZO >= datos.length;
        inflador.push(datos.subarray(i, i + TROZO), ultimo);
        if (ultimo) break;
      }
    } catch (x) {
      throw x instanceof FallaDeLectura ? x : NO_SE_PUDO();
    }
  } else throw NO_SE_PUDO();
  cupo.restante -= largo;
  textos.push(decodificador.decode());
  return textos.join('');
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
  private ambitos: Record<string, string>[] = [{}];
  abrir(nombre: string, a: Atributos) {
    let ambito = this.ambitos[this.ambitos.length - 1];
    for (const k in a) if (k.startsWith('xmlns:')) ambito = { ...ambito, [k.slice(6)]: a[k] };
    this.ambitos.push(ambito);
    if (nombre !== 'sheet' || this.conHoja) return;
    this.conHoja = true;
    const propia = Object.keys(a).find((k) => k.endsWith(':id') && ambito[k.slice(0, -3)] === ESPACIO_DE_RELACIONES);
    this.relacion = a[propia ?? 'r:id'] ?? null;
  }
  cerrar() {
    this.ambitos.pop();
  }
}

class LectorDeRelaciones implements Oyente {
  destinos: { id: string | null; destino: string | null }[] = [];
  abrir(nombre: string, a: Atributos) {
    if (nombre === 'Relationship') this.destinos.push({ id: a.Id ?? null, destino: a.Target ?? null });
  }
}

class LectorDeTextos implements Oyente {
  textos: string[] = [];
  private hondura = 0;
  private desde = -1;
  private actual = new TextoEnriquecido();
  abrir(nombre: string) {
    this.hondura++;
    if (this.desde >= 0) this.actual.abrir(nombre);
    else if (nombre === 'si') {
      this.desde = this.hondura;
      this.actual = new TextoEnriquecido();
    }
  }
  cerrar(nombre: string) {
    if (this.hondura === this.desde) {
      this.textos.push(this.actual.texto);
      this.desde = -1;
    } else if (this.desde >= 0) this.actual.cerrar(nombre);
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
  abrir(nombre: string, a: Atributos) {
    this.hondura++;
    if (nombre === 'numFmt') this.propios.set(Number(a.numFmtId ?? 0), a.formatCode ?? '');
    else if (nombre === 'cellXfs' && !this.conXfs) {
      this.conXfs = true;
      this.desde = this.hondura;
    } else if (nombre === 'xf' && this.desde >= 0 && this.hondura === this.desde + 1) this.formatos.push(Number(a.numFmtId ?? 0));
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

  abrir(nombre: string, a: Atributos) {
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
      this.numero = numero_de_fila(a.r, this.siguiente);
      this.siguiente = this.numero + 1;
      this.enFila = this.hondura;
      this.fila = this.recolector.lleno ? null : [];
      this.conDato = false;
      this.posicion = 0;
    } else if (nombre === 'c' && this.enFila >= 0 && this.hondura === this.enFila + 1) {
      const columna = columna_de(a.r) ?? this.posicion;
      if (columna >= COLUMNAS_DE_UNA_HOJA) throw NO_SE_PUDO();
      this.posicion = columna + 1;
      this.enCelda = true;
      Object.assign(c, { columna, tipo: a.t ?? 'n', estilo: Number(a.s ?? 0), v: null, formula: false, enLinea: null });
    }
  }

  cerrar(nombre: string) {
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

export function libro_leer(bytes: Uint8Array): Lectura {
  const entradas = entradas_leer(bytes);
  const cupo: Cupo = { restante: TOPE_DESCOMPRIMIDO };
  const parte = <T extends Oyente>(nombre: string, oyente: T): T | null => {
    const e = entradas.get(nombre);
    if (!e) return null;
    const texto = parte_descomprimir(bytes, e, cupo);
    try {
      xml_recorrer(texto, oyente);
    } catch (x) {
      throw x instanceof XmlInvalido ? NO_SE_PUDO() : x;
    }
    return oyente;
  };
  const libro = parte('xl/workbook.xml', new LectorDelLibro());
  if (!libro) throw NO_SE_PUDO();
  if (!libro.conHoja) throw new FallaDeLectura('La planilla no tiene hojas.');
  const ruta = ruta_de_la_hoja(libro.relacion, parte('xl/_rels/workbook.xml.rels', new LectorDeRelaciones()));
  const compartidas = parte('xl/sharedStrings.xml', new LectorDeTextos())?.textos ?? [];
  const fechas = parte('xl/styles.xml', new LectorDeEstilos())?.fechas() ?? [];
  const hoja = parte(ruta, new LectorDeHoja(compartidas, fechas));
  if (!hoja) throw new FallaDeLectura('La planilla no tiene hojas.');
  return hoja.recolector.lectura;
}
