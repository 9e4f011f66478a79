// Importación, precios en masa, etiquetas, clientes y proveedores contra la caja de
// verdad, con planillas armadas acá mismo.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { strToU8, zipSync } from 'fflate';
import { caja_con_admin, con_servidor_de_prueba } from './apoyo_catalogo.mjs';

const saltar = { skip: con_servidor_de_prueba };
let c;
let pagina;
let archivos;

before(async () => {
  if (con_servidor_de_prueba) return;
  c = await caja_con_admin();
  pagina = c.pagina;
  await pagina.setViewportSize({ width: 1366, height: 768 });
  archivos = await mkdtemp(join(tmpdir(), 'zoq-archivos-'));
  await c.en_la_caja('general_guardar', { cambio: { carpetaDeArchivos: archivos } });
});
after(async () => {
  if (c) assert.equal(await c.caja.cerrar(), 0);
  if (archivos) await rm(archivos, { recursive: true, force: true });
});

// Un libro con una hoja: cada fila es [número de fila, celdas]; los textos van en línea.
function libro(filas) {
  const col = (i) => String.fromCharCode(65 + i);
  const celda = (v, ref) =>
    typeof v === 'number' ? `<c r="${ref}"><v>${v}</v></c>` : `<c r="${ref}" t="inlineStr"><is><t>${v}</t></is></c>`;
  const xml = filas
    .map(([n, celdas]) => `<row r="${n}">${celdas.map((v, i) => (v === null ? '' : celda(v, `${col(i)}${n}`))).join('')}</row>`)
    .join('');
  const ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
  return Buffer.from(
    zipSync({
      'xl/workbook.xml': strToU8(`<workbook ${ns}><sheets><sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>`),
      'xl/_rels/workbook.xml.rels': strToU8(
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
      ),
      'xl/worksheets/sheet1.xml': strToU8(`<worksheet ${ns}><sheetData>${xml}</sheetData></worksheet>`),
    }),
  );
}

// El aviso de un archivo guardado: el título, el nombre del archivo sin su carpeta y los dos
// botones. La prueba borra el archivo antes de apretar uno: la caja contesta "No
// encontramos ese archivo." sin abrir nada, y se ve qué ruta le pidió la página.
async function aviso_de_archivo_revisar(titulo, patron, boton = 'Abrir') {
  const aviso = pagina.locator('.avisos-de-archivo .aviso').filter({ hasText: titulo });
  await aviso.getByText(`✓ ${titulo}`, { exact: true }).waitFor();
  const nombre = await aviso.locator('.nombre-de-archivo').textContent();
  assert.match(nombre, patron);
  assert.equal(await aviso.getByRole('button', { name: 'Abrir' }).getAttribute('class'), 'primario');
  await aviso.getByRole('button', { name: 'Mostrar en la carpeta' }).waitFor();
  await rm(join(archivos, nombre));
  // Apretar un botón del aviso deja el foco donde estaba.
  const foco = await pagina.evaluateHandle(() => document.activeElement);
  const [respuesta] = await Promise.all([pagina.waitForResponse('**/comando/archivo_abrir'), aviso.getByRole('button', { name: boton }).click()]);
  assert.deepEqual(JSON.parse(respuesta.request().postData()), { ruta: join(archivos, nombre), enLaCarpeta: boton !== 'Abrir' });
  await aviso.waitFor({ state: 'detached' });
  await pagina.locator('.aviso-error').filter({ hasText: 'No encontramos ese archivo.' }).first().waitFor();
  assert.ok(await foco.evaluate((e) => e === document.activeElement), 'el botón del aviso no se lleva el foco');
}

async function importar(boton, archivo) {
  await boton.click();
  const dialogo = pagina.getByRole('dialog', { name: /^Importar / });
  // El botón se habilita cuando llegan de la caja las columnas de la entidad; un archivo
  // elegido antes no se lee.
  await dialogo.getByRole('button', { name: 'Elegir archivo', disabled: false }).waitFor();
  await dialogo.locator('input[type="file"]').setInputFiles(archivo);
  return dialogo;
}

