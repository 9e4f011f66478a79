// "Vinculá tu caja con Brasvolen", la invitación que la caja pide una sola vez. Si la caja
// no sabe contestarla (una caja sin ese comando), la página deja de preguntar.
import { useEffect, useRef, useState } from 'react';
import { Dialogo } from '../../comunes/Dialogo';
import { dialogos_abiertos } from '../../contexto/registros';
import { comando_llamar, comandos_observar } from '../../puente/comando';
import { clic_de_vinculacion_registrar, telemetria_registrar } from '../../telemetria/telemetria';
import { TEXTO_DE_INVITACION, es_motivo, espera_de_invitacion, type MotivoDeInvitacion } from './invitacion';

let sin_respuesta = false;

export function InvitacionAVincular({ abrirCuenta }: { abrirCuenta: () => void }) {
  const [motivo, setMotivo] = useState<MotivoDeInvitacion | null>(null);
  const respondida = useRef(false);

  useEffect(() => {
    let vivo = true;
    const espera = espera_de_invitacion(() => {
      if (sin_respuesta) return;
      void comando_llamar<unknown>('invitacion_vincular_pendiente').then((r) => {
        if (!r.ok && r.codigo === 'interno') sin_respuesta = true;
        if (!vivo || !r.ok || !es_motivo(r.data)) return;
        respondida.current = false;
        setMotivo(r.data);
      });
    });
    const baja = comandos_observar((comando, _args, r) => espera.observar(comando, r));
    return () => {
      vivo = false;
      baja();
      espera.cancelar();
    };
  }, []);

  // Espera a que se cierre el diálogo que esté abierto (el resultado del pase de turno, el
  // que abrió quien atiende): nunca se apila encima de otro.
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

  if (!motivo || !libre) return null;
  // Sólo la primera respuesta a una invitación se anota (un doble clic llega antes de que
  // el diálogo se vaya).
  const responder = (aceptada: boolean) => {
    if (respondida.current) return;
    respondida.current = true;
    setMotivo(null);
    telemetria_registrar(aceptada ? 'invitacion_vincular.aceptada' : 'invitacion_vincular.descartada', { motivo });
    if (!aceptada) return;
    clic_de_vinculacion_registrar('invitacion');
    abrirCuenta();
  };
  return (
    <Dialogo
      titulo="Vinculá tu caja con Brasvolen"
      alCerrar={() => responder(false)}
      acciones={
        <>
          <button type="button" onClick={() => responder(false)}>
            Ahora no
          </button>
          <button type="button" className="primario" data-foco-inicial onClick={() => responder(true)}>
            Vincular caja
          </button>
        </>
      }
    >
      <p>{TEXTO_DE_INVITACION[motivo]}</p>
    </Dialogo>
  );
}
