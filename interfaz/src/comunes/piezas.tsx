// Piezas chicas que comparten las pantallas del catálogo y de las fichas, la importación y
// la barra de estado: campos con su ayuda y su marca de inválido, interruptores, insignias,
// filas de relleno, el menú de acciones de una fila y la hoja lateral.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useModal } from './modal';
import './pantallas_de_lista.css';

export function Campo({
  etiqueta,
  ayuda,
  invalido,
  id: pedido,
  children,
}: {
  etiqueta: string;
  ayuda?: ReactNode;
  invalido?: boolean;
  id?: string;
  children: (props: { id: string; 'aria-invalid': boolean; 'aria-describedby'?: string }) => ReactNode;
}) {
  const propio = useId();
  const id = pedido ?? propio;
  return (
    <div className="campo">
      <label htmlFor={id}>{etiqueta}</label>
      {children({ id, 'aria-invalid': !!invalido, 'aria-describedby': ayuda ? id + '-ayuda' : undefined })}
      {ayuda && <small id={id + '-ayuda'}>{ayuda}</small>}
    </div>
  );
}

export function Interruptor({
  etiqueta,
  ayuda,
  valor,
  cambiar,
  deshabilitado,
}: {
  etiqueta: string;
  ayuda?: string;
  valor: boolean;
  cambiar: (v: boolean) => void;
  deshabilitado?: boolean;
}) {
  const id = useId();
  return (
    <div className="interruptor">
      <button
        type="button"
        role="switch"
        id={id}
        aria-checked={valor}
        aria-describedby={ayuda ? id + '-ayuda' : undefined}
        disabled={deshabilitado}
        onClick={() => cambiar(!valor)}
      >
        <span className="perilla" />
      </button>
      <label htmlFor={id}>
        <strong>{etiqueta}</strong>
        {ayuda && <small id={id + '-ayuda'}>{ayuda}</small>}
      </label>
    </div>
  );
}

export function Insignia({ tipo = 'tenue', children, titulo }: { tipo?: 'tenue' | 'aviso' | 'peligro' | 'ok'; children: ReactNode; titulo?: string }) {
  return (
    <span className={`insignia insignia-${tipo}`} title={titulo}>
      {children}
    </span>
  );
}

export type ItemDeMenu =
  | { etiqueta: string; accion: () => void; destructivo?: boolean; deshabilitado?: boolean }
  | { etiqueta: string; href: string }
  | 'separador';

// Filas de relleno mientras carga una tabla vacía.
export function FilasFantasma({ filas, columnas }: { filas: number; columnas: number }) {
  return (
    <>
      {Array.from({ length: filas }, (_, i) => (
        <tr key={i} className="fila-fantasma">
          <td colSpan={columnas}>
            <span />
          </td>
        </tr>
      ))}
    </>
  );
}

// Un botón que abre una lista de acciones; Escape la cierra y devuelve el foco al botón.
export function MenuDeAcciones({
  etiqueta,
  items,
  children,
  clase,
  botonRef,
}: {
  etiqueta: string;
  items: (ItemDeMenu | false | null | undefined)[];
  children?: ReactNode;
  clase?: string;
  botonRef?: React.RefObject<HTMLButtonElement | null>;
}) {
  const [abierto, setAbierto] = useState(false);
  const caja = useRef<HTMLDivElement>(null);
  const propio = useRef<HTMLButtonElement>(null);
  const boton = botonRef ?? propio;
  const visibles = items.filter((i): i is ItemDeMenu => !!i);
  useEffect(() => {
    if (!abierto) return;
    caja.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    const fuera = (e: PointerEvent) => {
      if (!caja.current?.contains(e.target as Node)) setAbierto(false);
    };
    window.addEventListener('pointerdown', fuera);
    return () => window.removeEventListener('pointerdown', fuera);
  }, [abierto]);
  const cerrar = () => {
    setAbierto(false);
    boton.current?.focus();
  };
  return (
    <div className="menu-de-acciones" ref={caja}>
      <button
        ref={boton}
        type="button"
        className={clase}
        aria-label={children ? undefined : etiqueta}
        aria-haspopup="menu"
        aria-expanded={abierto}
        onClick={() => setAbierto(!abierto)}
      >
        {children ?? '⋯'}
      </button>
      {abierto && (
        <div
          role="menu"
          aria-label={etiqueta}
          className="lista-de-menu"
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              cerrar();
            }
            if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
            e.preventDefault();
            const lista = [...(caja.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [])];
            const i = lista.indexOf(document.activeElement as HTMLElement);
            lista[(i + (e.key === 'ArrowDown' ? 1 : lista.length - 1)) % lista.length]?.focus();
          }}
        >
          {visibles.map((item, i) =>
            item === 'separador' ? (
              <hr key={i} />
            ) : 'href' in item ? (
              <a key={i} role="menuitem" href={item.href} onClick={() => setAbierto(false)}>
                {item.etiqueta}
              </a>
            ) : (
              <button
                key={i}
                type="button"
                role="menuitem"
                className={item.destructivo ? 'texto-peligro' : undefined}
                disabled={item.deshabilitado}
                onClick={() => {
                  cerrar();
                  item.accion();
                }}
              >
                {item.etiqueta}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}

// Una hoja lateral modal: el foco, como en cualquier diálogo.
export function Hoja({
  titulo,
  descripcion,
  alCerrar,
  children,
}: {
  titulo: ReactNode;
  descripcion?: string;
  alCerrar: () => void;
  children: ReactNode;
}) {
  const id = useId();
  const caja = useRef<HTMLDivElement>(null);
  const cerrarRef = useRef(alCerrar);
  cerrarRef.current = alCerrar;
  useModal(caja);
  return (
    <div className="fondo-de-dialogo fondo-de-hoja" onPointerDown={(e) => e.target === e.currentTarget && cerrarRef.current()}>
      <div
        ref={caja}
        className="hoja"
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            cerrarRef.current();
          }
        }}
      >
        <h2 id={id}>{titulo}</h2>
        {descripcion && <p className="descripcion">{descripcion}</p>}
        {children}
      </div>
    </div>
  );
}

// El dato de una llamada que puede quedar vieja: sólo vale la respuesta más nueva, y
// ninguna después de desmontar.
export function useUltimaLlamada() {
  const numero = useRef(0);
  useEffect(
    () => () => {
      numero.current = -1;
    },
    [],
  );
  return () => {
    const mio = ++numero.current;
    return () => numero.current === mio;
  };
}
