// El teclado de PIN de los cajeros: primero la lista de nombres, después el PIN de 4 a 6
// cifras, con el teclado en pantalla o el del equipo.
import { useLayoutEffect, useRef, useState } from 'react';
import { TEXTO_CODIGO_EN_PIN, useCampoSinLector } from '../comunes/lector_de_codigos';
import { useTeclasRetenidas } from '../comunes/teclas_retenidas';
import { comando_llamar, type ResultadoDeComando } from '../puente/comando';
import { PIN_MAXIMO, PIN_MINIMO, pin_limpiar, pin_revisar } from './credenciales';

export type Cajero = { id: string; nombre: string };
export type IdentificarPin = (cajeroId: string, pin: string) => Promise<ResultadoDeComando>;

const identificar_por_omision: IdentificarPin = (cajeroId, pin) => comando_llamar('usuario_login_pin', { cajeroId, pin });

type Estado =
  | { tag: 'lista'; marcado: number }
  | { tag: 'pin'; cajero: Cajero; marcadoPrevio: number; pin: string; fallo: { error: string; ayuda?: string } | null };

function estado_inicial(cajeros: Cajero[], preelegido?: string): Estado {
  const i = preelegido ? cajeros.findIndex((c) => c.id === preelegido) : -1;
  if (i >= 0) return { tag: 'pin', cajero: cajeros[i], marcadoPrevio: i, pin: '', fallo: null };
  return { tag: 'lista', marcado: 0 };
}

export function TecladoPin({
  cajeros,
  identificar = identificar_por_omision,
  alEntrar,
  alBloquearse = alEntrar,
  preelegido,
  antesDeIdentificar,
  alFallar,
}: {
  cajeros: Cajero[];
  identificar?: IdentificarPin;
  alEntrar: () => Promise<void> | void;
  alBloquearse?: () => Promise<void> | void;
  preelegido?: string;
  antesDeIdentificar?: () => void;
  alFallar?: () => void;
}) {
  const [estado, setEstado] = useState<Estado>(() => estado_inicial(cajeros, preelegido));
  const [llamando, setLlamando] = useState(false);
  const lista = useRef<HTMLUListElement>(null);
  const campo = useRef<HTMLInputElement>(null);

  // En el dibujo que muestra la lista o el PIN: el dígito que se tipea apenas se elige el
  // cajero ya va al campo. Lo que se tipea mientras se revisa el PIN espera a la pantalla
  // que sigue.
  useLayoutEffect(() => {
    (estado.tag === 'lista' ? lista.current : campo.current)?.focus();
  }, [estado.tag]);
  useTeclasRetenidas(llamando);

  // Lo que pasa el lector no es un PIN: no se toma ni se manda, así no gasta un intento del
  // cajero.
  const sinLector = useCampoSinLector(({ antes }) => {
    if (estado.tag === 'pin') setEstado({ ...estado, pin: antes, fallo: { error: TEXTO_CODIGO_EN_PIN } });
  });

  const elegir = (i: number) => {
    const cajero = cajeros[i];
    if (cajero) setEstado({ tag: 'pin', cajero, marcadoPrevio: i, pin: '', fallo: null });
  };

  if (estado.tag === 'lista') {
    const mover = (d: number) =>
      setEstado({ tag: 'lista', marcado: Math.min(Math.max(estado.marcado + d, 0), Math.max(cajeros.length - 1, 0)) });
    return (
      <ul
        ref={lista}
        className="lista-de-cajeros"
        role="listbox"
        aria-label="Cajeros"
        tabIndex={0}
        aria-activedescendant={cajeros[estado.marcado] ? `cajero-${cajeros[estado.marcado].id}` : undefined}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') mover(1);
          else if (e.key === 'ArrowUp') mover(-1);
          else if (e.key === 'Enter') elegir(estado.marcado);
          else return;
          e.preventDefault();
        }}
      >
        {cajeros.map((c, i) => (
          <li
            key={c.id}
            id={`cajero-${c.id}`}
            role="option"
            aria-selected={i === estado.marcado}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => elegir(i)}
          >
            {c.nombre}
          </li>
        ))}
      </ul>
    );
  }

  const { pin } = estado;
  const poner = (nuevo: string) => setEstado({ ...estado, pin: pin_limpiar(nuevo), fallo: null });
  const volver = () => setEstado({ tag: 'lista', marcado: estado.marcadoPrevio });
  const puede = pin.length >= PIN_MINIMO && pin.length <= PIN_MAXIMO && !llamando;

  async function enviar() {
    if (estado.tag !== 'pin' || !puede) return;
    // Ningún cajero puede tener un PIN que las reglas rechazan: no se gasta un intento.
    const regla = pin_revisar(pin, pin);
    if (regla && !regla.ok) {
      setEstado({ ...estado, pin: '', fallo: { error: regla.error } });
      campo.current?.focus();
      return;
    }
    setLlamando(true);
    antesDeIdentificar?.();
    const r = await identificar(estado.cajero.id, pin);
    if (!r.ok) {
      alFallar?.();
      setLlamando(false);
      setEstado({ ...estado, pin: '', fallo: { error: r.error, ayuda: r.ayuda } });
      campo.current?.focus();
      if (r.codigo === 'caja_bloqueada') await alBloquearse();
      return;
    }
    await alEntrar();
    setLlamando(false);
  }

  const tecla = (t: string) => (
    <button key={t} type="button" className="tecla" onMouseDown={(e) => e.preventDefault()} onClick={() => poner(pin + t)}>
      {t}
    </button>
  );

  return (
    <div className="teclado-pin">
      <div className="cajero-elegido">
        <strong>{estado.cajero.nombre}</strong>
        <button type="button" className="enlace" onClick={volver}>
          No soy yo
        </button>
      </div>
      <label className="campo">
        <span>PIN</span>
        <input
          ref={campo}
          type="password"
          inputMode="numeric"
          autoComplete="off"
          className="cifra campo-pin"
          aria-invalid={estado.fallo !== null}
          value={pin}
          onChange={(e) => poner(e.target.value)}
          onKeyDown={(e) => {
            if (sinLector(e)) return;
            if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              volver();
            } else if (e.key === 'Enter') {
              e.preventDefault();
              void enviar();
            }
          }}
        />
      </label>
      {estado.fallo && (
        <div className="falla" role="alert">
          <strong>{estado.fallo.error}</strong>
          {estado.fallo.ayuda && <p>{estado.fallo.ayuda}</p>}
        </div>
      )}
      <div className="teclas">
        {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map(tecla)}
        <button
          type="button"
          className="tecla"
          aria-label="Borrar el último dígito"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => poner(pin.slice(0, -1))}
        >
          ⌫
        </button>
        {tecla('0')}
        <button type="button" className="tecla primario" disabled={!puede} onClick={() => void enviar()}>
          {llamando ? '…' : 'Ingresar'}
        </button>
      </div>
    </div>
  );
}
