// Si lo que recibe la tecla o el clic es un campo donde se escribe: ahí la tecla es del
// campo, y un clic en cualquier otro lado no le saca el foco al que lo tiene.

const NO_TEXTO = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit']);

export function es_campo_de_texto(el: EventTarget | null): boolean {
  if (!el || typeof (el as HTMLElement).tagName !== 'string') return false;
  const e = el as HTMLElement;
  if (e.isContentEditable) return true;
  if (e.tagName === 'TEXTAREA') return true;
  if (e.tagName === 'INPUT') return !NO_TEXTO.has(((e as HTMLInputElement).type || 'text').toLowerCase());
  return false;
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
