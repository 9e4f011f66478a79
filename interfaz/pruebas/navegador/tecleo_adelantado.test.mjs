// Quien atiende tipea adelantado a la pantalla, contra la caja de verdad: la pasada, Enter
// (abre el cobro), Enter (cobra), Enter (sin factura), y la pasada siguiente mientras se
// guarda la venta. La página se atrasa a propósito: lo que React deja para después de pintar
// (los efectos y lo que dibuja una respuesta de la caja) no corre hasta que la prueba lo
// suelta, como en una máquina cargada, y cada fila tipea su secuencia entera antes, sin
// esperar nada entre una tecla y otra, con el reloj de la página quieto: lo que pasa el
// lector llega todo en el mismo instante y lo tipeado a mano, con el reloj adelantado entre
// tecla y tecla, sin depender de lo cargada que esté la máquina. Suelta la página y mira cómo
// quedó: las ventas que se cobraron, sin ningún diálogo abierto y con el lector vacío y con
// el foco.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { caja_con_admin, con_servidor_de_prueba, en_la_caja as en, escanear } from './apoyo_caja.mjs';
import { foco_esperar, reloj_detener } from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };
const REMERA = '7791234510009';
const MEDIAS = '7791234510016';
const SIN_PRECIO = '7791234510023';

let caja;
let pagina;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const lector = () => pagina.getByLabel('Escaneá o escribí el código del producto');

// Lo que React manda a correr después (setImmediate, si la página lo tiene, es lo que usa
// para eso) queda en fila mientras la página está atrasada.
function atraso_instalar() {
  const canal = new MessageChannel();
  const listos = [];
  const atrasados = [];
  let atrasada = false;
  canal.port1.onmessage = () => listos.shift()?.();
  window.setImmediate = (f) => {
    if (atrasada) return void atrasados.push(f);
    listos.push(f);
    canal.port2.postMessage(null);
  };
  window.atraso_poner = (si) => {
    atrasada = si;
    if (!si) for (const f of atrasados.splice(0)) window.setImmediate(f);
  };
}

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_con_admin({ reloj: true });
  pagina = caja.pagina;
  await en_la_caja('departamento_crear', { datos: { nombre: 'Indumentaria' } });
  for (const [nombre, codigoBarras, precioFinalCents] of [['Remera', REMERA, 32000], ['Medias', MEDIAS, 15000], ['Cinturón', SIN_PRECIO, 0]])
    await en_la_caja('producto_crear', { datos: { nombre, codigoBarras, precioFinalCents } });
  await pagina.addInitScript(atraso_instalar);
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

const pasada = (codigo) => [codigo, 'Enter'];
// A mano, no al ritmo del lector: un campo de importe no toma una ráfaga.
const a_mano = (texto) => ({ a_mano: texto });
const cobro = ['Enter', 'Enter', 'Enter'];

