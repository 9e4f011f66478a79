// La pestaña de productos contra la caja de verdad: el alta con stock inicial y desde el
// catálogo de referencia, el ajuste, la recepción, la ficha, el paginador y la grilla de
// rubros.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { caja_con_admin, con_servidor_de_prueba } from './apoyo_catalogo.mjs';
import { foco_esperar } from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };
let c;
let pagina;

before(async () => {
  if (con_servidor_de_prueba) return;
  c = await caja_con_admin();
  pagina = c.pagina;
  await pagina.setViewportSize({ width: 1366, height: 768 });
  await c.abrir_pestana('Productos');
  await pagina.getByRole('heading', { name: 'Productos' }).waitFor();
});
after(async () => {
  if (c) assert.equal(await c.caja.cerrar(), 0);
});

const fila = (nombre) => pagina.getByRole('row').filter({ has: pagina.getByRole('button', { name: nombre, exact: true }) });

test('sin productos invita a cargar el primero; el alta con stock inicial 5 lo muestra con 5', saltar, async () => {
  await pagina.getByText('Cargá el primero y ya podés venderlo.').waitFor();
  await c.capturas('productos-vacio');
  await pagina.getByRole('button', { name: 'Nuevo producto' }).first().click();
  const dialogo = pagina.getByRole('dialog', { name: 'Nuevo producto' });
  await dialogo.waitFor();
  await foco_esperar(dialogo.getByLabel('Nombre'));
  // Sin precio no se manda nada.
  await dialogo.getByLabel('Nombre').fill('Yerba mate 500 g');
  await dialogo.getByRole('button', { name: 'Crear producto' }).click();
  await dialogo.getByText('Ese precio no se entiende. Escribilo como 1500,50.').waitFor();
  // Un precio que ningún comercio tiene tampoco: lo dice con el texto de la caja.
  await dialogo.getByLabel('Precio').fill('1.000.000.000');
  await dialogo.getByRole('button', { name: 'Crear producto' }).click();
  await dialogo.getByText('El precio no puede pasar de $ 999.999.999,99. Revisá que no tenga ceros de más.').waitFor();
  await c.capturas('producto-precio-fuera-de-cota');
  assert.equal(c.llamadas_a('producto_crear').length, 0);
  await dialogo.getByLabel('Precio').fill('1.500');
  await dialogo.getByLabel('Stock inicial').fill('5');
  await dialogo.getByLabel('Costo').fill('980');
  await c.capturas('producto-nuevo');
  await dialogo.getByRole('button', { name: 'Crear producto' }).click();
  await dialogo.waitFor({ state: 'detached' });
  const [alta] = c.llamadas_a('producto_crear');
  assert.equal(alta.argumentos.datos.precioFinalCents, 150000);
  assert.equal(alta.argumentos.datos.codigo, null);
  const [mov] = c.llamadas_a('stock_registrar_movimiento');
  assert.deepEqual(
    { ...mov.argumentos.datos, productoId: undefined },
    { productoId: undefined, tipo: 'entrada', cantidadMili: 5000, costoUnitarioCents: 98000, origen: 'inicial', nota: 'Carga inicial' },
  );
  await fila('Yerba mate 500 g').getByRole('cell', { name: '5', exact: true }).waitFor();
});

// El catálogo de referencia contesta un rato después de la última tecla: el Enter que llega
// antes espera esa respuesta, en vez de tomar lo marcado de lo buscado antes o de mandar el
// formulario.
test('«Buscar en el catálogo»: Enter toma lo que contesta al texto de ahora', saltar, async () => {
  await pagina.getByRole('button', { name: 'Nuevo producto' }).first().click();
  const dialogo = pagina.getByRole('dialog', { name: 'Nuevo producto' });
  const buscar = dialogo.getByLabel('Buscar en el catálogo');
  const nombre = dialogo.getByLabel('Nombre');
  const campo = await nombre.elementHandle();
  // [lo buscado antes, con su respuesta ya marcada; lo que se tipea rápido y el Enter;
  //  el nombre que tiene que quedar]
  const casos = [
    ['yerba', ' mate con', 'Yerba mate con palo Tres Hermanas 1 kg'],
    ['', 'alfajor de', 'Alfajor de maicena Dulce Ceibo 50 g'],
  ];
  for (const [antes, rapido, esperado] of casos) {
    await nombre.fill('');
    await buscar.fill(antes);
    if (antes) await dialogo.getByRole('option', { selected: true }).waitFor();
    await buscar.pressSequentially(rapido);
    await buscar.press('Enter');
    // Hasta que el nombre se llene o el formulario se mande (y diga que falta).
    await pagina.waitForFunction((e) => e.value !== '' || document.body.textContent.includes('Poné un nombre.'), campo);
    assert.equal(await nombre.inputValue(), esperado, `${antes}${rapido}`);
  }
  await dialogo.getByRole('button', { name: 'Cancelar' }).click();
  await dialogo.waitFor({ state: 'detached' });
});