test('una planilla con el encabezado en la fila 4 importa productos', saltar, async () => {
  await c.abrir_pestana('Productos');
  await pagina.getByRole('button', { name: 'Más' }).click();
  const dialogo = await importar(pagina.getByRole('menuitem', { name: 'Importar desde Excel' }), {
    name: 'lista.xlsx',
    mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    buffer: libro([
      [1, ['Almacén Don Pepe']],
      [2, ['Lista de precios']],
      // Las ocho columnas de la plantilla: la vista previa las muestra todas sin correrse.
      [4, ['PRODUCTO', 'Cod. barras', 'Código interno', 'precio-final', 'Costo', 'Alícuota de IVA', 'Stock', 'Stock mínimo', 'Observación']],
      [5, ['Yerba mate 500 g', '7790001234567', 'YER-500', 2450, 1800, 21, 24, 6, 'x']],
      [6, ['Azúcar 1 kg', null, null, 1500.5, null, null, null, null, null]],
      [7, ['Fideos', null, null, 'mucho', null, null, null, null, null]],
    ]),
  });
  await dialogo.getByText('Mirá cómo quedaría antes de importar.').waitFor();
  await dialogo.getByText('Usé 8 columnas de tu planilla y dejé afuera «Observación».').waitFor();
  await dialogo.getByText('2 nuevos').waitFor();
  // Lo que tiene error va en el color de error, y las tablas entran sin correrlas de costado.
  const peligro = await pagina.evaluate(() => {
    const p = document.createElement('span');
    p.style.color = 'var(--peligro)';
    document.body.append(p);
    const c = getComputedStyle(p).color;
    p.remove();
    return c;
  });
  for (const insignia of [dialogo.getByText('1 con error'), dialogo.getByRole('cell', { name: 'Con error' }).locator('.insignia')])
    assert.equal(await insignia.evaluate((e) => getComputedStyle(e).color), peligro);
  for (const tabla of await dialogo.locator('.tabla-con-tope').all())
    assert.ok(await tabla.evaluate((e) => e.scrollWidth <= e.clientWidth), 'la tabla no se corre de costado');
  await c.capturas('importacion-vista');
  const [vista] = c.llamadas_a('importacion_previsualizar');
  assert.deepEqual(vista.argumentos.filas[1], { numero: 6, valores: { nombre: 'Azúcar 1 kg', precioFinal: '1500,5' } });
  await dialogo.getByRole('button', { name: 'Importar 2 productos' }).click();
  await dialogo.getByText('Listo: 2 nuevos. 1 fila con error quedó afuera.').waitFor();
  await c.capturas('importacion-listo');
  await dialogo.getByRole('button', { name: 'Listo' }).click();
  await pagina.getByRole('button', { name: 'Azúcar 1 kg', exact: true }).waitFor();
});

test('un CSV con punto y coma y comas en los importes', saltar, async () => {
  await pagina.getByRole('button', { name: 'Más' }).click();
  const dialogo = await importar(pagina.getByRole('menuitem', { name: 'Importar desde Excel' }), {
    name: 'precios.CSV',
    mimeType: 'text/plain',
    buffer: Buffer.from('Nombre;Precio\nFideos 500 g;1,50\nArroz 1 kg;2.100,00\n'),
  });
  await dialogo.getByRole('button', { name: 'Importar 2 productos' }).click();
  await dialogo.getByText('Listo: 2 nuevos.').waitFor();
  await dialogo.getByRole('button', { name: 'Listo' }).click();
  const [fideos] = await c.en_la_caja('producto_buscar', { texto: 'Fideos', limite: 1 });
  const [arroz] = await c.en_la_caja('producto_buscar', { texto: 'Arroz', limite: 1 });
  assert.deepEqual([fideos.precioFinalCents, arroz.precioFinalCents], [150, 210000]);
});

test('20.001 filas se rechazan antes de llamar a la caja', saltar, async () => {
  const marca = c.llamadas.length;
  const filas = ['Nombre', ...Array.from({ length: 20001 }, (_, i) => `Producto ${i}`)].join('\n');
  await pagina.getByRole('button', { name: 'Más' }).click();
  const dialogo = await importar(pagina.getByRole('menuitem', { name: 'Importar desde Excel' }), {
    name: 'grande.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from(filas),
  });
  await dialogo.getByText('La planilla tiene 20.001 filas y se importan hasta 20.000 por vez. Partila en varias planillas.').waitFor();
  assert.equal(c.llamadas_a('importacion_previsualizar', marca).length, 0);
  await c.capturas('importacion-error');
  await dialogo.getByRole('button', { name: 'Cancelar' }).click();
});

