// Los pedidos que las otras partes de la página le hacen al catálogo y el modo de la caja
// que leen de la raíz.
import type { Filtro } from './catalogo';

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
