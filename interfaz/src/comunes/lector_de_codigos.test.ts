import { expect, it } from 'vitest';
import { PAUSA_DEL_LECTOR_MS, Rafaga } from './lector_de_codigos';

// Cada tecla con los milisegundos que pasaron desde la anterior; "⏎" es el Enter, "⌫" el
// borrado y una tecla con "*" llega repetida por estar apretada. Da lo que devuelve el
// Enter: el texto de antes de la pasada del lector, o null si la tecleó una persona.
function teclear(inicial: string, teclas: [string, number][]): string | null {
  const r = new Rafaga();
  let valor = inicial;
  let ahora = 1000;
  let resultado: string | null = null;
  for (const [t, espera] of teclas) {
    ahora += espera;
    const repetida = t.endsWith('*');
    const key = t === '⏎' ? 'Enter' : t === '⌫' ? 'Backspace' : t.replace('*', '');
    resultado = r.tecla({ key, repeat: repetida, ctrlKey: false, altKey: false, metaKey: false }, ahora, valor);
    if (key.length === 1) valor += key;
    if (key === 'Backspace') valor = valor.slice(0, -1);
  }
  return resultado;
}

const a_ritmo = (texto: string, ms: number): [string, number][] => [...texto].map((c) => [c, ms]);
const PAUSA = PAUSA_DEL_LECTOR_MS;

it.each<[string, string, [string, number][], string | null]>([
  ['un EAN-13 del lector, en un campo vacío', '', [...a_ritmo('7791234510009', 4), ['⏎', 4]], ''],
  ['el lector sobre lo propuesto: vuelve lo propuesto', '7.220,00', [...a_ritmo('7791234510009', 4), ['⏎', 6]], '7.220,00'],
  ['en el borde de la pausa todavía es el lector', '', [...a_ritmo('12345', PAUSA), ['⏎', PAUSA]], ''],
  ['una persona rápida', '', [...a_ritmo('1500', 70), ['⏎', 90]], null],
  ['un milisegundo más que la pausa ya es a mano', '', [...a_ritmo('12345', PAUSA + 1), ['⏎', 5]], null],
  ['tres teclas no alcanzan', '', [...a_ritmo('150', 5), ['⏎', 5]], null],
  ['el lector y después el Enter a mano', '', [...a_ritmo('7791234510009', 4), ['⏎', 400]], null],
  ['una tecla apretada que se repite, y el Enter seguido', '', [['0', 200], ['0*', 30], ['0*', 30], ['0*', 30], ['0*', 30], ['⏎', 30]], null],
  ['un borrado en el medio corta la ráfaga', '', [...a_ritmo('77', 4), ['⌫', 4], ...a_ritmo('91', 4), ['⏎', 4]], null],
  ['lo escrito a mano antes de la pasada queda', '', [['1', 100], ['5', 300], ['7', 300], ...a_ritmo('791234510009', 3), ['⏎', 3]], '15'],
])('%s', (_, inicial, teclas, esperado) => {
  expect(teclear(inicial, teclas)).toBe(esperado);
});
