// Un diálogo modal: cuenta en el registro de diálogos abiertos mientras se ve, toma el
// foco al abrir y se lo devuelve al elemento que lo tenía al cerrar.
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { dialogos_abiertos } from '../contexto/registros';

export function Dialogo({
  titulo,
  children,
  alCerrar,
  acciones,
  ancho,
}: {
  titulo: string;
  children?: ReactNode;
  alCerrar?: () => void;
  acciones?: ReactNode;
  ancho?: string;
}) {
  const id = useId();
  const caja = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const previo = document.activeElement as HTMLElement | null;
    const baja = dialogos_abiertos.sumar();
    const primero = caja.current?.querySelector<HTMLElement>('[data-foco-inicial]') ?? caja.current;
    primero?.focus();
    return () => {
      baja();
      previo?.focus?.();
    };
  }, []);
  return (
    <div className="fondo-de-dialogo">
      <div
        ref={caja}
        className="dialogo"
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
        style={ancho ? { width: ancho } : undefined}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && alCerrar) {
            e.stopPropagation();
            alCerrar();
          }
        }}
      >
        <h2 id={id}>{titulo}</h2>
        {children}
        {acciones && <div className="acciones">{acciones}</div>}
      </div>
    </div>
  );
}
