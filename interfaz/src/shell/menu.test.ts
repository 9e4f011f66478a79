import { expect, it } from 'vitest';
import type { EstadoInstantanea, InfoApp } from '../contexto/instantanea';
import { contexto_menu_calcular } from './menu';

const info = {
  sesion: { rol: 'admin', acciones: [] },
  turnoAbierto: { id: 't' },
  vinculacion: { vinculada: true },
} as unknown as InfoApp;
const ok: EstadoInstantanea = { tag: 'ok', info };
const base = { instantanea: ok, pantalla: 'app' as const, bloqueoVisible: false, ventaActiva: true, dialogos: 0, modoSimple: true };

it('mientras carga no se manda nada', () => {
  expect(contexto_menu_calcular({ ...base, instantanea: { tag: 'cargando' } })).toBeNull();
});

it('un admin en la pantalla principal tiene todo habilitado', () => {
  expect(contexto_menu_calcular(base)).toEqual({
    navegacionBloqueada: false,
    pantallaVentaActiva: true,
    dialogoAbierto: false,
    puedeAdministrarUsuarios: true,
    turnoAbierto: true,
    puedeAdministrarRespaldos: true,
    vinculada: true,
    modoSimple: true,
  });
});

it('con la pantalla bloqueada: navegación bloqueada y sin las banderas de la sesión', () => {
  expect(contexto_menu_calcular({ ...base, bloqueoVisible: true })).toMatchObject({
    navegacionBloqueada: true,
    pantallaVentaActiva: false,
    puedeAdministrarUsuarios: false,
    puedeAdministrarRespaldos: false,
    modoSimple: false,
    turnoAbierto: true,
  });
  expect(contexto_menu_calcular({ ...base, pantalla: 'bloqueada' })).toMatchObject({ vinculada: false });
});
