// Una caja nueva de punta a punta: el primer administrador, el asistente (comercio,
// impresora, rubro con su catálogo y precios, aspecto, cajeros y el primer turno) y la
// pantalla de Inicio. Cada paso se captura en los dos temas.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { TEXTO_DEL_LECTOR_EN_PIN, caja_abrir, capturas_tomar, enviados_anotar, foco_esperar, pasar_por_el_lector, pin_del_admin_crear } from './arnes.mjs';

const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');
const CAPTURAS = process.env.ZOQ_CAPTURAS ?? resolve(import.meta.dirname, '../../../build/capturas');
// Lo que el asistente necesita de la caja además de lo que ya tiene.
const COMANDOS_DEL_ASISTENTE = ['primeros_pasos_estado', 'primeros_pasos_terminar_asistente', 'comercio_ver', 'comercio_guardar'];

let caja;
let pagina;
let enviados = [];

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_abrir();
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1366, height: 768 });
  enviados = enviados_anotar(pagina);
  // El reloj corre solo; una pasada del lector lo detiene mientras teclea.
  await pagina.clock.install();
  await mkdir(CAPTURAS, { recursive: true });
  await pagina.goto(caja.entrada);
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

async function faltan() {
  const l = [];
  for (const c of COMANDOS_DEL_ASISTENTE) {
    const estado = await pagina.evaluate(async (n) => (await fetch('/comando/' + n, { method: 'POST', body: '{}' })).status, c);
    if (estado === 404) l.push(c);
  }
  return l;
}

const capturas = (nombre) => capturas_tomar(pagina, CAPTURAS, nombre);

const paso = async (n, titulo) => {
  await pagina.getByRole('heading', { name: titulo }).waitFor();
  assert.ok(await pagina.getByText(`Paso ${n} de 6`).isVisible());
};
const ultimo = (comando) => enviados.filter((e) => e.comando === comando).at(-1);