// La caja corta la búsqueda del catálogo que abarca demasiado y lo dice con un error: el
// diálogo muestra ese texto, no "no lo encontramos". Lo que de verdad no está sí lo dice así.
test('«Buscar en el catálogo»: la búsqueda cortada dice que se cortó', saltar, async () => {
  const cortada = {
    codigo: 'validacion',
    mensaje: 'La búsqueda en el catálogo se cortó porque abarcaba demasiados productos.',
    ayuda: 'Escribí más letras del nombre o de la marca para acotarla.',
    campo: null,
  };
  const ruta = '**/comando/catalogo_buscar_por_texto';
  await pagina.route(ruta, (r) => r.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify(cortada) }));
  await pagina.getByRole('button', { name: 'Nuevo producto' }).first().click();
  const dialogo = pagina.getByRole('dialog', { name: 'Nuevo producto' });
  try {
    const buscar = dialogo.getByLabel('Buscar en el catálogo');
    await buscar.fill('aaa');
    await dialogo.getByText(`${cortada.mensaje} ${cortada.ayuda}`).waitFor();
    assert.equal(await dialogo.getByText('No lo encontramos: cargalo a mano abajo.').count(), 0);
    await c.capturas('producto-nuevo-busqueda-cortada');
    await pagina.unroute(ruta);
    await buscar.fill('zzzz');
    await dialogo.getByText('No lo encontramos: cargalo a mano abajo.').waitFor();
    assert.equal(await dialogo.getByText(cortada.mensaje, { exact: false }).count(), 0);
  } finally {
    await pagina.unroute(ruta);
    await dialogo.getByRole('button', { name: 'Cancelar' }).click();
    await dialogo.waitFor({ state: 'detached' });
  }
});

test('el precio en línea: igual no llama, otro guarda', saltar, async () => {
  const marca = c.llamadas.length;
  await fila('Yerba mate 500 g').getByTitle('Cambiar el precio').click();
  const campo = pagina.getByLabel('Precio de Yerba mate 500 g');
  assert.equal(await campo.inputValue(), '1500,00');
  await campo.fill('1500,00');
  await campo.press('Enter');
  assert.equal(c.llamadas_a('producto_editar', marca).length, 0);
  await fila('Yerba mate 500 g').getByTitle('Cambiar el precio').click();
  await pagina.getByLabel('Precio de Yerba mate 500 g').fill('1600');
  await pagina.getByLabel('Precio de Yerba mate 500 g').press('Enter');
  await fila('Yerba mate 500 g').getByText('$\u00a01.600,00').waitFor();
  assert.equal(c.llamadas_a('producto_editar', marca)[0].argumentos.datos.precioFinalCents, 160000);
  await foco_esperar(fila('Yerba mate 500 g').getByTitle('Cambiar el precio'));
});

