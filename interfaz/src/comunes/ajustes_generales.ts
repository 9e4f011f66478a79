// Los ajustes generales de la caja: la sección General los muestra y los guarda, y el
// bloqueo por inactividad, el pase rápido del turno y la pestaña con que arranca cada
// ingreso los leen. Todos pasan por acá, con un solo tipo: cada guardado avisa a la página
// y se vuelven a leer, así un cambio llega sin esperar al próximo ingreso.
import { useCallback, useEffect, useState } from 'react';
import { comando_llamar, type ResultadoDeComando } from '../puente/comando';
import { EVENTO_GENERAL_CAMBIO, pagina_avisar, pagina_escuchar } from '../puente/eventos';
import { falla_de, type Falla } from './CajaDeFalla';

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

export const ajustes_generales_leer = (): Promise<ResultadoDeComando<AjustesGenerales>> => comando_llamar('general_ver');

export async function ajustes_generales_guardar(cambio: CambioGeneral): Promise<ResultadoDeComando<AjustesGenerales>> {
  const r = await comando_llamar('general_guardar', { cambio });
  if (r.ok) pagina_avisar(EVENTO_GENERAL_CAMBIO);
  return r;
}

// Una sola lectura para todos los que los usan: con cada aviso de un guardado, o cuando
// alguien empieza a leerlos, se piden una vez y la respuesta va a todos. Sólo se reparte
// la respuesta del pedido más nuevo.
type Oyente = (r: ResultadoDeComando<AjustesGenerales>) => void;
const oyentes = new Set<Oyente>();
let pedido = 0;
let dejarDeEscuchar: (() => void) | null = null;

function releer(): void {
  const mio = ++pedido;
  void ajustes_generales_leer().then((r) => {
    if (mio === pedido) for (const o of oyentes) o(r);
  });
}

function suscribir(o: Oyente): () => void {
  oyentes.add(o);
  dejarDeEscuchar ??= pagina_escuchar(EVENTO_GENERAL_CAMBIO, releer);
  releer();
  return () => {
    oyentes.delete(o);
    if (oyentes.size > 0) return;
    dejarDeEscuchar?.();
    dejarDeEscuchar = null;
  };
}

// Se leen mientras `clave` no es null (quien está adentro, o la pantalla que los necesita),
// otra vez con cada clave nueva y con cada aviso de un guardado. Una lectura fallida deja
// lo último leído.
export function useAjustesGenerales(clave: string | null): {
  ajustes: AjustesGenerales | null;
  falla: Falla | null;
  poner: (a: AjustesGenerales) => void;
} {
  const [ajustes, setAjustes] = useState<AjustesGenerales | null>(null);
  const [falla, setFalla] = useState<Falla | null>(null);
  useEffect(() => {
    if (clave === null) {
      setAjustes(null);
      setFalla(null);
      return;
    }
    return suscribir((r) => {
      setFalla(falla_de(r));
      if (r.ok) setAjustes(r.data);
    });
  }, [clave]);
  // Lo que devolvió un guardado; el aviso que manda trae, además, una lectura nueva.
  const poner = useCallback((a: AjustesGenerales) => {
    setAjustes(a);
    setFalla(null);
  }, []);
  return { ajustes, falla, poner };
}
