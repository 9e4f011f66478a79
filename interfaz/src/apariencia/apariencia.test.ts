// @vitest-environment jsdom
import { beforeEach, expect, it } from 'vitest';
import { paleta_aplicar, paleta_de_rubro, preferencias_validas, tema_alternar, tema_aplicar } from './apariencia';

beforeEach(() => localStorage.clear());

it('el tema se alterna y se guarda; lo que no es "oscuro" es claro', () => {
  localStorage.setItem('brasvolen.zoq.tema', 'negro');
  tema_aplicar();
  expect(document.documentElement.classList.contains('dark')).toBe(false);
  expect(tema_alternar()).toBe('oscuro');
  expect(document.documentElement.classList.contains('dark')).toBe(true);
  expect(localStorage.getItem('brasvolen.zoq.tema')).toBe('oscuro');
});

it.each([
  ['azul', 'kiosco', 'naranja'],
  [null, null, 'celeste'],
  ['verde', 'kiosco', 'verde'],
])('paleta guardada %j con rubro %j → %j', (guardada, rubro, esperada) => {
  if (guardada) localStorage.setItem('brasvolen.zoq.paleta', guardada);
  paleta_aplicar(paleta_de_rubro(rubro));
  expect(document.documentElement.dataset.paleta).toBe(esperada);
});

it('una respuesta con un tamaño fuera de los tres no vale', () => {
  expect(preferencias_validas({ modoCaja: 'simple', tamanoLetra: 'enorme' })).toBe(false);
  expect(preferencias_validas({ modoCaja: 'simple', tamanoLetra: 'grande' })).toBe(true);
});
