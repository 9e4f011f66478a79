// @vitest-environment jsdom
// Las teclas que llegan mientras la pantalla espera: se quedan hasta que termina la espera y
// después llegan en orden, con lo que habría hecho el navegador y con el ritmo con que se
// tipearon. Las teclas de la prueba las manda ella (jsdom no escribe en los campos): antes
// de repartirlas, nadie las ve.
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { CampoDeNumero } from './CampoDeNumero';
import { TEXTO_CODIGO_EN_IMPORTE } from './lector_de_codigos';
import { useTeclasRetenidas } from './teclas_retenidas';

let raiz: Root;
let lugar: HTMLDivElement;
let ahora: number;
beforeEach(() => {
  ahora = 1000;
  vi.spyOn(performance, 'now').mockImplementation(() => ahora);
  lugar = document.body.appendChild(document.createElement('div'));
  raiz = createRoot(lugar);
});
afterEach(() => {
  flushSync(() => raiz.unmount());
  lugar.remove();
  vi.restoreAllMocks();
});

const dibujar = (nodo: React.ReactNode) => flushSync(() => raiz.render(nodo));
const campo = () => lugar.querySelector('input')!;
// Cada tecla a `ms` de la anterior, a lo que tenga el foco.
function teclear(teclas: string[], ms: number) {
  for (const key of teclas) {
    ahora += ms;
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  }
}

function Importe({ esperar, alEnter }: { esperar: boolean; alEnter: () => void }) {
  useTeclasRetenidas(esperar);
  const [texto, setTexto] = useState('');
  return <CampoDeNumero etiqueta="Importe" valor={texto} alCambiar={setTexto} alEnter={alEnter} foco />;
}

it.each([
  ['a mano, entra el importe y Enter acepta', 120, { valor: '1500', enter: 1, alerta: false }],
  ['al ritmo del lector, no es un importe aunque llegue tarde', 4, { valor: '', enter: 0, alerta: true }],
])('lo tipeado mientras espera llega después, en orden: %s', async (_, ms, esperado) => {
  const alEnter = vi.fn();
  dibujar(<Importe esperar alEnter={alEnter} />);
  campo().focus();
  teclear(['1', '5', '0', '0', 'Enter'], ms);
  expect(campo().value).toBe('');
  // Todo junto y mucho después de la última tecla: cuenta cuándo se tipeó cada una.
  ahora += 5000;
  dibujar(<Importe esperar={false} alEnter={alEnter} />);
  const alerta = () => lugar.textContent!.includes(TEXTO_CODIGO_EN_IMPORTE);
  await vi.waitFor(() => expect(alEnter.mock.calls.length > 0 || alerta()).toBe(true));
  expect({ valor: campo().value, enter: alEnter.mock.calls.length, alerta: alerta() }).toEqual(esperado);
});

// Enter en el campo pasa al botón de un paso que espera a la caja, como el cobro que manda la
// venta; lo que se tipeó detrás espera también a ése.
function DosPasos({ alListo }: { alListo: () => void }) {
  const [texto, setTexto] = useState('');
  const [paso, setPaso] = useState<'leyendo' | 'campo' | 'guardando' | 'listo'>('leyendo');
  useTeclasRetenidas(paso === 'leyendo' || paso === 'guardando');
  return (
    <>
      <input
        value={texto}
        onChange={(e) => setTexto(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          setPaso('guardando');
          lugar.querySelector('button')!.focus();
        }}
      />
      <button type="button" onClick={alListo}>
        Listo
      </button>
      <output data-paso={paso} onClick={() => setPaso(paso === 'leyendo' ? 'campo' : 'listo')} />
    </>
  );
}

it('una espera que empieza mientras se reparten frena las que siguen, y Enter en un botón lo aprieta', async () => {
  const alListo = vi.fn();
  dibujar(<DosPasos alListo={alListo} />);
  campo().focus();
  teclear(['1', 'Enter', 'Enter', '2'], 100);
  const seguir = () => flushSync(() => lugar.querySelector('output')!.click());
  seguir();
  await vi.waitFor(() => expect(lugar.querySelector('[data-paso="guardando"]')).not.toBeNull());
  expect([campo().value, alListo.mock.calls.length]).toEqual(['1', 0]);
  seguir();
  await vi.waitFor(() => expect(alListo).toHaveBeenCalledOnce());
  // El 2 llegó al botón, que tenía el foco: no escribe nada.
  expect(campo().value).toBe('1');
  // Sin nada que esperar, la tecla sigue de largo.
  const suelta = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
  campo().dispatchEvent(suelta);
  expect(suelta.defaultPrevented).toBe(false);
});
