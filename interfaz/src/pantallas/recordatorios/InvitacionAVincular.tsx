// "Vinculá tu caja con Brasvolen", la invitación que la caja pide una sola vez. Si la caja
// no sabe contestarla (una caja sin ese comando), la página deja de preguntar.
//
// Sale sola, en medio de la atención: no toma el teclado de la caja. Queda al costado sin
// el foco, así lo que pasa el lector sigue entrando a la venta, y se contesta con el mouse
// (que no le saca el foco al lector) o con su tecla, F9, que le lleva el foco a "Vincular
// caja"; ahí Enter acepta, Escape es "Ahora no" y el foco vuelve a donde estaba.
import { useEffect, useId, useRef, useState } from 'react';
import { useUltimaLlamada } from '../../comunes/lectura';
import { dialogos_abiertos } from '../../contexto/registros';
import { comando_llamar, comandos_observar } from '../../puente/comando';
import { clic_de_vinculacion_registrar, telemetria_registrar } from '../../telemetria/telemetria';
import { TEXTO_DE_INVITACION, es_motivo, espera_de_invitacion, type MotivoDeInvitacion } from './invitacion';

let sin_respuesta = false;

export function InvitacionAVincular({ abrirCuenta }: { abrirCuenta: () => void }) {
  const titulo = useId();
  const [motivo, setMotivo] = useState<MotivoDeInvitacion | null>(null);
  const respondida = useRef(false);
  const vincular = useRef<HTMLButtonElement>(null);
  const previo = useRef<HTMLElement | null>(null);

  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    const espera = espera_de_invitacion(() => {
      if (sin_respuesta) return;
      void comando_llamar('invitacion_vincular_pendiente').then((r) => {
        if (!r.ok && r.codigo === 'interno') sin_respuesta = true;
        if (!vigente() || !r.ok || !es_motivo(r.data)) return;
        respondida.current = false;
        setMotivo(r.data);
      });
    });
    const baja = comandos_observar((comando, _args, r) => espera.observar(comando, r));
    return () => {
      baja();
      espera.cancelar();
    };
  }, []);

  // Espera a que se cierre el diálogo que esté abierto (el resultado del pase de turno, el
  // que abrió quien atiende): nunca sale encima de otro.
  const [libre, setLibre] = useState(false);
  useEffect(() => {
    if (!motivo) {
      setLibre(false);
      return;
    }
    if (!dialogos_abiertos.hay) {
      setLibre(true);
      return;
    }
    return dialogos_abiertos.escuchar((n) => n === 0 && setLibre(true));
  }, [motivo]);

  const visible = motivo !== null && libre;
  // F9 le lleva el foco, salvo con un diálogo abierto: ahí la tecla es de él.
  useEffect(() => {
    if (!visible) return;
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'F9' || e.repeat || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey || dialogos_abiertos.hay) return;
      e.preventDefault();
      const a = document.activeElement;
      if (a instanceof HTMLElement && a !== vincular.current) previo.current = a;
      vincular.current?.focus();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [visible]);

  if (!visible) return null;
  // Sólo la primera respuesta a una invitación se anota (un doble clic llega antes de que
  // la invitación se vaya).
  const responder = (aceptada: boolean) => {
    if (respondida.current) return;
    respondida.current = true;
    setMotivo(null);
    if (previo.current?.isConnected) previo.current.focus();
    previo.current = null;
    telemetria_registrar(aceptada ? 'invitacion_vincular.aceptada' : 'invitacion_vincular.descartada', { motivo });
    if (!aceptada) return;
    clic_de_vinculacion_registrar('invitacion');
    abrirCuenta();
  };
  return (
    <section
      className="invitacion"
      role="dialog"
      aria-labelledby={titulo}
      onMouseDown={(e) => e.preventDefault()}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.stopPropagation();
        responder(false);
      }}
    >
      <header>
        <h2 id={titulo}>Vinculá tu caja con Brasvolen</h2>
        <kbd title="Con F9 la contestás con el teclado">F9</kbd>
      </header>
      <p>{TEXTO_DE_INVITACION[motivo]}</p>
      <div className="acciones">
        <button type="button" onClick={() => responder(false)}>
          Ahora no
        </button>
        <button ref={vincular} type="button" className="primario" onClick={() => responder(true)}>
          Vincular caja
        </button>
      </div>
    </section>
  );
}
