// @vitest-environment jsdom
// El panel de rubro dentro de un paso del asistente, con la caja en manos de la prueba: cada
// pedido queda pendiente hasta que la prueba lo contesta, en el orden que quiera.
import { act, useRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { usePasoConFoco } from '../../comunes/modal';
import type { ResultadoDeComando } from '../../puente/comando';
import { CasillaDeAportes, PanelDeRubro } from './ElegirRubro';

const pendientes = new Map<string, (r: ResultadoDeComando) => void>();

vi.mock('../../puente/comando', () => ({
  comando_llamar: (comando: string) => new Promise<ResultadoDeComando>((resolver) => pendientes.set(comando, resolver)),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom no trae CSS.escape, que el paso usa para saber qué opciones alcanza Tab.
(globalThis as { CSS?: { escape: (s: string) => string } }).CSS ??= { escape: (s) => s };

const contestar = (comando: string, data: unknown) =>
  act(async () => {
    const resolver = pendientes.get(comando);
    if (!resolver) throw new Error(`nadie pidió ${comando}`);
    pendientes.delete(comando);
    resolver({ ok: true, data } as ResultadoDeComando);
  });

function Paso() {
  const caja = useRef<HTMLDivElement>(null);
  usePasoConFoco(caja);
  return (
    <div ref={caja} tabIndex={-1}>
      <PanelDeRubro embebido alCargar={() => {}} alSaltear={() => {}} alVerProductos={() => {}} pie={<CasillaDeAportes />} />
    </div>
  );
}

let raiz: Root;
let lugar: HTMLDivElement;
beforeEach(() => {
  pendientes.clear();
  // jsdom no dibuja: sin esto nada se ve, y el paso no encuentra a quién darle el foco.
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    return (this.isConnected ? [new DOMRect(0, 0, 10, 10)] : []) as unknown as DOMRectList;
  });
  lugar = document.body.appendChild(document.createElement('div'));
  raiz = createRoot(lugar);
});
afterEach(async () => {
  await act(async () => raiz.unmount());
  lugar.remove();
  vi.restoreAllMocks();
});

it('el foco del paso va al primer rubro aunque la casilla de los aportes esté lista antes', async () => {
  await act(async () => raiz.render(<Paso />));
  // La casilla contesta primero (lo que pasa con la máquina cargada) y los rubros después.
  if (pendientes.has('catalogo_info')) await contestar('catalogo_info', { version: '1', atribucion: '' });
  if (pendientes.has('catalogo_aportes_estado')) await contestar('catalogo_aportes_estado', { encendida: false });
  await contestar('semilla_listar_rubros', [{ clave: 'kiosco', nombre: 'Kiosco', descripcion: '', cantidad: 3 }]);
  if (pendientes.has('catalogo_info')) await contestar('catalogo_info', { version: '1', atribucion: '' });
  if (pendientes.has('catalogo_aportes_estado')) await contestar('catalogo_aportes_estado', { encendida: false });
  expect(lugar.querySelector('input[type="checkbox"]')).not.toBeNull();
  expect(document.activeElement).toBe(lugar.querySelector('input[type="radio"]'));
});