test('del primer administrador al Inicio, por los seis pasos del asistente', { skip: con_servidor_de_prueba }, async (t) => {
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  const sin = await faltan();
  if (sin.length) {
    t.skip(`esta caja no tiene todavía los comandos ${sin.join(', ')}`);
    return;
  }
  for (const [id, valor] of [['nombre', 'Ana Gómez'], ['usuario', 'ana'], ['clave', 'secreto1'], ['repetir', 'secreto1']])
    await pagina.locator(`#${id}`).fill(valor);
  await pagina.getByRole('button', { name: 'Crear usuario' }).click();
  await pin_del_admin_crear(pagina);

  await paso(1, 'Tu comercio');
  await capturas('asistente-1-comercio');
  await pagina.getByLabel('Razón social').fill('Kiosco Ana');
  await pagina.getByLabel('CUIT').fill('20-12345678-6');
  await pagina.getByLabel(/Condición frente al IVA/).selectOption('monotributo');
  await pagina.getByRole('button', { name: 'Guardar y seguir' }).click();

  await paso(2, 'Impresora');
  await pagina.getByRole('button', { name: /Por la red \(IP\)/ }).click();
  await pagina.getByLabel('Dirección').fill('192.168.0.50');
  await capturas('asistente-2-impresora');
  await pagina.getByRole('button', { name: 'Guardar y seguir' }).click();

  await paso(3, 'Rubro y precios');
  assert.equal(ultimo('impresora_guardar_config').argumentos.datos.puerto, 9100);
  await pagina.getByRole('button', { name: 'Cargar kiosco' }).waitFor();
  await capturas('asistente-3-rubro');
  await pagina.getByRole('button', { name: 'Cargar kiosco' }).click();
  const precio = pagina.getByRole('textbox', { name: /^Precio de / }).first();
  await precio.waitFor();
  const nombre = (await precio.getAttribute('aria-label')).replace('Precio de ', '');
  await capturas('asistente-3-precios');
  await precio.fill('1500,50');
  await precio.press('Enter');
  await pagina.getByRole('textbox', { name: `Precio de ${nombre}` }).waitFor({ state: 'detached' });
  assert.equal(ultimo('producto_editar').argumentos.datos.precioFinalCents, 150050);
  // Sin Enter el precio también queda: uno al dejar el campo con Tab, otro al dejar el paso
  // con "Continuar".
  const campos = pagina.getByRole('textbox', { name: /^Precio de / });
  const segundo = await campos.first().getAttribute('aria-label');
  await campos.first().fill('980');
  await pagina.keyboard.press('Tab');
  await pagina.getByRole('textbox', { name: segundo, exact: true }).waitFor({ state: 'detached' });
  const tercero = await campos.first().getAttribute('aria-label');
  await campos.first().fill('2.350,00');
  await pagina.getByRole('button', { name: 'Continuar' }).click();

  await paso(4, 'Tu caja');
  const precio_de = async (etiqueta) => {
    const texto = etiqueta.replace('Precio de ', '');
    const lista = await pagina.evaluate(async (t) => (await fetch('/comando/producto_buscar', { method: 'POST', body: JSON.stringify({ texto: t, limite: 5 }) })).json(), texto);
    return lista.find((p) => p.nombre === texto).precioFinalCents;
  };
  assert.deepEqual([await precio_de(segundo), await precio_de(tercero)], [98000, 235000]);
  // El modo con la pantalla de venta en miniatura de cada uno, la letra con su muestra y el
  // color que sugiere el rubro.
  const modos = pagina.getByRole('radiogroup', { name: 'Cómo querés tu caja' });
  assert.deepEqual(await pagina.locator('.apariencia legend').allTextContents(), ['Cómo querés tu caja', 'Tamaño de la letra', 'Color de la caja']);
  assert.equal(await modos.locator('.muestra-de-venta').count(), 2);
  assert.equal(await modos.getByRole('radio', { name: /Simple/ }).locator('xpath=..').locator('.mini-teclas span').count(), 6);
  // En la miniatura cada tecla lleva su nombre entero, como la barra de verdad.
  const cortadas = await modos.locator('.mini-teclas span').evaluateAll((ts) => ts.filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent));
  assert.deepEqual(cortadas, []);
  assert.equal(await pagina.getByRole('radiogroup', { name: 'Tamaño de la letra' }).getByText('$\u00a012.500,00').count(), 3);
  await pagina
    .getByText('Cambia los botones y los resaltados. Es de este equipo. Ahora tiene el que sugerimos para tu rubro (naranja).')
    .waitFor();
  assert.equal(await pagina.getByRole('button', { name: 'Naranja', pressed: true }).count(), 1);
  await capturas('asistente-4-caja');
  // Enter elige el modo, para toda la caja.
  await modos.getByRole('radio', { name: /Simple/ }).focus();
  await pagina.keyboard.press('Enter');
  await pagina.waitForFunction(() => document.documentElement.dataset.modoCaja === 'simple');
  assert.deepEqual(ultimo('preferencias_guardar').argumentos, { cambio: { modoCaja: 'simple', paraLaCaja: true } });
  await pagina.getByRole('button', { name: 'Seguir' }).click();

  await paso(5, 'Cajeros');
  await pagina.getByLabel('Nombre').fill('Beto');
  // Lo que pasa el lector no es el PIN del cajero.
  await pagina.getByLabel('PIN', { exact: true }).focus();
  await pasar_por_el_lector(pagina, '7791234510009');
  await pagina.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR_EN_PIN }).waitFor();
  assert.equal(await pagina.getByLabel('PIN', { exact: true }).inputValue(), '');
  assert.equal(ultimo('cajero_local_crear'), undefined);
  await pagina.getByLabel('PIN', { exact: true }).fill('1234');
  await pagina.getByLabel('Repetir PIN').fill('1234');
  await pagina.getByRole('button', { name: 'Agregar cajero' }).click();
  await pagina.getByText('El PIN no puede ser una escalera, como 1234 o 4321.').waitFor();
  await pagina.getByLabel('PIN', { exact: true }).fill('2580');
  await pagina.getByLabel('Repetir PIN').fill('2580');
  await pagina.getByRole('button', { name: 'Agregar cajero' }).click();
  await pagina.getByRole('list', { name: 'Cajeros creados' }).getByText('Beto').waitFor();
  await foco_esperar(pagina.getByLabel('Nombre'));
  await capturas('asistente-5-cajeros');
  await pagina.getByRole('button', { name: 'Seguir' }).click();

  await paso(6, 'Abrir el turno');
  await pagina.getByRole('button', { name: 'Abrir el turno' }).click();
  await pagina.getByText('Escribí con cuánto efectivo arranca la caja, aunque sea 0.').waitFor();
  await pagina.getByLabel('Efectivo inicial').fill('1.000');
  await capturas('asistente-6-turno');
  await pagina.getByRole('button', { name: 'Abrir el turno' }).click();

  await pagina.getByRole('tab', { name: 'Inicio', selected: true }).waitFor();
  await pagina.getByText('Abierto').waitFor();
  assert.deepEqual(ultimo('turno_abrir').argumentos, { datos: { inicialCents: 100000 } });
  assert.ok(enviados.some((e) => e.comando === 'primeros_pasos_terminar_asistente'));
  await capturas('asistente-inicio');
});
