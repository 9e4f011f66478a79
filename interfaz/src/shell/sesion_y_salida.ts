// Cerrar la sesión y salir de la caja, con la pregunta antes si hay ventas sin cobrar, y
// lo que pasa cuando cambia la persona que está adentro.
import { useCallback, useEffect, useRef } from 'react';
import { useAvisar } from '../comunes/Avisos';
import { useContextoApp } from '../contexto/ContextoApp';
import type { EstadoInstantanea, Sesion } from '../contexto/instantanea';
import { relevo_cancelar, relevo_consumir } from '../ingreso/credenciales';
import { ventas_vaciar } from '../pantallas/venta/venta_en_curso';
import { comando_llamar } from '../puente/comando';

export type PreguntaDeSalida = 'salir' | 'cerrar-sesion';

// Las ventas sin cobrar de todas las pestañas se van, y ningún relevo anunciado poco antes
// (un desbloqueo de la misma persona) las guarda: al cerrar la sesión y cuando la base se
// reemplaza por otra (un respaldo restaurado, la caja reiniciada), donde esos renglones
// nombran productos y precios que ya no son los de la caja.
export function ventas_descartar(): void {
  relevo_cancelar();
  ventas_vaciar();
}

// `preguntar` abre la confirmación; cerrarSesionYa y cerrarVentana son lo que hace cada
// una al confirmarse.
export function useSalidas(
  sesion: Sesion | null,
  sinCobrar: number,
  preguntar: (p: PreguntaDeSalida) => void,
): { cerrarSesion: () => void; cerrarSesionYa: () => Promise<void>; salir: () => void; cerrarVentana: () => Promise<void> } {
  const ctx = useContextoApp();
  const avisar = useAvisar();
  const sinCobrarRef = useRef(0);
  // Después de cerrar sesión las ventas se descartan: no hay nada que confirmar al salir.
  sinCobrarRef.current = sesion ? sinCobrar : 0;

  // Si no se pudo cerrar, todo queda como estaba; cerrada, las ventas sin cobrar se van.
  const cerrarSesionYa = useCallback(async () => {
    const r = await comando_llamar('usuario_logout');
    if (!r.ok) return avisar(r.error, r.ayuda);
    ventas_descartar();
    await ctx.refrescar();
  }, [avisar, ctx]);
  // Sin renglones en ninguna venta no hay nada que confirmar antes de cerrar la sesión.
  const cerrarSesion = useCallback(() => {
    if (!sesion) return;
    if (sinCobrarRef.current === 0) return void cerrarSesionYa();
    preguntar('cerrar-sesion');
  }, [sesion, cerrarSesionYa, preguntar]);

  // Si la ventana no se cierra, queda abierta como estaba.
  const cerrarVentana = useCallback(async () => {
    const r = await comando_llamar('ventana_cerrar');
    if (!r.ok) avisar(r.error, r.ayuda);
  }, [avisar]);
  // Sin ventas abiertas con renglones no hay nada que perder: la ventana se cierra ya.
  const salir = useCallback(() => {
    if (sinCobrarRef.current === 0) return void cerrarVentana();
    preguntar('salir');
  }, [cerrarVentana, preguntar]);

  return { cerrarSesion, cerrarSesionYa, salir, cerrarVentana };
}

// Cambio de persona (la sesión terminó o es de otro): sin relevo anunciado, las ventas sin
// cobrar se descartan; `alCambiar` cancela las confirmaciones. Sólo una instantánea leída
// dice que la sesión terminó: si la caja no contestó, no se tira ninguna venta.
export function useCambioDePersona(estado: EstadoInstantanea, alCambiar: () => void): void {
  const sesionPrevia = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (estado.tag === 'cargando') return;
    const sesion = estado.tag === 'ok' ? estado.info.sesion : null;
    const ahora = sesion ? (sesion.usuarioId ?? sesion.usuario) : null;
    const antes = sesionPrevia.current;
    sesionPrevia.current = ahora;
    if (antes === undefined || antes === null || antes === ahora) return;
    if (!relevo_consumir() && estado.tag === 'ok') ventas_vaciar();
    alCambiar();
  }, [estado]);
}
