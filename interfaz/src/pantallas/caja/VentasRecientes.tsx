// Las últimas ventas: verlas, sacar otra vez su ticket y anular las del turno abierto.
// Una venta de un turno cerrado no se anula: se devuelve desde la pantalla de venta.
import { useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useLectura } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { cantidad_mostrar, dia_hora_mostrar, importe_mostrar, largo_de_texto } from '../../formato/formato';
import { permiso_tiene } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';
import { LARGOS } from '../../comunes/largos';

export type VentaReciente = {
  id: string;
  numeroLocal: number;
  fecha: string;
  totalCents: number;
  estado: 'cerrada' | 'anulada';
  estadoFiscal: string;
  cajeroNombre: string | null;
  delTurnoAbierto: boolean;
  anulable: boolean;
  motivoNoAnulable: string | null;
  anuladaAt: string | null;
  anuladaPorNombre: string | null;
  anuladaMotivo: string | null;
  medios: { medio: string; medioNombre: string }[];
};

export const LIMITE_DE_RECIENTES = 30;

export const MOTIVOS_DE_ANULACION = [
  { motivo: 'error_de_carga', etiqueta: 'Error al cargar la venta' },
  { motivo: 'cliente_se_arrepintio', etiqueta: 'El cliente se arrepintió' },
  { motivo: 'producto_equivocado', etiqueta: 'Producto o precio equivocado' },
  { motivo: 'cobro_repetido', etiqueta: 'Cobro repetido' },
  { motivo: 'otro', etiqueta: 'Otro motivo' },
] as const;

const DETALLE_MAXIMO = LARGOS['detalle'];

export const numero_seis = (n: number): string => String(n).padStart(6, '0');

export function que_se_hace(v: VentaReciente): 'nada' | 'anular' | 'devolver' {
  if (v.estado === 'anulada' || !v.anulable) return 'nada';
  return v.delTurnoAbierto ? 'anular' : 'devolver';
}

export type ADevolver = { medio: string; medioNombre: string; importeCents: number };

// "Venta N° 000012 anulada. Devolvé Efectivo $ 500,00 y Tarjeta de débito $ 700,00."
export function aviso_de_anulacion(numero: number, aDevolver: ADevolver[]): string {
  const base = `Venta N° ${numero_seis(numero)} anulada.`;
  if (aDevolver.length === 0) return base;
  return `${base} Devolvé ${aDevolver.map((d) => `${d.medioNombre} ${importe_mostrar(d.importeCents)}`).join(' y ')}.`;
}

export function revisar_anulacion(motivo: string | null, detalle: string): { campo: 'motivo' | 'detalle'; error: string } | null {
  if (!motivo) return { campo: 'motivo', error: 'Elegí por qué se anula.' };
  const d = detalle.trim();
  if (motivo === 'otro' && d === '') return { campo: 'detalle', error: 'Contá cuál fue el motivo.' };
  if (largo_de_texto(d) > DETALLE_MAXIMO) return { campo: 'detalle', error: `Escribí hasta ${DETALLE_MAXIMO} caracteres.` };
  return null;
}

function MarcaFiscal({ estado }: { estado: string }) {
  switch (estado) {
    case 'emitida':
      return <small>Facturada</small>;
    case 'pendiente':
      return <span className="insignia aviso-modo">Pendiente de factura</span>;
    case 'error':
      return <span className="insignia insignia-error">Factura con error</span>;
    case 'vencida':
      return <span className="insignia insignia-error">Factura vencida</span>;
    default:
      return null;
  }
}

