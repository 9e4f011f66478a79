// El contexto del menú nativo: ocho banderas que la caja usa para habilitar los ítems y
// elegir la barra simple o la completa. Se calcula con cada cambio y se manda sólo cuando
// cambió alguna.
import type { EstadoInstantanea } from '../contexto/instantanea';
import { permiso_tiene } from '../permisos/permisos';
import type { EstadoSuperior } from './estado_superior';

export type ContextoMenu = {
  navegacionBloqueada: boolean;
  pantallaVentaActiva: boolean;
  dialogoAbierto: boolean;
  puedeAdministrarUsuarios: boolean;
  turnoAbierto: boolean;
  puedeAdministrarRespaldos: boolean;
  vinculada: boolean;
  modoSimple: boolean;
};

export function contexto_menu_calcular(e: {
  instantanea: EstadoInstantanea;
  pantalla: EstadoSuperior;
  bloqueoVisible: boolean;
  ventaActiva: boolean;
  dialogos: number;
  modoSimple: boolean;
}): ContextoMenu | null {
  if (e.instantanea.tag === 'cargando') return null;
  const info = e.instantanea.tag === 'ok' ? e.instantanea.info : null;
  const pantalla: EstadoSuperior = e.bloqueoVisible ? 'login' : e.pantalla;
  const sesion = e.bloqueoVisible || pantalla === 'bloqueada' ? null : (info?.sesion ?? null);
  const bloqueada = e.instantanea.tag !== 'ok' || pantalla !== 'app';
  return {
    navegacionBloqueada: bloqueada,
    pantallaVentaActiva: !bloqueada && e.ventaActiva,
    dialogoAbierto: e.dialogos > 0,
    puedeAdministrarUsuarios: permiso_tiene(sesion, 'usuario_listar'),
    turnoAbierto: !!info?.turnoAbierto,
    puedeAdministrarRespaldos: permiso_tiene(sesion, 'respaldo_listar'),
    vinculada: pantalla !== 'bloqueada' && !!info?.vinculacion?.vinculada,
    modoSimple: sesion !== null && e.modoSimple,
  };
}

export function contextos_iguales(a: ContextoMenu | null, b: ContextoMenu | null): boolean {
  if (!a || !b) return a === b;
  return (Object.keys(a) as (keyof ContextoMenu)[]).every((k) => a[k] === b[k]);
}
