// Lo que la aplicación principal necesita para elegir entre el asistente, la elección de
// rubro y la pantalla principal: el estado de los primeros pasos (leído cada vez que entra
// un administrador y después del asistente) y el estado de la semilla de la página.
import { useCallback, useEffect, useState } from 'react';
import { useUltimaLlamada } from '../../comunes/lectura';
import type { InfoApp } from '../../contexto/instantanea';
import { comando_llamar } from '../../puente/comando';
import { rubro_leer } from '../rubro/rubros';

// "pendiente": nada decidido; "cargada": se acaba de cargar un catálogo inicial;
// "resuelta": se salteó o se terminó la elección de rubro, o terminó el asistente.
export type EstadoDeSemilla = 'pendiente' | 'cargada' | 'resuelta';

export type PrimerosPasos = {
  mostrarAsistente: boolean;
  comercio: boolean;
  medio_pago: boolean;
  impresora: boolean;
  precios: boolean;
  turno: boolean;
  ocultos: boolean;
};

// "leyendo": todavía no contestó; "fallo": no se pudo leer (la elección de rubro sigue
// igual, así una caja sin estos datos no queda en una pantalla vacía).
export type LecturaDePasos = PrimerosPasos | 'leyendo' | 'fallo' | null;

export function usePrimerosPasos(info: InfoApp | null) {
  const [pasos, setPasos] = useState<LecturaDePasos>(null);
  const [semilla, setSemilla] = useState<EstadoDeSemilla>('pendiente');
  const nueva = useUltimaLlamada();
  const sesion = info?.sesion ?? null;
  const persona = sesion ? `${sesion.usuarioId ?? sesion.usuario}|${sesion.rol}` : null;

  const leer = useCallback(async () => {
    const vigente = nueva();
    setPasos('leyendo');
    const r = await comando_llamar('primeros_pasos_estado');
    if (vigente()) setPasos(r.ok ? r.data : 'fallo');
  }, [nueva]);

  useEffect(() => {
    if (info?.necesitaAdmin) setSemilla('pendiente');
  }, [info?.necesitaAdmin]);

  useEffect(() => {
    if (!persona) {
      nueva();
      setPasos(null);
      return;
    }
    void rubro_leer();
    if (persona.endsWith('|admin')) void leer();
    else {
      nueva();
      setPasos(null);
    }
  }, [persona, leer]);

  const mostrarAsistente = typeof pasos === 'object' && pasos !== null && pasos.mostrarAsistente;
  return { pasos, mostrarAsistente, semilla, setSemilla, releer: leer };
}
