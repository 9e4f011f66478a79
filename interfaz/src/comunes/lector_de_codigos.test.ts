import { expect, it } from 'vitest';
import { PAUSA_DEL_LECTOR_MS, Rafaga, type Pasada } from './lector_de_codigos';

// Cada tecla con los milisegundos que pasaron desde la anterior; "⏎" es el Enter, "⌫" el
// borrado y una tecla con "*" llega repetida por estar apretada. Da lo que devuelve el
// Enter: la pasada del lector (el texto de antes y lo que tecleó), o null si la tecleó una
// persona. El campo, como uno de PIN, se queda con seis caracteres a lo sumo, y con una
// pasada vuelve a lo de antes.
function teclear(inicial: string, teclas: [string, number][]): Pasada | null {
  const r = new Rafaga();
  let valor = inicial;
  let ahora = 1000;
  let resultado: Pasada | null = null;
  for (const [t, espera] of teclas) {
    ahora += espera;
    const repetida = t.endsWith('*');
    const key = t === '⏎' ? 'Enter' : t === '⌫' ? 'Backspace' : t.replace('*', '');
    resultado = r.tecla({ key, repeat: repetida, ctrlKey: false, altKey: false, metaKey: false }, ahora, valor);
    if (key.length === 1) valor = (valor + key).slice(0, 6);
    if (resultado) valor = resultado.antes;
    if (key === 'Backspace') valor = valor.slice(0, -1);
  }
  return resultado;
}

const a_ritmo = (texto: string, ms: number): [string, number][] => [...texto].map((c) => [c, ms]);
const PAUSA = PAUSA_DEL_LECTOR_MS;

const EAN = '7791234510009';

it.each<[string, string, [string, number][], Pasada | null]>([
  ['un EAN-13 del lector, en un campo vacío: entero, aunque el campo corte', '', [...a_ritmo(EAN, 4), ['⏎', 4]], { antes: '', codigo: EAN }],
  ['el lector sobre lo propuesto: vuelve lo propuesto', '7.220,00', [...a_ritmo(EAN, 4), ['⏎', 6]], { antes: '7.220,00', codigo: EAN }],
  ['en el borde de la pausa todavía es el lector', '', [...a_ritmo('12345', PAUSA), ['⏎', PAUSA]], { antes: '', codigo: '12345' }],
  ['una persona rápida', '', [...a_ritmo('1500', 70), ['⏎', 90]], null],
  ['un milisegundo más que la pausa ya es a mano', '', [...a_ritmo('12345', PAUSA + 1), ['⏎', 5]], null],
  ['tres teclas no alcanzan', '', [...a_ritmo('150', 5), ['⏎', 5]], null],
  ['el lector y después el Enter a mano', '', [...a_ritmo(EAN, 4), ['⏎', 400]], null],
  ['una tecla apretada que se repite, y el Enter seguido', '', [['0', 200], ['0*', 30], ['0*', 30], ['0*', 30], ['0*', 30], ['⏎', 30]], null],
  ['un borrado en el medio corta la ráfaga', '', [...a_ritmo('77', 4), ['⌫', 4], ...a_ritmo('91', 4), ['⏎', 4]], null],
  ['lo escrito a mano antes de la pasada queda', '', [['1', 100], ['5', 300], ['7', 300], ...a_ritmo('791234510009', 3), ['⏎', 3]], { antes: '15', codigo: EAN }],
  ['dos pasadas: la segunda trae sólo lo suyo', '', [...a_ritmo(EAN, 4), ['⏎', 4], ...a_ritmo('7790001000012', 4).map(([c], i): [string, number] => [c, i === 0 ? 300 : 4]), ['⏎', 4]], { antes: '', codigo: '7790001000012' }],
])('%s', (_, inicial, teclas, esperado) => {
  expect(teclear(inicial, teclas)).toEqual(esperado);
});
