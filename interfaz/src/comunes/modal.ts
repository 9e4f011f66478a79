// Lo que comparten todos los diálogos modales de la caja. Al abrir toman el foco: el
// elemento marcado con data-foco-inicial (si se puede enfocar: un botón que espera una
// respuesta está apagado), o el de adentro que ya lo tomó (autoFocus), o el diálogo mismo.
// Mientras están abiertos el foco no sale: Tab y Mayús+Tab dan la vuelta adentro, y si algo
// de la pantalla de abajo se lo lleva (el campo del lector que se enfoca solo, por ejemplo)
// vuelve enseguida; así un Enter nunca llega a lo que está tapado. Tampoco se pierde cuando
// cambia lo de adentro: si se va o se apaga lo que lo tenía (el botón de un paso que da
// lugar al siguiente, el resultado que reemplaza al formulario), o si lo tenía el diálogo
// mismo mientras esperaba, pasa a lo marcado con data-foco-inicial, y si no hay, al diálogo.
// Al cerrar el foco vuelve a donde estaba, o a lo último que lo pidió abajo mientras el
// diálogo estaba abierto; si en su lugar se abre otro (el paso siguiente), le pasa adónde
// volver. Si lo que lo abrió ya no está o no lo puede tomar, o se va mientras lo tiene (el
// botón de cerrar el turno, cuando la pantalla se entera de que el turno se cerró), el foco
// va a lo principal de la pestaña que se ve, para que la tecla o la pasada del lector
// siguiente no caigan en la página. Cuentan en el registro de diálogos abiertos.
import { useLayoutEffect, type RefObject } from 'react';
import { dialogos_abiertos } from '../contexto/registros';

type Modal = { caja: HTMLElement; volverA: HTMLElement | null; ultimo: HTMLElement | null };

// El de arriba es el último abierto: un diálogo abierto desde otro lo tapa.
const pila: Modal[] = [];

// Y se pinta así, aunque esté antes en la página: uno de la venta que se abre con un pedido
// que salió solo ya abierto (el del PIN) queda encima de él, donde está el foco. Cada fondo
// lleva su altura en la pila.
function alturas_poner(): void {
  pila.forEach((m, i) => m.caja.parentElement?.style.setProperty('--altura-en-la-pila', String(i)));
}

const ENFOCABLES = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

const visible = (e: HTMLElement) => e.getClientRects().length > 0;
const apagado = (e: Element) => e.matches(':disabled');

// De un grupo de opciones con una elegida, Tab solo llega a la elegida.
const opcion_salteada = (e: HTMLElement) =>
  e instanceof HTMLInputElement && e.type === 'radio' && !e.checked && !!e.name && !!(e.form ?? document).querySelector(`input[type="radio"][name="${CSS.escape(e.name)}"]:checked`);

// Los que se alcanzan con Tab, en orden; los ocultos no cuentan.
export function enfocables(caja: HTMLElement): HTMLElement[] {
  return [...caja.querySelectorAll<HTMLElement>(ENFOCABLES)].filter((e) => e.tabIndex >= 0 && visible(e) && !opcion_salteada(e));
}

// Lo marcado para recibir el foco, si ahora lo puede recibir.
function inicial(caja: HTMLElement): HTMLElement | null {
  const e = caja.querySelector<HTMLElement>('[data-foco-inicial]');
  return e && !apagado(e) && visible(e) ? e : null;
}

// Lo principal de la pestaña que se ve (el contenido de cada una lleva data-pestana): lo que
// ella marca con data-foco-principal (el lector, en la venta) o, si no marca nada, su
// primera acción.
function principal_de_la_pestana(): HTMLElement | null {
  const pestana = document.querySelector<HTMLElement>('[data-pestana]');
  if (!pestana) return null;
  const marcado = pestana.querySelector<HTMLElement>('[data-foco-principal]');
  return marcado && !apagado(marcado) && visible(marcado) ? marcado : (enfocables(pestana)[0] ?? null);
}

const sin_foco = () => !document.activeElement || document.activeElement === document.body;

// Lo que tomó el foco al cerrarse el último diálogo, mientras lo tenga: si se va de la página
// con el foco puesto, el foco pasa a lo principal de la pestaña. Deja de mirar en cuanto el
// foco va a otro lado o se abre otro diálogo.
let dejar_de_cuidar: (() => void) | null = null;

function foco_cuidar(e: HTMLElement): void {
  dejar_de_cuidar?.();
  const cambios = new MutationObserver(() => {
    if (e.isConnected) return;
    dejar();
    if (pila.length === 0 && sin_foco()) principal_de_la_pestana()?.focus();
  });
  const dejar = () => {
    cambios.disconnect();
    document.removeEventListener('focusin', dejar, true);
    dejar_de_cuidar = null;
  };
  cambios.observe(document.body, { childList: true, subtree: true });
  document.addEventListener('focusin', dejar, true);
  dejar_de_cuidar = dejar;
}

