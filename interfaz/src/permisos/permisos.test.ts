import { expect, it } from 'vitest';
import compartidas from '../../../pruebas/casos/acciones_de_permiso.json';
import type { InfoApp, Sesion } from '../contexto/instantanea';
import { ACCIONES, accion_describir, permiso_tiene, secciones_visibles } from './permisos';

const admin = { rol: 'admin', acciones: [] } as unknown as Sesion;
const cajero = (acciones: string[]) => ({ rol: 'cajero', acciones }) as unknown as Sesion;
const con = (sesion: Sesion | null) => ({ sesion }) as unknown as InfoApp;

it('la tabla tiene las 62 acciones, sin repetir', () => {
  expect(new Set(ACCIONES.map((a) => a.id)).size).toBe(62);
});

// La caja revisa su tabla contra el mismo archivo, así las dos no pueden separarse.
it('las acciones son las de la caja, en el mismo orden, con su descripción y si se delegan', () => {
  const propias = ACCIONES.map(({ id, etiqueta, delegable }) => ({ id, descripcion: etiqueta, delegable }));
  expect(propias).toEqual(compartidas.acciones);
});

it.each([
  ['sin sesión', null, 'producto_crear', false],
  ['admin, acción de la tabla', admin, 'caja_reiniciar', true],
  ['admin, acción fuera de la tabla', admin, 'inventada', false],
  ['cajero con la acción delegable', cajero(['informe_ver']), 'informe_ver', true],
  ['cajero sin la acción', cajero([]), 'informe_ver', false],
  ['cajero con una no delegable en el perfil', cajero(['caja_reiniciar']), 'caja_reiniciar', false],
])('%s', (_, sesion, accion, esperado) => {
  expect(permiso_tiene(sesion, accion)).toBe(esperado);
});

it('secciones: el admin ve todas menos el rubro; el cajero no ve el área protegida', () => {
  const deAdmin = secciones_visibles(con(admin)).map((s) => s.id);
  expect(deAdmin).toHaveLength(13);
  expect(deAdmin).not.toContain('rubro');
  const deCajero = secciones_visibles(con(cajero(['caja_reiniciar']))).map((s) => s.id);
  expect(deCajero).toEqual(['impresora', 'comercio', 'mi-clave', 'acerca-de']);
});

it('una acción desconocida se describe con su propio nombre', () => {
  expect(accion_describir('otra_cosa')).toEqual({ id: 'otra_cosa', etiqueta: 'otra_cosa', grupo: 'otras', delegable: false });
});
