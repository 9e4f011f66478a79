// Del cobro a la venta guardada contra la caja de verdad: el ticket llega a una impresora
// de red falsa, una respuesta lenta se reintenta con la misma clave sin cobrar dos veces,
// una devolución contra una venta cobrada y la anulación que dice qué devolver.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { after, before, test } from 'node:test';
import { abrir_pestana as abrir_en, caja_con_admin, capturas as capturas_en, con_servidor_de_prueba, en_la_caja as en, escanear as escanear_en } from './apoyo_caja.mjs';
import { cobro_esperar } from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;
let impresora;
const recibido = [];

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const capturas = (nombre) => capturas_en(pagina, nombre);
const lector = () => pagina.getByLabel('Escaneá o escribí el código del producto');
const filas = () => pagina.locator('.renglones tbody tr');

const escanear = (codigo, veces) => escanear_en(pagina, codigo, veces);

// Cobra lo que hay en pantalla en efectivo justo y sin factura.
async function cobrar_en_efectivo() {
  await pagina.keyboard.press('Enter');
  await cobro_esperar(pagina, /^(Cobrar|Devolver)$/);
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog', { name: 'Comprobante' }).waitFor();
  await pagina.keyboard.press('Enter');
}

const bytes_recibidos = () => Buffer.concat(recibido).length;

before(async () => {
  if (con_servidor_de_prueba) return;
  impresora = createServer((s) => s.on('data', (d) => recibido.push(d)));
  await new Promise((r) => impresora.listen(0, '127.0.0.1', r));
  caja = await caja_con_admin({ reloj: true });
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1366, height: 768 });
  await lector().waitFor();
  await en_la_caja('producto_crear', { datos: { nombre: 'Yerba 1 kg', codigoBarras: '7790002000011', precioFinalCents: 1234, alicuotaIva: 'VEINTIUNO' } });
  const config = await en_la_caja('impresora_leer_config');
  await en_la_caja('impresora_guardar_config', {
    datos: { ...config, habilitada: true, destino: 'red', host: '127.0.0.1', puerto: impresora.address().port, abrirCajon: true },
  });
  await en_la_caja('turno_abrir', { datos: { inicialCents: 0 } });
  await pagina.reload();
  await lector().waitFor();
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
  impresora?.close();
});

