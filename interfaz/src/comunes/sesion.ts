// Lo que las pantallas del catálogo y de las fichas leen de la instantánea: quién está
// adentro, qué puede y si el comercio discrimina el IVA.
import { useContextoApp } from '../contexto/ContextoApp';
import type { Sesion } from '../contexto/instantanea';
import { permiso_tiene } from '../permisos/permisos';

export function useSesionYComercio(): { sesion: Sesion | null; discrimina: boolean; puede: (accion: string) => boolean } {
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const sesion = info?.sesion ?? null;
  return { sesion, discrimina: info?.comercio?.discriminaIva === true, puede: (a) => permiso_tiene(sesion, a) };
}
