import { strToU8, Zip, ZipDeflate, zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { csv_leer, texto_decodificar } from './csv';
import {
  FallaDeLectura,
  FILAS_PARA_EL_ENCABEZADO,
  FILAS_POR_IMPORTACION,
  lectura_desempacar,
  lectura_empacar,
  PESO_MAXIMO,
  type Celda,
  type FilaDeHoja,
  type Lectura,
} from './hoja';
import { encabezado_buscar, filas_armar, planilla_de, primeros_datos, titulos_asignar, type Columna } from './planilla';
import { COLUMNAS_DE_UNA_HOJA, FILAS_DE_UNA_HOJA, libro_leer, TOPES } from './xlsx';

const COLUMNAS: Columna[] = [
  { clave: 'nombre', titulo: 'Nombre', alias: ['Producto', 'Artículo'], tipo: 'texto' },
  { clave: 'codigoBarras', titulo: 'Código de barras', alias: ['EAN'], tipo: 'texto' },
  { clave: 'precioFinal', titulo: 'Precio final', alias: ['Precio', 'PVP'], tipo: 'numero' },
  { clave: 'stock', titulo: 'Stock', alias: ['Cantidad'], tipo: 'numero' },
];

function falla_de(f: () => unknown): string {
  try {
    f();
  } catch (e) {
    if (e instanceof FallaDeLectura) return e.error;
    throw e;
  }
  return 'sin falla';
}

describe('CSV', () => {
  test('UTF-8 estricto; si no se decodifica, Windows-1252; sin la marca de orden', () => {
    expect(texto_decodificar(new Uint8Array([0xef, 0xbb, 0xbf, 0x43, 0xc3, 0xb3]))).toBe('Có');
    expect(texto_decodificar(new Uint8Array([0x43, 0xf3, 0x64]))).toBe('Cód');
  });

  test('punto y coma con comas adentro de los importes; comillas dobles; filas en blanco cuentan', () => {
    const { filas } = csv_leer('Nombre;Precio\r\n"Yerba ""Suave""";1,50\n\nAzúcar;2');
    expect(filas).toEqual([
      { numero: 1, celdas: ['Nombre', 'Precio'] },
      { numero: 2, celdas: ['Yerba "Suave"', '1,50'] },
      { numero: 4, celdas: ['Azúcar', '2'] },
    ]);
    expect(csv_leer('a,b\n"x;y",z\n').filas).toEqual([
      { numero: 1, celdas: ['a', 'b'] },
      { numero: 2, celdas: ['x;y', 'z'] },
    ]);
  });
});

describe('encabezados y filas', () => {
  test('mayúsculas, sin acentos o con signos: "PRECIO FINAL" y "precio-final"; el segundo igual no toma', () => {
    expect(titulos_asignar(['PRECIO FINAL', 'precio-final', 'codigo de barras', 'Artículo'], COLUMNAS)).toEqual([
      'precioFinal',
      null,
      'codigoBarras',
      'nombre',
    ]);
  });

  test('con el nombre del comercio arriba, los títulos de la fila 4 son el encabezado', () => {
    const filas: FilaDeHoja[] = [
      { numero: 1, celdas: ['Almacén Don Pepe'] },
      { numero: 2, celdas: ['Lista al 01/03'] },
      { numero: 4, celdas: ['Producto', 'EAN', 'Precio'] },
      { numero: 5, celdas: ['Yerba', '7790001', 1500.5] },
      { numero: 6, celdas: [null, '  ', null] },
    ];
    const e = encabezado_buscar(filas, COLUMNAS);
    expect(e.fila).toBe(4);
    expect(filas_armar(filas, e, COLUMNAS)).toEqual([
      { numero: 5, valores: { nombre: 'Yerba', codigoBarras: '7790001', precioFinal: '1500,5' } },
    ]);
  });

  test('el primer dato de cada columna es el primero no vacío debajo del encabezado, o "—"', () => {
    const lejana: Celda[] = [];
    lejana[5] = ' al fondo ';
    const filas: FilaDeHoja[] = [
      { numero: 1, celdas: ['Nombre', 'Precio', '', 'Notas', 'Stock', 'Lejos'] },
      { numero: 2, celdas: [null, '  ', 'sin título'] },
      { numero: 3, celdas: [' Yerba ', 1500.5] },
      { numero: 4, celdas: lejana },
    ];
    expect(primeros_datos(filas, encabezado_buscar(filas, COLUMNAS))).toEqual(['Yerba', '1500.5', '—', '—', '—', 'al fondo']);
  });

  test('un encabezado en la fila 11 no se encuentra: queda la primera fila sin claves', () => {
    const filas: FilaDeHoja[] = [{ numero: 1, celdas: ['Mi negocio'] }, { numero: 11, celdas: ['Nombre', 'Precio'] }];
    expect(encabezado_buscar(filas, COLUMNAS)).toEqual({ fila: 1, titulos: ['Mi negocio'], asignacion: [null] });
  });

  test('más de 20.000 filas y celdas largas se frenan antes de llamar a la caja', () => {
    const e = { fila: 1, titulos: ['Nombre'], asignacion: ['nombre'] };
    const muchas = Array.from({ length: 20001 }, (_, i) => ({ numero: i + 2, celdas: [`P${i}`] }));
    expect(falla_de(() => filas_armar(muchas, e, COLUMNAS))).toBe('La planilla tiene 20.001 filas y se importan hasta 20.000 por vez.');
    expect(falla_de(() => filas_armar([{ numero: 1500, celdas: ['x'.repeat(501)] }], e, COLUMNAS))).toBe(
      'La celda «Nombre» de la fila 1.500 tiene más de 500 caracteres.',
    );
    expect(falla_de(() => filas_armar([{ numero: 2, celdas: [null] }], e, COLUMNAS))).toBe('La planilla no tiene filas con datos.');
  });
});


const NS =
  'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const PARTES_DEL_LIBRO: Record<string, string> = {
  'xl/workbook.xml': `<workbook ${NS}><sheets><sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>`,
  'xl/_rels/workbook.xml.rels':
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/hoja.xml"/></Relationships>',
};

