// Lo que las pantallas del catálogo leen de la instantánea y los avisos que mandan a las
// otras partes de la página.
import { useContextoApp } from '../../contexto/ContextoApp';
import type { Sesion } from '../../contexto/instantanea';
import { permiso_tiene } from '../../permisos/permisos';
import type { ResultadoDeComando } from '../../puente/comando';
import type { Filtro } from './catalogo';

export function useSesionYComercio(): { sesion: Sesion | null; discrimina: boolean; puede: (accion: string) => boolean } {
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const sesion = info?.sesion ?? null;
  return { sesion, discrimina: info?.comercio?.discriminaIva === true, puede: (a) => permiso_tiene(sesion, a) };
}

export type FallaMostrada = { error: string; ayuda?: string; campo?: string };
export function falla_de(r: ResultadoDeComando): FallaMostrada | null {
  return r.ok ? null : { error: r.error, ayuda: r.ayuda, campo: r.campo };
}

// El estado de primeros pasos se relee con este evento de la página.
export const EVENTO_PRIMEROS_PASOS = 'brasvolen:primeros-pasos-releer';
export function primeros_pasos_releer(): void {
  window.dispatchEvent(new Event(EVENTO_PRIMEROS_PASOS));
}

// Pedidos de abrir la pestaña de productos con un filtro de stock (la barra de estado,
// el inicio). El último pedido sin atender queda guardado hasta que la pestaña lo toma.
let pedido: Filtro | null = null;
const oyentes = new Set<() => void>();
export function productos_pedir_filtro(filtro: Filtro): void {
  pedido = filtro;
  for (const f of [...oyentes]) f();
}
export function pedido_de_filtro_tomar(): Filtro | null {
  const p = pedido;
  pedido = null;
  return p;
}
export function pedido_de_filtro_escuchar(f: () => void): () => void {
  oyentes.add(f);
  return () => {
    oyentes.delete(f);
  };
}

// Modo simple de la caja, tal como lo dejó aplicado la preferencia en la raíz.
export function modo_simple(): boolean {
  return document.documentElement.dataset.modoCaja === 'simple';
}