// Cada fila: lo que se prepara con la página al día, lo que se tipea con la página atrasada y
// los totales de las ventas que quedan cobradas, de la primera a la última.
const FILAS = [
  // Sin turno, Enter abre el del turno; abierto, sigue el cobro.
  { nombre: 'sin turno: se abre con su efectivo y se cobra', teclas: [...pasada(REMERA), 'Enter', a_mano('0'), 'Enter', 'Enter', 'Enter'], cobradas: [32000] },
  { nombre: 'con el producto ya en la venta, los tres Enter', preparar: () => escanear(pagina, REMERA), teclas: cobro, cobradas: [32000] },
  { nombre: 'la pasada y los tres Enter', teclas: [...pasada(REMERA), ...cobro], cobradas: [32000] },
  { nombre: 'dos ventas seguidas: la segunda, mientras se guarda la primera', teclas: [...pasada(REMERA), ...cobro, ...pasada(MEDIAS), ...cobro], cobradas: [32000, 15000] },
  { nombre: 'por rubro, el importe y la pasada siguiente', teclas: ['F12', '1', a_mano('1500'), 'Enter', ...pasada(MEDIAS), ...cobro], cobradas: [165000] },
  // El lector sigue sin ser un importe aunque la pasada llegue tarde al campo.
  { nombre: 'una pasada en el importe del rubro no entra; lo escrito a mano, sí', teclas: ['F12', '1', ...pasada(REMERA), a_mano('1500'), 'Enter', ...cobro], cobradas: [150000] },
  { nombre: 'la cantidad del producto recién pasado', teclas: [...pasada(MEDIAS), 'F3', a_mano('3'), 'Enter', ...cobro], cobradas: [45000] },
  { nombre: 'un + suma al recién pasado, no al de antes', teclas: [...pasada(REMERA), ...pasada(MEDIAS), '+', ...cobro], cobradas: [62000] },
  { nombre: 'el precio que falta, guardado en el producto', teclas: [...pasada(SIN_PRECIO), a_mano('5000'), 'Enter', ...cobro], cobradas: [500000] },
  // Enter sin número elige la más nueva de hoy: la de la fila anterior.
  { nombre: 'la devolución de la última venta', teclas: ['F7', 'Enter', '1', 'Enter', ...cobro], cobradas: [-500000] },
];

async function tipear(teclas) {
  for (const t of teclas) {
    if (typeof t === 'object')
      for (const c of t.a_mano) {
        await pagina.clock.runFor(120);
        await pagina.keyboard.press(c);
      }
    else if (t.length > 1 && /^\d+$/.test(t)) await pagina.keyboard.type(t);
    else await pagina.keyboard.press(t);
  }
}

const cobradas_desde = async (desde) =>
  (await en_la_caja('venta_listar', { desde: null, hasta: null, limite: 50 })).filter((v) => v.numeroLocal > desde).map((v) => v.totalCents).reverse();
const ultima = async () => (await en_la_caja('venta_listar', { desde: null, hasta: null, limite: 1 }))[0]?.numeroLocal ?? 0;

// Cómo quedó la pantalla cuando ya no espera nada (la venta nueva lleva el número que sigue a
// la última cobrada, sin diálogos ni nada buscando o guardando): lo cobrado, los diálogos
// abiertos, los renglones, el campo del lector y si tiene el foco. El plazo es sólo para no
// colgarse si algo quedó trabado; entonces se compara lo que haya.
async function como_quedo(desde, cobradas) {
  const numero = `Venta ${String(desde + cobradas.length + 1).padStart(4, '0')}`;
  await pagina
    .waitForFunction(
      (numero) =>
        document.querySelector('.numero-de-venta')?.textContent === numero &&
        !document.querySelector('[role="dialog"], [aria-busy="true"], [aria-label="Buscando"]'),
      numero,
      { timeout: 30000 },
    )
    .catch(() => {});
  return {
    cobradas: await cobradas_desde(desde),
    dialogos: await pagina.getByRole('dialog').count(),
    renglones: await pagina.locator('.renglones tbody tr').count(),
    lector: await lector().inputValue(),
    foco: await lector().evaluate((e) => e === document.activeElement),
  };
}

test('lo que se tipea adelantado llega adonde iba, en orden, con la página atrasada', { ...saltar, timeout: 600000 }, async () => {
  const fallas = [];
  for (const f of FILAS) {
    await pagina.reload();
    await foco_esperar(lector());
    await f.preparar?.();
    const desde = await ultima();
    await pagina.evaluate(() => window.atraso_poner(true));
    await reloj_detener(pagina);
    await tipear(f.teclas);
    await pagina.clock.resume();
    await pagina.evaluate(() => window.atraso_poner(false));
    const quedo = await como_quedo(desde, f.cobradas);
    const esperado = { cobradas: f.cobradas, dialogos: 0, renglones: 0, lector: '', foco: true };
    if (!isDeepStrictEqual(quedo, esperado)) fallas.push(`${f.nombre}: ${JSON.stringify(quedo)}`);
  }
  assert.deepEqual(fallas, []);
});
