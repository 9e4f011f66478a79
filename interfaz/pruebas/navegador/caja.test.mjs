// La pestaña de caja y los diálogos del turno contra la caja de verdad: el pase propone lo
// contado menos lo que se lleva quien sale y termina en la venta, un concepto de 121
// caracteres no entra (Enter registra), el cierre muestra la diferencia que calculó la caja,
// los informes de un día y de siete, y el foco que no se pierde cuando se va el botón que
// abrió el diálogo.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { abrir_pestana as abrir_en, caja_con_admin, capturas as capturas_en, con_servidor_de_prueba, en_la_caja as en } from './apoyo_caja.mjs';
import { foco_esperar } from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;
// El socket de eventos pasa por la prueba, que así puede mandar los del menú nativo.
let eventos = null;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const capturas = (nombre) => capturas_en(pagina, nombre);
const lateral = () => pagina.getByRole('complementary', { name: 'Resumen del turno' });

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_con_admin();
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1366, height: 768 });
  await pagina.getByLabel('Escaneá o escribí el código del producto').waitFor();
  await en_la_caja('general_guardar', { cambio: { paseRapido: true } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Café', codigoBarras: '7790003000010', precioFinalCents: 150000, alicuotaIva: 'VEINTIUNO' } });
  await pagina.routeWebSocket(/\/eventos$/, (ws) => {
    const servidor = ws.connectToServer();
    eventos = ws;
    ws.onClose(() => servidor.close());
  });
  await pagina.reload();
  await abrir_en(pagina, 'Caja');
  await lateral().getByRole('heading', { name: 'Sin turno abierto' }).waitFor();
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

test('abrir el turno desde la caja y un movimiento de 121 caracteres que no entra', saltar, async () => {
  await lateral().getByRole('button', { name: 'Abrir turno' }).click();
  const abrir = pagina.getByRole('dialog', { name: 'Abrir turno' });
  await abrir.getByLabel('Efectivo inicial').fill('1000');
  await abrir.getByRole('button', { name: 'Abrir turno' }).click();
  await lateral().getByText('Abierto').waitFor();
  await lateral().getByRole('button', { name: 'Movimiento de caja' }).click();
  const mov = pagina.getByRole('dialog', { name: 'Movimiento de caja' });
  await mov.getByRole('radio', { name: 'Retiro' }).click();
  // Enter registra desde cualquiera de los dos campos, como en el cierre.
  await mov.getByLabel('Importe').fill('200');
  await mov.getByLabel('Concepto').fill('x'.repeat(121));
  await mov.getByLabel('Importe').press('Enter');
  await mov.getByText('El concepto puede tener hasta 120 caracteres.').waitFor();
  await mov.getByLabel('Concepto').fill('Depósito en el banco');
  await mov.getByLabel('Concepto').press('Enter');
  await mov.waitFor({ state: 'detached' });
  await pagina.getByRole('tab', { name: 'Movimientos' }).click();
  await pagina.getByRole('cell', { name: 'Depósito en el banco' }).waitFor();
  await capturas('caja');
});

// Lo que la página anota por canal_registrar de un tipo `k`, y lo que contestó la caja.
const anotado = (k, cumple = () => true) =>
  pagina.waitForResponse((r) => {
    if (!r.url().endsWith('/comando/canal_registrar')) return false;
    const a = JSON.parse(r.request().postData());
    return a.k === k && cumple(a.datos);
  });
const AYUDA_DEL_CAJON = 'El cajón se abre por la impresora: prendela en la configuración.';

// La anotación de la acción "abrir_cajon", por el cuerpo del pedido.
const es_abrir_cajon = (pedido) => {
  const a = JSON.parse(pedido.postData());
  return a.k === 'accion' && a.datos.accion === 'abrir_cajon';
};

test('«Abrir cajón» de la caja y del menú se anota como abrir_cajon, no como el de una venta', saltar, async () => {
  const desde_la_caja = () => lateral().getByRole('button', { name: 'Abrir cajón' }).click();
  const desde_el_menu = () => eventos.send(JSON.stringify({ evento: 'menu', datos: 'caja.abrir_cajon' }));
  const avisos = pagina.locator('.aviso-error').filter({ hasText: AYUDA_DEL_CAJON });
  const del_cajon = (d) => d.comando === 'cajon_abrir';
  for (const abrir of [desde_la_caja, desde_el_menu]) {
    // El aviso de la vuelta anterior se va solo a los 6 s: el que se espera es el de esta.
    await avisos.first().waitFor({ state: 'detached' });
    // La impresora está apagada: el cajón no abre, y eso se anota. Las tres anotaciones
    // terminan en cada vuelta: ninguna queda en camino para la prueba que sigue.
    const [cajon, accion] = await Promise.all([
      pagina.waitForRequest('**/comando/cajon_abrir'),
      anotado('accion'),
      anotado('error', del_cajon),
      anotado('impresora.error', del_cajon),
      abrir(),
    ]);
    assert.deepEqual(JSON.parse(cajon.postData()), { conVenta: false });
    assert.deepEqual(JSON.parse(accion.request().postData()).datos, { accion: 'abrir_cajon', resultado: 'error' });
    assert.equal(accion.status(), 200);
    await avisos.first().waitFor();
  }
});

test('un canal_registrar que falla no apaga lo que la página anota después', saltar, async () => {
  // La primera anotación del cajón se corta en el puente (un plazo vencido da lo mismo:
  // "interno"); se la reconoce por lo que lleva, no por ser la primera que pasa.
  let cortada = false;
  await pagina.route('**/comando/canal_registrar', (r) => {
    if (cortada || !es_abrir_cajon(r.request())) return r.continue();
    cortada = true;
    return r.abort();
  });
  const del_cajon = (d) => d.comando === 'cajon_abrir';
  // Las tres anotaciones de la primera vez salen juntas: se espera que terminen todas.
  await Promise.all([
    pagina.waitForEvent('requestfailed', (r) => r.url().endsWith('/comando/canal_registrar') && es_abrir_cajon(r)),
    anotado('error', del_cajon),
    anotado('impresora.error', del_cajon),
    lateral().getByRole('button', { name: 'Abrir cajón' }).click(),
  ]);
  const [error] = await Promise.all([anotado('error', del_cajon), lateral().getByRole('button', { name: 'Abrir cajón' }).click()]);
  assert.deepEqual(JSON.parse(error.request().postData()).datos, { motivo: null, categoria: 'validacion', comando: 'cajon_abrir' });
  assert.equal(error.status(), 200);
  await pagina.unroute('**/comando/canal_registrar');
});

test('el pase propone 7.500,00 cuando se contaron 10.000 y se llevan 2.500', saltar, async () => {
  await lateral().getByRole('button', { name: 'Cerrar y pasar el turno' }).click();
  const contar = pagina.getByRole('dialog', { name: 'Contá el efectivo de la caja' });
  await contar.getByLabel('Efectivo contado').fill('10.000');
  await contar.getByLabel(/Te llevás del cajón/).fill('2.500');
  await contar.getByRole('button', { name: 'Siguiente' }).click();
  const quien = pagina.getByRole('dialog', { name: '¿Quién sigue?' });
  await quien.getByLabel('Usuario').fill('ana');
  await quien.getByLabel('Contraseña').fill('secreto1');
  await quien.getByRole('button', { name: 'Seguir' }).click();
  const inicial = pagina.getByRole('dialog', { name: '¿Con cuánto arranca?' });
  assert.equal(await inicial.getByLabel('Efectivo inicial').inputValue(), '7.500,00');
  await inicial.getByText(/Es lo contado menos \$\u00a02\.500,00 que se lleva quien sale/).waitFor();
  await capturas('pase');
  // El primer turno cerrado trae, una sola vez, la invitación a vincular: la contesta la prueba.
  await inicial.getByRole('button', { name: 'Cerrar y pasar el turno' }).click();
  await pagina.getByText(/Turno 1 cerrado\. Turno 2 abierto/).waitFor();
  // Quien entra arranca vendiendo: la primera venta adelante, con el foco en su lector, que
  // la invitación no le saca.
  const lector = pagina.getByLabel('Escaneá o escribí el código del producto');
  await pagina.getByRole('tab', { name: 'Venta', selected: true }).waitFor();
  await foco_esperar(lector);
  await caja.invitacionAVincular.waitFor();
  await foco_esperar(lector);
  await capturas('pase-hecho');
  await caja.invitacionAVincular.getByRole('button', { name: 'Ahora no' }).click();
  await caja.invitacionAVincular.waitFor({ state: 'hidden' });
});

test('cerrar el turno muestra la diferencia que calculó la caja', saltar, async () => {
  await en_la_caja('movimiento_caja_registrar', { datos: { tipo: 'gasto', importeCents: 38000, concepto: 'Artículos de limpieza', proveedorId: null } });
  await abrir_en(pagina, 'Caja');
  await lateral().getByRole('button', { name: 'Cerrar turno y arqueo' }).click();
  const cerrar = pagina.getByRole('dialog', { name: 'Contá el efectivo de la caja' });
  await cerrar.getByLabel('Efectivo contado').fill('6.620');
  await cerrar.getByRole('button', { name: 'Cerrar turno' }).click();
  const resultado = pagina.getByRole('dialog', { name: 'Turno 2 cerrado' });
  await resultado.locator('[data-diferencia]').waitFor();
  const [turno] = await en_la_caja('turno_listar', { limite: 1 });
  assert.equal(turno.estado, 'cerrado');
  assert.equal(turno.diferenciaCents, -50000);
  assert.equal(await resultado.locator('[data-diferencia]').textContent(), '\u2212$\u00a0500,00');
  await resultado.getByText('Falta $\u00a0500,00').waitFor();
  // Los egresos con el mismo signo menos que la diferencia, pegado a la cifra.
  const egresos = resultado.locator('.fila-total', { hasText: 'Egresos' }).locator('.cifra');
  assert.equal(await egresos.textContent(), '\u2212$\u00a0380,00');
  // Ningún importe se parte: el del retiro, al lado de un concepto largo, partía el signo.
  const partidos = await resultado.locator('.cifra').evaluateAll((cifras) =>
    cifras
      .filter((e) => {
        const r = document.createRange();
        r.selectNodeContents(e);
        return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size > 1;
      })
      .map((e) => e.textContent),
  );
  assert.deepEqual(partidos, [], 'cada importe entra en un renglón');
  await capturas('cierre');
  await resultado.getByRole('button', { name: 'Listo' }).click();
  await lateral().getByRole('heading', { name: 'Sin turno abierto' }).waitFor();
  // El botón que abrió el cierre ya no está: el foco va a la primera acción de la caja, y la
  // tecla siguiente llega a ella.
  await foco_esperar(lateral().getByRole('button', { name: 'Abrir turno' }));
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog', { name: 'Abrir turno' }).waitFor();
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: 'Abrir turno' }).waitFor({ state: 'detached' });
  // El turno cerrado baja a Excel y el aviso nombra el archivo.
  await pagina.getByRole('tab', { name: 'Turnos' }).click();
  await pagina.locator('.tarjeta-de-caja tbody tr').first().click();
  const detalle = pagina.getByRole('dialog', { name: 'Turno 2' });
  await detalle.getByRole('button', { name: 'Descargar Excel' }).click();
  const aviso = pagina.locator('.avisos-de-archivo .aviso');
  await aviso.getByText('Turno guardado').waitFor();
  assert.match(await aviso.locator('.nombre-de-archivo').textContent(), /\.xlsx$/);
  await detalle.getByRole('button', { name: 'Cerrar' }).click();
});

