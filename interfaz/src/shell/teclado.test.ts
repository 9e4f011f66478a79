// @vitest-environment jsdom
import { expect, it } from 'vitest';
import { atajo_de_pestanas, atajo_simple, es_tecla_del_navegador, type Tecla } from './teclado';

const tecla = (key: string, extra: Partial<Tecla> = {}): Tecla => ({
  key,
  code: /^[0-9]$/.test(key) ? `Digit${key}` : '',
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  target: null,
  ...extra,
});

it.each([
  ['F5', tecla('F5'), true],
  ['Ctrl+R', tecla('r', { ctrlKey: true }), true],
  ['Ctrl+Shift+I', tecla('I', { ctrlKey: true, shiftKey: true }), true],
  ['Cmd+P', tecla('p', { metaKey: true }), true],
  ['Ctrl+0', tecla('0', { ctrlKey: true }), true],
  ['Alt+←', tecla('ArrowLeft', { altKey: true }), true],
  ['Backspace en un botón', tecla('Backspace', { target: document.createElement('button') }), true],
  ['Backspace en un campo', tecla('Backspace', { target: document.createElement('input') }), false],
  ['Ctrl+T', tecla('t', { ctrlKey: true }), false],
])('%s', (_, t, esperado) => {
  expect(es_tecla_del_navegador(t)).toBe(esperado);
});

it('cambio de pestaña', () => {
  expect(atajo_de_pestanas(tecla('Tab', { ctrlKey: true }))).toEqual({ tipo: 'siguiente' });
  expect(atajo_de_pestanas(tecla('Tab', { ctrlKey: true, shiftKey: true }))).toEqual({ tipo: 'anterior' });
  expect(atajo_de_pestanas(tecla('3', { ctrlKey: true }))).toEqual({ tipo: 'activarIndice', indice: 2 });
  expect(atajo_de_pestanas(tecla('3', { ctrlKey: true, altKey: true }))).toBeNull();
  expect(atajo_de_pestanas(tecla('0', { ctrlKey: true }))).toBeNull();
});

it('atajos del modo simple', () => {
  const c = { navegacionBloqueada: false, puedeAdministrarUsuarios: true, vinculada: false };
  expect(atajo_simple(tecla('k', { ctrlKey: true }), c)).toBe('ver.caja');
  expect(atajo_simple(tecla('r', { ctrlKey: true }), c)).toBeNull();
  expect(atajo_simple(tecla('w', { ctrlKey: true }), { ...c, navegacionBloqueada: true })).toBeNull();
});