test('una venta en efectivo se guarda, su ticket llega a la impresora y el aviso dice Venta 0001 cobrada', saltar, async () => {
  await escanear('7790002000011', 2);
  await cobrar_en_efectivo();
  await pagina.getByText('Venta 0001 cobrada').first().waitFor();
  await pagina.getByText('Venta 0002').waitFor();
  // El aviso de la reimpresión no tapa ninguna tecla de la barra (Esc es la última).
  await pagina.keyboard.press('F8');
  const aviso = await pagina.locator('.avisos .aviso', { hasText: 'Salió otra vez el ticket de la venta 1.' }).boundingBox();
  for (const tecla of await pagina.getByRole('navigation', { name: 'Teclas de la venta' }).getByRole('button').all()) {
    const t = await tecla.boundingBox();
    const se_tocan = aviso.x < t.x + t.width && t.x < aviso.x + aviso.width && aviso.y < t.y + t.height && t.y < aviso.y + aviso.height;
    assert.ok(!se_tocan, `el aviso tapa ${await tecla.textContent()}`);
  }
  await capturas('venta-aviso');
  const [venta] = await en_la_caja('venta_listar', { limite: 1 });
  assert.deepEqual([venta.numeroLocal, venta.totalCents], [1, 2468]);
  // El ticket y la apertura del cajón llegan por la red.
  for (let i = 0; i < 50 && bytes_recibidos() === 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(bytes_recibidos() > 0, 'la impresora recibió el ticket');
  await capturas('venta-cobrada');
});

test('una respuesta que no llega a tiempo se reintenta con la misma clave y guarda una sola venta', saltar, async () => {
  const antes = (await en_la_caja('venta_listar', { limite: 100 })).length;
  const claves = [];
  let soltar;
  const retenida = new Promise((r) => (soltar = r));
  await pagina.route('**/comando/venta_registrar', async (ruta) => {
    claves.push(JSON.parse(ruta.request().postData()).datos.claveIdempotencia);
    if (claves.length === 1) {
      // La caja la guarda, pero la respuesta tarda más que el plazo del puente.
      const respuesta = await ruta.fetch();
      await retenida;
      return ruta.fulfill({ response: respuesta }).catch(() => {});
    }
    return ruta.continue();
  });
  await escanear('7790002000011');
  await cobrar_en_efectivo();
  await pagina.getByRole('dialog', { name: 'Comprobante' }).getByText('Guardando…').waitFor();
  await pagina.clock.fastForward(21_000);
  await pagina.clock.fastForward(3_500);
  await pagina.getByText('Venta 0002 cobrada').first().waitFor();
  soltar();
  await pagina.unroute('**/comando/venta_registrar');
  assert.equal(claves.length, 2);
  assert.equal(claves[0], claves[1], 'el reintento lleva la misma clave');
  const despues = await en_la_caja('venta_listar', { limite: 100 });
  assert.equal(despues.length, antes + 1, 'se guardó una sola venta');
});

test('devolver 1 de 2 unidades de una venta cobrada da −1234 para un renglón de 2468', saltar, async () => {
  await pagina.keyboard.press('F7');
  const dialogo = pagina.getByRole('dialog', { name: 'Devolución' });
  await dialogo.getByRole('listbox', { name: 'Ventas de hoy' }).waitFor();
  await pagina.keyboard.type('1');
  await pagina.keyboard.press('Enter');
  const cantidades = pagina.getByRole('dialog', { name: 'Devolución · Venta 0001' });
  // Sólo con el teclado: el foco ya está en la primera cantidad.
  await pagina.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Cantidad a devolver de Yerba 1 kg');
  await pagina.keyboard.type('1');
  await capturas('devolucion');
  await cantidades.getByRole('button', { name: 'Devolver' }).click();
  await pagina.getByText('Dev. venta 0001').waitFor();
  assert.equal(await filas().first().locator('td').last().textContent(), '\u2212$\u00a012,34');
  await pagina.getByText('A devolver').waitFor();
  await capturas('venta-con-devolucion');
  await cobrar_en_efectivo();
  await pagina.getByText('Venta 0003 cobrada').first().waitFor();
  const [devolucion] = await en_la_caja('venta_listar', { limite: 1 });
  const vista = await en_la_caja('venta_ver', { id: devolucion.id });
  assert.deepEqual(
    vista.items.map((i) => [i.cantidadMili, i.totalCents]),
    [[-1000, -1234]],
  );
});

test('anular una venta en efectivo y tarjeta dice qué devolver por cada medio', saltar, async () => {
  // Una venta de 24,68: 10,00 con débito y el resto en efectivo.
  await escanear('7790002000011', 2);
  await pagina.keyboard.press('Enter');
  const cobro = await cobro_esperar(pagina);
  const medios = await en_la_caja('medios_pago_listar', { incluirInactivos: false });
  const debito = medios.findIndex((m) => m.tipo === 'tarjeta_debito');
  await pagina.keyboard.press(`F${debito + 1}`);
  await cobro.getByLabel(/^Paga con .+/).fill('10');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.press('F1');
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog', { name: 'Comprobante' }).waitFor();
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Venta 0004 cobrada').first().waitFor();

  await abrir_en(pagina, 'Caja');
  const fila = pagina.locator('.ventas-recientes tbody tr').first();
  await fila.getByText('000004').waitFor();
  // "Ver venta" y "Anular venta…" van en un renglón y separados.
  const ver = await fila.getByRole('button', { name: 'Ver venta' }).boundingBox();
  const anula = await fila.getByRole('button', { name: 'Anular venta…' }).boundingBox();
  assert.ok(Math.abs(ver.y - anula.y) < 2 && anula.x - (ver.x + ver.width) >= 8, JSON.stringify({ ver, anula }));
  await capturas('ventas-recientes');
  await fila.getByRole('button', { name: 'Anular venta…' }).click();
  const anular = pagina.getByRole('dialog', { name: 'Anular la venta N° 000004' });
  await anular.getByRole('button', { name: 'Anular venta' }).click();
  await anular.getByText('Elegí por qué se anula.').waitFor();
  await anular.getByLabel('Cobro repetido').check();
  await capturas('anular');
  await anular.getByRole('button', { name: 'Anular venta' }).click();
  const efectivo = medios.find((m) => m.tipo === 'efectivo').nombre;
  await pagina.getByText(`Venta N° 000004 anulada. Devolvé ${medios[debito].nombre} $\u00a010,00 y ${efectivo} $\u00a014,68.`).waitFor();
  await fila.getByText('Anulada').waitFor();
});
