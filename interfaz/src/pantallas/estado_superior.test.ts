import { expect, it } from 'vitest';
import type { InfoApp } from '../contexto/instantanea';
import { estado_superior } from './estado_superior';

const base = { bloqueada: false, necesitaAdmin: false, requiereLogin: false, sesion: { nombre: 'Ana' } };

it.each([
  ['sin instantánea', null, 'app'],
  ['bloqueada gana a necesitaAdmin', { ...base, bloqueada: true, necesitaAdmin: true }, 'bloqueada'],
  ['sin usuarios', { ...base, necesitaAdmin: true, sesion: null }, 'primer-admin'],
  ['requiere ingresar', { ...base, requiereLogin: true }, 'login'],
  ['sin sesión', { ...base, sesion: null }, 'login'],
  ['con sesión', base, 'app'],
])('%s', (_, info, esperado) => {
  expect(estado_superior(info as unknown as InfoApp | null)).toBe(esperado);
});
