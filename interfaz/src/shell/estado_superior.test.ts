import { expect, it } from 'vitest';
import type { InfoApp } from '../contexto/instantanea';
import type { EstadoDeSemilla } from '../pantallas/asistente/primeros_pasos';
import { estado_superior } from './estado_superior';

const admin = { nombre: 'Ana', rol: 'admin', acciones: [] };
const cajero = { nombre: 'Beto', rol: 'cajero', acciones: [] };
const base = { bloqueada: false, necesitaAdmin: false, requiereLogin: false, catalogoVacio: false, sesion: admin };

it.each<[string, unknown, EstadoDeSemilla, boolean, string]>([
  ['sin instantánea', null, 'pendiente', false, 'app'],
  ['bloqueada gana a necesitaAdmin', { ...base, bloqueada: true, necesitaAdmin: true }, 'pendiente', false, 'bloqueada'],
  ['sin usuarios', { ...base, necesitaAdmin: true, sesion: null }, 'pendiente', false, 'primer-admin'],
  ['requiere ingresar', { ...base, requiereLogin: true }, 'pendiente', false, 'login'],
  ['sin sesión', { ...base, sesion: null }, 'pendiente', false, 'login'],
  ['asistente pendiente del admin', base, 'pendiente', true, 'asistente'],
  ['el asistente no es para un cajero', { ...base, sesion: cajero }, 'pendiente', true, 'app'],
  ['catálogo vacío, admin', { ...base, catalogoVacio: true }, 'pendiente', false, 'elegir-rubro'],
  ['catálogo vacío, cajero sin producto_crear', { ...base, catalogoVacio: true, sesion: cajero }, 'pendiente', false, 'app'],
  ['recién cargado, ya no vacío', base, 'cargada', false, 'elegir-rubro'],
  ['resuelta', { ...base, catalogoVacio: true }, 'resuelta', false, 'app'],
  ['con sesión', base, 'pendiente', false, 'app'],
])('%s', (_, info, semilla, asistente, esperado) => {
  expect(estado_superior(info as InfoApp | null, semilla, asistente)).toBe(esperado);
});