const zip_de = (partes: Record<string, string>) => zipSync(Object.fromEntries(Object.entries(partes).map(([k, v]) => [k, strToU8(v)])));

// Un libro con la hoja `xml` entera.
const libro_con_hoja = (xml: string) =>
  zip_de({
    ...PARTES_DEL_LIBRO,
    'xl/sharedStrings.xml': `<sst ${NS}><si><t>Nombre</t></si><si><r><t>Pre</t></r><r><t>cio</t></r><rPh><t>x</t></rPh></si></sst>`,
    'xl/styles.xml': `<styleSheet ${NS}><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>`,
    'xl/worksheets/hoja.xml': xml,
  });

const libro = (hoja: string) => libro_con_hoja(`<worksheet ${NS}><sheetData>${hoja}</sheetData></worksheet>`);

// Un libro armado de a trozos, para no tener entero en memoria lo que descomprime: cada
// parte es una lista de pedazos de XML, o de un número, que es esa cantidad de espacios.
function libro_armado(partes: Record<string, Iterable<string | number>>): Uint8Array {
  const trozos: Uint8Array[] = [];
  const zip = new Zip((error, d) => {
    if (error) throw error;
    trozos.push(d);
  });
  const espacios = new Uint8Array(1 << 20).fill(32);
  for (const [nombre, pedazos] of Object.entries(partes)) {
    const p = new ZipDeflate(nombre, { level: 1 });
    zip.add(p);
    for (const x of pedazos)
      if (typeof x === 'string') p.push(strToU8(x));
      else for (let falta = x; falta > 0; falta -= espacios.length) p.push(espacios.subarray(0, Math.min(falta, espacios.length)));
    p.push(new Uint8Array(0), true);
  }
  zip.end();
  const todo = new Uint8Array(trozos.reduce((n, t) => n + t.length, 0));
  trozos.reduce((i, t) => (todo.set(t, i), i + t.length), 0);
  return todo;
}

// La hoja lleva `relleno` espacios antes de su única fila, que deflate comprime mil veces,
// y al final un comentario de `disimulo` letras al azar, que apenas comprime.
const libro_con_relleno = (relleno: number, disimulo = 0) =>
  libro_armado({
    ...PARTES_DEL_LIBRO,
    'xl/worksheets/hoja.xml': ['<worksheet><sheetData>', relleno, `<row r="1"><c r="A1"><v>7</v></c></row></sheetData><!--${al_azar(disimulo)}--></worksheet>`],
  });

