// La pestaña de caja: el turno abierto con sus cifras, las últimas ventas, los movimientos
// del cajón y los turnos anteriores. Los diálogos del turno son del controlador de caja.
import { useEffect, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { aviso_de_archivo_mostrar } from '../../comunes/AvisoDeArchivo';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useLectura, useUltimaLlamada } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { cuando_mostrar, dia_hora_mostrar, importe_mostrar } from '../../formato/formato';
import { permiso_tiene } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';
import { cajon_sin_venta_abrir, useCaja } from '../../turno/ControlDeCaja';
import { TablaDeMovimientos, TableroDeTurno, useCifrasDeTurno, type Movimiento } from '../../turno/TableroDeTurno';
import { MEDIOS_GENERICOS, con_signo, nombre_de_turno, tiene_arqueo, type Turno } from '../../turno/turnos';
import { LIMITE_DE_RECIENTES, VentasRecientes } from './VentasRecientes';
import './caja.css';

type Falla = { error: string; ayuda?: string };
type Solapa = 'ventas' | 'movimientos' | 'turnos';
const TURNOS_DE_A = 30;
const TURNOS_MAXIMOS = 90;

export function PantallaCaja({ irAVenta }: { irAVenta: () => void }) {
  const ctx = useContextoApp();
  const caja = useCaja();
  const avisar = useAvisar();
  const info = ctx.estado.tag === 'ok' ? ctx.estado.info : null;
  const sesion = info?.sesion ?? null;
  const turno = info?.turnoAbierto ?? null;
  const conResumen = permiso_tiene(sesion, 'turno_resumen');
  const conHistoria = permiso_tiene(sesion, 'turno_listar');

  const [solapa, setSolapa] = useState<Solapa>('ventas');
  const [movimientos, setMovimientos] = useState<Movimiento[] | null>(null);
  const [turnos, setTurnos] = useState<Turno[] | null>(null);
  const [pedidos, setPedidos] = useState(TURNOS_DE_A);
  const [devueltos, setDevueltos] = useState(0);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [recarga, setRecarga] = useState(0);
  const [detalle, setDetalle] = useState<Turno | null>(null);
  const cifras = useCifrasDeTurno(conResumen && turno ? turno.id : null, caja.cambios + recarga);
  const recientes = useLectura('ventas_recientes_listar', { limite: LIMITE_DE_RECIENTES }, { version: caja.cambios + recarga });
  // Con la lectura fallada la lista queda vacía al lado de la falla, no la de antes.
  const ventas = recientes.falla ? [] : recientes.dato;
  const nuevaDeLaCaja = useUltimaLlamada();

  useEffect(() => {
    const vigente = nuevaDeLaCaja();
    void Promise.all([
      turno ? comando_llamar('movimiento_caja_listar', { turnoId: turno.id }) : Promise.resolve(null),
      conHistoria ? comando_llamar('turno_listar', { limite: pedidos }) : Promise.resolve(null),
    ]).then(([m, t]) => {
      if (!vigente()) return;
      setMovimientos(m?.ok ? m.data : []);
      if (t?.ok) {
        setTurnos(t.data.filter((x) => x.estado === 'cerrado'));
        setDevueltos(t.data.length);
      } else setTurnos([]);
      const primera = m && !m.ok ? m : t && !t.ok ? t : null;
      setFalla(primera && !primera.ok ? { error: primera.error, ayuda: primera.ayuda } : null);
    });
  }, [turno, conHistoria, pedidos, caja.cambios, recarga]);

  const abrirCajon = () => cajon_sin_venta_abrir(avisar);

  // Sin permiso de resumen, lo vendido sale de las últimas ventas del turno abierto.
  const delTurno = (ventas ?? []).filter((v) => v.delTurnoAbierto);
  const cerradas = delTurno.filter((v) => v.estado === 'cerrada');
  const anuladas = delTurno.filter((v) => v.estado === 'anulada');
  const vendido = conResumen
    ? { ventas: cifras?.tablero?.ventas ?? 0, total: cifras?.tablero?.brutaCents ?? 0, anuladas: cifras?.tablero?.anuladasCantidad ?? 0, anuladasCents: cifras?.tablero?.anuladasCents ?? 0 }
    : { ventas: cerradas.length, total: cerradas.reduce((s, v) => s + v.totalCents, 0), anuladas: anuladas.length, anuladasCents: anuladas.reduce((s, v) => s + v.totalCents, 0) };
  const porMedio = conResumen ? (cifras?.resumen?.porMedio ?? []) : [];
  const sumaMedios = porMedio.reduce((s, m) => s + m.importeCents, 0);
  const ultimoCierre = conHistoria ? (turnos ?? []).find(tiene_arqueo) : undefined;

  return (
    <section className="contenido pantalla-caja" aria-label="Caja">
      <aside className="resumen-del-turno" aria-label="Resumen del turno">
        {!turno ? (
          <>
            <h2>Sin turno abierto</h2>
            <button type="button" className="primario ancho" onClick={() => caja.abrirTurno()}>
              Abrir turno
            </button>
            <button type="button" className="ancho" onClick={() => void abrirCajon()}>
              Abrir cajón
            </button>
          </>
        ) : (
          <>
            <h2>
              {nombre_de_turno(turno.numero)} <span className="punto-verde" /> <small>Abierto</small>
            </h2>
            <p className="ayuda">
              Abrió{turno.abiertoPorNombre ? ` ${turno.abiertoPorNombre}` : ''} {cuando_mostrar(turno.abiertoAt)}
            </p>
            <div className="vendido">
              <span>Vendido en el turno</span>
              <strong className="cifra">{importe_mostrar(vendido.total)}</strong>
              <small>{vendido.ventas === 1 ? '1 venta' : `${vendido.ventas} ventas`}</small>
            </div>
            {porMedio.length > 0 && (
              <>
                <h3>Por medio de pago</h3>
                {porMedio.map((m) => (
                  <div key={m.medio} className="fila-con-barra">
                    <span>{MEDIOS_GENERICOS[m.medio] ?? m.medio}</span>
                    <span className="cifra">{importe_mostrar(m.importeCents)}</span>
                    <span className="barra">
                      <span style={{ width: `${Math.max(sumaMedios > 0 ? (m.importeCents / sumaMedios) * 100 : 0, sumaMedios > 0 ? 3 : 0)}%` }} />
                    </span>
                  </div>
                ))}
              </>
            )}
            <dl className="filas">
              <div>
                <dt>Anuladas</dt>
                <dd className={vendido.anuladas > 0 ? 'peligro' : undefined}>
                  {vendido.anuladas === 0 ? 'Ninguna' : `${vendido.anuladas} · ${importe_mostrar(vendido.anuladasCents)}`}
                </dd>
              </div>
              {cifras?.resumen && (
                <div>
                  <dt>Esperado en caja</dt>
                  <dd className="cifra">{importe_mostrar(cifras.resumen.esperadoCents)}</dd>
                </div>
              )}
              {ultimoCierre && (
                <div>
                  <dt>Diferencia del último cierre</dt>
                  <dd className={ultimoCierre.diferenciaCents! > 0 ? 'advertencia cifra' : ultimoCierre.diferenciaCents! < 0 ? 'peligro cifra' : 'cifra'}>
                    {ultimoCierre.diferenciaCents === 0 ? <span className="insignia">Cuadró</span> : con_signo(ultimoCierre.diferenciaCents!)}
                  </dd>
                </div>
              )}
            </dl>
            <button type="button" className="primario ancho" onClick={caja.cerrarTurno}>
              Cerrar turno y arqueo
            </button>
            {caja.paseRapido && (
              <button type="button" className="ancho" onClick={caja.pasarTurno}>
                Cerrar y pasar el turno
              </button>
            )}
            <button type="button" className="ancho" onClick={() => caja.registrarMovimiento()}>
              Movimiento de caja
            </button>
            <button type="button" className="ancho" onClick={() => void abrirCajon()}>
              Abrir cajón
            </button>
          </>
        )}
      </aside>
      <div className="principal-de-caja">
        <h1>Caja</h1>
        <p className="descripcion">El turno, la plata que entra y sale del cajón y el arqueo.</p>
        {[falla, turno ? (cifras?.falla ?? null) : null].map(
          (f, i) =>
            f && <CajaDeFalla key={i} falla={f} />,
        )}
        <div className="solapas" role="tablist">
          {(
            [
              ['ventas', 'Ventas', true],
              ['movimientos', 'Movimientos', turno !== null],
              ['turnos', 'Turnos', conHistoria],
            ] as const
          )
            .filter(([, , ver]) => ver)
            .map(([id, etiqueta]) => (
              <button key={id} type="button" role="tab" aria-selected={solapa === id} onClick={() => setSolapa(id)}>
                {etiqueta}
              </button>
            ))}
        </div>
        {solapa === 'ventas' && <VentasRecientes ventas={ventas} falla={recientes.falla} alCambiar={() => setRecarga((r) => r + 1)} alIrAVenta={irAVenta} />}
        {solapa === 'movimientos' && turno && (
          <section className="tarjeta-de-caja">
            <h2>Movimientos del turno</h2>
            <p className="descripcion">Ingresos, retiros, gastos y pagos a proveedor.</p>
            {movimientos && <TablaDeMovimientos movimientos={movimientos} />}
          </section>
        )}
        {solapa === 'turnos' && conHistoria && (
          <section className="tarjeta-de-caja">
            <h2>Turnos anteriores</h2>
            <p className="descripcion">Los últimos {Math.max((turnos ?? []).length > TURNOS_DE_A ? (turnos ?? []).length : TURNOS_DE_A, TURNOS_DE_A)}.</p>
            {turnos && turnos.length === 0 ? (
              <p className="ayuda">Sin turnos cerrados</p>
            ) : (
              <table className="tabla">
                <thead>
                  <tr>
                    <th>Nº</th>
                    <th>Apertura</th>
                    <th>Cierre</th>
                    <th>Abrió</th>
                    <th>Cerró</th>
                    <th className="num">Contado</th>
                    <th className="num">Esperado</th>
                    <th className="num">Diferencia</th>
                  </tr>
                </thead>
                <tbody>
                  {(turnos ?? []).map((t) => (
                    <tr key={t.id} onClick={() => setDetalle(t)}>
                      <td>{t.numero ?? '—'}</td>
                      <td className="cifra">{dia_hora_mostrar(t.abiertoAt)}</td>
                      <td className="cifra">{t.cerradoAt ? dia_hora_mostrar(t.cerradoAt) : '—'}</td>
                      <td>{t.abiertoPorNombre ?? '—'}</td>
                      <td>{t.cerradoPorNombre ?? '—'}</td>
                      <td className="num cifra">{t.contadoCents === null ? '—' : importe_mostrar(t.contadoCents)}</td>
                      <td className="num cifra">{t.esperadoCents === null ? '—' : importe_mostrar(t.esperadoCents)}</td>
                      <td className="num cifra">
                        {!tiene_arqueo(t) ? (
                          '—'
                        ) : t.diferenciaCents === 0 ? (
                          con_signo(0)
                        ) : (
                          <span className={`insignia ${t.diferenciaCents! > 0 ? 'aviso-modo' : 'insignia-error'}`}>{con_signo(t.diferenciaCents!)}</span>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            {devueltos >= pedidos && pedidos < TURNOS_MAXIMOS && (
              <button type="button" onClick={() => setPedidos((p) => Math.min(p + TURNOS_DE_A, TURNOS_MAXIMOS))}>
                Ver más turnos
              </button>
            )}
          </section>
        )}
      </div>
      {detalle && <DetalleDeTurno turno={detalle} alCerrar={() => setDetalle(null)} />}
    </section>
  );
}

function DetalleDeTurno({ turno, alCerrar }: { turno: Turno; alCerrar: () => void }) {
  const cifras = useCifrasDeTurno(turno.id, 0);
  const [bajando, setBajando] = useState(false);
  const [falla, setFalla] = useState<string | null>(null);
  const descargar = async () => {
    setBajando(true);
    setFalla(null);
    const r = await comando_llamar('turno_exportar_excel', { turnoId: turno.id });
    setBajando(false);
    if (r.ok) aviso_de_archivo_mostrar('Turno guardado', r.data.ruta);
    else setFalla(r.error);
  };
  const fin = turno.cerradoAt ? `${dia_hora_mostrar(turno.cerradoAt)}${turno.cerradoPorNombre ? ` · ${turno.cerradoPorNombre}` : ''}` : 'Abierto';
  return (
    <Dialogo
      titulo={nombre_de_turno(turno.numero)}
      alCerrar={alCerrar}
      ancho="56rem"
      acciones={
        <button type="button" data-foco-inicial onClick={alCerrar}>
          Cerrar
        </button>
      }
    >
      <p className="descripcion">
        {dia_hora_mostrar(turno.abiertoAt)}
        {turno.abiertoPorNombre ? ` · ${turno.abiertoPorNombre}` : ''} → {fin}{' '}
        <button type="button" disabled={bajando} onClick={() => void descargar()}>
          {bajando ? 'Descargando…' : 'Descargar Excel'}
        </button>
      </p>
      {falla && <p className="falla">{falla}</p>}
      {cifras && <TableroDeTurno cifras={cifras} sinTitulo />}
      {turno.nota && (
        <section>
          <h4>Nota</h4>
          <p style={{ whiteSpace: 'pre-line' }}>{turno.nota}</p>
        </section>
      )}
      {cifras?.resumen && <TablaDeMovimientos movimientos={cifras.resumen.movimientos} />}
    </Dialogo>
  );
}
