// Libros armados para trabar la página, contra la caja de verdad: se rechazan sin que la
// página deje de atender mientras se leen, y después una planilla sana se importa igual.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { strToU8, Zip, ZipDeflate } from 'fflate';
import { caja_con_admin, con_servidor_de_prueba } from './apoyo_catalogo.mjs';

const saltar = { skip: con_servidor_de_prueba };
const ILEGIBLE = 'No se pudo leer el archivo. Tiene que ser una planilla de Excel (.xlsx) o un CSV.';
let c;
let pagina;

before(async () => {
  if (con_servidor_de_prueba) return;
  c = await caja_con_admin();
  pagina = c.pagina;
  await c.abrir_pestana('Productos');
});
after(async () => {
  if (c) {
    assert.deepEqual(c.errores_de_la_pagina(), []);
    assert.equal(await c.caja.cerrar(), 0);
  }
});

// Un libro de una hoja; `hoja` da el XML de sheetData de a pedazos, así una hoja de cien
// megas no se arma entera en memoria.
function libro(hoja) {
  const trozos = [];
  const zip = new Zip((error, d) => {
    if (error) throw error;
    trozos.push(d);
  });
  const parte = (nombre, ...pedazos) => {
    const p = new ZipDeflate(nombre, { level: 6 });
    zip.add(p);
    for (const x of pedazos) p.push(typeof x === 'string' ? strToU8(x) : x);
    p.push(new Uint8Array(0), true);
  };
  const ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
  parte('xl/workbook.xml', `<workbook ${ns}><sheets><sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>`);
  parte(
    'xl/_rels/workbook.xml.rels',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
  );
  parte('xl/worksheets/sheet1.xml', `<worksheet ${ns}><sheetData>`, ...hoja, '</sheetData></worksheet>');
  zip.end();
  return { name: 'lista.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: Buffer.concat(trozos) };
}

const texto = (ref, t) => `<c r="${ref}" t="inlineStr"><is><t>${t}</t></is></c>`;

function* filas_numeradas(desde, hasta, fila) {
  let pedazo = '';
  for (let n = desde; n <= hasta; n++) {
    pedazo += fila(n);
    if (pedazo.length > 1 << 20) {
      yield pedazo;
      pedazo = '';
    }
  }
  yield pedazo;
}

function* espacios(bytes) {
  const mega = new Uint8Array(1 << 20).fill(32);
  for (let falta = bytes; falta > 0; falta -= mega.length) yield mega.subarray(0, Math.min(falta, mega.length));
}

async function asistente_abrir() {
  await pagina.getByRole('button', { name: 'Más' }).click();
  await pagina.getByRole('menuitem', { name: 'Importar desde Excel' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Importar productos' });
  await dialogo.getByRole('button', { name: 'Elegir archivo', disabled: false }).waitFor();
  return dialogo;
}

// Elige el archivo y espera el rechazo. Mientras tanto un reloj de la página late cada
// 10 ms: devuelve el lapso en que se mostró «Leyendo la planilla…» y el hueco más largo
// entre dos latidos dentro de ese lapso. Con la lectura en el hilo de la página, ese hueco
// es casi todo el lapso.
async function rechazo_esperar(dialogo, archivo, mensaje) {
  const marca = c.llamadas.length;
  await pagina.evaluate(() => {
    const r = { latidos: [], desde: null, hasta: null };
    window.__lectura = r;
    const latir = () => {
      r.latidos.push(performance.now());
      if (r.hasta === null) setTimeout(latir, 10);
    };
    latir();
    const mirador = new MutationObserver(() => {
      const leyendo = document.body.textContent.includes('Leyendo la planilla…');
      if (leyendo && r.desde === null) r.desde = performance.now();
      if (leyendo || r.desde === null) return;
      r.hasta = performance.now();
      mirador.disconnect();
    });
    mirador.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await dialogo.locator('input[type="file"]').setInputFiles(archivo);
  await dialogo.getByRole('alert').filter({ hasText: mensaje }).waitFor();
  assert.equal(c.llamadas_a('importacion_previsualizar', marca).length, 0);
  return pagina.evaluate(() => {
    const { latidos, desde, hasta } = window.__lectura;
    const adentro = [desde, ...latidos.filter((t) => t > desde && t < hasta), hasta];
    const hueco = Math.max(...adentro.slice(1).map((t, i) => t - adentro[i]));
    return { lapso: hasta - desde, hueco, latidos: adentro.length - 2 };
  });
}

test('una celda en GGGGGG2 y una hoja de 190 MB en medio mega no se leen', saltar, async () => {
  const dialogo = await asistente_abrir();
  await rechazo_esperar(dialogo, libro([`<row r="2">${texto('GGGGGG2', 'x')}</row>`]), ILEGIBLE);
  await c.capturas('importacion-ilegible');
  const bomba = libro([...espacios(190 * 1000 * 1000), `<row r="1">${texto('A1', 'Nombre')}</row>`]);
  assert.ok(bomba.buffer.length < 1024 * 1024, `la bomba pesa ${bomba.buffer.length} bytes`);
  await rechazo_esperar(dialogo, bomba, ILEGIBLE);
  await dialogo.getByRole('button', { name: 'Cancelar' }).click();
});

test('mientras lee un millón de filas la página sigue atendiendo, y las rechaza por el tope', saltar, async () => {
  const dialogo = await asistente_abrir();
  const millon = libro(
    filas_numeradas(1, 1048576, (n) => `<row r="${n}">${n === 1 ? texto('A1', 'Nombre') : `<c r="A${n}"><v>${n}</v></c>`}</row>`),
  );
  const { lapso, hueco, latidos } = await rechazo_esperar(
    dialogo,
    millon,
    'La planilla tiene 1.048.575 filas y se importan hasta 20.000 por vez. Partila en varias planillas.',
  );
  assert.ok(latidos >= 3 && hueco < lapso / 2, `en ${lapso} ms de lectura hubo ${latidos} latidos y un hueco de ${hueco} ms`);
  await c.capturas('importacion-demasiadas-filas');

  // Después del rechazo, una planilla sana se lee y se importa como siempre.
  await dialogo.locator('input[type="file"]').setInputFiles(
    libro([`<row r="1">${texto('A1', 'Nombre')}${texto('B1', 'Precio')}</row>`, `<row r="2">${texto('A2', 'Mate cocido')}<c r="B2"><v>950.5</v></c></row>`]),
  );
  await dialogo.getByRole('button', { name: 'Importar 1 producto' }).click();
  await dialogo.getByText('Listo: 1 nuevo.').waitFor();
  await dialogo.getByRole('button', { name: 'Listo' }).click();
  const [mate] = await c.en_la_caja('producto_buscar', { texto: 'Mate cocido', limite: 1 });
  assert.equal(mate.precioFinalCents, 95050);
});

// La columna de una posición desde 0: 0 es A, 16383 es XFD.
function letras(i) {
  let t = '';
  for (let n = i + 1; n > 0; n = Math.floor((n - 1) / 26)) t = String.fromCharCode(65 + ((n - 1) % 26)) + t;
  return t;
}

// Un reloj de la página que late cada 10 ms y anota el hueco más largo entre dos latidos:
// mientras algo traba el hilo de la página no late nadie.
//
// Lo que se vigila son las trabas de segundos (recorrer todas las filas por cada columna
// dejaba la página quieta de 9 a 16 s); cada paso tarda unas décimas, y con la máquina
// cargada un dibujo puede demorarse varias veces eso sin que la página esté trabada.
const TRABA_MAXIMA_MS = 2000;
const latidos_empezar = () =>
  pagina.evaluate(() => {
    const r = { ultimo: performance.now(), hueco: 0, seguir: true };
    window.__latidos = r;
    const latir = () => {
      const ahora = performance.now();
      r.hueco = Math.max(r.hueco, ahora - r.ultimo);
      r.ultimo = ahora;
      if (r.seguir) setTimeout(latir, 10);
    };
    latir();
  });
const latidos_terminar = () =>
  pagina.evaluate(() => {
    const r = window.__latidos;
    r.seguir = false;
    return Math.max(r.hueco, performance.now() - r.ultimo);
  });

// Los localizadores van por CSS: los de rol recorren la página entera en su propio hilo, y
// con miles de líneas el reloj mediría a la prueba y no a la pantalla.
test('con un título en cada columna hasta XFD, «Cambiar columnas» se abre y sus elecciones cambian sin trabar la página', saltar, async () => {
  await asistente_abrir();
  const dialogo = pagina.locator('[role="dialog"]');
  const titulos = Array.from({ length: 16384 }, (_, i) => texto(`${letras(i)}1`, ['Nombre', 'Precio'][i] ?? `Dato ${i + 1}`)).join('');
  const ancho = libro([
    `<row r="1">${titulos}</row>`,
    ...filas_numeradas(2, 20001, (n) => `<row r="${n}">${texto(`A${n}`, `Producto ${n}`)}<c r="B${n}"><v>${n}</v></c></row>`),
  ]);
  // El reloj late desde que se elige el archivo hasta la vista previa con las columnas
  // cambiadas: las filas que se mandan a la caja también se arman en la página.
  await latidos_empezar();
  await dialogo.locator('input[type="file"]').setInputFiles(ancho);
  await dialogo.locator('button', { hasText: 'Cambiar columnas' }).click();
  const va_en = (titulo) => dialogo.locator(`select[aria-label="A qué campo va la columna ${titulo}"]`);
  const primer_dato = (titulo) => va_en(titulo).evaluate((e) => e.closest('tr').cells[1].textContent);
  assert.deepEqual([await primer_dato('Nombre'), await primer_dato('Precio'), await primer_dato('Dato 3')], ['Producto 2', '2', '—']);
  await va_en('Dato 3').selectOption({ label: 'Nombre' });
  assert.equal(await va_en('Nombre').inputValue(), '');
  // Con Tab se baja más allá de las líneas dibujadas al abrir, y la barra llega a la última.
  await va_en('Dato 3').focus();
  for (let i = 0; i < 250; i++) await pagina.keyboard.press('Tab');
  assert.equal(await pagina.evaluate(() => document.activeElement.ariaLabel), 'A qué campo va la columna Dato 253');
  await dialogo.locator('.columnas-muchas').evaluate((lista) => lista.scrollTo(0, lista.scrollHeight));
  await va_en('Dato 16384').selectOption({ label: 'Código interno' });
  assert.equal(await primer_dato('Dato 16384'), '—');
  await dialogo.locator('button', { hasText: 'Ver vista previa' }).click();
  await dialogo.getByText('Usé 3 columnas de tu planilla').waitFor();
  const hueco = await latidos_terminar();
  assert.ok(hueco < TRABA_MAXIMA_MS, `la página estuvo trabada ${Math.round(hueco)} ms`);
  await dialogo.locator('button', { hasText: 'Cambiar columnas' }).click();
  await va_en('Precio').waitFor();
  await c.capturas('importacion-columnas-muchas');
  await dialogo.locator('button', { hasText: 'Cancelar' }).click();
});

test('veinte mil filas con una celda en XFD no llegan a la página llenas hasta XFD', saltar, async () => {
  await asistente_abrir();
  const dialogo = pagina.locator('[role="dialog"]');
  const lejana = libro([
    `<row r="1">${texto('A1', 'Nombre')}${texto('XFD1', 'Precio')}</row>`,
    ...filas_numeradas(2, 20001, (n) => `<row r="${n}">${texto(`A${n}`, `Producto ${n}`)}<c r="XFD${n}"><v>${n}</v></c></row>`),
  ]);
  await latidos_empezar();
  await dialogo.locator('input[type="file"]').setInputFiles(lejana);
  await dialogo.locator('button', { hasText: 'Cambiar columnas' }).click();
  const precio = dialogo.locator('select[aria-label="A qué campo va la columna Precio"]');
  assert.equal(await precio.inputValue(), 'precioFinal');
  assert.equal(await precio.evaluate((e) => e.closest('tr').cells[1].textContent), '2');
  const hueco = await latidos_terminar();
  // Llenas hasta XFD, las veinte mil filas ocupan más de un giga en la página.
  const cdp = await pagina.context().newCDPSession(pagina);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  assert.ok(usedSize < 300 * 1024 * 1024, `la página ocupa ${Math.round(usedSize / 1024 / 1024)} MB`);
  assert.ok(hueco < TRABA_MAXIMA_MS, `la página estuvo trabada ${Math.round(hueco)} ms`);
  await dialogo.locator('button', { hasText: 'Cancelar' }).click();
});