test('los informes de un día muestran horas y los de siete días, días', saltar, async () => {
  // Una venta para que haya qué mostrar.
  await en_la_caja('turno_abrir', { datos: { inicialCents: 0 } });
  const [producto] = await en_la_caja('producto_buscar', { texto: 'Café', limite: 1 });
  await en_la_caja('venta_registrar', {
    datos: {
      items: [{ productoId: producto.id, descripcion: 'Café', cantidadMili: 2000, precioFinalCents: 150000, alicuotaIva: 'VEINTIUNO' }],
      pagos: [{ medio: 'efectivo', importeCents: 300000 }],
      modoFactura: 'sin_factura',
    },
  });
  // La caja de la prueba no tiene cuenta: la instantánea la muestra vinculada para ver la pestaña.
  await pagina.route('**/comando/app_info', async (ruta) => {
    const r = await ruta.fetch();
    const info = await r.json();
    info.vinculacion = { ...(info.vinculacion ?? {}), vinculada: true };
    await ruta.fulfill({ response: r, json: info });
  });
  await pagina.reload();
  await abrir_en(pagina, 'Informes');
  await pagina.getByRole('heading', { name: /^Ventas por hora/ }).waitFor();
  await pagina.getByText('Total vendido').waitFor();
  // Cada punto de la leyenda tiene el color de su porción del anillo.
  const colores = await pagina.evaluate(() =>
    [...document.querySelectorAll('.leyenda li')].map((li, i) => [
      getComputedStyle(li.querySelector('span')).backgroundColor,
      getComputedStyle(document.querySelectorAll('.porcion')[i]).stroke,
    ]),
  );
  assert.ok(colores.length > 0);
  for (const [punto, porcion] of colores) assert.equal(punto, porcion);
  await capturas('informes-dia');
  await pagina.getByRole('button', { name: 'Últimos 7 días' }).click();
  await pagina.getByRole('heading', { name: /^Ventas por día/ }).waitFor();
  await capturas('informes-semana');
  await pagina.unroute('**/comando/app_info');
});

test('después de anular una venta el foco va a la primera acción de la caja', saltar, async () => {
  await pagina.reload();
  await abrir_en(pagina, 'Caja');
  await pagina.locator('.ventas-recientes tbody tr').first().getByRole('button', { name: 'Anular venta…' }).click();
  const anular = pagina.getByRole('dialog', { name: /^Anular la venta/ });
  await anular.getByRole('radio', { name: 'Error al cargar la venta' }).check();
  await anular.getByRole('button', { name: 'Anular venta' }).click();
  await anular.waitFor({ state: 'detached' });
  // El botón que la abrió se fue con la venta anulada.
  const cerrar = lateral().getByRole('button', { name: 'Cerrar turno y arqueo' });
  await foco_esperar(cerrar);
  await capturas('caja-tras-anular');
  await pagina.keyboard.press('Enter');
  const contar = pagina.getByRole('dialog', { name: 'Contá el efectivo de la caja' });
  await contar.waitFor();
  await pagina.keyboard.press('Escape');
  await contar.waitFor({ state: 'detached' });
  await foco_esperar(cerrar);
});
