// Lo que comparten las pruebas de venta, registro y caja: el primer administrador, los
// comandos directos a la caja, las capturas y el tema.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { caja_abrir, introduccion_omitir, pestana_abrir, pin_del_admin_crear } from './arnes.mjs';

export const CAPTURAS = process.env.ZOQ_CAPTURAS ?? resolve(import.meta.dirname, '../../../build/capturas');
export const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');

export async function en_la_caja(pagina, comando, argumentos = {}) {
  const r = await pagina.evaluate(
    async ([c, a]) => {
      const r = await fetch('/comando/' + c, { method: 'POST', body: JSON.stringify(a) });
      return { estado: r.status, cuerpo: await r.json() };
    },
    [comando, argumentos],
  );
  assert.equal(r.estado, 200, `${comando}: ${JSON.stringify(r.cuerpo)}`);
  return r.cuerpo;
}

export async function primer_admin_crear(pagina) {
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  await pagina.getByLabel('Nombre', { exact: true }).fill('Ana Gómez');
  await pagina.getByLabel('Usuario', { exact: true }).fill('ana');
  await pagina.getByLabel('Contraseña', { exact: true }).fill('secreto1');
  await pagina.getByLabel('Repetir contraseña').fill('secreto1');
  await pagina.getByRole('button', { name: 'Crear usuario' }).click();
  await pin_del_admin_crear(pagina);
  await introduccion_omitir(pagina);
  await pagina.getByRole('tab', { name: 'Venta' }).click();
  await pagina.getByLabel('Escaneá o escribí el código del producto').waitFor();
}

export const captura = (pagina, nombre) => pagina.screenshot({ path: join(CAPTURAS, nombre) });

// Cada captura en los dos temas.
export async function capturas(pagina, nombre) {
  await captura(pagina, `${nombre}-claro.png`);
  await pagina.evaluate(() => document.documentElement.classList.add('dark'));
  await captura(pagina, `${nombre}-oscuro.png`);
  await pagina.evaluate(() => document.documentElement.classList.remove('dark'));
}

export const abrir_pestana = (pagina, nombre) => pestana_abrir(pagina, new RegExp(nombre));

// Una caja nueva con su primer administrador adentro, con su PIN de autorización, en la
// pantalla de venta.
export async function caja_con_admin({ reloj = false } = {}) {
  const caja = await caja_abrir();
  await caja.pagina.setViewportSize({ width: 1280, height: 800 });
  // El reloj corre solo; una prueba que espera un plazo lo adelanta.
  if (reloj) await caja.pagina.clock.install();
  await mkdir(CAPTURAS, { recursive: true });
  await caja.pagina.goto(caja.entrada);
  await primer_admin_crear(caja.pagina);
  // Un administrador arranca en Inicio; las pruebas de la venta recargan y la quieren a ella.
  await en_la_caja(caja.pagina, 'general_guardar', { cambio: { empezarEn: 'venta' } });
  return caja;
}

// Lee un código con el lector y espera a que la pantalla lo tome (el campo queda vacío):
// un Enter con texto es otra lectura, no el cobro.
export async function escanear(pagina, codigo, veces = 1) {
  const lector = pagina.getByLabel('Escaneá o escribí el código del producto');
  for (let i = 0; i < veces; i++) {
    await lector.fill(codigo);
    await pagina.keyboard.press('Enter');
    // El campo se vacía al apretar Enter; la lectura terminó cuando además dejó de buscar.
    await pagina.waitForFunction(
      () =>
        document.querySelector('input[aria-label="Escaneá o escribí el código del producto"]')?.value === '' &&
        !document.querySelector('[aria-label="Buscando"]'),
    );
  }
}
