// Lo que una pantalla le deja dicho a otra, contra la caja de verdad: el turno abierto
// desde los primeros pasos de la venta sale de la lista de lo que falta, la configuración
// vuelve a la sección elegida después de pasar por la venta, el pase rápido encendido en
// General llega a la pestaña Caja sin volver a entrar, y "Registrar pago" en la cuenta de
// un proveedor abre el movimiento de caja con ese proveedor elegido.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { abrir_pestana, caja_con_admin, capturas as capturas_en, con_servidor_de_prueba, en_la_caja as en } from './apoyo_caja.mjs';

const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const capturas = (nombre) => capturas_en(pagina, nombre);
const pestana = (nombre) => pagina.getByRole('tab', { name: nombre, exact: true });
const secciones = () => pagina.getByRole('navigation', { name: 'Secciones de Configuración' });

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_con_admin();
  pagina = caja.pagina;
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

test('el turno abierto desde los primeros pasos de la venta sale de lo que falta', saltar, async () => {
  const panel = pagina.getByRole('region', { name: 'Terminá de configurar la caja' });
  await panel.getByRole('button', { name: 'Abrir el turno' }).click();
  const abrir = pagina.getByRole('dialog', { name: 'Abrir turno' });
  await abrir.getByLabel('Efectivo inicial').fill('0');
  await abrir.getByRole('button', { name: 'Abrir turno' }).click();
  await abrir.waitFor({ state: 'detached' });
  await panel.getByRole('button', { name: 'Abrir el turno' }).waitFor({ state: 'detached' });
  assert.ok(await panel.getByRole('button', { name: 'Tu comercio' }).isVisible());
});

test('la configuración vuelve a la sección elegida después de pasar por la venta', saltar, async () => {
  await abrir_pestana(pagina, 'Configuración');
  await secciones().getByRole('button', { name: 'Medios de pago' }).click();
  await pagina.getByRole('region', { name: 'Medios de pago', exact: true }).waitFor();
  await pestana('Venta').click();
  await pagina.getByLabel('Escaneá o escribí el código del producto').waitFor();
  await pestana('Configuración').click();
  await pagina.getByRole('region', { name: 'Medios de pago', exact: true }).waitFor();
  assert.equal(await secciones().getByRole('button', { name: 'Medios de pago' }).getAttribute('aria-current'), 'page');
  assert.ok(await pagina.getByRole('region', { name: 'General', exact: true }).isHidden());
});

test('el pase rápido encendido en General llega a la pestaña Caja sin volver a entrar', saltar, async () => {
  const pasar = pagina.getByRole('button', { name: 'Cerrar y pasar el turno' });
  await abrir_pestana(pagina, 'Caja');
  await pagina.getByRole('button', { name: 'Movimiento de caja' }).waitFor();
  assert.equal(await pasar.count(), 0);
  await pestana('Configuración').click();
  await secciones().getByRole('button', { name: 'General' }).click();
  const interruptor = pagina.getByRole('region', { name: 'General', exact: true }).getByRole('switch', { name: /Pase de turno rápido/ });
  await interruptor.click();
  await pagina.getByRole('region', { name: 'General', exact: true }).getByRole('switch', { name: /Pase de turno rápido/, checked: true }).waitFor();
  assert.equal((await en_la_caja('general_ver')).paseRapido, true);
  await pestana('Caja').click();
  await pasar.waitFor();
});

test('«Registrar pago» en la cuenta de un proveedor abre el movimiento de caja con él elegido', saltar, async () => {
  const prov = await en_la_caja('proveedor_crear', { datos: { nombre: 'Bulonera del Oeste SRL', nombreFantasia: 'Bulonera Oeste' } });
  await en_la_caja('proveedor_crear', { datos: { nombre: 'Pinturas Norte SA' } });
  await abrir_pestana(pagina, 'Proveedores');
  await pagina.getByRole('button', { name: 'Acciones de Bulonera Oeste' }).click();
  await pagina.getByRole('menuitem', { name: 'Ver cuenta corriente' }).click();
  const hoja = pagina.getByRole('dialog', { name: 'Bulonera del Oeste SRL' });
  await hoja.getByRole('button', { name: 'Registrar pago', disabled: false }).click();
  await hoja.waitFor({ state: 'detached' });
  const mov = pagina.getByRole('dialog', { name: 'Movimiento de caja' });
  await mov.getByRole('radio', { name: 'Pago a proveedor', checked: true }).waitFor();
  const proveedor = mov.getByLabel('Proveedor');
  // La lista llega de la caja después de abrir: el elegido se ve cuando está.
  await mov.getByRole('option', { name: 'Pinturas Norte SA' }).waitFor({ state: 'attached' });
  assert.equal(await proveedor.inputValue(), prov.id);
  await capturas('pago-a-proveedor');
  await mov.getByLabel('Importe').fill('2.500');
  await mov.getByLabel('Concepto').fill('Factura 0003-00000458');
  await mov.getByRole('button', { name: 'Registrar' }).click();
  await mov.waitFor({ state: 'detached' });
  const [movimiento] = await en_la_caja('movimiento_caja_listar', { turnoId: (await en_la_caja('app_info')).turnoAbierto.id });
  assert.deepEqual([movimiento.tipo, movimiento.proveedorId, movimiento.importeCents], ['pago_proveedor', prov.id, 250000]);
});
