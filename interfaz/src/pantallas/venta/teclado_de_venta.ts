// Las teclas de la pantalla de venta y los ítems del menú nativo que atiende: las F van a su
// operación; Enter confirma el código o cobra; Escape cierra la lista, borra el campo o
// cancela; las flechas recorren la lista o los renglones, y +/− (o Ctrl+↑/Ctrl+↓) cambian
// la cantidad.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { OPERACION_DEL_MENU, OPERACION_DE_TECLA_F, type Condicion, type Operacion } from '../../comunes/teclas_de_venta';
import { dialogos_abiertos } from '../../contexto/registros';
import type { Lector } from './Lector';
import { es_vendido, hay_vendido, seleccionado, type AccionDeVenta, type Renglon, type VentaEnCurso } from './venta_en_curso';

export type OperacionDeVenta = Operacion | 'cobrar';

// Si la tecla de una operación va habilitada en la barra.
export function condicion_cumplida(c: Condicion, venta: VentaEnCurso, consulta: boolean): boolean {
  const marcado = seleccionado(venta);
  switch (c) {
    case 'siempre':
      return true;
    case 'marcado':
      return marcado !== null;
    case 'marcadoVendido':
      return marcado !== null && es_vendido(marcado);
    case 'hayVendido':
      return hay_vendido(venta);
    case 'hayLineasOConsulta':
      return venta.renglones.length > 0 || consulta;
  }
}

export function useTecladoDeVenta({
  hayDialogo,
  lector,
  ventaRef,
  despachar,
  operar,
  quitarRenglon,
  anotarEnElMenu,
}: {
  hayDialogo: boolean;
  lector: Lector;
  ventaRef: { readonly current: VentaEnCurso };
  despachar: (a: AccionDeVenta) => void;
  operar: (op: OperacionDeVenta) => void;
  quitarRenglon: (r: Renglon | null) => void;
  anotarEnElMenu: (id: string, f: () => void) => () => void;
}) {
  const teclaRef = useRef<(e: KeyboardEvent) => void>(() => {});
  teclaRef.current = (e: KeyboardEvent) => {
    // Con cualquier diálogo abierto (también uno que no es de la venta) las teclas son suyas,
    // y las de un menú o un aviso que tiene el foco, también: Enter elige su ítem.
    if (hayDialogo || dialogos_abiertos.hay || e.altKey || e.metaKey) return;
    if (e.target instanceof Element && e.target.closest('[role="dialog"],[role="alertdialog"],[role="menu"]')) return;
    const hayTexto = lector.texto !== '';
    const op = OPERACION_DE_TECLA_F[e.key];
    const hecho = () => e.preventDefault();
    // Una unidad más o menos en el renglón marcado, con + y − o con Ctrl y las flechas: bajar
    // de la última lo saca como Supr, y queda anotado.
    const sumar = (delta: 1 | -1) => {
      const r = seleccionado(ventaRef.current);
      if (!r) return;
      if (delta < 0 && r.cantidadMili <= 1000) return quitarRenglon(r);
      return despachar({ tipo: 'sumarCantidad', delta });
    };
    if (op) {
      hecho();
      return operar(op);
    }
    switch (e.key) {
      case 'Enter':
        hecho();
        if (e.repeat) return;
        return hayTexto ? void lector.confirmar() : operar('cobrar');
      case 'Escape':
        hecho();
        if (lector.conLista) return lector.cerrarSugerencias();
        if (hayTexto) return lector.setTexto('');
        return operar('cancelar');
      case 'Delete':
        if (hayTexto) return;
        hecho();
        return operar('quitar');
      case 'ArrowDown':
      case 'ArrowUp': {
        hecho();
        // La marca baja con la flecha hacia abajo; la cantidad, en cambio, sube con Ctrl+↑.
        if (e.ctrlKey) return hayTexto ? undefined : sumar(e.key === 'ArrowUp' ? 1 : -1);
        const d = e.key === 'ArrowDown' ? 1 : -1;
        if (lector.conLista) return lector.marcar(d);
        return despachar({ tipo: 'mover', delta: d });
      }
      case '+':
      case '-':
      case '\u2212':
        if (hayTexto) return;
        hecho();
        return sumar(e.key === '+' ? 1 : -1);
    }
  };
  // Escucha desde el dibujo que muestra la pantalla: la tecla que llega apenas se entra a la
  // venta (al volver a su pestaña, al entrar) ya es suya.
  useLayoutEffect(() => {
    const f = (e: KeyboardEvent) => teclaRef.current(e);
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, []);

  const operarRef = useRef(operar);
  operarRef.current = operar;
  useEffect(() => {
    const bajas = Object.entries(OPERACION_DEL_MENU).map(([id, op]) => anotarEnElMenu(id, () => operarRef.current(op)));
    return () => bajas.forEach((b) => b());
  }, [anotarEnElMenu]);
}
