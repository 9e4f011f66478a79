import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { caja_abrir, foco_esperar } from './arnes.mjs';

let caja;
before(async () => {
  caja = await caja_abrir();
});
after(async () => {
  assert.equal(await caja?.cerrar(), 0);
});

test('una caja nueva muestra la creación del primer administrador', async () => {
  const { pagina, entrada, origen, consola } = caja;
  const app_info = pagina.waitForResponse((r) => r.url() === `${origen}/comando/app_info`);
  await pagina.goto(entrada);
  assert.equal(pagina.url(), `${origen}/`, 'la entrada redirige a la raíz');
  assert.equal((await app_info).status(), 200);
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  assert.ok(await pagina.getByText('Con este usuario entrás a la caja y administrás a los demás.').isVisible());
  await foco_esperar(pagina.getByLabel('Nombre'));
  assert.deepEqual(
    consola.filter((l) => l.startsWith('error') || l.startsWith('pageerror')),
    [],
    'la página no dejó errores (política de contenido, scripts)',
  );
});

test('la llave de entrada no sirve dos veces y la cookie no es legible', async () => {
  const { pagina, entrada } = caja;
  const segunda = await pagina.context().request.get(entrada, { maxRedirects: 0 });
  assert.equal(segunda.status(), 403);
  const cookies = await pagina.evaluate(() => document.cookie);
  assert.equal(cookies, 'zoq_escritorio=1');
});
