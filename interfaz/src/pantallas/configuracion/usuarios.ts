// Lo que comparten los usuarios, los cajeros y los perfiles: etiquetas, los topes de
// descuento de un perfil y los grupos del editor de perfiles.
import { ACCIONES, GRUPOS_DEL_EDITOR, type Accion } from '../../permisos/permisos';

export type Usuario = {
  id: string;
  usuario: string;
  nombre: string;
  rol: 'admin' | 'cajero';
  activo: boolean;
  creadoAt: string;
  perfilId: string | null;
  perfilNombre: string | null;
};

export type CajeroLocal = { id: string; nombre: string; activo: boolean; perfilId: string | null; perfilNombre: string | null };
export type Choque = { cajeroDeLaCuenta: string; cajeroLocal: string };
export type Perfil = {
  id: string;
  nombre: string;
  acciones: string[];
  origen: 'local' | 'platform';
  activo: boolean;
  descuentoMaxBp: number | null;
};

export const ROLES = { admin: 'Admin', cajero: 'Cajero' } as const;
export const EXPLICACION_DE_ROL = {
  cajero: 'Vende, cobra y recibe mercadería. No cambia precios ni el catálogo.',
  admin: 'Además carga productos y rubros, cambia precios y administra los usuarios.',
} as const;

export const estado_etiqueta = (activo: boolean) => (activo ? 'Activo' : 'Dado de baja');

export const TOPES = [500, 1000, 2000, 10000];
export const TOPE_INICIAL = 1000;

export function tope_etiqueta(bp: number): string {
  return bp === 10000 ? 'Sin tope' : `${bp / 100} %`;
}

export function topes_de(guardado: number | null): number[] {
  const l = guardado === null || TOPES.includes(guardado) ? [...TOPES] : [...TOPES, guardado];
  return l.sort((a, b) => a - b);
}

// Las acciones delegables agrupadas, los grupos en el orden de su primera acción.
export function grupos_del_editor(): { grupo: string; etiqueta: string; acciones: Accion[] }[] {
  const r: { grupo: string; etiqueta: string; acciones: Accion[] }[] = [];
  for (const a of ACCIONES) {
    if (!a.delegable) continue;
    let g = r.find((x) => x.grupo === a.grupo);
    if (!g) r.push((g = { grupo: a.grupo, etiqueta: GRUPOS_DEL_EDITOR[a.grupo] ?? a.grupo, acciones: [] }));
    g.acciones.push(a);
  }
  return r;
}

export const nombre_de_perfil = (p: Perfil) => p.nombre + (p.origen === 'platform' ? ' (Brasvolen)' : '');
