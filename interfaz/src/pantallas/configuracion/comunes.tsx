// Piezas que comparten las secciones de la configuración: marcadores de carga, el
// interruptor, la tarjeta de sección y el menú de una fila.
import { useEffect, useRef, useState, type ReactNode } from 'react';

// Las ventas sin cobrar de las pestañas, para las secciones que reemplazan la base (un
// respaldo restaurado, la caja reiniciada): cuántos renglones hay, para avisar que se
// descartan, y cómo descartarlas, porque nombran productos y precios de la base de antes.
export type VentasSinCobrar = { sinCobrar: number; descartarVentas: () => void };

export function Marcadores({ cantidad = 3 }: { cantidad?: number }) {
  return (
    <div className="marcadores" aria-busy="true" aria-label="Cargando">
      {Array.from({ length: cantidad }, (_, i) => (
        <div key={i} className="marcador" />
      ))}
    </div>
  );
}

export function Interruptor({
  id,
  etiqueta,
  nota,
  encendido,
  deshabilitado,
  ocupado,
  alCambiar,
}: {
  id?: string;
  etiqueta: string;
  nota?: ReactNode;
  encendido: boolean;
  deshabilitado?: boolean;
  ocupado?: boolean;
  alCambiar: (v: boolean) => void;
}) {
  return (
    <div className="interruptor">
      <button
        id={id}
        type="button"
        role="switch"
        aria-checked={encendido}
        aria-label={etiqueta}
        aria-busy={ocupado || undefined}
        disabled={deshabilitado}
        onClick={() => alCambiar(!encendido)}
      >
        <span className="perilla" />
      </button>
      <div>
        <label htmlFor={id} onClick={() => !deshabilitado && alCambiar(!encendido)}>
          {etiqueta}
        </label>
        {nota && <small>{nota}</small>}
      </div>
    </div>
  );
}

// La tarjeta con título y descripción en el encabezado.
export function TarjetaDeSeccion({
  titulo,
  descripcion,
  peligro,
  derecha,
  children,
}: {
  titulo: string;
  descripcion?: string;
  peligro?: boolean;
  derecha?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className={'tarjeta-de-seccion' + (peligro ? ' peligro' : '')}>
      <header>
        <div>
          <h2>{titulo}</h2>
          {descripcion && <p>{descripcion}</p>}
        </div>
        {derecha}
      </header>
      {children}
    </section>
  );
}

// El menú de acciones de una fila. La acción corre en la vuelta siguiente del bucle, así
// el diálogo que abre toma el foco ya con el menú cerrado y se lo devuelve al botón.
export function MenuDeFila({ nombre, acciones }: { nombre: string; acciones: [string, () => void][] }) {
  const [abierto, setAbierto] = useState(false);
  const caja = useRef<HTMLDivElement>(null);
  const boton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!abierto) return;
    caja.current?.querySelector<HTMLButtonElement>('[role="menuitem"]')?.focus();
    const fuera = (e: PointerEvent) => {
      if (!caja.current?.contains(e.target as Node)) setAbierto(false);
    };
    window.addEventListener('pointerdown', fuera);
    return () => window.removeEventListener('pointerdown', fuera);
  }, [abierto]);
  return (
    <div className="menu-de-fila" ref={caja}>
      <button
        ref={boton}
        type="button"
        aria-label={`Acciones de ${nombre}`}
        aria-haspopup="menu"
        aria-expanded={abierto}
        onClick={() => setAbierto(!abierto)}
      >
        ⋯
      </button>
      {abierto && (
        <div
          role="menu"
          className="menu-de-pestanas"
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              setAbierto(false);
              boton.current?.focus();
            }
          }}
        >
          {acciones.map(([etiqueta, f]) => (
            <button
              key={etiqueta}
              type="button"
              role="menuitem"
              onClick={() => {
                setAbierto(false);
                boton.current?.focus();
                setTimeout(f);
              }}
            >
              {etiqueta}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
