// La búsqueda completa (F1), y las filas de producto y las opciones de lista que comparte con
// las sugerencias y con el cliente de la venta.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useEnterQueEspera, useUltimaLlamada } from '../../comunes/lectura';
import { cantidad_mostrar, importe_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { marca_mover, type Producto } from './venta_en_curso';

export function FilaDeProducto({ p }: { p: Producto }) {
  const sinPrecio = p.precioPendiente || p.precioFinalCents === 0;
  return (
    <>
      <span className="codigo cifra">{p.codigo || p.codigoBarras || '—'}</span>
      <span className="nombre">{p.nombre}</span>
      <span className="stock cifra">{p.controlaStock ? cantidad_mostrar(p.stockMili) : ''}</span>
      <span className="precio cifra">{sinPrecio ? <span className="insignia">Sin precio</span> : importe_mostrar(p.precioFinalCents)}</span>
    </>
  );
}

// Una opción de una lista que se recorre con las flechas desde un campo: el clic la elige
// sin sacarle el foco al campo; `alMarcar`, si está, marca la que tiene el mouse encima.
export function Opcion({ marcada, alMarcar, alElegir, children }: { marcada: boolean; alMarcar?: () => void; alElegir: () => void; children: ReactNode }) {
  return (
    <li
      role="option"
      aria-selected={marcada}
      className={marcada ? 'marcado' : undefined}
      onMouseEnter={alMarcar}
      onMouseDown={(e) => e.preventDefault()}
      onClick={alElegir}
    >
      {children}
    </li>
  );
}

const ESPERA_MS = 180;

export function BusquedaCompleta({
  inicial,
  alElegir,
  alCerrar,
}: {
  inicial: string;
  alElegir: (p: Producto) => void;
  alCerrar: () => void;
}) {
  const [texto, setTexto] = useState(inicial);
  const [filas, setFilas] = useState<Producto[]>([]);
  // El texto al que contestan las filas: mientras llega la respuesta al de ahora se siguen
  // viendo las de antes, pero Enter no las toma.
  const [contestado, setContestado] = useState<string | null>(null);
  const [marcado, setMarcado] = useState(0);
  const [cargando, setCargando] = useState(true);
  const [falla, setFalla] = useState<{ error: string; ayuda?: string } | null>(null);
  const nueva = useUltimaLlamada();
  const enter = useEnterQueEspera(alElegir);
  const campo = useRef<HTMLInputElement>(null);

  // Lo que trae el campo al abrir queda seleccionado, antes de pintar: lo que se escriba o
  // pase el lector después lo reemplaza en vez de pegarse detrás.
  useLayoutEffect(() => {
    campo.current?.select();
  }, []);

  useEffect(() => {
    setCargando(true);
    // La respuesta de un texto que ya cambió no se muestra.
    const vigente = nueva();
    const t = texto.trim();
    const reloj = setTimeout(() => {
      void comando_llamar('producto_buscar', { texto: t, limite: 30 }).then((r) => {
        if (!vigente()) return;
        setCargando(false);
        if (!r.ok) {
          setContestado(null);
          // El Enter que esperaba esta respuesta no queda pendiente: si no, volver a
          // escribir el mismo texto pondría un producto sin que nadie apriete Enter.
          enter.contesto(t, undefined);
          return setFalla({ error: r.error, ayuda: r.ayuda });
        }
        setFalla(null);
        setFilas(r.data);
        setContestado(t);
        setMarcado(0);
        enter.contesto(t, r.data[0]);
      });
    }, ESPERA_MS);
    return () => clearTimeout(reloj);
  }, [texto]);

  let cuerpo;
  if (falla)
    cuerpo = (
      <CajaDeFalla falla={falla} />
    );
  else if (filas.length === 0)
    cuerpo = cargando ? (
      <p className="ayuda">Buscando…</p>
    ) : (
      <div className="vacio">
        <strong>No hay productos que coincidan</strong>
        <p>Probá con otra parte del nombre o del código.</p>
      </div>
    );
  else
    cuerpo = (
      <ul className="lista-de-productos" role="listbox" aria-label="Productos">
        {filas.map((p, i) => (
          <Opcion key={p.id} marcada={i === marcado} alMarcar={() => setMarcado(i)} alElegir={() => alElegir(p)}>
            <FilaDeProducto p={p} />
          </Opcion>
        ))}
      </ul>
    );
  return (
    <Dialogo titulo="Buscar producto" alCerrar={alCerrar} ancho="44rem">
      <p className="descripcion">Escribí el nombre, el código o el código de barras. Elegí con las flechas y agregalo con Enter.</p>
      <input
        ref={campo}
        data-foco-inicial
        className="campo-ancho"
        aria-label="Buscar producto"
        placeholder="Nombre, código o código de barras…"
        value={texto}
        onChange={(e) => setTexto(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') setMarcado((m) => marca_mover(m, e.key === 'ArrowDown' ? 1 : -1, filas.length) ?? 0);
          else if (e.key === 'Enter' && !e.repeat) enter.enter(texto.trim(), contestado, filas[marcado]);
          else return;
          e.preventDefault();
        }}
      />
      {cuerpo}
    </Dialogo>
  );
}
