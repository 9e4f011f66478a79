// Las teclas de toda la ventana: las del navegador que se apagan para que la vista se
// porte como un programa de escritorio, el cambio de pestaña y los atajos que el menú
// simple no trae. Todo puro, sobre lo que trae el evento de teclado.
import { es_campo_de_texto } from '../comunes/campo_de_texto';

export type Tecla = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'> & {
  target: EventTarget | null;
};

const ctrl = (t: Tecla) => t.ctrlKey || t.metaKey;

// Las del navegador: recargar, acercar, buscar, imprimir, herramientas, atrás.
export function es_tecla_del_navegador(t: Tecla): boolean {
  const k = t.key.length === 1 ? t.key.toLowerCase() : t.key;
  if (k === 'F12' || k === 'F5' || k === 'F3') return true;
  if (ctrl(t) && t.shiftKey && ['i', 'j', 'c'].includes(k)) return true;
  if (ctrl(t) && !t.shiftKey && ['r', 'f', 'p', 's', 'o', 'u', 'h', 'j', 'd'].includes(k)) return true;
  if (ctrl(t) && (['+', '-', '=', '_', '0'].includes(k) || t.code === 'NumpadAdd' || t.code === 'NumpadSubtract'))
    return true;
  if (t.altKey && (k === 'ArrowLeft' || k === 'ArrowRight')) return true;
  if (k === 'Backspace' && !es_campo_de_texto(t.target)) return true;
  return false;
}

export type MovimientoDePestana = { tipo: 'siguiente' } | { tipo: 'anterior' } | { tipo: 'activarIndice'; indice: number };

export function atajo_de_pestanas(t: Tecla): MovimientoDePestana | null {
  if (!ctrl(t) || t.altKey) return null;
  if (t.key === 'Tab') return t.shiftKey ? { tipo: 'anterior' } : { tipo: 'siguiente' };
  const m = /^Digit([1-9])$/.exec(t.code) ?? (/^[1-9]$/.test(t.key) ? [t.key, t.key] : null);
  if (m && !t.shiftKey) return { tipo: 'activarIndice', indice: Number(m[1]) - 1 };
  return null;
}

// Sólo en el modo simple: el menú completo trae estos como aceleradores propios.
export function atajo_simple(
  t: Tecla,
  c: { navegacionBloqueada: boolean; puedeAdministrarUsuarios: boolean; vinculada: boolean },
): string | null {
  if (!t.ctrlKey || t.altKey || t.shiftKey || t.metaKey || c.navegacionBloqueada) return null;
  switch (t.key.toLowerCase()) {
    case 'w':
      return 'pestana.cerrar';
    case 'k':
      return 'ver.caja';
    case 'l':
      return 'ver.clientes';
    case 'i':
      return c.puedeAdministrarUsuarios ? 'ver.informes' : null;
    case 'r':
      return c.vinculada ? 'app.sincronizar' : null;
  }
  return null;
}
