// La barra de teclas de abajo: en el modo simple sólo las que van, con su nombre largo;
// la de un modo puesto (devolución, consulta) se ve tenida.
import { useEffect, useRef } from 'react';
import { BARRA_DE_TECLAS, type Condicion, type EntradaDeBarra, type Operacion } from '../../comunes/teclas_de_venta';

export function BarraDeTeclas({
  modo,
  habilitada,
  devolucion,
  consulta,
  alOperar,
}: {
  modo: 'simple' | 'completa';
  habilitada: (c: Condicion) => boolean;
  devolucion: boolean;
  consulta: boolean;
  alOperar: (op: Operacion) => void;
}) {
  const entradas = modo === 'simple' ? BARRA_DE_TECLAS.filter((e) => e.simple) : BARRA_DE_TECLAS;
  const tenida = (e: EntradaDeBarra) => (e.tecla === 'F7' && devolucion) || (e.tecla === 'F2' && consulta);
  const barra = useRef<HTMLElement>(null);
  // Mientras se ve, los avisos van encima de la barra (estilos.css): no tapan ninguna tecla.
  // Se publica cuánto hay desde su borde de arriba hasta el pie de la ventana.
  useEffect(() => {
    const el = barra.current;
    const raiz = document.documentElement;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const medir = () => raiz.style.setProperty('--sobre-las-teclas', `${Math.ceil(window.innerHeight - el.getBoundingClientRect().top)}px`);
    const r = new ResizeObserver(medir);
    r.observe(el);
    window.addEventListener('resize', medir);
    raiz.dataset.conTeclas = '';
    return () => {
      r.disconnect();
      window.removeEventListener('resize', medir);
      raiz.style.removeProperty('--sobre-las-teclas');
      delete raiz.dataset.conTeclas;
    };
  }, []);
  return (
    <nav ref={barra} className={`barra-de-teclas ${modo}`} aria-label="Teclas de la venta">
      {entradas.map((e) => (
        <button
          type="button"
          key={e.tecla}
          title={`${e.detalle} (${e.tecla})`}
          disabled={!habilitada(e.condicion)}
          className={tenida(e) ? 'tenida' : undefined}
          onClick={() => alOperar(e.operacion)}
        >
          <kbd>{e.tecla}</kbd>
          <span>{modo === 'simple' ? e.larga : e.corta}</span>
        </button>
      ))}
    </nav>
  );
}
