// Lo que llega de la caja cuando la pantalla quizás ya cambió: una respuesta vieja o una
// que llega después de desmontar no pisa el estado. Todas las pantallas leen y esperan
// acciones con estas piezas en vez de llevar su propio contador o su bandera.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { comando_llamar_de } from '../puente/comando';
import type { ArgumentosDe, NombreDeComando, ResultadoDe } from '../puente/comandos';
import { evento_escuchar } from '../puente/eventos';
import { falla_de, type Falla } from './CajaDeFalla';

// Para acciones que corren a la par sin pisarse: sólo importa que la pantalla siga ahí.
export function useMontada(): () => boolean {
  const montada = useRef(true);
  useEffect(() => {
    montada.current = true;
    return () => {
      montada.current = false;
    };
  }, []);
  return useCallback(() => montada.current, []);
}

// Para las acciones y lecturas de una misma tanda: cada `nueva()` deja viejas a las
// anteriores, y desmontar las deja viejas a todas. Lo que devuelve dice si sigue valiendo.
export function useUltimaLlamada(): () => () => boolean {
  const numero = useRef(0);
  const montada = useMontada();
  return useCallback(() => {
    // Los números no se repiten: una llamada de antes de desmontar no vuelve a valer si la
    // pantalla se monta otra vez.
    const mio = ++numero.current;
    return () => montada() && numero.current === mio;
  }, [montada]);
}

// Un dato que se lee al montar, cuando cambian los argumentos o la versión y con los
// eventos dados. Mientras se relee queda el dato anterior (`leyendo` lo dice); una falla
// tampoco lo borra. `poner` lo reemplaza y deja sin efecto lo que se estaba leyendo;
// `cambiar` retoca el que hay sin frenar la lectura en curso.
export function useLectura<N extends NombreDeComando>(
  comando: N,
  argumentos?: ArgumentosDe<N>,
  { eventos = [], version }: { eventos?: readonly string[]; version?: unknown } = {},
): {
  dato: ResultadoDe<N> | null;
  falla: Falla | null;
  leyendo: boolean;
  releer: () => void;
  poner: (d: ResultadoDe<N>) => void;
  cambiar: (f: (d: ResultadoDe<N>) => ResultadoDe<N>) => void;
} {
  const [dato, setDato] = useState<ResultadoDe<N> | null>(null);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [leyendo, setLeyendo] = useState(true);
  const nueva = useUltimaLlamada();
  // Los argumentos llegan nuevos en cada dibujo: cuenta lo que dicen, no el objeto.
  const args = JSON.stringify(argumentos ?? {});
  const releer = useCallback(() => {
    const vigente = nueva();
    setLeyendo(true);
    void comando_llamar_de(comando, JSON.parse(args) as ArgumentosDe<N>).then((r) => {
      if (!vigente()) return;
      setLeyendo(false);
      if (r.ok) {
        setDato(r.data);
        setFalla(null);
      } else setFalla(falla_de(r));
    });
  }, [comando, args, nueva]);
  useEffect(() => {
    releer();
    const bajas = eventos.map((e) => evento_escuchar(e, releer));
    return () => bajas.forEach((b) => b());
    // La lista de eventos también llega nueva: cuenta cuáles son, no el arreglo.
  }, [releer, eventos.join('|'), version]);
  const poner = useCallback(
    (d: ResultadoDe<N>) => {
      nueva();
      setDato(d);
      setFalla(null);
      setLeyendo(false);
    },
    [nueva],
  );
  const cambiar = useCallback((f: (d: ResultadoDe<N>) => ResultadoDe<N>) => setDato((d) => (d === null ? d : f(d))), []);
  return { dato, falla, leyendo, releer, poner, cambiar };
}

// Lo que se tipea en una búsqueda, ya sin espacios a los costados, cuando dejó de cambiar
// por `ms`: la lectura sale una vez por pausa y no una por tecla.
export function useTextoAsentado(texto: string, ms: number): string {
  const [asentado, setAsentado] = useState('');
  useEffect(() => {
    const reloj = setTimeout(() => setAsentado(texto.trim()), ms);
    return () => clearTimeout(reloj);
  }, [texto, ms]);
  return asentado;
}

// Enter en una búsqueda que contesta un rato después de la última tecla: elige la fila
// marcada sólo si la lista contesta al texto que está ahora en el campo. Un lector de
// códigos, o una mano rápida, da el Enter antes de que llegue esa respuesta: el Enter la
// espera y elige la fila que ella marque, en vez de llevarse la marcada de lo buscado antes.
// Un Enter con otro texto reemplaza al que esperaba.
export function useEnterQueEspera<T>(alElegir: (fila: T) => void): {
  // Enter con `texto` en el campo; la lista contesta a `contestado` y tiene `marcada` marcada.
  enter: (texto: string, contestado: string | null, marcada: T | undefined) => void;
  // Llegó la lista que contesta a `texto`, con `marcada` marcada.
  contesto: (texto: string, marcada: T | undefined) => void;
} {
  const esperado = useRef<string | null>(null);
  const elegir = useRef(alElegir);
  elegir.current = alElegir;
  return useMemo(
    () => ({
      enter: (texto, contestado, marcada) => {
        if (contestado !== texto) {
          esperado.current = texto;
          return;
        }
        esperado.current = null;
        if (marcada !== undefined) elegir.current(marcada);
      },
      contesto: (texto, marcada) => {
        if (esperado.current !== texto) return;
        esperado.current = null;
        if (marcada !== undefined) elegir.current(marcada);
      },
    }),
    [],
  );
}
