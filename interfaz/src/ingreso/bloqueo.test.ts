import { expect, it } from 'vitest';
import { debe_bloquear } from './bloqueo';

const base = { bloqueada: false, cobrando: false, minutos: 5, inactivo_ms: 5 * 60000 };

it.each([
  ['a los cinco minutos justos', base, true],
  ['un instante antes', { ...base, inactivo_ms: 5 * 60000 - 1 }, false],
  ['con el cobro abierto, nunca', { ...base, cobrando: true, inactivo_ms: 1e9 }, false],
  ['con 0, nunca', { ...base, minutos: 0, inactivo_ms: 1e9 }, false],
  ['ya bloqueada', { ...base, bloqueada: true }, false],
])('%s', (_, e, esperado) => {
  expect(debe_bloquear(e)).toBe(esperado);
});
