// La invitación a vincular la caja: después de una venta registrada o de un turno cerrado
// o pasado, 600 ms sin otro de esos se le pregunta a la caja si corresponde invitar (la
// caja contesta un motivo una sola vez).
import type { ResultadoDeComando } from '../../puente/comando';

export type MotivoDeInvitacion = 'primer_turno' | 'cinco_tickets';

export const TEXTO_DE_INVITACION: Readonly<Record<MotivoDeInvitacion, string>> = {
  primer_turno: 'Cerraste tu primer turno. Vincular la caja es gratis: emitís facturas electrónicas y ves tus ventas desde cualquier lado.',
  cinco_tickets:
    'Ya hiciste cinco ventas con ticket no fiscal. Vincular la caja es gratis: emitís facturas electrónicas y ves tus ventas desde cualquier lado.',
};

const DISPARAN = new Set(['venta_registrar', 'turno_cerrar', 'turno_pasar']);
export const ESPERA_DE_INVITACION_MS = 600;

export const es_motivo = (m: unknown): m is MotivoDeInvitacion => m === 'primer_turno' || m === 'cinco_tickets';

// El observador de comandos: cada disparo bueno reinicia la espera. Devuelve el observador
// y la baja del reloj pendiente.
export function espera_de_invitacion(preguntar: () => void): {
  observar: (comando: string, r: ResultadoDeComando) => void;
  cancelar: () => void;
} {
  let reloj: ReturnType<typeof setTimeout> | undefined;
  return {
    observar: (comando, r) => {
      if (!r.ok || !DISPARAN.has(comando)) return;
      clearTimeout(reloj);
      reloj = setTimeout(preguntar, ESPERA_DE_INVITACION_MS);
    },
    cancelar: () => clearTimeout(reloj),
  };
}