export function VentasRecientes({
  ventas,
  falla,
  alCambiar,
  alIrAVenta,
}: {
  ventas: VentaReciente[] | null;
  falla: { error: string; ayuda?: string } | null;
  alCambiar: () => void;
  alIrAVenta: () => void;
}) {
  const ctx = useContextoApp();
  const info = ctx.estado.tag === 'ok' ? ctx.estado.info : null;
  const puedeAnular = permiso_tiene(info?.sesion, 'venta_anular');
  const [abierta, setAbierta] = useState<VentaReciente | null>(null);
  const [anulando, setAnulando] = useState<VentaReciente | null>(null);
  const [ultima, setUltima] = useState<string | null>(null);
  const cerradas = (ventas ?? []).filter((v) => v.estado === 'cerrada');

  return (
    <section className="ventas-recientes" aria-labelledby="titulo-ventas">
      <h2 id="titulo-ventas">Ventas</h2>
      <p className="descripcion">Las últimas {LIMITE_DE_RECIENTES}. Abrí una para verla o anularla.</p>
      {falla && (
        <CajaDeFalla falla={falla} />
      )}
      <table className="tabla">
        <thead>
          <tr>
            <th>N°</th>
            <th>Fecha</th>
            <th>Cajero</th>
            <th>Medio</th>
            <th className="num">Total</th>
            <th>Estado</th>
            <th aria-label="Acciones" />
          </tr>
        </thead>
        <tbody>
          {ventas === null
            ? [0, 1, 2].map((i) => (
                <tr key={i} className="esqueleto">
                  <td colSpan={7}>&nbsp;</td>
                </tr>
              ))
            : ventas.map((v) => {
                const hacer = que_se_hace(v);
                return (
                  <tr key={v.id} className={v.id === ultima ? 'ultima' : undefined} onClick={() => (setUltima(v.id), setAbierta(v))}>
                    <td className="cifra">{numero_seis(v.numeroLocal)}</td>
                    <td className="cifra">{dia_hora_mostrar(v.fecha)}</td>
                    <td>{v.cajeroNombre ?? '—'}</td>
                    <td>{v.medios.length === 0 ? '—' : `${v.medios[0].medioNombre}${v.medios.length > 1 ? ` +${v.medios.length - 1}` : ''}`}</td>
                    <td className={`num cifra${v.estado === 'anulada' ? ' tachado' : ''}`}>{importe_mostrar(v.totalCents)}</td>
                    <td>
                      {v.estado === 'anulada' ? <span className="insignia">Anulada</span> : <MarcaFiscal estado={v.estadoFiscal} />}
                      {v.estado !== 'anulada' && !v.delTurnoAbierto && <small> De un turno cerrado</small>}
                    </td>
                    <td className="acciones-de-venta" onClick={(e) => e.stopPropagation()}>
                      <button type="button" className="enlace" onClick={() => (setUltima(v.id), setAbierta(v))}>
                        Ver venta
                      </button>
                      {hacer !== 'nada' && (
                        <button
                          type="button"
                          className="enlace peligro"
                          disabled={!puedeAnular}
                          title={puedeAnular ? undefined : 'Tu perfil no incluye anular ventas.'}
                          onClick={() => (setUltima(v.id), setAnulando(v))}
                        >
                          Anular venta…
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
        </tbody>
        {cerradas.length > 0 && (
          <tfoot>
            <tr>
              <td colSpan={4}>{cerradas.length === 1 ? 'Cobrado en esta venta' : `Cobrado en estas ${cerradas.length} ventas`}</td>
              <td className="num cifra">{importe_mostrar(cerradas.reduce((s, v) => s + v.totalCents, 0))}</td>
              <td colSpan={2} />
            </tr>
          </tfoot>
        )}
      </table>
      {ventas?.length === 0 && <p className="ayuda">Sin ventas</p>}
      {abierta && (
        <DetalleDeVenta
          venta={abierta}
          puedeAnular={puedeAnular}
          alCerrar={() => setAbierta(null)}
          alAnular={() => {
            setAbierta(null);
            setAnulando(abierta);
          }}
        />
      )}
      {anulando && (
        <AnularVenta
          venta={anulando}
          alIrAVenta={alIrAVenta}
          alCerrar={() => setAnulando(null)}
          alAnular={() => {
            setAnulando(null);
            alCambiar();
          }}
        />
      )}
    </section>
  );
}

export type VentaVista = {
  totalCents: number;
  items: { id: string; descripcion: string; cantidadMili: number; totalCents: number }[];
  pagos: { id: string; medio: string; medioNombre: string | null; importeCents: number }[];
};

function DetalleDeVenta({ venta, puedeAnular, alCerrar, alAnular }: { venta: VentaReciente; puedeAnular: boolean; alCerrar: () => void; alAnular: () => void }) {
  const avisar = useAvisar();
  const { dato: vista, falla } = useLectura('venta_ver', { id: venta.id });
  const [imprimiendo, setImprimiendo] = useState(false);
  const anulada = venta.estado === 'anulada';
  const hacer = que_se_hace(venta);
  const imprimir = async () => {
    setImprimiendo(true);
    const r = await comando_llamar(anulada ? 'anulacion_imprimir' : 'ticket_imprimir', { ventaId: venta.id });
    setImprimiendo(false);
    if (!r.ok) avisar(r.error, r.ayuda, 'error');
  };
  return (
    <Dialogo
      titulo={`Venta N° ${numero_seis(venta.numeroLocal)}`}
      alCerrar={alCerrar}
      ancho="34rem"
      acciones={
        <>
          <button type="button" disabled={imprimiendo} onClick={() => void imprimir()}>
            {anulada ? 'Imprimir comprobante de anulación' : 'Imprimir ticket'}
          </button>
          {hacer !== 'nada' && (
            <button type="button" className="destructivo" disabled={!puedeAnular} onClick={alAnular}>
              Anular venta…
            </button>
          )}
          <button type="button" data-foco-inicial onClick={alCerrar}>
            Cerrar
          </button>
        </>
      }
    >
      <p className="descripcion">
        {anulada ? <span className="insignia">Anulada</span> : <MarcaFiscal estado={venta.estadoFiscal} />} {dia_hora_mostrar(venta.fecha)}
        {venta.cajeroNombre ? ` · ${venta.cajeroNombre}` : ''}
      </p>
      {hacer !== 'nada' && !puedeAnular && <p className="ayuda">Tu perfil no incluye anular ventas.</p>}
      {anulada && (
        <div className="recuadro">
          Anulada{venta.anuladaAt ? ` el ${dia_hora_mostrar(venta.anuladaAt)}` : ''}
          {venta.anuladaPorNombre ? ` por ${venta.anuladaPorNombre}` : ''}.{venta.anuladaMotivo && <p>{venta.anuladaMotivo}</p>}
        </div>
      )}
      {falla ? (
        <CajaDeFalla falla={falla} />
      ) : !vista ? (
        <span className="girador" aria-label="Buscando" />
      ) : (
        <dl className="detalle-de-venta">
          {vista.items.map((i) => (
            <div key={i.id}>
              <dt>
                {i.descripcion} x {cantidad_mostrar(Math.abs(i.cantidadMili))}
              </dt>
              <dd className="cifra">{importe_mostrar(i.totalCents)}</dd>
            </div>
          ))}
          <div className="total-de-detalle">
            <dt>Total</dt>
            <dd className="cifra">{importe_mostrar(vista.totalCents)}</dd>
          </div>
          {vista.pagos.map((p) => (
            <div key={p.id}>
              <dt>{p.medioNombre ?? p.medio}</dt>
              <dd className="cifra">{importe_mostrar(p.importeCents)}</dd>
            </div>
          ))}
        </dl>
      )}
    </Dialogo>
  );
}

function AnularVenta({ venta, alCerrar, alAnular, alIrAVenta }: { venta: VentaReciente; alCerrar: () => void; alAnular: () => void; alIrAVenta: () => void }) {
  const avisar = useAvisar();
  const [motivo, setMotivo] = useState<string | null>(null);
  const [detalle, setDetalle] = useState('');
  const [imprimir, setImprimir] = useState(false);
  const [error, setError] = useState<{ campo: 'motivo' | 'detalle' | null; error: string; ayuda?: string } | null>(null);
  const [enviando, setEnviando] = useState(false);
  const campoDetalle = useRef<HTMLTextAreaElement>(null);
  const hacer = que_se_hace(venta);

  if (hacer !== 'anular')
    return (
      <Dialogo
        titulo={`La venta N° ${numero_seis(venta.numeroLocal)} no se anula`}
        alCerrar={alCerrar}
        acciones={
          <>
            <button type="button" onClick={alCerrar} data-foco-inicial={hacer === 'devolver' ? undefined : true}>
              Cerrar
            </button>
            {hacer === 'devolver' && (
              <button
                type="button"
                className="primario"
                data-foco-inicial
                onClick={() => {
                  alCerrar();
                  alIrAVenta();
                }}
              >
                Ir a devolver
              </button>
            )}
          </>
        }
      >
        <p>{hacer === 'devolver' ? 'Es de un turno que ya se cerró. Para deshacerla, hacé una devolución.' : (venta.motivoNoAnulable ?? 'Ya está anulada.')}</p>
      </Dialogo>
    );

  const anular = async () => {
    if (enviando) return;
    const mal = revisar_anulacion(motivo, detalle);
    if (mal) return setError(mal);
    setEnviando(true);
    const d = detalle.trim();
    const r = await comando_llamar('venta_anular', {
      datos: { ventaId: venta.id, motivo, detalle: d === '' ? null : d },
    });
    setEnviando(false);
    if (!r.ok) return setError({ campo: r.campo === 'motivo' || r.campo === 'detalle' ? r.campo : null, error: r.error, ayuda: r.ayuda });
    avisar(aviso_de_anulacion(r.data.numeroLocal, r.data.aDevolver));
    if (r.data.notaDeCreditoVentaId) void comando_llamar('venta_facturar', { ventaId: r.data.notaDeCreditoVentaId });
    if (imprimir)
      void comando_llamar('anulacion_imprimir', { ventaId: r.data.ventaId }).then((x) => {
        if (!x.ok) avisar(x.error, x.ayuda, 'error');
      });
    alAnular();
  };
  const notaFiscal =
    venta.estadoFiscal === 'emitida'
      ? 'La factura se anula con una nota de crédito.'
      : ['pendiente', 'error', 'vencida'].includes(venta.estadoFiscal)
        ? 'La factura que espera su CAE ya no se emite.'
        : null;
  return (
    <Dialogo
      titulo={`Anular la venta N° ${numero_seis(venta.numeroLocal)}`}
      alCerrar={enviando ? undefined : alCerrar}
      ancho="32rem"
      acciones={
        <>
          <button type="button" onClick={alCerrar} disabled={enviando}>
            No anular
          </button>
          <button type="button" className="destructivo" onClick={() => void anular()} disabled={enviando}>
            {enviando ? 'Anulando…' : 'Anular venta'}
          </button>
        </>
      }
    >
      <p className="descripcion">
        <MarcaFiscal estado={venta.estadoFiscal} /> Se devuelven {importe_mostrar(venta.totalCents)} al cliente, la mercadería vuelve al stock y la venta sale del turno.
      </p>
      <fieldset className="motivos" role="radiogroup" aria-label="Motivo de la anulación">
        <legend>¿Por qué se anula?</legend>
        {MOTIVOS_DE_ANULACION.map((m, i) => (
          <label key={m.motivo}>
            <input
              type="radio"
              name="motivo"
              data-foco-inicial={i === 0 ? true : undefined}
              checked={motivo === m.motivo}
              onChange={() => {
                setMotivo(m.motivo);
                setError(null);
                if (m.motivo === 'otro') setTimeout(() => campoDetalle.current?.focus(), 0);
              }}
            />
            {m.etiqueta}
          </label>
        ))}
        {error?.campo === 'motivo' && <small className="falla-en-campo">{error.error}</small>}
      </fieldset>
      <label className="campo">
        <span>{motivo === 'otro' ? 'Contá cuál fue' : 'Detalle (opcional)'}</span>
        <textarea ref={campoDetalle} maxLength={DETALLE_MAXIMO + 1} value={detalle} onChange={(e) => setDetalle(e.target.value)} />
        {error?.campo === 'detalle' && <small className="falla-en-campo">{error.error}</small>}
      </label>
      {notaFiscal && <p className="ayuda">{notaFiscal}</p>}
      <label className="casilla">
        <input type="checkbox" checked={imprimir} onChange={(e) => setImprimir(e.target.checked)} />
        Imprimir el comprobante de la anulación
      </label>
      {error && error.campo === null && (
        <CajaDeFalla falla={error} />
      )}
    </Dialogo>
  );
}
