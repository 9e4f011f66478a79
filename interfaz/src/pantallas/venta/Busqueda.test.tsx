// @vitest-environment jsdom
// El Enter de «Buscar producto» que llega antes que la respuesta, con la caja en manos de la
// prueba: cada búsqueda queda pendiente hasta que la prueba la contesta.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ResultadoDeComando } from '../../puente/comando';
import { BusquedaCompleta } from './Busqueda';
import type { Producto } from './venta_en_curso';

const pedidos: { texto: string; contestar: (r: ResultadoDeComando) => Promise<void> }[] = [];

vi.mock('../../puente/comando', () => ({
  comando_llamar: (_comando: string, args: { texto: string }) =>
    new Promise<ResultadoDeComando>((resolver) => {
      pedidos.push({ texto: args.texto, contestar: (r) => act(async () => resolver(r)) });
    }),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LECHE = { id: 'p1', nombre: 'Leche entera', codigo: '', codigoBarras: '7790001000029', precioFinalCents: 120000 } as Producto;

let raiz: Root;
let lugar: HTMLDivElement;
let elegidos: Producto[];
beforeEach(async () => {
  pedidos.length = 0;
  elegidos = [];
  lugar = document.body.appendChild(document.createElement('div'));
  raiz = createRoot(lugar);
  await act(async () => raiz.render(<BusquedaCompleta inicial="" alElegir={(p) => elegidos.push(p)} alCerrar={() => {}} />));
});
afterEach(async () => {
  await act(async () => raiz.unmount());
  lugar.remove();
});

const campo = () => lugar.querySelector<HTMLInputElement>('input[aria-label="Buscar producto"]')!;
async function escribir(texto: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(campo(), texto);
    campo().dispatchEvent(new Event('input', { bubbles: true }));
  });
  // La búsqueda sale un rato después de la última tecla.
  await act(() => new Promise((r) => setTimeout(r, 200)));
}
const enter = () => act(async () => void campo().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
const pedido_de = (texto: string) => pedidos.filter((p) => p.texto === texto).at(-1)!;

it('el Enter antes de la respuesta la espera y pone la fila que ella marca', async () => {
  await escribir('leche');
  await enter();
  expect(elegidos).toEqual([]);
  await pedido_de('leche').contestar({ ok: true, data: [LECHE] });
  expect(elegidos).toEqual([LECHE]);
});

it('una búsqueda que falla no deja su Enter pendiente para cuando se vuelva a escribir lo mismo', async () => {
  await escribir('leche');
  await enter();
  await pedido_de('leche').contestar({ ok: false, error: 'No se pudo buscar.', codigo: 'interno' });
  await escribir('lech');
  await pedido_de('lech').contestar({ ok: true, data: [LECHE] });
  await escribir('leche');
  await pedido_de('leche').contestar({ ok: true, data: [LECHE] });
  expect(elegidos).toEqual([]);
});
