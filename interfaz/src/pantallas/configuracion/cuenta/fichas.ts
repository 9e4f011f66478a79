// La tarjeta "Clientes y proveedores": sus interruptores con un guardado a la vez, y la
// sincronización en el momento de cada tipo de ficha con lo que movió.
import type { FalloDeComando } from './cuenta';

export type ConfigSincronizacionFichas = { clientes: boolean; proveedores: boolean; receptor: boolean };
export type CampoDeFichas = keyof ConfigSincronizacionFichas;
export type DominioDeFichas = 'clientes' | 'proveedores';
export const DOMINIOS_DE_FICHAS: readonly DominioDeFichas[] = ['clientes', 'proveedores'];

export type ResumenDeFichas = {
  subidas: number;
  bajadas: number;
  movimientosSubidos: number;
  movimientosBajados: number;
  rechazadas: { nombre: string; motivo: string }[];
};

// Los ajustes de una tarjeta de interruptores que se guardan enteros, uno a la vez: la de
// clientes y proveedores y la de facturación.
export type Ajustes<T> =
  | { tag: 'cargando' }
  | { tag: 'sin-leer'; fallo: FalloDeComando }
  | { tag: 'lista'; config: T; guardado: T; guardando: boolean; fallo: FalloDeComando | null };

export type EventoDeAjustes<T> =
  | { tipo: 'leida'; config: T }
  | { tipo: 'falloLectura'; fallo: FalloDeComando }
  | { tipo: 'cambiar'; campo: keyof T; valor: boolean }
  | { tipo: 'guardada'; config: T }
  | { tipo: 'falloGuardado'; fallo: FalloDeComando };

export type AjustesDeFichas = Ajustes<ConfigSincronizacionFichas>;

function guardando<T>(e: Ajustes<T>): boolean {
  return e.tag === 'lista' && e.guardando;
}

export function ajustes_transicion<T extends Record<string, boolean>>(e: Ajustes<T>, ev: EventoDeAjustes<T>): Ajustes<T> {
  switch (ev.tipo) {
    case 'leida':
      // Mientras se guarda, una lectura vieja haría saltar el interruptor para atrás.
      if (guardando(e)) return e;
      return { tag: 'lista', config: ev.config, guardado: ev.config, guardando: false, fallo: null };
    case 'falloLectura':
      return e.tag === 'cargando' ? { tag: 'sin-leer', fallo: ev.fallo } : e;
    case 'cambiar':
      if (e.tag !== 'lista' || e.guardando || e.config[ev.campo] === ev.valor) return e;
      return { ...e, config: { ...e.config, [ev.campo]: ev.valor }, guardando: true, fallo: null };
    case 'guardada':
      if (!guardando(e)) return e;
      return { tag: 'lista', config: ev.config, guardado: ev.config, guardando: false, fallo: null };
    case 'falloGuardado':
      if (e.tag !== 'lista' || !e.guardando) return e;
      return { ...e, config: e.guardado, guardando: false, fallo: ev.fallo };
  }
}

export type CorridaDeFichas =
  | { tag: 'inicial'; resultado: ResumenDeFichas | null; fallo: FalloDeComando | null }
  | { tag: 'sincronizando' };

export const CORRIDA_INICIAL: CorridaDeFichas = { tag: 'inicial', resultado: null, fallo: null };

// Sólo lo que pasó: una corrida que no movió nada no muestra nada.
export function resumen_de_fichas_mostrar(r: ResumenDeFichas): {
  cuentas: [string, number][];
  rechazadas: { nombre: string; motivo: string }[];
} | null {
  const cuentas = (
    [
      ['Subidas', r.subidas],
      ['Bajadas', r.bajadas],
      ['Movimientos subidos', r.movimientosSubidos],
      ['Movimientos bajados', r.movimientosBajados],
    ] as [string, number][]
  ).filter(([, n]) => n > 0);
  if (cuentas.length === 0 && r.rechazadas.length === 0) return null;
  return { cuentas, rechazadas: r.rechazadas };
}