test('un ajuste por rotura de 2 manda −2000 aunque se haya elegido sumar', saltar, async () => {
  await fila('Yerba mate 500 g').getByRole('button', { name: 'Acciones de Yerba mate 500 g' }).click();
  await pagina.getByRole('menuitem', { name: 'Ajustar stock' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Ajustar stock' });
  await dialogo.getByText('Yerba mate 500 g: hoy hay 5.').waitFor();
  await dialogo.getByRole('button', { name: 'Sumar' }).click();
  await dialogo.getByLabel('Motivo').selectOption('rotura');
  assert.ok(await dialogo.getByRole('button', { name: 'Sumar' }).isDisabled());
  await dialogo.getByLabel('Cantidad').fill('2');
  await dialogo.getByText('Va a quedar en 3').waitFor();
  await c.capturas('producto-ajuste');
  await dialogo.getByRole('button', { name: 'Guardar ajuste' }).click();
  await dialogo.waitFor({ state: 'detached' });
  const [ajuste] = c.llamadas_a('stock_ajustar');
  assert.equal(ajuste.argumentos.datos.cantidadMili, -2000);
  assert.equal(ajuste.argumentos.datos.motivo, 'rotura');
  assert.equal(ajuste.argumentos.datos.detalle, null);
  await pagina.getByText('Stock de Yerba mate 500 g ajustado.').waitFor();
  await fila('Yerba mate 500 g').getByRole('cell', { name: '3', exact: true }).waitFor();
});

test('la recepción: tres pasadas del mismo código dan una línea de 3, y la deuda se anuncia', saltar, async () => {
  const [p] = await c.en_la_caja('producto_buscar', { texto: 'Yerba', limite: 5 });
  await c.en_la_caja('producto_editar', { id: p.id, datos: { codigoBarras: '7790001234567' } });
  await pagina.getByRole('button', { name: 'Recibir mercadería' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Recibir mercadería' });
  await dialogo.waitFor();
  // Sin proveedores, se carga uno desde la recepción misma y queda elegido.
  await dialogo.getByLabel('Proveedor').locator('option:checked', { hasText: 'Primero cargá un proveedor' }).waitFor({ state: 'attached' });
  await dialogo.getByRole('button', { name: 'Nuevo proveedor' }).click();
  const alta = pagina.getByRole('dialog', { name: 'Nuevo proveedor' });
  await alta.getByLabel('Nombre o razón social').fill('Distribuidora Sur');
  await c.capturas('recepcion-nuevo-proveedor');
  await alta.getByRole('button', { name: 'Crear proveedor' }).click();
  await alta.waitFor({ state: 'detached' });
  await dialogo.getByLabel('Proveedor').locator('option:checked', { hasText: 'Distribuidora Sur' }).waitFor({ state: 'attached' });
  assert.equal(await dialogo.getByRole('button', { name: 'Nuevo proveedor' }).count(), 0);
  // Como un lector de códigos con la caja lenta: cada pasada llega antes de que se conteste la
  // anterior, y ninguna se pierde ni se pega con la siguiente.
  await pagina.route('**/comando/producto_por_codigo_barras', async (ruta) => {
    await new Promise((listo) => setTimeout(listo, 300));
    await ruta.continue();
  });
  const buscador = dialogo.getByLabel('Buscar un producto para agregar');
  for (let i = 0; i < 3; i++) {
    await buscador.pressSequentially('7790001234567');
    await buscador.press('Enter');
  }
  await pagina.waitForFunction(
    () => document.querySelector('[aria-label="Cantidad de Yerba mate 500 g"]')?.value === '3',
    null,
    { timeout: 10000 },
  );
  await pagina.unroute('**/comando/producto_por_codigo_barras');
  // Un código que ningún producto tiene, con el Enter antes de que conteste su búsqueda, no
  // toma lo que quedó resaltado de lo buscado antes.
  await buscador.fill('Yerba');
  await dialogo.getByRole('option', { name: /Yerba mate 500 g/, selected: true }).waitFor();
  await buscador.fill('7799999999999');
  await buscador.press('Enter');
  await pagina.waitForFunction(
    () =>
      document.querySelector('[aria-label="Cantidad de Yerba mate 500 g"]')?.value !== '3' ||
      document.body.textContent.includes('No hay ningún producto con ese código o nombre.'),
  );
  assert.equal(await dialogo.getByLabel('Cantidad de Yerba mate 500 g').inputValue(), '3');
  await dialogo.getByText('No hay ningún producto con ese código o nombre.').waitFor();
  await buscador.fill('');
  await dialogo.getByText('Sin costo cargado: entra al stock y no suma deuda.').waitFor();
  await dialogo.getByLabel('Costo de Yerba mate 500 g').fill('1000');
  await dialogo.getByText('Le debés al proveedor').waitFor();
  await dialogo.getByLabel('Remito').fill('0001-00000042');
  await c.capturas('producto-recepcion');
  await dialogo.getByRole('button', { name: 'Confirmar recepción' }).click();
  await pagina.getByText('Recepción registrada. Le debés $\u00a03.000,00 a Distribuidora Sur.').waitFor();
  const [r] = c.llamadas_a('recepcion_registrar');
  assert.deepEqual(r.argumentos.datos.items, [{ productoId: p.id, cantidadMili: 3000, costoUnitarioCents: 100000 }]);
  assert.equal(r.argumentos.datos.remito, '0001-00000042');
  await fila('Yerba mate 500 g').getByRole('cell', { name: '6', exact: true }).waitFor();
});

test('la ficha guarda sólo lo cambiado y muestra los movimientos', saltar, async () => {
  await fila('Yerba mate 500 g').getByRole('button', { name: 'Yerba mate 500 g', exact: true }).click();
  const hoja = pagina.getByRole('dialog', { name: /Yerba mate 500 g/ });
  await hoja.getByText('Hoy hay').waitFor();
  await c.capturas('producto-ficha');
  const marca = c.llamadas.length;
  await hoja.getByRole('button', { name: 'Guardar cambios' }).click();
  await hoja.waitFor({ state: 'detached' });
  assert.equal(c.llamadas_a('producto_editar_ficha', marca).length, 0, 'sin cambios no llama');
  await fila('Yerba mate 500 g').getByRole('button', { name: 'Yerba mate 500 g', exact: true }).click();
  await hoja.getByLabel('Stock mínimo').fill('5,5');
  await hoja.getByRole('button', { name: 'Guardar cambios' }).click();
  await hoja.getByText('El mínimo es un número entero, como 5.').waitFor();
  await hoja.getByLabel('Stock mínimo').fill('10');
  await hoja.getByRole('button', { name: 'Guardar cambios' }).click();
  await pagina.getByText('Cambios guardados.').waitFor();
  assert.deepEqual(c.llamadas_a('producto_editar_ficha', marca)[0].argumentos.datos, { stockMinimo: 10 });
  await hoja.getByText('Bajo el mínimo').waitFor();
  await hoja.getByRole('tab', { name: 'Movimientos' }).click();
  await hoja.getByRole('cell', { name: 'Recepción de mercadería' }).waitFor();
  await hoja.getByRole('cell', { name: '\u22122' }).waitFor();
  await c.capturas('producto-movimientos');
  await pagina.keyboard.press('Escape');
  await hoja.waitFor({ state: 'detached' });
});

test('con 26 productos el paginador dice "1–25 de 26"; la página 9 muestra la 2', saltar, async () => {
  for (let i = 1; i <= 25; i++)
    await c.en_la_caja('producto_crear', { datos: { nombre: `Alfajor ${String(i).padStart(2, '0')}`, precioFinalCents: 50000 + i } });
  await pagina.getByRole('link', { name: 'Bajo mínimo' }).click();
  await pagina.getByRole('link', { name: 'Todos' }).click();
  await pagina.getByText('1–25 de 26').waitFor();
  await c.capturas('productos-lista');
  await pagina.evaluate(() => {
    const a = document.createElement('a');
    a.href = '#tabla:pagina=9';
    document.body.append(a);
    a.click();
    a.remove();
  });
  await pagina.getByText('26–26 de 26').waitFor();
  // Ordenar por precio descendente: el más caro primero.
  await pagina.getByRole('link', { name: 'Precio' }).click();
  await pagina.getByRole('link', { name: 'Precio' }).click();
  assert.equal(await pagina.getByRole('columnheader', { name: /Precio/ }).getAttribute('aria-sort'), 'descending');
  await pagina.getByRole('link', { name: '1', exact: true }).click();
  await pagina.getByText('1–25 de 26').waitFor();
  assert.equal(await pagina.locator('tbody tr').first().getByRole('button').nth(0).textContent(), 'Yerba mate 500 g');
});

// El punto del teclado numérico: 0.350 son 350 gramos, no 350 kilos.
test('la recepción lee 0.350 kg como 0,35: $ 350,00 a $ 1.000 el kilo', saltar, async () => {
  const cebolla = await c.en_la_caja('producto_crear', { datos: { nombre: 'Cebolla', codigoBarras: '7790003000017', precioFinalCents: 99000, unidad: 'kg' } });
  await pagina.getByRole('button', { name: 'Recibir mercadería' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Recibir mercadería' });
  await dialogo.getByLabel('Proveedor').locator('option:checked', { hasText: 'Distribuidora Sur' }).waitFor({ state: 'attached' });
  const buscador = dialogo.getByLabel('Buscar un producto para agregar');
  await buscador.pressSequentially('7790003000017');
  await buscador.press('Enter');
  await dialogo.getByLabel('Cantidad de Cebolla').fill('0.350');
  await dialogo.getByLabel('Costo de Cebolla').fill('1000');
  await dialogo.getByRole('row', { name: /Cebolla/ }).getByRole('cell', { name: '$\u00a0350,00' }).waitFor();
  await dialogo.getByRole('button', { name: 'Confirmar recepción' }).click();
  await pagina.getByText('Recepción registrada. Le debés $\u00a0350,00 a Distribuidora Sur.').waitFor();
  assert.deepEqual(c.llamadas_a('recepcion_registrar').at(-1).argumentos.datos.items, [{ productoId: cebolla.id, cantidadMili: 350, costoUnitarioCents: 100000 }]);
});

test('rubros: mover uno manda sólo los órdenes que cambiaron, también con Alt+↓', saltar, async () => {
  for (const nombre of ['Fiambrería', 'Panadería', 'Verdulería'])
    await c.en_la_caja('departamento_crear', { datos: { nombre } });
  await pagina.getByRole('tab', { name: 'Rubros' }).click();
  await pagina.getByRole('button', { name: 'Subir Panadería' }).waitFor();
  await c.capturas('rubros');
  // La grilla se reordena en el acto, pero los órdenes se guardan de a uno, cada uno cuando
  // la caja contestó el anterior: con la máquina cargada el segundo sale después de
  // cualquier pausa fija.
  const segundo_guardado = () => {
    let vistos = 0;
    return pagina.waitForRequest((r) => r.url().endsWith('/comando/departamento_editar') && ++vistos === 2);
  };
  let marca = c.llamadas.length;
  let guardados = segundo_guardado();
  await pagina.getByRole('button', { name: 'Subir Panadería' }).click();
  await pagina.locator('tbody tr').first().getByText('Panadería').waitFor();
  await guardados;
  const cambios = async () => {
    await pagina.waitForTimeout(300);
    return c.llamadas_a('departamento_editar', marca).map((l) => l.argumentos.datos.orden).sort();
  };
  assert.deepEqual(await cambios(), [1, 2]);
  await foco_esperar(pagina.getByRole('button', { name: 'Bajar Panadería' }));
  marca = c.llamadas.length;
  guardados = segundo_guardado();
  await pagina.keyboard.press('Alt+ArrowDown');
  await pagina.locator('tbody tr').first().getByText('Fiambrería').waitFor();
  await guardados;
  assert.deepEqual(await cambios(), [1, 2]);
  const lista = await c.en_la_caja('departamento_listar');
  assert.deepEqual(lista.map((d) => d.nombre), ['Fiambrería', 'Panadería', 'Verdulería']);
  // El alta de un rubro y la baja.
  await pagina.getByRole('button', { name: 'Nuevo rubro' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Nuevo rubro' });
  await dialogo.getByRole('button', { name: 'Crear rubro' }).click();
  await dialogo.getByText('Poné cómo se llama el rubro.').waitFor();
  await c.capturas('rubro-nuevo');
  await dialogo.getByLabel('Nombre').fill('Carnicería');
  await dialogo.getByRole('button', { name: 'Crear rubro' }).click();
  await pagina.getByRole('button', { name: 'Subir Carnicería' }).waitFor();
  await pagina.getByRole('button', { name: 'Acciones de Carnicería' }).click();
  await pagina.getByRole('menuitem', { name: 'Dar de baja' }).click();
  await pagina.getByRole('button', { name: 'Sí, sacarlo' }).click();
  await pagina.getByRole('button', { name: 'Volver a usar' }).waitFor();
  assert.deepEqual(c.errores_de_la_pagina(), []);
});
