// Mientras la pantalla espera algo de la caja que decide adónde va la tecla siguiente (el
// producto del código que se busca, la venta que se guarda, los rubros que se leen), lo
// que se tipea no va a lo que está a la vista, que todavía es lo de antes: espera. Cuando
// ya está dibujado lo que cambió con la respuesta, las teclas se reparten en el orden en
// que llegaron a lo que tiene el foco, como si la pantalla hubiera ido al día; una espera
// que empieza mientras se reparten frena las que quedan, que siguen detrás de ella.
//
// Una tecla repartida no la escribe el navegador: lo que él habría hecho solo (la letra en
// el campo, el clic de Enter o Espacio en un botón, mandar el formulario, pasar con Tab) lo
// hace esto, si nadie la frenó. El lector de códigos reconoce una pasada por el ritmo: cada
// tecla repartida lleva el instante en que se tipeó, no el de ahora.
import { useLayoutEffect } from 'react';
import { flushSync } from 'react-dom';
import { es_campo_de_texto } from './campo_de_texto';
import { enfocables } from './modal';

type Tecla = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey' | 'repeat'> & { instante: number };

// Más de lo que tipea una persona o pasa un lector en la espera más larga de la caja; lo
// que pase de ahí se descarta en vez de crecer sin fin.
const MAXIMO_EN_ESPERA = 500;

let esperas = 0;
const cola: Tecla[] = [];
const repartidas = new WeakMap<Event, number>();

// El instante de una tecla para quien mide el ritmo: el de cuando se tipeó. El reloj de la
// página, no el del evento: las pruebas lo detienen para teclear a ritmo de lector.
export function instante_de_la_tecla(e: Event): number {
  return repartidas.get(e) ?? performance.now();
}

function al_bajar(e: KeyboardEvent): void {
  if (repartidas.has(e) || (esperas === 0 && cola.length === 0)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (cola.length >= MAXIMO_EN_ESPERA) return;
  const { key, code, ctrlKey, shiftKey, altKey, metaKey, repeat } = e;
  cola.push({ key, code, ctrlKey, shiftKey, altKey, metaKey, repeat, instante: performance.now() });
}

// Antes que cualquier otro: los atajos de la ventana también esperan su turno.
if (typeof window !== 'undefined') window.addEventListener('keydown', al_bajar, { capture: true });

// Con un mensaje y no con un reloj: corre después de todo lo que quedó del dibujo que soltó
// la espera (los cambios de foco que se hacen al terminar), y el reloj de la página puede
// estar detenido.
let aviso: MessagePort | null = null;
function repartir_despues(): void {
  if (!aviso) {
    const canal = new MessageChannel();
    canal.port1.onmessage = repartir;
    aviso = canal.port2;
  }
  aviso.postMessage(null);
}

function repartir(): void {
  while (esperas === 0 && cola.length > 0) {
    const t = cola.shift()!;
    const destino = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
    const { instante, ...init } = t;
    const e = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true, composed: true });
    repartidas.set(e, instante);
    // Cada una con lo suyo ya dibujado: la siguiente la recibe lo que dejó ésta. Una que
    // rompe algo se informa como cualquier falla de la página y no traba a las demás.
    try {
      flushSync(() => {
        if (destino.dispatchEvent(e)) lo_del_navegador(destino, t);
      });
    } catch (falla) {
      reportError(falla);
    }
  }
}

const escribe = (t: Tecla) => t.key.length === 1 && !t.metaKey && t.ctrlKey === t.altKey; // Ctrl+Alt es AltGr
const es_boton = (el: HTMLElement) => el instanceof HTMLButtonElement || (el instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(el.type));

function lo_del_navegador(el: HTMLElement, t: Tecla): void {
  const campo = el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement ? el : null;
  if (campo && es_campo_de_texto(campo) && !campo.readOnly && !campo.disabled) {
    if (escribe(t)) return reemplazar_seleccion(campo, t.key);
    if (t.key === 'Backspace') return reemplazar_seleccion(campo, '', -1);
    if (t.key === 'Delete') return reemplazar_seleccion(campo, '', 1);
  }
  if (t.key === 'Tab' && !t.ctrlKey && !t.altKey && !t.metaKey) return pasar_con_tab(el, t.shiftKey);
  if (t.ctrlKey || t.altKey || t.metaKey) return;
  if (t.key === 'Enter' && (es_boton(el) || el instanceof HTMLAnchorElement)) return el.click();
  if (t.key === 'Enter' && campo instanceof HTMLInputElement && campo.form) return campo.form.requestSubmit();
  if (t.key === ' ' && (es_boton(el) || (el instanceof HTMLInputElement && ['checkbox', 'radio'].includes(el.type)))) el.click();
}

// Lo que haría la tecla en el campo: `texto` en lugar de lo seleccionado, o sin selección
// borra un carácter hacia atrás (-1) o hacia adelante (1). El valor va por el del prototipo,
// así React lo ve como tipeado y llama a onChange.
function reemplazar_seleccion(campo: HTMLInputElement | HTMLTextAreaElement, texto: string, borrar: -1 | 0 | 1 = 0): void {
  const valor = campo.value;
  let desde = campo.selectionStart ?? valor.length;
  let hasta = campo.selectionEnd ?? desde;
  if (desde === hasta && borrar < 0) desde = Math.max(desde - 1, 0);
  if (desde === hasta && borrar > 0) hasta = Math.min(hasta + 1, valor.length);
  if (campo.maxLength >= 0 && valor.length - (hasta - desde) + texto.length > campo.maxLength) return;
  const nuevo = valor.slice(0, desde) + texto + valor.slice(hasta);
  if (nuevo === valor) return;
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(campo), 'value')!.set!.call(campo, nuevo);
  // Los campos sin selección (un número, un correo) no dejan ponerla: queda al final.
  if (campo.selectionStart !== null) campo.setSelectionRange(desde + texto.length, desde + texto.length);
  const tipo = texto ? 'insertText' : borrar < 0 ? 'deleteContentBackward' : 'deleteContentForward';
  campo.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: tipo, data: texto || null }));
}

// Tab dentro del diálogo de arriba o de la página; en las puntas del diálogo ya dio la
// vuelta el propio diálogo, que frenó la tecla.
function pasar_con_tab(el: HTMLElement, atras: boolean): void {
  const lista = enfocables(el.closest<HTMLElement>('[aria-modal="true"]') ?? document.body);
  if (lista.length === 0) return;
  const i = lista.indexOf(el);
  const destino = i < 0 ? (atras ? lista.length - 1 : 0) : (i + (atras ? lista.length - 1 : 1)) % lista.length;
  lista[destino].focus();
}

// Cada espera de la caja tiene su plazo, y la más larga (una venta con sus reintentos y el
// CAE) queda bien adentro de éste; si igual se pasa, el teclado no queda tomado: lo retenido
// se reparte y lo que siga va directo.
const PLAZO_DE_UNA_ESPERA_MS = 3 * 60 * 1000;

// Mientras `esperar` sea cierto, las teclas esperan; se reparten después del dibujo en que
// deja de serlo (o en que se desmonta quien espera), que es el que muestra la respuesta.
export function useTeclasRetenidas(esperar: boolean): void {
  useLayoutEffect(() => {
    if (!esperar) return;
    esperas++;
    let suelta = false;
    const soltar = () => {
      if (suelta) return;
      suelta = true;
      clearTimeout(reloj);
      esperas--;
      if (esperas === 0 && cola.length > 0) repartir_despues();
    };
    const reloj = setTimeout(soltar, PLAZO_DE_UNA_ESPERA_MS);
    return soltar;
  }, [esperar]);
}
