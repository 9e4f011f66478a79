// Sólo con el servidor de prueba, que tiene el comando que bloquea la caja y avisa.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { caja_abrir } from './arnes.mjs';

const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');

let caja;
before(async () => {
  if (con_servidor_de_prueba) caja = await caja_abrir();
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

test('un evento de la caja llega por el WebSocket y la página relee la instantánea', { skip: !con_servidor_de_prueba }, async () => {
  const { pagina, entrada } = caja;
  // El aviso se manda una sola vez: hay que esperar a que la página termine de conectarse.
  const cdp = await pagina.context().newCDPSession(pagina);
  await cdp.send('Network.enable');
  const conectado = new Promise((r) => cdp.once('Network.webSocketHandshakeResponseReceived', r));
  await pagina.goto(entrada);
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  assert.equal((await conectado).response.status, 101);
  const estado = await pagina.evaluate(async () => {
    const r = await fetch('/comando/prueba_bloquear', { method: 'POST', body: '{}' });
    return r.status;
  });
  assert.equal(estado, 200);
  await pagina.getByRole('heading', { name: 'Caja bloqueada' }).waitFor();
  assert.ok(await pagina.getByText('Se desbloquea desde Brasvolen.').isVisible());
});

test('un comando con un ErrorZoq llega a la página como 422 con el objeto del error', { skip: !con_servidor_de_prueba }, async () => {
  const { pagina } = caja;
  const r = await pagina.evaluate(async () => {
    const r = await fetch('/comando/prueba_fallar', { method: 'POST', body: '{}' });
    return { estado: r.status, cuerpo: await r.json() };
  });
  assert.deepEqual(r, {
    estado: 422,
    cuerpo: { ayuda: null, campo: 'nombre', codigo: 'validacion', mensaje: 'Falta el nombre.' },
  });
});
