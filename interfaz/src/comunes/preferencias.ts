// Las preferencias de la persona que está adentro: se releen con cada cambio de persona
// (también a nadie) y se aplican a la raíz de la página.
import { useCallback, useEffect, useRef, useState } from 'react';
import { PREFERENCIAS_DE_FABRICA, preferencias_aplicar, preferencias_validas, type Preferencias } from '../apariencia/apariencia';
import { comando_llamar } from '../puente/comando';
import { useUltimaLlamada } from './lectura';

export type Cambio = Partial<Preferencias> & { paraLaCaja?: boolean };

export function usePreferencias(
  usuarioId: string | null | undefined,
  avisar: (titulo: string, descripcion?: string) => void,
): { preferencias: Preferencias; cambiar: (c: Cambio) => Promise<boolean> } {
  const [preferencias, setPreferencias] = useState<Preferencias>(PREFERENCIAS_DE_FABRICA);
  const actuales = useRef(preferencias);
  actuales.current = preferencias;

  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    void comando_llamar('preferencias_leer').then((r) => {
      if (vigente() && r.ok && preferencias_validas(r.data)) setPreferencias(r.data);
    });
  }, [usuarioId]);

  useEffect(() => preferencias_aplicar(preferencias), [preferencias]);

  const cambiar = useCallback(
    async (cambio: Cambio) => {
      const previas = actuales.current;
      const { paraLaCaja: _, ...valores } = cambio;
      setPreferencias({ ...previas, ...valores });
      const r = await comando_llamar('preferencias_guardar', { cambio });
      if (!r.ok) {
        setPreferencias(previas);
        avisar(r.error, r.ayuda);
        return false;
      }
      if (preferencias_validas(r.data)) setPreferencias(r.data);
      return true;
    },
    [avisar],
  );
  return { preferencias, cambiar };
}