test('la vista previa de precios en masa muestra el precio nuevo antes de cambiarlo', saltar, async () => {
  await c.en_la_caja('producto_crear', { datos: { nombre: 'Galletitas', precioFinalCents: 123400 } });
  await pagina.getByRole('link', { name: 'Bajo mínimo' }).click();
  await pagina.getByRole('link', { name: 'Todos' }).click();
  await pagina.getByLabel('Marcar Galletitas').check();
  await pagina.getByRole('button', { name: 'Más' }).click();
  await pagina.getByRole('menuitem', { name: 'Actualizar precios (1)' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Actualizar precios' });
  assert.ok(await dialogo.getByLabel('Los que marqué (1)').isChecked());
  await dialogo.getByLabel('Porcentaje').fill('10,5');
  await dialogo.getByLabel('Redondeo').selectOption('10');
  await c.capturas('precios-criterio');
  await dialogo.getByRole('button', { name: 'Ver cambios' }).click();
  await dialogo.getByRole('cell', { name: '$\u00a01.360,00' }).waitFor();
  await dialogo.getByText('1 cambian').waitFor();
  assert.equal(c.llamadas_a('precios_masivos_aplicar').length, 0, 'la vista no aplica');
  await c.capturas('precios-vista');
  await dialogo.getByRole('button', { name: 'Cambiar 1 precio' }).click();
  await dialogo.getByText('Listo: cambiamos el precio de 1 producto.').waitFor();
  await dialogo.getByRole('button', { name: 'Listo' }).click();
  const [g] = await c.en_la_caja('producto_buscar', { texto: 'Galletitas', limite: 1 });
  assert.equal(g.precioFinalCents, 136000);
});

test('el diálogo de etiquetas dice cuántas etiquetas y hojas salen', saltar, async () => {
  await pagina.getByRole('button', { name: 'Más' }).click();
  await pagina.getByRole('menuitem', { name: 'Etiquetas' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Etiquetas de precio' });
  await dialogo.getByRole('radio', { name: 'Hoja A4 con etiquetas' }).click();
  await dialogo.getByLabel('Todos los de la lista (5)').check();
  await dialogo.getByLabel('Copias de cada una').fill('2');
  await dialogo.getByText('Salen 10 etiquetas, en 1 hoja.').waitFor();
  await dialogo.getByLabel('Filas').fill('1');
  await dialogo.getByText('Salen 10 etiquetas, en 4 hojas.').waitFor();
  await dialogo.getByLabel('Copias de cada una').fill('2,5');
  await dialogo.getByRole('button', { name: 'Armar la hoja' }).click();
  await dialogo.getByText('De 1 a 99 copias.').waitFor();
  await dialogo.getByLabel('Copias de cada una').fill('1');
  await c.capturas('etiquetas');
  await dialogo.getByRole('button', { name: 'Armar la hoja' }).click();
  await dialogo.getByText('etiquetas listas.').waitFor();
  await dialogo.getByText('La hoja quedó guardada (2 hojas). Abrila desde el aviso para imprimirla.').waitFor();
  await c.capturas('etiquetas-aviso');
  await dialogo.getByRole('button', { name: 'Listo' }).click();
  await aviso_de_archivo_revisar('Hoja de etiquetas guardada', /^etiquetas-.*\.pdf$/);
});

test('clientes: once ceros no son un CUIT; un CSV en Windows-1252 importa bien los acentos', saltar, async () => {
  await c.abrir_pestana('Clientes');
  await pagina.getByText('Sin clientes').waitFor();
  await c.capturas('clientes-vacio');
  await pagina.getByRole('button', { name: 'Nuevo cliente' }).first().click();
  const dialogo = pagina.getByRole('dialog', { name: 'Nuevo cliente' });
  await dialogo.getByLabel('Nombre o razón social').fill('Ferretería Ñandú');
  await dialogo.getByLabel('Número').fill('00000000000');
  assert.equal(await dialogo.getByLabel('Documento').inputValue(), '80');
  assert.equal(await dialogo.getByLabel('Frente al IVA').inputValue(), 'responsable_inscripto');
  await dialogo.getByRole('button', { name: 'Crear cliente' }).click();
  await dialogo.getByText('Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.').waitFor();
  assert.equal(c.llamadas_a('cliente_crear').length, 0);
  await c.capturas('cliente-nuevo');
  await dialogo.getByLabel('Número').fill('20-12345678-6');
  await dialogo.getByRole('button', { name: 'Crear cliente' }).click();
  await pagina.getByRole('cell', { name: '20-12345678-6' }).waitFor();
  assert.equal(c.llamadas_a('cliente_crear')[0].argumentos.datos.docNro, '20123456786');

  const csv = Buffer.from('Razón social,Teléfono,Dirección\r\nJosé Núñez,1144556677,Güemes 123\r\n', 'latin1');
  const imp = await importar(pagina.getByRole('button', { name: 'Importar' }), { name: 'clientes.csv', mimeType: 'text/csv', buffer: csv });
  await imp.getByRole('cell', { name: 'José Núñez', exact: true }).waitFor();
  // Una sola fila nueva se cuenta en singular.
  await imp.locator('.cuentas').getByText('1 nuevo', { exact: true }).waitFor();
  await imp.getByRole('button', { name: 'Importar 1 cliente' }).click();
  await imp.getByText('Listo: 1 nuevo.').waitFor();
  await imp.getByRole('button', { name: 'Listo' }).click();
  await pagina.getByRole('cell', { name: 'José Núñez', exact: true }).waitFor();
  await c.capturas('clientes-lista');
  // Una baja que la caja rechaza se avisa aunque la lista tenga filas.
  await pagina.route('**/comando/cliente_baja', (r) =>
    r.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify({ codigo: 'base', mensaje: 'No se pudo guardar.' }) }),
  );
  await pagina.getByRole('button', { name: 'Acciones de José Núñez' }).click();
  await pagina.getByRole('menuitem', { name: 'Dar de baja' }).click();
  await pagina.getByRole('button', { name: 'Sí, dar de baja' }).click();
  await pagina.locator('.aviso-error').getByText('No se pudo guardar.').waitFor();
  await pagina.unroute('**/comando/cliente_baja');
});

test('la hoja de un proveedor muestra cuánto le debemos', saltar, async () => {
  const prov = await c.en_la_caja('proveedor_crear', { datos: { nombre: 'Distribuidora Sur SA', nombreFantasia: 'La Sureña', aliasCbu: 'sur.pagos' } });
  const [yerba] = await c.en_la_caja('producto_buscar', { texto: 'Yerba', limite: 1 });
  await c.en_la_caja('recepcion_registrar', {
    datos: { proveedorId: prov.id, remito: '0001-1', nota: null, items: [{ productoId: yerba.id, cantidadMili: 3000, costoUnitarioCents: 100000 }] },
  });
  await c.abrir_pestana('Proveedores');
  await pagina.getByRole('cell', { name: 'sur.pagos' }).waitFor();
  await c.capturas('proveedores-lista');
  await pagina.getByRole('button', { name: 'La Sureña', exact: true }).click();
  const hoja = pagina.getByRole('dialog', { name: 'Distribuidora Sur SA' });
  await hoja.locator('.saldo').getByText('$\u00a03.000,00').waitFor();
  await hoja.getByText('Recepción de mercadería · remito 0001-1').waitFor();
  assert.ok(await hoja.getByRole('button', { name: 'Registrar pago' }).isDisabled());
  await hoja.getByText('Abrí el turno para registrar un pago.').waitFor();
  await c.capturas('proveedor-cuenta');
  await hoja.getByRole('tab', { name: 'Recepciones' }).click();
  await hoja.getByText('3 × Yerba mate 500 g').waitFor();
  await pagina.keyboard.press('Escape');
  assert.deepEqual(c.errores_de_la_pagina(), []);
});

test('las exportaciones y la plantilla salen con el aviso del archivo guardado', saltar, async () => {
  await pagina.getByRole('button', { name: 'Exportar' }).click();
  await aviso_de_archivo_revisar('Exportamos 1 proveedor', /\.xlsx$/, 'Mostrar en la carpeta');

  await c.abrir_pestana('Clientes');
  await pagina.getByRole('cell', { name: 'José Núñez', exact: true }).waitFor();
  await pagina.getByRole('button', { name: 'Exportar' }).click();
  await aviso_de_archivo_revisar('Exportamos 2 clientes', /\.xlsx$/);
  await pagina.getByRole('button', { name: 'Importar' }).click();
  const asistente = pagina.getByRole('dialog', { name: 'Importar clientes' });
  await asistente.getByRole('button', { name: 'Descargar plantilla' }).click();
  await aviso_de_archivo_revisar('Plantilla guardada', /\.xlsx$/);
  await asistente.getByRole('button', { name: 'Cancelar' }).click();

  await c.abrir_pestana('Productos');
  await pagina.getByRole('button', { name: 'Más' }).click();
  await pagina.getByRole('menuitem', { name: 'Exportar a Excel' }).click();
  await aviso_de_archivo_revisar('Exportamos 5 productos', /\.xlsx$/);
  assert.deepEqual(c.errores_de_la_pagina(), []);
});
