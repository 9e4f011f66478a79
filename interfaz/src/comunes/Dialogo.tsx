// Un diálogo modal, con el manejo del foco que comparten todos (modal.ts).
import { useId, useRef, useState, type ReactNode } from 'react';
import { useModal } from './modal';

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
  useModal(caja);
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

// La pregunta antes de un paso destructivo: "Cancelar" (o su texto) y la acción en rojo.
// Si la acción devuelve una promesa, el diálogo la espera con los botones apagados y se
// cierra al terminar; si no, se cierra enseguida.
export function Confirmar({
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
              const espera = alConfirmar();
              if (espera) {
                setCorriendo(true);
                await espera;
                setCorriendo(false);
              }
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
