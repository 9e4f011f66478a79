// El contexto que leen todas las pantallas. Lo arma la aplicación principal una vez por
// página; usarlo afuera es un error de programación y tira enseguida.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { comando_llamar, type ResultadoDeComando } from '../puente/comando';
import { useActualizacion, type AccesoALaActualizacion } from './actualizacion';
import { FuenteDeInstantanea, vinculacion_de, type EstadoInstantanea } from './instantanea';

export type { EstadoDeActualizacion } from './actualizacion';

export type ContextoApp = {
  estado: EstadoInstantanea;
  refrescar: () => Promise<void>;
  sincronizacion: { sincronizarAhora: () => void; fallo: ResultadoDeComando | null };
  actualizacion: AccesoALaActualizacion;
};

const Contexto = createContext<ContextoApp | null>(null);

export function useContextoApp(): ContextoApp {
  const c = useContext(Contexto);
  if (!c) throw new Error('useContextoApp fuera de la aplicación principal');
  return c;
}

export function ProveedorApp({ children }: { children: ReactNode }) {
  // La fuente nace y muere con el montaje (también con el doble montaje del modo estricto).
  const [fuente, setFuente] = useState<FuenteDeInstantanea | null>(null);
  const [estado, setEstado] = useState<EstadoInstantanea>({ tag: 'cargando' });
  useEffect(() => {
    const f = new FuenteDeInstantanea();
    const baja = f.escuchar(setEstado);
    setFuente(f);
    setEstado(f.estado);
    return () => {
      baja();
      f.cerrar();
    };
  }, []);

  const [fallo, setFallo] = useState<ResultadoDeComando | null>(null);
  const sincronizando = useRef(false);
  const actualizacion = useActualizacion(estado.tag === 'ok' && estado.info.sesion !== null, vinculacion_de(estado).requiereActualizar);

  const valor = useMemo<ContextoApp>(
    () => ({
      estado,
      refrescar: () => fuente?.refrescar() ?? Promise.resolve(),
      sincronizacion: {
        sincronizarAhora: () => {
          if (sincronizando.current) return;
          sincronizando.current = true;
          void comando_llamar('sincronizacion_ahora').then((r) => {
            sincronizando.current = false;
            setFallo(r.ok ? null : r);
          });
        },
        fallo,
      },
      actualizacion,
    }),
    [estado, fuente, fallo, actualizacion],
  );
  return <Contexto.Provider value={valor}>{children}</Contexto.Provider>;
}
