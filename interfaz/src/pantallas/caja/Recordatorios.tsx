// Los recordatorios de la pantalla principal: la caja que no puede facturar, el turno que
// lleva más de un día abierto y el turno abierto por otra persona. Lo descartado vale para
// la página.
import { useEffect, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { Dialogo } from '../../comunes/Dialogo';
import { motivo_fiscal_texto } from '../../comunes/textos_fiscales';
import { useContextoApp } from '../../contexto/ContextoApp';
import { cuando_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { useCaja } from '../../turno/ControlDeCaja';

const descartados = new Set<string>();
const HORA_MS = 3600 * 1000;

// Las horas enteras que lleva abierto; el recordatorio sale pasadas las 24.
export const horas_abierto = (abiertoAt: string, ahora = Date.now()): number => Math.floor((ahora - Date.parse(abiertoAt)) / HORA_MS);
export const turno_largo = (abiertoAt: string, ahora = Date.now()): boolean => ahora - Date.parse(abiertoAt) > 24 * HORA_MS;

export function Recordatorios({ enVenta }: { enVenta: boolean }) {
  const ctx = useContextoApp();
  const caja = useCaja();
  const avisar = useAvisar();
  const info = ctx.estado.tag === 'ok' ? ctx.estado.info : null;
  const sesion = info?.sesion ?? null;
  const turno = info?.turnoAbierto ?? null;
  const [, setVuelta] = useState(0);

  useEffect(() => {
    const reloj = setInterval(() => setVuelta((v) => v + 1), 60_000);
    return () => clearInterval(reloj);
  }, []);

  const clave = turno && sesion ? [turno.id, sesion.usuarioId ?? sesion.usuario, sesion.iniciadaAt].join('|') : null;
  const descartar = (k: string) => {
    descartados.add(k);
    setVuelta((v) => v + 1);
  };
  const cerrarOPasar = () => (caja.paseRapido ? caja.pasarTurno() : caja.cerrarTurno());
  const textoDelBoton = caja.paseRapido ? 'Cerrar y pasar el turno' : 'Cerrar el turno';

  const v = info?.vinculacion;
  const fiscal = v?.vinculada && v.datosFiscales ? (v.datosFiscales as { puedeEmitir?: boolean; motivos?: string[] }) : null;
  const largo = clave && turno && !descartados.has(`largo|${clave}`) && turno_largo(turno.abiertoAt);
  const deOtro =
    enVenta && clave && turno && sesion?.usuarioId && turno.abiertoPorUsuarioId && turno.abiertoPorUsuarioId !== sesion.usuarioId && !descartados.has(`otro|${clave}`);

  return (
    <>
      {fiscal && fiscal.puedeEmitir === false && (
        <div className="franja franja-aviso" role="status">
          <span>{fiscal.motivos?.[0] ? motivo_fiscal_texto(fiscal.motivos[0]) : 'No se pudo emitir la factura.'}</span>
          <button
            type="button"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() =>
              void comando_llamar('cuenta_abrir_en_el_navegador').then((r) => {
                if (!r.ok) avisar(r.error, r.ayuda, 'error');
              })
            }
          >
            Abrir Brasvolen
          </button>
        </div>
      )}
      {largo && (
        <div className="franja franja-aviso" role="status">
          <span>
            {turno.numero === null ? 'El turno' : `El turno ${turno.numero}`} lleva {horas_abierto(turno.abiertoAt)} horas abierto.
          </span>
          <button type="button" onClick={cerrarOPasar}>
            {textoDelBoton}
          </button>
          <button type="button" className="enlace" aria-label="Cerrar el aviso" title="Cerrar el aviso" onClick={() => descartar(`largo|${clave}`)}>
            ✕
          </button>
        </div>
      )}
      {deOtro && (
        <Dialogo
          titulo={`${turno.numero === null ? 'El turno' : `El turno ${turno.numero}`} lo abrió${turno.abiertoPorNombre ? ` ${turno.abiertoPorNombre}` : ''} ${cuando_mostrar(turno.abiertoAt)}`}
          alCerrar={() => descartar(`otro|${clave}`)}
          acciones={
            <>
              <button
                type="button"
                onClick={() => {
                  descartar(`otro|${clave}`);
                  cerrarOPasar();
                }}
              >
                {textoDelBoton}
              </button>
              <button type="button" className="primario" data-foco-inicial onClick={() => descartar(`otro|${clave}`)}>
                Seguir en este turno
              </button>
            </>
          }
        >
          <p>
            {caja.paseRapido
              ? 'Podés cerrarlo y pasarlo a tu nombre, o seguir vendiendo en él: cada venta queda con el nombre de quien la cobró.'
              : 'Podés cerrarlo y abrir el tuyo, o seguir vendiendo en él: cada venta queda con el nombre de quien la cobró.'}
          </p>
        </Dialogo>
      )}
    </>
  );
}