function de_vuelta_adentro(m: Modal): void {
  const destino = m.ultimo?.isConnected && m.caja.contains(m.ultimo) ? m.ultimo : (enfocables(m.caja)[0] ?? m.caja);
  destino.focus();
}

// Un diálogo que está apareciendo: ya está en la página (y su campo con autoFocus ya tomó el
// foco) pero todavía no se anotó en la pila.
function naciente(e: Element | null): boolean {
  const d = e?.closest('[aria-modal="true"]');
  return !!d && !pila.some((x) => x.caja === d);
}

// Adónde tiene que volver el foco que un diálogo que se cierra le pasa al que lo reemplaza
// (pasos que se siguen: se cierra uno y se abre otro en el mismo cambio).
let heredado: HTMLElement | null = null;

function foco_entrante(e: FocusEvent): void {
  const m = pila[pila.length - 1];
  const destino = e.target;
  if (!m || !(destino instanceof HTMLElement) || naciente(destino)) return;
  if (m.caja.contains(destino)) {
    m.ultimo = destino;
    return;
  }
  // Lo pidió la pantalla de abajo: le toca cuando se cierre el último diálogo.
  if (!pila.some((x) => x.caja.contains(destino))) pila[0].volverA = destino;
  de_vuelta_adentro(m);
}

// Mientras `caja` esté montada, después de cada cambio de lo de adentro: si el foco quedó
// en nada (lo que lo tenía se fue), en algo apagado adentro o en la caja misma, va a lo
// marcado con data-foco-inicial (o, con `primero`, a lo primero que se alcanza con Tab), y
// si no hay, a la caja. `vale` dice si le toca (en una pila de diálogos, al de arriba).
function foco_sostener(caja: HTMLElement, primero: boolean, vale: () => boolean): () => void {
  const revisar = () => {
    if (!vale() || !caja.isConnected) return;
    const activo = document.activeElement;
    const perdido = !activo || activo === document.body || !activo.isConnected || (caja.contains(activo) && apagado(activo));
    if (!perdido && activo !== caja) return;
    const destino = inicial(caja) ?? (primero ? (enfocables(caja)[0] ?? null) : null) ?? (perdido ? caja : null);
    destino?.focus();
  };
  const cambios = new MutationObserver(revisar);
  cambios.observe(caja, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled', 'hidden', 'class', 'style'] });
  return () => cambios.disconnect();
}

// Un paso de un asistente que ocupa la pantalla (no un diálogo): toma el foco al mostrarse,
// en lo marcado o en lo primero que se alcanza con Tab (o en el paso mismo, mientras carga),
// y lo sostiene igual que un diálogo.
export function usePasoConFoco(caja: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    if (!el.contains(document.activeElement)) (inicial(el) ?? enfocables(el)[0] ?? el).focus();
    return foco_sostener(el, true, () => true);
  }, [caja]);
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

// El diálogo toma el foco en el mismo dibujo que lo muestra, antes de pintarse, y lo suelta
// en el que lo saca: una tecla que llega apenas aparece o se va (quien tipea adelantado, en
// una máquina lenta) ya va adonde tiene que ir, nunca a lo de abajo ni a la nada.
export function useModal(caja: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    const activo = document.activeElement;
    const previo = heredado ?? (activo instanceof HTMLElement && activo !== document.body && !el.contains(activo) ? activo : null);
    heredado = null;
    const m: Modal = { caja: el, volverA: previo, ultimo: null };
    if (pila.length === 0) {
      document.addEventListener('focusin', foco_entrante, true);
      document.addEventListener('keydown', tecla, true);
    }
    dejar_de_cuidar?.();
    pila.push(m);
    alturas_poner();
    const baja = dialogos_abiertos.sumar();
    const primero = inicial(el);
    if (primero) primero.focus();
    else if (!el.contains(document.activeElement)) el.focus();
    m.ultimo = el.contains(document.activeElement) ? (document.activeElement as HTMLElement) : null;
    const soltar = foco_sostener(el, false, () => pila[pila.length - 1] === m);
    // Corre con el diálogo todavía en la página (sale después), así que el foco sale de él
    // acá. Si en el mismo cambio se abre otro en su lugar (el paso siguiente), ése lo toma
    // después y se queda con adónde volver al final.
    return () => {
      soltar();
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
      if (!arriba) {
        heredado = m.volverA;
        queueMicrotask(() => (heredado = null));
      }
      if (m.volverA?.isConnected && (!arriba || arriba.caja.contains(m.volverA))) m.volverA.focus();
      else if (arriba) de_vuelta_adentro(arriba);
      if (arriba) return;
      if (sin_foco() || el.contains(document.activeElement)) principal_de_la_pestana()?.focus();
      else if (document.activeElement instanceof HTMLElement) foco_cuidar(document.activeElement);
    };
  }, [caja]);
}
