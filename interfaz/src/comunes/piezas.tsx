// Piezas chicas que comparten las pantallas del catálogo y de las fichas, la importación y
// la barra de estado: campos con su ayuda y su marca de inválido, interruptores, insignias,
// filas de relleno, el menú de acciones de una fila y la hoja lateral.
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type RefObject } from 'react';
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

// Un menú que se despliega desde un botón. Al abrirse enfoca su primer ítem; Escape, un
// ítem elegido o un clic afuera lo cierran, y el foco vuelve a quien lo tenía antes de
// abrirlo: el lector de la venta cuando el botón no lo tomó (las barras no se lo sacan a
// nadie con el mouse), si no el botón. Un clic afuera que le dio el foco a otro lo deja ahí.
export function useMenu(caja: RefObject<HTMLElement | null>, boton: RefObject<HTMLElement | null>) {
  const [abierto, setAbierto] = useState(false);
  const previo = useRef<HTMLElement | null>(null);
  const volver = useCallback(() => {
    const p = previo.current?.isConnected ? previo.current : boton.current;
    previo.current = null;
    p?.focus();
  }, [boton]);
  const cerrar = useCallback(() => {
    setAbierto(false);
    volver();
  }, [volver]);
  useEffect(() => {
    if (!abierto) return;
    caja.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    const fuera = (e: PointerEvent) => {
      if (caja.current?.contains(e.target as Node)) return;
      setAbierto(false);
      // El foco del clic se decide después de este evento.
      setTimeout(() => {
        const a = document.activeElement;
        if (!a || a === document.body) volver();
      }, 0);
    };
    window.addEventListener('pointerdown', fuera);
    return () => window.removeEventListener('pointerdown', fuera);
  }, [abierto, caja, volver]);
  const alternar = () => {
    if (abierto) return cerrar();
    const a = document.activeElement;
    previo.current = a instanceof HTMLElement && a !== document.body ? a : null;
    setAbierto(true);
  };
  // Escape cierra; las flechas recorren los ítems, dando la vuelta.
  const teclas = (e: ReactKeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      cerrar();
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const lista = [...(caja.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [])];
    const i = lista.indexOf(document.activeElement as HTMLElement);
    lista[(i + (e.key === 'ArrowDown' ? 1 : lista.length - 1)) % lista.length]?.focus();
  };
  return { abierto, alternar, cerrar, teclas };
}

// Un botón que abre una lista de acciones.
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
  const caja = useRef<HTMLDivElement>(null);
  const propio = useRef<HTMLButtonElement>(null);
  const boton = botonRef ?? propio;
  const menu = useMenu(caja, boton);
  const visibles = items.filter((i): i is ItemDeMenu => !!i);
  return (
    <div className="menu-de-acciones" ref={caja}>
      <button
        ref={boton}
        type="button"
        className={clase}
        aria-label={children ? undefined : etiqueta}
        aria-haspopup="menu"
        aria-expanded={menu.abierto}
        onClick={menu.alternar}
      >
        {children ?? '⋯'}
      </button>
      {menu.abierto && (
        <div role="menu" aria-label={etiqueta} className="lista-de-menu" onKeyDown={menu.teclas}>
          {visibles.map((item, i) =>
            item === 'separador' ? (
              <hr key={i} />
            ) : 'href' in item ? (
              <a key={i} role="menuitem" href={item.href} onClick={menu.cerrar}>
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
                  menu.cerrar();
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
