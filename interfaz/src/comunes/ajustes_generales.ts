// Los ajustes generales de la caja: la sección General los muestra y los guarda, y el
// bloqueo por inactividad, el pase rápido del turno y la pestaña con que arranca cada
// ingreso los leen. Todos pasan por acá, con un solo tipo: cada guardado avisa a la página
// y cada lector vuelve a leer, así un cambio llega sin esperar al próximo ingreso.
import { useCallback, useEffect, useState } from 'react';
import { comando_llamar, type ResultadoDeComando } from '../puente/comando';
import { EVENTO_GENERAL_CAMBIO, pagina_avisar, pagina_escuchar } from '../puente/eventos';
import { falla_de, type Falla } from './CajaDeFalla';
import { useUltimaLlamada } from './piezas';

export type AjustesGenerales = {
  empezarEn: 'inicio' | 'venta';
  carpetaDeArchivos: string;
  carpetaElegida: boolean;
  aviso: string | null;
  bloqueoMinutos: number;
  arrancarConWindows: boolean;
  paseRapido: boolean;
};

// Se manda siempre uno solo de los campos.
export type CambioGeneral = Partial<Pick<AjustesGenerales, 'empezarEn' | 'bloqueoMinutos' | 'paseRapido' | 'arrancarConWindows' | 'carpetaDeArchivos'>>;

export const ajustes_generales_leer = (): Promise<ResultadoDeComando<AjustesGenerales>> => comando_llamar<AjustesGenerales>('general_ver');

export async function ajustes_generales_guardar(cambio: CambioGeneral): Promise<ResultadoDeComando<AjustesGenerales>> {
  const r = await comando_llamar<AjustesGenerales>('general_guardar', { cambio });
  if (r.ok) pagina_avisar(EVENTO_GENERAL_CAMBIO);
  return r;
}

// Se leen mientras `clave` no es null (quien está adentro, o la pantalla que los necesita),
// otra vez con cada clave nueva y con cada aviso de un guardado. Sólo se aplica la
// respuesta más nueva, nunca después de desmontar; una lectura fallida deja lo último leído.
export function useAjustesGenerales(clave: string | null): {
  ajustes: AjustesGenerales | null;
  falla: Falla | null;
  poner: (a: AjustesGenerales) => void;
} {
  const [ajustes, setAjustes] = useState<AjustesGenerales | null>(null);
  const [falla, setFalla] = useState<Falla | null>(null);
  const nueva = useUltimaLlamada();
  useEffect(() => {
    if (clave === null) {
      nueva();
      setAjustes(null);
      setFalla(null);
      return;
    }
    const leer = () => {
      const vigente = nueva();
      void ajustes_generales_leer().then((r) => {
        if (!vigente()) return;
        setFalla(falla_de(r));
        if (r.ok) setAjustes(r.data);
      });
    };
    leer();
    return pagina_escuchar(EVENTO_GENERAL_CAMBIO, leer);
    // `nueva` cambia en cada dibujo pero cuenta sobre el mismo número.
  }, [clave]);
  const poner = useCallback((a: AjustesGenerales) => {
    nueva();
    setAjustes(a);
    setFalla(null);
  }, []);
  return { ajustes, falla, poner };
}
