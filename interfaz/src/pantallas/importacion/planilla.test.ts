// @vitest-environment jsdom
import { strToU8, zipSync } from 'fflate';
import { describe, expect, test } from 'vitest';
import { FallaDeLectura, type FilaDeHoja } from './hoja';
import {
  csv_leer,
  encabezado_buscar,
  filas_armar,
  texto_decodificar,
  titulos_asignar,
  type Columna,
} from './planilla';
import { libro_leer } from './xlsx';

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
    const filas = csv_leer('Nombre;Precio\r\n"Yerba ""Suave""";1,50\n\nAzúcar;2');
    expect(filas).toEqual([
      { numero: 1, celdas: ['Nombre', 'Precio'] },
      { numero: 2, celdas: ['Yerba "Suave"', '1,50'] },
      { numero: 3, celdas: [null] },
      { numero: 4, celdas: ['Azúcar', '2'] },
    ]);
    expect(csv_leer('a,b\n"x;y",z\n')).toEqual([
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

describe('xlsx', () => {
  function libro(hoja: string, extra: Record<string, string> = {}): Uint8Array {
    const ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
    return zipSync({
      'xl/workbook.xml': strToU8(`<workbook ${ns}><sheets><sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>`),
      'xl/_rels/workbook.xml.rels': strToU8(
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/hoja.xml"/></Relationships>',
      ),
      'xl/sharedStrings.xml': strToU8(`<sst ${ns}><si><t>Nombre</t></si><si><r><t>Pre</t></r><r><t>cio</t></r><rPh><t>x</t></rPh></si></sst>`),
      'xl/styles.xml': strToU8(`<styleSheet ${ns}><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>`),
      'xl/worksheets/hoja.xml': strToU8(`<worksheet ${ns}><sheetData>${hoja}</sheetData></worksheet>`),
      ...Object.fromEntries(Object.entries(extra).map(([k, v]) => [k, strToU8(v)])),
    });
  }

  test('textos compartidos, números, booleanos, fórmulas y fechas con su fila y su columna reales', () => {
    const filas = libro_leer(
      libro(
        '<row r="3"><c r="A3" t="s"><v>0</v></c><c r="C3" t="s"><v>1</v></c></row>' +
          '<row r="4"><c r="A4" t="inlineStr"><is><t> Yerba </t></is></c><c r="B4" t="b"><v>1</v></c><c r="C4"><v>1500.5</v></c>' +
          '<c r="D4"><f>C4*2</f></c><c r="E4" s="1"><v>45352</v></c></row><row r="5"><c r="A5" t="s"><v>9</v></c></row>',
      ),
    );
    expect(filas).toEqual([
      { numero: 3, celdas: ['Nombre', null, 'Precio'] },
      { numero: 4, celdas: ['Yerba', 'sí', 1500.5, null, '01/03/2024'] },
    ]);
  });

  test('lo que no es un libro o trae una declaración de tipo de documento no se lee', () => {
    expect(falla_de(() => libro_leer(new Uint8Array([1, 2, 3])))).toBe('No se pudo leer el archivo.');
    const malo = zipSync({ 'xl/workbook.xml': strToU8('<!DOCTYPE x [<!ENTITY a "b">]><workbook/>') });
    expect(falla_de(() => libro_leer(malo))).toBe('No se pudo leer el archivo.');
    const sin_hojas = zipSync({ 'xl/workbook.xml': strToU8('<workbook><sheets/></workbook>') });
    expect(falla_de(() => libro_leer(sin_hojas))).toBe('La planilla no tiene hojas.');
  });
});