function al_azar(largo: number): string {
  let x = 1;
  let letras = '';
  for (let i = 0; i < largo; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    letras += String.fromCharCode(97 + ((x >>> 16) % 26));
  }
  return letras;
}

// El mismo ZIP, con el directorio central diciendo que la parte `nombre` descomprime
// `tamano` bytes.
function con_tamano_declarado(zip: Uint8Array, nombre: string, tamano: number): Uint8Array {
  const copia = zip.slice();
  const dv = new DataView(copia.buffer);
  for (let i = 0; i + 46 <= copia.length; i++) {
    if (dv.getUint32(i, true) !== 0x02014b50) continue;
    const largo = dv.getUint16(i + 28, true);
    if (new TextDecoder().decode(copia.subarray(i + 46, i + 46 + largo)) === nombre) dv.setUint32(i + 24, tamano, true);
  }
  return copia;
}

// Las posiciones sin celda, como vacías: así se comparan con lo que se leía antes.
const densas = (filas: FilaDeHoja[]) => filas.map((f) => ({ ...f, celdas: Array.from(f.celdas, (c) => c ?? null) }));

describe('xlsx', () => {
  test('textos compartidos, números, booleanos, fórmulas y fechas con su fila y su columna reales', () => {
    const { filas } = libro_leer(
      libro(
        '<row r="3"><c r="A3" t="s"><v>0</v></c><c r="C3" t="s"><v>1</v></c></row>' +
          '<row r="4"><c r="A4" t="inlineStr"><is><t> Yerba </t></is></c><c r="B4" t="b"><v>1</v></c><c r="C4"><v>1500.5</v></c>' +
          '<c r="D4"><f>C4*2</f></c><c r="E4" s="1"><v>45352</v></c></row><row r="5"><c r="A5" t="s"><v>9</v></c></row>',
      ),
    );
    expect(densas(filas)).toEqual([
      { numero: 3, celdas: ['Nombre', null, 'Precio'] },
      { numero: 4, celdas: ['Yerba', 'sí', 1500.5, null, '01/03/2024'] },
    ]);
    expect(encabezado_buscar(filas, COLUMNAS).titulos).toEqual(['Nombre', '', 'Precio']);
  });

  test('lo que no es un libro o trae una declaración de tipo de documento no se lee', () => {
    expect(falla_de(() => libro_leer(new Uint8Array([1, 2, 3])))).toBe('No se pudo leer el archivo.');
    const malo = zipSync({ 'xl/workbook.xml': strToU8('<!DOCTYPE x [<!ENTITY a "b">]><workbook/>') });
    expect(falla_de(() => libro_leer(malo))).toBe('No se pudo leer el archivo.');
    const sin_hojas = zipSync({ 'xl/workbook.xml': strToU8('<workbook><sheets/></workbook>') });
    expect(falla_de(() => libro_leer(sin_hojas))).toBe('La planilla no tiene hojas.');
  });

  test('con prefijos, marca de orden, entidades, CDATA y comentarios; la relación de la hoja con otro prefijo', () => {
    const xml =
      '\uFEFF<?xml version="1.0" encoding="UTF-8"?>\r\n<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
      '<x:sheetData><!-- nada --><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>a &amp; b&#233;&#x1F600;<![CDATA[<y&>]]></x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>';
    expect(libro_leer(libro_con_hoja(xml)).filas).toEqual([{ numero: 1, celdas: ['a & bé😀<y&>'] }]);
    const rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
    const otro_prefijo = zip_de({
      ...PARTES_DEL_LIBRO,
      'xl/workbook.xml': `<workbook xmlns:rel="${rel}"><sheets><sheet name="Hoja1" sheetId="1" rel:id="rId1"/></sheets></workbook>`,
      'xl/worksheets/hoja.xml': '<worksheet><sheetData><row r="2"><c r="B2"><v>7</v></c></row></sheetData></worksheet>',
    });
    expect(densas(libro_leer(otro_prefijo).filas)).toEqual([{ numero: 2, celdas: [null, 7] }]);
  });

  test.each([
    ['<worksheet><sheetData><row><c></row></c></sheetData></worksheet>'],
    ['<worksheet>'],
    ['<worksheet></sheetData>'],
    ['<worksheet/><worksheet/>'],
    ['texto<worksheet/>'],
    ['<worksheet><c r="A1" r="B1"/></worksheet>'],
    ['<worksheet><c r=A1/></worksheet>'],
    ['<worksheet><c r="A1"s="1"/></worksheet>'],
    ['<worksheet><c r="<"/></worksheet>'],
    ['<worksheet>&nbsp;</worksheet>'],
    ['<worksheet>&#0;</worksheet>'],
    ['<worksheet>& b</worksheet>'],
    ['<!DOCTYPE worksheet [<!ENTITY e "x">]><worksheet>&e;</worksheet>'],
    ['<worksheet><!-- sin cerrar </worksheet>'],
    [''],
  ])('la hoja %j está mal formada y no se lee', (xml) => {
    expect(falla_de(() => libro_leer(libro_con_hoja(xml)))).toBe('No se pudo leer el archivo.');
  });

  test.each([
    ['una celda en XFE, pasando la última columna', () => libro('<row r="1"><c r="XFE1"><v>1</v></c></row>')],
    ['la celda GGGGGG2, en la columna 86.496.417', () => libro('<row r="2"><c r="GGGGGG2"><v>1</v></c></row>')],
    ['una celda sin referencia después de XFD', () => libro('<row r="1"><c r="XFD1"><v>1</v></c><c><v>2</v></c></row>')],
    ['una fila más allá de la última', () => libro(`<row r="${FILAS_DE_UNA_HOJA + 1}"><c r="A1"><v>1</v></c></row>`)],
    ['una fila sin número después de la última', () => libro(`<row r="${FILAS_DE_UNA_HOJA}"/><row><c><v>1</v></c></row>`)],
    ['una hoja que declara mil veces lo que pesa', () => libro_con_relleno(2 * TOPES.holgura)],
    // En total la razón es honesta, pero los primeros trozos dan mil veces lo que pesan.
    ['una hoja que empieza dando mil veces lo que pesa', () => libro_con_relleno(2 * TOPES.holgura, 256 * 1024)],
    ['una hoja que descomprime más de lo que declara', () => con_tamano_declarado(libro_con_relleno(1 << 20), 'xl/worksheets/hoja.xml', 4096)],
  ])('%s no se lee', (_, armar) => {
    expect(falla_de(() => libro_leer(armar()))).toBe('No se pudo leer el archivo.');
  });

  test('la última columna y la última fila sí se leen, sin llenar la fila hasta XFD', () => {
    const ultima = FILAS_DE_UNA_HOJA;
    const { filas } = libro_leer(libro(`<row r="${ultima}"><c r="A${ultima}"><v>1</v></c><c r="XFD${ultima}"><v>2</v></c></row>`));
    expect(filas).toHaveLength(1);
    expect(filas[0].numero).toBe(ultima);
    expect(filas[0].celdas).toHaveLength(COLUMNAS_DE_UNA_HOJA);
    expect(Object.keys(filas[0].celdas)).toEqual(['0', String(COLUMNAS_DE_UNA_HOJA - 1)]);
    expect(libro_leer(libro_con_relleno(1 << 20)).filas).toEqual([{ numero: 1, celdas: [7] }]);
  });

  test('del lector a la página las filas viajan con sus celdas, sin llenarse hasta XFD', () => {
    const lejana: Celda[] = [];
    lejana[0] = 'Yerba';
    lejana[COLUMNAS_DE_UNA_HOJA - 1] = 1500.5;
    const lectura: Lectura = { conDatos: 3, filas: [{ numero: 1, celdas: ['Nombre', null, 'Precio'] }, { numero: 4, celdas: lejana }] };
    const en_viaje = structuredClone(lectura_empacar(lectura));
    expect(en_viaje.filas[1]).toEqual({ numero: 4, posiciones: [0, COLUMNAS_DE_UNA_HOJA - 1], valores: ['Yerba', 1500.5] });
    const llegada = lectura_desempacar(en_viaje);
    expect(llegada).toEqual(lectura);
    expect(Object.keys(llegada.filas[1].celdas)).toEqual(['0', String(COLUMNAS_DE_UNA_HOJA - 1)]);
  });

  test('el tope total se cuenta entre todas las partes', () => {
    const mega = 1 << 20;
    const dos_megas = libro_armado({
      ...PARTES_DEL_LIBRO,
      'xl/sharedStrings.xml': ['<sst>', mega, '</sst>'],
      'xl/worksheets/hoja.xml': ['<worksheet><sheetData>', mega, '<row r="1"><c r="A1"><v>7</v></c></row></sheetData></worksheet>'],
    });
    expect(libro_leer(dos_megas, { ...TOPES, total: 3 * mega }).filas).toEqual([{ numero: 1, celdas: [7] }]);
    expect(falla_de(() => libro_leer(dos_megas, { ...TOPES, total: 1.5 * mega }))).toBe('No se pudo leer el archivo.');
  });
});

