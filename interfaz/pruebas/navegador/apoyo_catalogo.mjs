// Apoyo de las pruebas del catálogo y de las fichas contra la caja de verdad: una caja
// nueva con su administrador adentro, las llamadas que hizo la página (con lo que
// mandó), los comandos directos y las capturas en los dos temas.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { caja_abrir, introduccion_omitir, pestana_abrir, pin_del_admin_crear } from './arnes.mjs';

export const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');
const CAPTURAS = process.env.ZOQ_CAPTURAS ?? resolve(import.meta.dirname, '../../../build/capturas');

export async function caja_con_admin() {
  const caja = await caja_abrir();
  const { pagina } = caja;
  await pagina.setViewportSize({ width: 1280, height: 800 });
  const llamadas = [];
  pagina.on('request', (r) => {
    const m = /\/comando\/(\w+)$/.exec(r.url());
    if (m) llamadas.push({ nombre: m[1], argumentos: JSON.parse(r.postData() || '{}') });
  });
  await mkdir(CAPTURAS, { recursive: true });
  await pagina.goto(caja.entrada);

  const en_la_caja = async (comando, argumentos = {}) => {
    const r = await pagina.evaluate(
      async ([c, a]) => {
        const x = await fetch('/comando/' + c, { method: 'POST', body: JSON.stringify(a) });
        return { estado: x.status, cuerpo: await x.json() };
      },
      [comando, argumentos],
    );
    assert.equal(r.estado, 200, `${comando}: ${JSON.stringify(r.cuerpo)}`);
    return r.cuerpo;
  };
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  await en_la_caja('usuario_crear_primer_admin', { datos: { nombre: 'Ana Gómez', usuario: 'ana', clave: 'secreto1' } });
  await pagina.reload();
  await pin_del_admin_crear(pagina);
  await introduccion_omitir(pagina);

  return {
    caja,
    pagina,
    llamadas,
    en_la_caja,
    // Las llamadas a un comando desde una marca.
    llamadas_a: (nombre, desde = 0) => llamadas.slice(desde).filter((l) => l.nombre === nombre),
    abrir_pestana: (nombre) => pestana_abrir(pagina, nombre),
    // Una captura por tema, sin recargar: la clase del tema va en la raíz.
    async capturas(nombre) {
      for (const oscuro of [false, true]) {
        await pagina.evaluate((o) => document.documentElement.classList.toggle('dark', o), oscuro);
        await pagina.screenshot({ path: join(CAPTURAS, `${nombre}-${oscuro ? 'oscuro' : 'claro'}.png`) });
      }
      await pagina.evaluate(() => document.documentElement.classList.remove('dark'));
    },
    errores_de_la_pagina: () =>
      caja.consola.filter((l) => (l.startsWith('error') && !l.includes('status of 422')) || l.startsWith('pageerror')),
  };
}
