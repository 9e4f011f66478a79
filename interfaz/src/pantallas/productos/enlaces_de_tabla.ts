// Los enlaces "#tabla:" de toda la página (el orden, las páginas, las filas por página y
// los filtros de stock, también los del menú de filas por página, que se abre fuera de la
// tabla) se atienden antes que el navegador: no cambian la dirección, llegan a `atender`.
import { useEffect, useRef } from 'react';
import { enlace_de_tabla_leer, type PedidoDeTabla } from './catalogo';

export function useEnlacesDeTabla(atender: (p: PedidoDeTabla) => void): void {
  const atenderRef = useRef(atender);
  atenderRef.current = atender;
  useEffect(() => {
    const clic = (e: MouseEvent) => {
      const a = (e.target as Element | null)?.closest?.('a[href^="#tabla:"]');
      if (!a) return;
      e.preventDefault();
      if (a.getAttribute('aria-disabled') === 'true') return;
      const pedido = enlace_de_tabla_leer(a.getAttribute('href') ?? '');
      if (pedido) atenderRef.current(pedido);
    };
    document.addEventListener('click', clic, { capture: true });
    return () => document.removeEventListener('click', clic, { capture: true });
  }, []);
}
