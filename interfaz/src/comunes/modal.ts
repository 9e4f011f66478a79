// Lo que comparten todos los diálogos modales de la caja. Al abrir toman el foco: el
// elemento marcado con data-foco-inicial, o el de adentro que ya lo tomó (autoFocus), o el
// diálogo mismo. Mientras están abiertos el foco no sale: Tab y Mayús+Tab dan la vuelta
// adentro, y si algo de la pantalla de abajo se lo lleva (el campo del lector que se
// enfoca solo, por ejemplo) vuelve enseguida; así un Enter nunca llega a lo que está
// tapado. Al cerrar el foco vuelve a donde estaba, o a lo último que lo pidió abajo
// mientras el diálogo estaba abierto. Cuentan en el registro de diálogos abiertos.
import { useEffect, type RefObject } from 'react';
import { dialogos_abiertos } from '../contexto/registros';

type Modal = { caja: HTMLElement; volverA: HTMLElement | null; ultimo: HTMLElement | null };

// El de arriba es el último abierto: un diálogo abierto desde otro lo tapa.
const pila: Modal[] = [];

const ENFOCABLES = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// Los que se alcanzan con Tab, en orden; los ocultos no cuentan.
function enfocables(caja: HTMLElement): HTMLElement[] {
  return [...caja.querySelectorAll<HTMLElement>(ENFOCABLES)].filter((e) => e.tabIndex >= 0 && e.getClientRects().length > 0);
}

function de_vuelta_adentro(m: Modal): void {
  const destino = m.ultimo?.isConnected && m.caja.contains(m.ultimo) ? m.ultimo : (enfocables(m.caja)[0] ?? m.caja);
  destino.focus();
}

function foco_entrante(e: FocusEvent): void {
  const m = pila[pila.length - 1];
  const destino = e.target;
  if (!m || !(destino instanceof HTMLElement)) return;
  if (m.caja.contains(destino)) {
    m.ultimo = destino;
    return;
  }
  // Lo pidió la pantalla de abajo: le toca cuando se cierre el último diálogo.
  if (!pila.some((x) => x.caja.contains(destino))) pila[0].volverA = destino;
  de_vuelta_adentro(m);
}

function tecla(e: KeyboardEvent): void {
  const m = pila[pila.length - 1];
  if (!m || e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented) return;
  const lista = enfocables(m.caja);
  const activo = document.activeElement;
  const i = lista.findIndex((x) => x === activo);
  // Sin adónde ir, o en una punta, se da la vuelta; en el medio Tab hace lo suyo.
  if (lista.length === 0) {
    e.preventDefault();
    m.caja.focus();
  } else if (e.shiftKey && i <= 0) {
    e.preventDefault();
    lista[lista.length - 1].focus();
  } else if (!e.shiftKey && (i === -1 || i === lista.length - 1)) {
    e.preventDefault();
    lista[0].focus();
  }
}

export function useModal(caja: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const el = caja.current;
    if (!el) return;
    const previo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const m: Modal = { caja: el, volverA: previo, ultimo: null };
    if (pila.length === 0) {
      document.addEventListener('focusin', foco_entrante, true);
      document.addEventListener('keydown', tecla, true);
    }
    pila.push(m);
    const baja = dialogos_abiertos.sumar();
    const inicial = el.querySelector<HTMLElement>('[data-foco-inicial]');
    if (inicial) inicial.focus();
    else if (!el.contains(document.activeElement)) el.focus();
    m.ultimo = el.contains(document.activeElement) ? (document.activeElement as HTMLElement) : null;
    return () => {
      baja();
      const i = pila.indexOf(m);
      if (i >= 0) pila.splice(i, 1);
      // Lo que pidió la pantalla de abajo pasa al que queda debajo, si queda alguno.
      if (i === 0 && pila.length > 0 && m.volverA && !pila.some((x) => x.caja.contains(m.volverA))) pila[0].volverA = m.volverA;
      if (pila.length === 0) {
        document.removeEventListener('focusin', foco_entrante, true);
        document.removeEventListener('keydown', tecla, true);
      }
      const arriba = pila[pila.length - 1];
      if (m.volverA?.isConnected && (!arriba || arriba.caja.contains(m.volverA))) m.volverA.focus();
      else if (arriba) de_vuelta_adentro(arriba);
    };
  }, [caja]);
}