describe('más filas de las que se importan', () => {
  const leer: Record<string, (textos: string[]) => Lectura> = {
    xlsx: (textos) =>
      libro_leer(libro(textos.map((t, i) => `<row r="${i + 1}"><c r="A${i + 1}" t="inlineStr"><is><t>${t}</t></is></c></row>`).join(''))),
    csv: (textos) => csv_leer(textos.join('\n')),
  };
  const guardadas = FILAS_POR_IMPORTACION + FILAS_PARA_EL_ENCABEZADO;
  const productos = (n: number) => ['Nombre', ...Array.from({ length: n }, (_, i) => `P${i}`)];

  test.each(['xlsx', 'csv'])('%s: deja de guardar filas en el tope y dice cuántas hay debajo del encabezado', (tipo) => {
    // Hasta el tope se guardan todas, y cuenta el armado de las filas, como siempre.
    const justas = leer[tipo](productos(guardadas - 1));
    expect(justas.filas).toHaveLength(guardadas);
    const { filas, encabezado } = planilla_de(justas, COLUMNAS);
    expect(encabezado.fila).toBe(1);
    expect(falla_de(() => filas_armar(filas, encabezado, COLUMNAS))).toBe('La planilla tiene 20.009 filas y se importan hasta 20.000 por vez.');

    const muchas = leer[tipo](productos(25000));
    expect(muchas.conDatos).toBe(25001);
    expect(muchas.filas).toHaveLength(guardadas);
    expect(falla_de(() => planilla_de(muchas, COLUMNAS))).toBe('La planilla tiene 25.000 filas y se importan hasta 20.000 por vez.');
  });

  // Una lista de productos como la que exporta otro sistema: descomprime más de cien megas
  // y comprimida pesa bastante menos que los 25 MB que se aceptan.
  test('una planilla honesta de cientos de miles de filas se lee hasta el final y dice cuántas tiene', () => {
    const filas = 450000;
    let descomprimido = 0;
    function* hoja() {
      let pedazo = `<worksheet ${NS}><sheetData><row r="1">${['Nombre', 'EAN', 'Precio', 'Stock', 'Proveedor'].map((t) => `<c t="inlineStr"><is><t>${t}</t></is></c>`).join('')}</row>`;
      for (let n = 2; n <= filas; n++) {
        pedazo +=
          `<row r="${n}"><c r="A${n}" t="inlineStr"><is><t>Yerba mate suave ${n % 97} x ${(n % 7) * 250 + 250} g</t></is></c>` +
          `<c r="B${n}"><v>779${n}</v></c><c r="C${n}"><v>${(n * 37) % 100000}.5</v></c><c r="D${n}"><v>${n % 50}</v></c>` +
          `<c r="E${n}" t="inlineStr"><is><t>Distribuidora ${n % 11}</t></is></c></row>`;
        if (pedazo.length < 1 << 20) continue;
        descomprimido += pedazo.length;
        yield pedazo;
        pedazo = '';
      }
      descomprimido += pedazo.length;
      yield pedazo + '</sheetData></worksheet>';
    }
    const zip = libro_armado({ ...PARTES_DEL_LIBRO, 'xl/worksheets/hoja.xml': hoja() });
    expect(descomprimido).toBeGreaterThan(100 * 1024 * 1024);
    expect(zip.length).toBeLessThan(PESO_MAXIMO);
    expect(falla_de(() => planilla_de(libro_leer(zip), COLUMNAS))).toBe('La planilla tiene 449.999 filas y se importan hasta 20.000 por vez.');
    // Arma y lee más de cien megas: con la máquina ocupada pasa del plazo de las demás.
  }, 300_000);
});
