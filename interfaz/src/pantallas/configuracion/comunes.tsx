// Piezas que comparten las secciones de la configuración: marcadores de carga, el
// interruptor, la tarjeta de sección y la lectura de un dato.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { comando_llamar_de } from '../../puente/comando';
import type { ArgumentosDe, NombreDeComando, ResultadoDe } from '../../puente/comandos';
import { evento_escuchar } from '../../puente/eventos';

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

// Un dato que se lee al montar (y con los eventos dados), numerando las lecturas para
// aplicar sólo la más nueva y tirando lo que llega después de desmontar.
export function useLectura<N extends NombreDeComando>(
  comando: N,
  argumentos?: ArgumentosDe<N>,
  eventos: readonly string[] = [],
): {
  dato: ResultadoDe<N> | null;
  falla: Falla | null;
  leyendo: boolean;
  releer: () => void;
  poner: (d: ResultadoDe<N>) => void;
} {
  const [dato, setDato] = useState<ResultadoDe<N> | null>(null);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [leyendo, setLeyendo] = useState(true);
  const numero = useRef(0);
  const vivo = useRef(true);
  const args = JSON.stringify(argumentos ?? {});
  const releer = useCallback(() => {
    const mio = ++numero.current;
    setLeyendo(true);
    void comando_llamar_de(comando, JSON.parse(args) as ArgumentosDe<N>).then((r) => {
      if (!vivo.current || mio !== numero.current) return;
      setLeyendo(false);
      if (r.ok) {
        setDato(r.data);
        setFalla(null);
      } else setFalla(falla_de(r));
    });
  }, [comando, args]);
  useEffect(() => {
    vivo.current = true;
    releer();
    const bajas = eventos.map((e) => evento_escuchar(e, releer));
    return () => {
      vivo.current = false;
      bajas.forEach((b) => b());
    };
    // La lista de eventos llega nueva en cada dibujo: cuenta cuáles son, no el arreglo.
  }, [releer, eventos.join('|')]);
  const poner = useCallback((d: ResultadoDe<N>) => {
    numero.current++;
    setDato(d);
    setFalla(null);
    setLeyendo(false);
  }, []);
  return { dato, falla, leyendo, releer, poner };
}

// Lleva el foco a un campo del formulario por su id y selecciona su texto.
export function enfocar_campo(raiz: HTMLElement | null, campo: string | undefined): void {
  if (!raiz || !campo) return;
  setTimeout(() => {
    const el = raiz.querySelector<HTMLInputElement>(`[data-campo="${campo}"]`);
    if (!el) return;
    el.focus();
    if (typeof el.select === 'function') el.select();
  });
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

// Una pregunta antes de un paso destructivo.
export function Confirmacion({
  titulo,
  texto,
  no,
  si,
  alConfirmar,
  alCerrar,
}: {
  titulo: string;
  texto: string;
  no: string;
  si: string;
  alConfirmar: () => Promise<void> | void;
  alCerrar: () => void;
}) {
  const [corriendo, setCorriendo] = useState(false);
  return (
    <Dialogo
      titulo={titulo}
      alCerrar={corriendo ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" data-foco-inicial disabled={corriendo} onClick={alCerrar}>
            {no}
          </button>
          <button
            type="button"
            className="destructivo"
            disabled={corriendo}
            onClick={async () => {
              setCorriendo(true);
              await alConfirmar();
              setCorriendo(false);
              alCerrar();
            }}
          >
            {si}
          </button>
        </>
      }
    >
      <p>{texto}</p>
    </Dialogo>
  );
}
