// Piezas que comparten las tarjetas de la cuenta.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useMontada } from '../../../comunes/lectura';
import { comando_llamar_de } from '../../../puente/comando';
import type { ArgumentosDe, ResultadoDe } from '../../../puente/comandos';
import { evento_escuchar } from '../../../puente/eventos';
import { ajustes_transicion, type Ajustes, type EventoDeAjustes } from './fichas';

// Una acción de botón que corre de a una: otra pulsada mientras corre no hace nada, y lo
// que contesta después de desmontar se tira.
export function useUnaALaVez(): {
  corriendo: boolean;
  correr: <T>(hacer: () => Promise<T>, al_terminar: (r: T) => void) => void;
} {
  const [corriendo, setCorriendo] = useState(false);
  const guardia = useRef(false);
  const montada = useMontada();
  const correr = useCallback(
    <T,>(hacer: () => Promise<T>, al_terminar: (r: T) => void) => {
      if (guardia.current) return;
      guardia.current = true;
      setCorriendo(true);
      void hacer().then((r) => {
        guardia.current = false;
        if (!montada()) return;
        setCorriendo(false);
        al_terminar(r);
      });
    },
    [montada],
  );
  return { corriendo, correr };
}

// Cada bloque de la tarjeta de la cuenta, separado del anterior por una raya.
export function Bloque({ children }: { children: ReactNode }) {
  return <div className="bloque-separado bloque-de-cuenta">{children}</div>;
}

export function Girador({ texto }: { texto: string }) {
  return (
    <span className="girador-con-texto" role="status">
      <span className="girador" aria-hidden="true" />
      {texto}
    </span>
  );
}

export function ListaDeRechazos({ rechazados }: { rechazados: { nombre: string; motivo: string }[] }) {
  if (rechazados.length === 0) return null;
  return (
    <>
      <h3 className="texto-peligro">No se pudieron subir</h3>
      <ul className="lista-de-cuenta">
        {rechazados.map((r, i) => (
          <li key={i}>
            {r.nombre}: {r.motivo}
          </li>
        ))}
      </ul>
    </>
  );
}

// Cada tarjeta de interruptores se lee con un comando y se guarda con su pareja, que
// lleva y devuelve la misma configuración.
type ComandoDeGuardar = {
  sincronizacion_fichas_ver: 'sincronizacion_fichas_guardar';
  facturacion_config_ver: 'facturacion_config_guardar';
};

// Una tarjeta de interruptores que se lee al montar y con cada "configuracion-cambio", y
// se guarda entera con cada cambio, de a uno. `antes_de_mostrar` corre con el guardado
// bueno antes de mostrar lo que contestó la caja.
export function useAjustes<V extends keyof ComandoDeGuardar>(
  ver: V,
  guardar: ComandoDeGuardar[V],
  antes_de_mostrar?: () => Promise<void>,
): { ajustes: Ajustes<ResultadoDe<V>>; cambiar: (campo: keyof ResultadoDe<V>, valor: boolean) => void } {
  type T = ResultadoDe<V>;
  const [ajustes, setAjustes] = useState<Ajustes<T>>({ tag: 'cargando' });
  const actual = useRef(ajustes);
  const montada = useMontada();
  // Los dos pares contestan interruptores; con el nombre genérico tsc no lo puede ver.
  type Interruptores = Record<string, boolean>;
  const aplicar = useCallback((ev: EventoDeAjustes<T>) => {
    actual.current = ajustes_transicion(actual.current as Ajustes<Interruptores>, ev as EventoDeAjustes<Interruptores>) as Ajustes<T>;
    setAjustes(actual.current);
  }, []);
  const leer = useCallback(() => {
    void comando_llamar_de(ver).then((r) => {
      if (montada()) aplicar(r.ok ? { tipo: 'leida', config: r.data } : { tipo: 'falloLectura', fallo: r });
    });
  }, [aplicar, montada, ver]);
  useEffect(() => {
    leer();
    return evento_escuchar('configuracion-cambio', leer);
  }, [leer]);
  const cambiar = useCallback(
    async (campo: keyof T, valor: boolean) => {
      const antes = actual.current;
      aplicar({ tipo: 'cambiar', campo, valor });
      const e = actual.current;
      if (e === antes || e.tag !== 'lista') return;
      // Con el par genérico tsc no ve que la configuración leída es la que se guarda.
      const r = await comando_llamar_de(guardar, { datos: e.config } as ArgumentosDe<ComandoDeGuardar[V]>);
      if (r.ok && antes_de_mostrar) await antes_de_mostrar();
      if (montada()) aplicar(r.ok ? { tipo: 'guardada', config: r.data as unknown as T } : { tipo: 'falloGuardado', fallo: r });
    },
    [aplicar, guardar, montada, antes_de_mostrar],
  );
  return { ajustes, cambiar: (c, v) => void cambiar(c, v) };
}
