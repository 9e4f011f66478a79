// Lo que la ventana entera ataja antes que cualquier pantalla: los atajos de pestañas y
// los del modo simple, las teclas propias del navegador, el zoom con la rueda, el menú
// contextual fuera de los campos y soltar archivos sobre la página.
import { useEffect, type RefObject } from 'react';
import { es_campo_de_texto } from '../comunes/campo_de_texto';
import { dialogos_abiertos } from '../contexto/registros';
import type { ContextoMenu } from './menu';
import { atajo_de_pestanas, atajo_simple, es_tecla_del_navegador, type MovimientoDePestana } from './teclado';

export function useGuardasDeVentana(
  contexto: RefObject<ContextoMenu | null>,
  accion: (id: string) => void,
  despachar: (a: MovimientoDePestana) => void,
): void {
  useEffect(() => {
    const teclas = (e: KeyboardEvent) => {
      const c = contexto.current;
      const pestana = atajo_de_pestanas(e);
      if (pestana) {
        e.preventDefault();
        if (dialogos_abiertos.hay || !c || c.navegacionBloqueada) return;
        despachar(pestana);
        return;
      }
      if (es_tecla_del_navegador(e)) e.preventDefault();
      if (c && c.modoSimple) {
        const id = atajo_simple(e, c);
        if (id) {
          e.preventDefault();
          accion(id);
        }
      }
    };
    const rueda = (e: WheelEvent) => {
      if (e.ctrlKey || e.metaKey) e.preventDefault();
    };
    const contextual = (e: MouseEvent) => {
      if (!es_campo_de_texto(e.target)) e.preventDefault();
    };
    const arrastre = (e: DragEvent) => e.preventDefault();
    window.addEventListener('keydown', teclas, { capture: true });
    window.addEventListener('wheel', rueda, { capture: true, passive: false });
    window.addEventListener('contextmenu', contextual, { capture: true });
    window.addEventListener('dragover', arrastre, { capture: true });
    window.addEventListener('drop', arrastre, { capture: true });
    return () => {
      window.removeEventListener('keydown', teclas, { capture: true });
      window.removeEventListener('wheel', rueda, { capture: true });
      window.removeEventListener('contextmenu', contextual, { capture: true });
      window.removeEventListener('dragover', arrastre, { capture: true });
      window.removeEventListener('drop', arrastre, { capture: true });
    };
  }, [contexto, accion, despachar]);
}
