// La pantalla de venta contra la caja de verdad: escanear, cambiar cantidades (F3, + y −,
// Ctrl y las flechas), cerrar una pestaña de venta con renglones sólo después de preguntar,
// la búsqueda completa que toma lo que pasa el lector, abrir el turno antes de cobrar,
// cobrar con tarjeta con descuento y efectivo con vuelto, "Paga con" seleccionado después
// de cualquier diálogo, el cliente elegido con Enter desde la agenda, y las capturas de la
// venta, del cobro y de la pregunta antes de cerrar una venta en los dos temas.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { abrir_pestana, caja_con_admin, capturas as capturas_en, con_servidor_de_prueba, en_la_caja as en, escanear as escanear_en } from './apoyo_caja.mjs';
import { cobro_esperar, foco_esperar } from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const capturas = (nombre) => capturas_en(pagina, nombre);
const lector = () => pagina.getByLabel('Escaneá o escribí el código del producto');
const filas = () => pagina.locator('.renglones tbody tr');
const total = () => pagina.locator('[data-total]').textContent();

const escanear = (codigo, veces) => escanear_en(pagina, codigo, veces);

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_con_admin();
  pagina = caja.pagina;
  await lector().waitFor();
  await en_la_caja('producto_crear', { datos: { nombre: 'Agua mineral 1,5 l', codigo: 'AG15', codigoBarras: '7790001000012', precioFinalCents: 100000, alicuotaIva: 'VEINTIUNO' } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Galletitas de agua', codigoBarras: '7790001000029', precioFinalCents: 45050, alicuotaIva: 'VEINTIUNO' } });
  const medios = await en_la_caja('medios_pago_listar', { incluirInactivos: false });
  const debito = medios.find((m) => m.tipo === 'tarjeta_debito');
  await en_la_caja('medio_pago_editar', { id: debito.id, datos: { descuentoBp: 1000 } });
  // El cobro arranca con los medios que la venta leyó al abrirse, todavía sin el descuento,
  // y los relee detrás: una tecla de medio antes de la relectura elige el débito sin
  // descuento, y la relectura después vuelve el cobro al efectivo. La venta los lee otra vez.
  const releidos = pagina.waitForResponse('**/comando/medios_pago_listar');
  await pagina.reload();
  await releidos;
  await lector().waitFor();
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

test('dos lecturas del mismo código dan cantidad 2; F3 con 0 saca el renglón', saltar, async () => {
  await escanear('7790001000012');
  await filas().first().waitFor();
  await escanear('7790001000012');
  await pagina.getByRole('cell', { name: '2', exact: true }).waitFor();
  assert.equal(await filas().count(), 1);
  assert.equal(await total(), '$\u00a02.000,00');
  await pagina.keyboard.press('F3');
  const cantidad = pagina.getByRole('dialog', { name: 'Cantidad' });
  await cantidad.waitFor();
  await pagina.keyboard.type('0');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Pasá un producto por el lector').waitFor();
  // El foco volvió al lector.
  await foco_esperar(lector());
});

test('Ctrl+↑ suma una unidad al renglón marcado y Ctrl+↓ la resta, como + y −; en 1, Ctrl+↓ lo saca y lo anota', saltar, async () => {
  // La columna "Cant." de cada renglón, como se ve.
  const cantidades = () => filas().evaluateAll((trs) => trs.map((tr) => tr.cells[3].textContent.trim()));
  const cambio_esperar = (antes) =>
    pagina.waitForFunction(
      (antes) => JSON.stringify([...document.querySelectorAll('.renglones tbody tr')].map((tr) => tr.cells[3].textContent.trim())) !== antes,
      JSON.stringify(antes),
    );
  await escanear('7790001000029');
  await escanear('7790001000012', 2);
  await pagina.waitForFunction(() => document.querySelectorAll('.renglones tbody tr')[1]?.cells[3].textContent.trim() === '2');
  // El marcado es el del agua, el último que entró. [tecla, cantidades que quedan]
  const casos = [
    ['Control+ArrowUp', ['1', '3']],
    ['Control+ArrowDown', ['1', '2']],
    ['-', ['1', '1']],
    ['+', ['1', '2']],
    ['Control+ArrowDown', ['1', '1']],
  ];
  let antes = ['1', '2'];
  for (const [tecla, quedan] of casos) {
    await pagina.keyboard.press(tecla);
    await cambio_esperar(antes);
    antes = await cantidades();
    assert.deepEqual(antes, quedan, tecla);
  }
  // En 1, Ctrl+↓ saca el renglón y lo anota en la actividad, como "−" y Supr.
  const anotado = pagina.waitForRequest('**/comando/bitacora_anotar_venta');
  await pagina.keyboard.press('Control+ArrowDown');
  assert.deepEqual(JSON.parse((await anotado).postData()).datos, { quePaso: 'renglon_borrado', descripcion: 'Agua mineral 1,5 l', renglones: 1, totalCents: 100000 });
  await filas().getByText('Agua mineral 1,5 l').waitFor({ state: 'detached' });
  assert.deepEqual(await cantidades(), ['1']);
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('cerrar una pestaña de venta con renglones pregunta antes, por el × y por Ctrl+W; vacía se cierra ya', saltar, async () => {
  const pregunta = pagina.getByRole('dialog', { name: '¿Cerrar esta venta?' });
  const cerrar = pagina.getByRole('button', { name: 'Cerrar Venta' });
  const ventas = pagina.getByRole('tab', { name: 'Venta', exact: true });
  // Ctrl+W lo atiende la página en la vista simple; en la completa es un atajo del menú
  // nativo, que llega como el mismo ítem "pestana.cerrar".
  const vista_elegir = async (vista) => {
    await pagina.locator('.barra-de-estado').getByRole('button', { name: /^Atiende / }).click();
    await pagina.getByRole('menuitem', { name: `Pasar a la vista ${vista}` }).click();
    await pagina.locator(`.barra-de-teclas.${vista.toLowerCase()}`).waitFor();
  };
  const nueva_venta = async () => {
    await abrir_pestana(pagina, 'Nueva venta');
    await ventas.nth(1).and(pagina.getByRole('tab', { selected: true })).waitFor();
    await foco_esperar(lector());
  };
  await vista_elegir('Simple');
  await nueva_venta();
  await escanear('7790001000012');
  await filas().first().waitFor();

  // [cómo se pide el cierre, cómo se contesta que no]
  const casos = [
    ['el ×', () => cerrar.click(), 'Enter'],
    ['Ctrl+W', () => pagina.keyboard.press('Control+w'), 'Escape'],
  ];
  for (const [pedido, pedir, no] of casos) {
    await pedir();
    // Lo que pase primero: la pregunta, o la pestaña que se va sin ella. La pregunta por su
    // título: la invitación a vincular también es un diálogo, y sale sola.
    await pagina.waitForFunction(
      () =>
        [...document.querySelectorAll('[role="dialog"] h2')].some((t) => t.textContent === '¿Cerrar esta venta?') ||
        document.querySelectorAll('[role="tab"]').length < 2,
    );
    assert.ok(await pregunta.isVisible(), `${pedido} cerró la venta sin preguntar`);
    await pregunta.getByText('Se descartan los productos cargados.').waitFor();
    await foco_esperar(pregunta.getByRole('button', { name: 'Cancelar' }));
    if (pedido === 'el ×') await capturas('cerrar-venta');
    await pagina.keyboard.press(no);
    await pregunta.waitFor({ state: 'detached' });
    await foco_esperar(lector());
    assert.equal(await ventas.count(), 2, pedido);
    assert.equal(await filas().count(), 1, pedido);
  }

  // Con el teclado hasta "Cerrar venta": la pestaña se va con su venta y queda la fija, vacía.
  await pagina.keyboard.press('Control+w');
  await foco_esperar(pregunta.getByRole('button', { name: 'Cancelar' }));
  await pagina.keyboard.press('Tab');
  await foco_esperar(pregunta.getByRole('button', { name: 'Cerrar venta' }));
  await pagina.keyboard.press('Enter');
  await pregunta.waitFor({ state: 'detached' });
  await pagina.getByText('Pasá un producto por el lector').waitFor();
  assert.equal(await ventas.count(), 1);
  await foco_esperar(lector());

  // Una venta vacía se cierra sin preguntar, por el × y por Ctrl+W.
  for (const pedir of [() => cerrar.click(), () => pagina.keyboard.press('Control+w')]) {
    await nueva_venta();
    await pedir();
    await ventas.nth(1).waitFor({ state: 'detached' });
    assert.equal(await pregunta.count(), 0);
  }
  await vista_elegir('Completa');
});

// El punto que pone el teclado numérico: 0.350 son 350 gramos, no 350 kilos.
test('F3 con 0.350 en un producto por kilo pone 0,35 kg y cobra $ 346,50', saltar, async () => {
  await en_la_caja('producto_crear', { datos: { nombre: 'Cebolla', codigoBarras: '7790003000017', precioFinalCents: 99000, unidad: 'kg', alicuotaIva: 'DIEZ_CINCO' } });
  await escanear('7790003000017');
  await filas().first().getByText('Cebolla').waitFor();
  await pagina.keyboard.press('F3');
  const cantidad = pagina.getByRole('dialog', { name: 'Cantidad' });
  await foco_esperar(cantidad.getByRole('textbox'));
  // De una vez, sin el ritmo de cada tecla: cinco teclas seguidas y el Enter serían el lector.
  await cantidad.getByRole('textbox').fill('0.350');
  await pagina.keyboard.press('Enter');
  await cantidad.waitFor({ state: 'detached' });
  assert.deepEqual(await filas().first().locator('td').allTextContents(), ['1', '7790003000017', 'Cebolla', '0,35', '$\u00a0990,00', '—', '$\u00a0346,50']);
  assert.equal(await total(), '$\u00a0346,50');
  await capturas('venta-por-peso');
  // Una cantidad que ningún comercio vende no se toma: el diálogo lo dice y el renglón queda.
  await pagina.keyboard.press('F3');
  await foco_esperar(cantidad.getByRole('textbox'));
  await cantidad.getByRole('textbox').fill('1.000.000.000');
  await pagina.keyboard.press('Enter');
  await cantidad.getByText('La cantidad no puede pasar de 999.999.999,999. Revisá que no tenga ceros de más.').waitFor();
  await capturas('venta-cantidad-fuera-de-cota');
  await pagina.keyboard.press('Escape');
  await cantidad.waitFor({ state: 'detached' });
  assert.equal(await total(), '$\u00a0346,50');
  await pagina.keyboard.press('F3');
  await foco_esperar(cantidad.getByRole('textbox'));
  await pagina.keyboard.type('0');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('con la caja lenta, tres pasadas seguidas del lector dan cantidad 3', saltar, async () => {
  // Cada pasada llega antes de que se conteste la anterior: ninguna se pierde ni se pega.
  await pagina.route('**/comando/producto_por_codigo_barras', async (ruta) => {
    await new Promise((listo) => setTimeout(listo, 300));
    await ruta.continue();
  });
  for (let i = 0; i < 3; i++) {
    await lector().pressSequentially('7790001000012');
    await pagina.keyboard.press('Enter');
  }
  await pagina.getByRole('cell', { name: '3', exact: true }).waitFor();
  await pagina.unroute('**/comando/producto_por_codigo_barras');
  assert.equal(await filas().count(), 1);
  assert.equal(await total(), '$\u00a03.000,00');
  await pagina.keyboard.press('F3');
  await pagina.getByRole('dialog', { name: 'Cantidad' }).waitFor();
  await pagina.keyboard.type('0');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('las sugerencias y F1 encuentran por nombre', saltar, async () => {
  await lector().fill('galle');
  const lista = pagina.getByRole('listbox', { name: 'Productos que coinciden' });
  await lista.getByText('Galletitas de agua').waitFor();
  await pagina.keyboard.press('ArrowDown');
  await pagina.keyboard.press('Enter');
  await filas().first().getByText('Galletitas de agua').waitFor();
  await pagina.keyboard.press('F1');
  const buscar = pagina.getByRole('dialog', { name: 'Buscar producto' });
  await buscar.waitFor();
  await pagina.keyboard.type('agua mine');
  await buscar.getByRole('option', { name: /Agua mineral/ }).waitFor();
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('cell', { name: 'Agua mineral 1,5 l' }).waitFor();
  await capturas('venta');
  // Esc con lector vacío pide confirmar; "Sí, cancelar" deja la venta lista.
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('con «Buscar producto» abierto en un código, lo que pasa el lector o se tipea rápido lo reemplaza y Enter pone eso', saltar, async () => {
  await en_la_caja('producto_crear', { datos: { nombre: 'Tomate redondo', codigo: '101', precioFinalCents: 213000, alicuotaIva: 'VEINTIUNO' } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Lechuga criolla', codigo: '102', precioFinalCents: 90000, alicuotaIva: 'VEINTIUNO' } });
  const buscar = pagina.getByRole('dialog', { name: 'Buscar producto' });
  // [lo que llega al campo con el Enter enseguida, lo que tiene que quedar en la venta]
  const casos = [
    ['7790001000012', 'Agua mineral 1,5 l'],
    ['102', 'Lechuga criolla'],
  ];
  for (const [i, [codigo, producto]] of casos.entries()) {
    // Ningún código de barras es 101: la búsqueda se abre en él, con el tomate marcado.
    await lector().fill('101');
    await pagina.keyboard.press('Enter');
    await buscar.getByRole('option', { name: /Tomate redondo/, selected: true }).waitFor();
    if (i === 0) await capturas('busqueda-en-un-codigo');
    await pagina.keyboard.type(codigo);
    await pagina.keyboard.press('Enter');
    await buscar.waitFor({ state: 'detached' });
    await filas().first().waitFor();
    const renglones = await filas().evaluateAll((trs) => trs.map((tr) => [tr.cells[2].textContent.trim(), tr.cells[3].textContent.trim()]));
    assert.deepEqual(renglones, [[producto, '1']], codigo);
    await pagina.keyboard.press('Escape');
    await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
    await pagina.getByText('Pasá un producto por el lector').waitFor();
  }
});

test('Enter sin turno abre el turno y después el cobro; tarjeta con descuento y efectivo con vuelto', saltar, async () => {
  await escanear('7790001000012');
  await filas().first().waitFor();
  await pagina.keyboard.press('Enter');
  const turno = pagina.getByRole('dialog', { name: 'Abrir turno' });
  await turno.waitFor();
  await pagina.keyboard.type('0');
  await pagina.keyboard.press('Enter');
  const cobro = await cobro_esperar(pagina);
  const campo = cobro.getByLabel('Paga con', { exact: true });
  assert.equal(await campo.inputValue(), '1.000,00');

  // La tarjeta de débito al 10 %: propone lo que falta con su descuento.
  const medios = await en_la_caja('medios_pago_listar', { incluirInactivos: false });
  const tecla = `F${medios.findIndex((m) => m.tipo === 'tarjeta_debito') + 1}`;
  await pagina.keyboard.press(tecla);
  const tarjeta = cobro.getByLabel(/^Paga con .+/);
  assert.equal(await tarjeta.inputValue(), '900,00');
  await cobro.getByText(/^Descuento .*10 %: \$\u00a0100,00$/).waitFor();
  await tarjeta.fill('450');
  await cobro.getByText('Enter suma este pago y sigue con otro medio.').waitFor();
  await pagina.keyboard.press('Enter');
  await cobro.getByRole('list', { name: 'Pagos' }).waitFor();
  await pagina.keyboard.press('F1');
  assert.equal(await campo.inputValue(), '500,00');
  await campo.fill('600');
  await cobro.getByText('Vuelto').waitFor();
  assert.equal(await cobro.locator('.vuelto strong').textContent(), '$\u00a0100,00');
  assert.equal(await cobro.locator('.a-cobrar strong').textContent(), '$\u00a0950,00');
  await capturas('cobro');
  await pagina.keyboard.press('Enter');
  const comprobante = pagina.getByRole('dialog', { name: 'Comprobante' });
  await comprobante.getByText('La caja no tiene cuenta de Brasvolen.').waitFor();
  await capturas('comprobante');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Venta 0001 cobrada').first().waitFor();
  await pagina.getByText('Venta 0002').waitFor();

  // Lo que guardó la caja es lo que mostró el cobro.
  const [venta] = await en_la_caja('venta_listar', { limite: 1 });
  assert.deepEqual([venta.numeroLocal, venta.totalCents, venta.vueltoCents, venta.descuentoMediosCents], [1, 95000, 10000, 5000]);
});

test('«Paga con» llega enfocado y seleccionado venga de donde venga el cobro: lo tipeado reemplaza lo propuesto', saltar, async () => {
  // Sin turno, para que el primer cobro venga detrás del diálogo del turno.
  const [turno] = await en_la_caja('turno_listar', { limite: 1 });
  if (turno?.estado === 'abierto') await en_la_caja('turno_cerrar', { datos: { turnoId: turno.id, contadoCents: 0, nota: null } });
  await pagina.reload();
  await escanear('7790001000012');
  await filas().first().waitFor();
  const dialogo = (nombre) => pagina.getByRole('dialog', { name: nombre });
  const antes = [
    ['abrir el turno', async () => {
      await pagina.keyboard.press('Enter');
      await dialogo('Abrir turno').waitFor();
      await pagina.keyboard.type('0');
      await pagina.keyboard.press('Enter');
    }],
    ['el cliente', async () => {
      await pagina.keyboard.press('F6');
      await dialogo('Cliente de la venta').waitFor();
      await pagina.keyboard.press('Escape');
      await dialogo('Cliente de la venta').waitFor({ state: 'detached' });
      await pagina.keyboard.press('Enter');
    }],
    ['la cantidad', async () => {
      await pagina.keyboard.press('F3');
      await dialogo('Cantidad').waitFor();
      await pagina.keyboard.type('2');
      await pagina.keyboard.press('Enter');
      await pagina.getByRole('cell', { name: '2', exact: true }).waitFor();
      await pagina.keyboard.press('Enter');
    }],
  ];
  for (const [que, abrir] of antes) {
    await abrir();
    const cobro = await cobro_esperar(pagina);
    const campo = cobro.getByLabel('Paga con', { exact: true });
    await foco_esperar(campo);
    // Tecla por tecla, como el cajero: con el campo sin seleccionar, se pegaba a lo propuesto.
    await pagina.keyboard.type('10000');
    assert.equal(await campo.inputValue(), '10000', `después de ${que}`);
    await cobro.locator('.vuelto').waitFor();
    await pagina.keyboard.press('Escape');
    await cobro.waitFor({ state: 'detached' });
  }
  await pagina.keyboard.press('Escape');
  await dialogo('¿Cancelar la venta?').getByRole('button', { name: 'Sí, cancelar' }).click();
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('en el cliente, Enter elige al único que coincide, o al marcado con las flechas', saltar, async () => {
  await en_la_caja('cliente_crear', { datos: { nombre: 'Sofía Bustos', docTipo: 96, docNro: '30111222', condicionIva: 'consumidor_final' } });
  await en_la_caja('cliente_crear', { datos: { nombre: 'Marta Bustamante', docTipo: 99, docNro: '', condicionIva: 'consumidor_final' } });
  const dialogo = pagina.getByRole('dialog', { name: 'Cliente de la venta' });
  const boton = pagina.getByTitle('Elegir cliente (F6)');
  const lista = dialogo.getByRole('listbox', { name: 'Clientes que coinciden' });
  // Como lo hace quien atiende: buscar, ver a Sofía en la lista y Enter. Queda ella, con su
  // DNI en el encabezado.
  await pagina.keyboard.press('F6');
  await foco_esperar(dialogo.getByLabel('Buscar en la agenda'));
  await pagina.keyboard.type('Bustos');
  await dialogo.getByText('Sofía Bustos').waitFor();
  await pagina.keyboard.press('Enter');
  await dialogo.waitFor({ state: 'detached' });
  await boton.getByText('DNI 30111222').waitFor({ timeout: 15000 });
  // [lo buscado, cuántos coinciden, las flechas, a quién elige Enter (su lugar en la lista)]
  const casos = [
    ['Bustos', 1, [], 0],
    ['Bust', 2, ['ArrowDown'], 1],
    ['Bust', 2, ['ArrowDown', 'ArrowDown', 'ArrowUp'], 0],
  ];
  for (const [busqueda, cuantos, flechas, lugar] of casos) {
    await pagina.keyboard.press('F6');
    await foco_esperar(dialogo.getByLabel('Buscar en la agenda'));
    await pagina.keyboard.type(busqueda);
    await lista.getByRole('option').nth(cuantos - 1).waitFor();
    assert.equal(await lista.getByRole('option').count(), cuantos, busqueda);
    for (const f of flechas) await pagina.keyboard.press(f);
    const elegido = (await lista.getByRole('option').nth(lugar).locator('span').textContent()).trim();
    await lista.getByRole('option', { name: elegido, selected: true }).waitFor();
    await pagina.keyboard.press('Enter');
    await dialogo.waitFor({ state: 'detached' });
    assert.equal((await boton.locator('span').textContent()).trim(), elegido, `${busqueda} ${flechas.join(' ')}`);
  }
  // Enter antes de que conteste la agenda espera esa respuesta, no toma la marcada de antes.
  await pagina.keyboard.press('F6');
  await foco_esperar(dialogo.getByLabel('Buscar en la agenda'));
  await pagina.keyboard.type('Bust');
  await lista.getByRole('option', { name: 'Marta Bustamante', selected: true }).waitFor();
  await pagina.keyboard.type('os');
  await pagina.keyboard.press('Enter');
  await dialogo.waitFor({ state: 'detached' });
  assert.equal((await boton.locator('span').textContent()).trim(), 'Sofía Bustos');
  await pagina.keyboard.press('F6');
  await dialogo.getByRole('button', { name: 'Consumidor final' }).click();
  await boton.getByText('Consumidor final').waitFor();
});
