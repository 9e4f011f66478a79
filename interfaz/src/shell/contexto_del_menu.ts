// El contexto del menú nativo (qué ítems se ven y cuáles se pueden usar), mandado a la
// caja con cada cambio de lo que lo forma y sólo si cambió. Las guardas de la ventana lo
// leen para saber si la navegación está bloqueada y si rige el modo simple.
import { useEffect, useRef, type RefObject } from 'react';
import { comando_llamar } from '../puente/comando';
import { contexto_menu_calcular, contextos_iguales, type ContextoMenu } from './menu';

export function useContextoDelMenu(p: Parameters<typeof contexto_menu_calcular>[0]): RefObject<ContextoMenu | null> {
  const contexto = useRef<ContextoMenu | null>(null);
  useEffect(() => {
    const c = contexto_menu_calcular(p);
    if (!c || contextos_iguales(c, contexto.current)) return;
    contexto.current = c;
    void comando_llamar('menu_aplicar_contexto', { contexto: c }).then((r) => {
      // Si no se aplicó, el próximo cambio lo vuelve a intentar.
      if (!r.ok) contexto.current = null;
    });
  }, [p.instantanea, p.pantalla, p.bloqueoVisible, p.ventaActiva, p.dialogos, p.modoSimple]);
  return contexto;
}
