// El bloqueo por inactividad: activo sólo con alguien adentro y en la pantalla principal.
// Cada toque, tecla, rueda o toque de pantalla cuenta como actividad; mover el puntero
// también, una vez por segundo a lo sumo. Cada 15 s se decide si bloquear.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAjustesGenerales } from '../comunes/ajustes_generales';
import { cobro_en_curso } from '../contexto/registros';

const REVISION_MS = 15000;
const MOVIMIENTO_MS = 1000;

export function debe_bloquear(e: { bloqueada: boolean; cobrando: boolean; minutos: number; inactivo_ms: number }): boolean {
  return !e.bloqueada && !e.cobrando && Number.isFinite(e.minutos) && e.minutos > 0 && e.inactivo_ms >= e.minutos * 60000;
}

export function useBloqueoPorInactividad(activo: boolean): { bloqueada: boolean; desbloquear: () => void } {
  const [bloqueada, setBloqueada] = useState(false);
  // Los minutos se releen con cada ajuste guardado; sin leerlos, nunca se bloquea.
  const { ajustes } = useAjustesGenerales(activo ? 'bloqueo' : null);
  const minutos = useRef(0);
  minutos.current = ajustes?.bloqueoMinutos ?? 0;
  const ultima = useRef(Date.now());
  const bloqueadaRef = useRef(false);
  bloqueadaRef.current = bloqueada;

  useEffect(() => {
    if (!activo) {
      setBloqueada(false);
      return;
    }
    ultima.current = Date.now();
    let ultimo_movimiento = 0;
    const actividad = () => {
      ultima.current = Date.now();
    };
    const movimiento = () => {
      const ahora = Date.now();
      if (ahora - ultimo_movimiento < MOVIMIENTO_MS) return;
      ultimo_movimiento = ahora;
      ultima.current = ahora;
    };
    const eventos = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;
    for (const e of eventos) window.addEventListener(e, actividad, { capture: true, passive: true });
    window.addEventListener('pointermove', movimiento, { capture: true, passive: true });
    const reloj = setInterval(() => {
      const decision = debe_bloquear({
        bloqueada: bloqueadaRef.current,
        cobrando: cobro_en_curso.hay,
        minutos: minutos.current,
        inactivo_ms: Date.now() - ultima.current,
      });
      if (decision) setBloqueada(true);
    }, REVISION_MS);
    return () => {
      clearInterval(reloj);
      for (const e of eventos) window.removeEventListener(e, actividad, { capture: true });
      window.removeEventListener('pointermove', movimiento, { capture: true });
    };
  }, [activo]);

  const desbloquear = useCallback(() => {
    ultima.current = Date.now();
    setBloqueada(false);
  }, []);
  return { bloqueada: activo && bloqueada, desbloquear };
}
