// @vitest-environment jsdom
// La lectura de comunes con la caja en manos de la prueba: cada pedido queda pendiente
// hasta que la prueba lo contesta, en el orden que quiera.
import { StrictMode, act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ResultadoDeComando } from '../puente/comando';
import { useLectura } from './lectura';

type Pedido = { args: Record<string, unknown>; contestar: (r: ResultadoDeComando) => Promise<void> };
const pedidos: Pedido[] = [];

vi.mock('../puente/comando', () => ({
  comando_llamar_de: (_comando: string, args: Record<string, unknown>) =>
    new Promise<ResultadoDeComando>((resolver) => {
      pedidos.push({
        args,
        contestar: (r) =>
          act(async () => {
            resolver(r);
          }),
      });
    }),
}));
vi.mock('../puente/eventos', () => ({ evento_escuchar: () => () => {} }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// La lectura no mira qué comando lee: la prueba le da uno que contesta texto.
type Lectura = Omit<ReturnType<typeof useLectura<'app_info'>>, 'dato' | 'poner' | 'cambiar'> & {
  dato: string | null;
  poner: (d: string) => void;
  cambiar: (f: (d: string) => string) => void;
};
const useLecturaDeTexto = useLectura as unknown as (comando: string, argumentos: Record<string, unknown>) => Lectura;
let raiz: Root;
let ultima: Lectura;
function Lector({ texto }: { texto: string }) {
  ultima = useLecturaDeTexto('leer', { texto });
  return null;
}
const dibujar = (texto: string) => act(async () => raiz.render(<Lector texto={texto} />));
const ok = (data: string): ResultadoDeComando => ({ ok: true, data });

beforeEach(() => {
  pedidos.length = 0;
  raiz = createRoot(document.createElement('div'));
});
afterEach(() => act(async () => raiz.unmount()));

describe('useLectura', () => {
  it('aplica sólo la respuesta del pedido más nuevo, llegue cuando llegue', async () => {
    await dibujar('a');
    await dibujar('b');
    expect(pedidos.map((p) => p.args.texto)).toEqual(['a', 'b']);
    await pedidos[1].contestar(ok('de b'));
    await pedidos[0].contestar(ok('de a'));
    expect([ultima.dato, ultima.leyendo]).toEqual(['de b', false]);
  });

  it('una falla deja el dato anterior y la dice; la relectura buena la borra', async () => {
    await dibujar('a');
    await pedidos[0].contestar(ok('uno'));
    await act(async () => ultima.releer());
    await pedidos[1].contestar({ ok: false, error: 'Sin caja', codigo: 'interno' });
    expect([ultima.dato, ultima.falla?.error]).toEqual(['uno', 'Sin caja']);
    await act(async () => ultima.releer());
    await pedidos[2].contestar(ok('dos'));
    expect([ultima.dato, ultima.falla]).toEqual(['dos', null]);
  });

  it('poner deja sin efecto la lectura en curso; cambiar no', async () => {
    await dibujar('a');
    await act(async () => ultima.poner('puesto'));
    await pedidos[0].contestar(ok('leído'));
    expect(ultima.dato).toBe('puesto');
    await act(async () => ultima.releer());
    await act(async () => ultima.cambiar((d) => d + ' y cambiado'));
    expect(ultima.dato).toBe('puesto y cambiado');
    await pedidos[1].contestar(ok('releído'));
    expect(ultima.dato).toBe('releído');
  });

  // StrictMode monta, desmonta y vuelve a montar: lo pedido en el primer montaje ya no vale,
  // tampoco cuando la cuenta de pedidos del segundo llega al número que tenía.
  it('lo pedido antes de desmontar no se aplica al montarse otra vez', async () => {
    await act(async () =>
      raiz.render(
        <StrictMode>
          <Lector texto="a" />
        </StrictMode>,
      ),
    );
    expect(pedidos).toHaveLength(2);
    await act(async () => ultima.releer());
    await pedidos[0].contestar(ok('del primer montaje'));
    await pedidos[1].contestar(ok('viejo del segundo'));
    expect(ultima.dato).toBeNull();
    await pedidos[2].contestar(ok('el más nuevo'));
    expect(ultima.dato).toBe('el más nuevo');
  });
});
