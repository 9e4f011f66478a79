// Una cifra grande (el total de la venta, lo que se cobra) que achica su letra lo justo
// para entrar entera en el ancho de su caja: cualquier importe que la caja pueda guardar
// se ve completo y no se sale del panel. Con su tamaño de siempre cuando entra.
import { useLayoutEffect, useRef, type ReactNode } from 'react';

export function CifraQueEntra({ children, className, ...resto }: { children: ReactNode; className?: string; [dato: `data-${string}`]: unknown }) {
  const cifra = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const el = cifra.current;
    const caja = el?.parentElement;
    if (!el || !caja) return;
    const ajustar = () => {
      el.style.fontSize = '';
      const estilo = getComputedStyle(caja);
      const ancho = caja.clientWidth - parseFloat(estilo.paddingLeft) - parseFloat(estilo.paddingRight);
      const natural = el.scrollWidth;
      // Un poco menos que la proporción exacta: la letra se redondea a píxeles enteros.
      if (natural > ancho && ancho > 0) el.style.fontSize = `${Math.floor(parseFloat(getComputedStyle(el).fontSize) * (ancho / natural) * 0.98)}px`;
    };
    ajustar();
    // El ancho de la caja cambia con la ventana y con el tamaño de la letra.
    if (typeof ResizeObserver === 'undefined') return;
    const r = new ResizeObserver(ajustar);
    r.observe(caja);
    return () => r.disconnect();
  }, [children]);
  return (
    <strong ref={cifra} className={className ? `cifra ${className}` : 'cifra'} {...resto}>
      {children}
    </strong>
  );
}
