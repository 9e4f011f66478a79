// La pantalla de ingreso y la de pantalla bloqueada: las dos ofrecen el teclado de PIN de
// los cajeros y el formulario de usuario y contraseña.
import { useState, type ReactNode } from 'react';
import { Tarjeta } from '../comunes/Tarjeta';
import { useLectura } from '../comunes/lectura';
import { useContextoApp } from '../contexto/ContextoApp';
import type { InfoApp } from '../contexto/instantanea';
import { relevo_anunciar, relevo_cancelar } from './credenciales';
import { FormularioClave } from './FormularioClave';
import { TecladoPin, type Cajero } from './TecladoPin';

// La lista de cajeros que pueden entrar con PIN, releída con cada cambio de vinculación;
// vacía si no se pudo leer.
export function useCajerosParaIngreso(): Cajero[] | null {
  const { dato, falla } = useLectura('cajero_listar_para_ingreso', undefined, { eventos: ['vinculacion-cambio'] });
  return falla ? [] : dato;
}

export function DosFormas({
  cajeros,
  empezarConPin,
  pin,
  clave,
}: {
  cajeros: Cajero[];
  empezarConPin: boolean;
  pin: ReactNode;
  clave: ReactNode;
}) {
  const [conPin, setConPin] = useState(empezarConPin);
  if (cajeros.length === 0) return <>{clave}</>;
  return (
    <>
      <div className="solapas" role="tablist">
        <button type="button" role="tab" aria-selected={conPin} onClick={() => setConPin(true)}>
          Cajero
        </button>
        <button type="button" role="tab" aria-selected={!conPin} onClick={() => setConPin(false)}>
          Usuario y contraseña
        </button>
      </div>
      <div role="tabpanel">{conPin ? pin : clave}</div>
    </>
  );
}

export function Ingreso({ version }: { version: string }) {
  const { refrescar } = useContextoApp();
  const cajeros = useCajerosParaIngreso();
  if (cajeros === null) return <div className="centrado" aria-busy="true" />;
  return (
    <Tarjeta titulo="Ingresá a la caja" pie={<>Brasvolen ZOQ {version}</>}>
      <p>{cajeros.length > 0 ? 'Elegí cómo entrar.' : 'Con tu usuario y tu contraseña de esta caja.'}</p>
      <DosFormas
        cajeros={cajeros}
        empezarConPin
        pin={<TecladoPin cajeros={cajeros} alEntrar={refrescar} />}
        clave={<FormularioClave alEntrar={refrescar} />}
      />
    </Tarjeta>
  );
}

export function PantallaBloqueada({ info, alDesbloquear }: { info: InfoApp; alDesbloquear: () => void }) {
  const { refrescar } = useContextoApp();
  const cajeros = useCajerosParaIngreso();
  if (cajeros === null) return <div className="centrado" aria-busy="true" data-pantalla="bloqueada" />;
  const sesion = info.sesion;
  const cajero = sesion?.usuarioId ? cajeros.find((c) => c.id === sesion.usuarioId) : undefined;
  const turno = info.turnoAbierto
    ? info.turnoAbierto.numero !== null
      ? ` · Turno ${info.turnoAbierto.numero} abierto`
      : ' · Turno abierto'
    : '';
  const cierre = cajero
    ? '. Volvé con tu PIN o entrá con otro usuario.'
    : '. Volvé con tu contraseña o entrá con otro usuario.';
  const entrar = async () => {
    await refrescar();
    alDesbloquear();
  };
  const comun = { alEntrar: entrar, antesDeIdentificar: () => relevo_anunciar(), alFallar: relevo_cancelar };
  return (
    <div className="bloqueo" data-pantalla="bloqueada">
      <Tarjeta titulo="Pantalla bloqueada" pie={<>Brasvolen ZOQ {info.version}</>}>
        <p>
          Atendía {sesion?.nombre ?? ''}
          {turno}
          {cierre}
        </p>
        <DosFormas
          cajeros={cajeros}
          empezarConPin={cajero !== undefined}
          pin={<TecladoPin cajeros={cajeros} preelegido={cajero?.id} {...comun} />}
          clave={<FormularioClave usuarioInicial={cajero ? '' : (sesion?.usuario ?? '')} boton="Desbloquear" {...comun} />}
        />
      </Tarjeta>
    </div>
  );
}
