// El estado de las actualizaciones, uno por página, y lo que se hace con él: buscar una
// versión nueva y aplicar la que está lista. Está activo mientras hay una sesión; al
// activarse lee actualizacion_estado, porque los eventos cuentan sólo lo que cambia
// después: una versión que ya estaba bajada antes de recargar, o las actualizaciones
// apagadas, no llegan por ningún evento.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { comando_llamar } from '../puente/comando';
import { evento_escuchar } from '../puente/eventos';

export type EstadoDeActualizacion = {
  versionActual: string;
  fase: 'sin_novedades' | 'buscando' | 'descargando' | 'lista' | 'error' | 'apagado';
  version: string | null;
  notas: string | null;
  mensaje: string | null;
};

export type FallaDeActualizacion = { error: string; ayuda?: string };

export type AccesoALaActualizacion = {
  // Ninguno hasta la primera respuesta.
  estado: EstadoDeActualizacion | null;
  buscando: boolean;
  falloAlBuscar: FallaDeActualizacion | null;
  buscar: () => void;
  // Si anda, la caja se cierra para instalar y no contesta: lo que vuelve es siempre la falla.
  aplicar: () => Promise<FallaDeActualizacion>;
};

// Una respuesta buena de aplicar quiere decir que la caja no se reinició.
const NO_SE_REINICIO: FallaDeActualizacion = { error: 'No se pudo reiniciar la caja.', ayuda: 'Cerrá la caja y volvé a abrirla.' };

// `requerida`: la cuenta exige una versión más nueva. Entonces el primer estado que llega
// mientras está activo y exigida decide: sin novedades o con error, busca una vez; con
// cualquier otra fase, nada. Vuelve a mirar después de haber estado inactivo, o cuando la
// exigencia se fue y volvió.
export function useActualizacion(activo: boolean, requerida: boolean): AccesoALaActualizacion {
  // Con la vez de actividad en que llegó: lo de una vez anterior no cuenta como primero.
  const [recibido, setRecibido] = useState<{ estado: EstadoDeActualizacion; vez: number } | null>(null);
  const [buscando, setBuscando] = useState(false);
  const [falloAlBuscar, setFalloAlBuscar] = useState<FallaDeActualizacion | null>(null);
  const vez = useRef(0);
  const enCurso = useRef(false);
  const mirado = useRef(false);

  // El estado que contesta la caja sólo vale si sigue la misma vez de actividad.
  const guardar = useCallback((estado: EstadoDeActualizacion, de: number) => {
    if (de === vez.current) setRecibido({ estado, vez: de });
  }, []);

  useEffect(() => {
    if (!activo) return;
    const esta = ++vez.current;
    // Una lectura fallada no cambia nada: queda lo que había.
    const leer = () => void comando_llamar('actualizacion_estado').then((r) => r.ok && guardar(r.data, esta));
    leer();
    const bajas = [
      evento_escuchar('actualizacion-cambio', (d) => {
        if (typeof d === 'object' && d !== null) guardar(d as EstadoDeActualizacion, esta);
      }),
      evento_escuchar('actualizacion-lista', leer),
    ];
    return () => {
      // Lo que conteste después de esto es de otra vez.
      vez.current++;
      bajas.forEach((b) => b());
    };
  }, [activo, guardar]);

  const buscar = useCallback(() => {
    if (enCurso.current) return;
    enCurso.current = true;
    setBuscando(true);
    setFalloAlBuscar(null);
    const de = vez.current;
    void comando_llamar('actualizacion_buscar').then((r) => {
      enCurso.current = false;
      setBuscando(false);
      if (r.ok) guardar(r.data, de);
      else setFalloAlBuscar({ error: r.error, ayuda: r.ayuda });
    });
  }, [guardar]);

  useEffect(() => {
    if (!activo || !requerida) {
      mirado.current = false;
      return;
    }
    if (mirado.current || !recibido || recibido.vez !== vez.current) return;
    mirado.current = true;
    if (recibido.estado.fase === 'sin_novedades' || recibido.estado.fase === 'error') buscar();
  }, [activo, requerida, recibido, buscar]);

  const aplicar = useCallback(async (): Promise<FallaDeActualizacion> => {
    const r = await comando_llamar('actualizacion_aplicar');
    return r.ok ? NO_SE_REINICIO : { error: r.error, ayuda: r.ayuda };
  }, []);

  const estado = recibido?.estado ?? null;
  return useMemo(() => ({ estado, buscando, falloAlBuscar, buscar, aplicar }), [estado, buscando, falloAlBuscar, buscar, aplicar]);
}
