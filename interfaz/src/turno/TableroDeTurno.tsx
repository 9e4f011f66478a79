// El tablero de un turno: lo vendido, los medios, la plata del cajón y los más vendidos.
// El resumen y el tablero se piden juntos; la vista existe cuando llegan los dos. Sólo
// quien puede ver el resumen de un turno los pide: para el resto la caja los rechaza.
import { useEffect, useState } from 'react';
import { CajaDeFalla } from '../comunes/CajaDeFalla';
import { useUltimaLlamada } from '../comunes/lectura';
import { useContextoApp } from '../contexto/ContextoApp';
import { cantidad_mostrar, fecha_hora_mostrar, hora_mostrar, importe_mostrar } from '../formato/formato';
import { permiso_tiene } from '../permisos/permisos';
import { comando_llamar } from '../puente/comando';
import { MEDIOS_GENERICOS, clase_de_diferencia, con_signo, importe_con_signo_de_movimiento, nombre_de_turno, type Turno } from './turnos';
import './turno.css';

export type Movimiento = {
  id: string;
  tipo: string;
  concepto: string;
  importeCents: number;
  proveedorNombre: string | null;
  usuarioNombre: string | null;
  fecha: string;
};

export type ResumenDeTurno = {
  turno: Turno;
  ventasCantidad: number;
  ventasTotalCents: number;
  porMedio: { medio: string; importeCents: number }[];
  ingresosCents: number;
  egresosCents: number;
  esperadoCents: number;
  movimientos: Movimiento[];
};

export type TableroDeTurnoDatos = {
  ventas: number;
  brutaCents: number;
  netaCents: number;
  ivaCents: number;
  discriminaIva: boolean;
  costoCents: number | null;
  netaConCostoCents: number;
  productosSinCosto: number;
  anuladasCantidad: number;
  anuladasCents: number;
  productos: { descripcion: string; cantidadMili: number; totalCents: number; gananciaCents: number | null }[];
};

export type CifrasDeTurno = {
  resumen: ResumenDeTurno | null;
  tablero: TableroDeTurnoDatos | null;
  falla: { error: string; ayuda?: string } | null;
};

// Con el permiso, las cifras del turno; sin él, null y no se pide nada.
export function useCifrasDeTurno(id: string | null, cambios: number): CifrasDeTurno | null {
  const { estado } = useContextoApp();
  const permitido = permiso_tiene(estado.tag === 'ok' ? estado.info.sesion : null, 'turno_resumen');
  const cifras = useCifrasPedidas(permitido ? id : null, cambios);
  return permitido ? cifras : null;
}

function useCifrasPedidas(turnoId: string | null, cambios: number): CifrasDeTurno {
  const [cifras, setCifras] = useState<CifrasDeTurno>({ resumen: null, tablero: null, falla: null });
  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    setCifras({ resumen: null, tablero: null, falla: null });
    if (!turnoId) return;
    void Promise.all([
      comando_llamar('turno_resumen', { id: turnoId }),
      comando_llamar('turno_tablero', { turnoId }),
    ]).then(([r, t]) => {
      if (!vigente()) return;
      const falla = !r.ok ? { error: r.error, ayuda: r.ayuda } : !t.ok ? { error: t.error, ayuda: t.ayuda } : null;
      setCifras({ resumen: r.ok ? r.data : null, tablero: t.ok ? t.data : null, falla });
    });
  }, [turnoId, cambios]);
  return cifras;
}

const ventas_texto = (n: number) => (n === 1 ? '1 venta' : `${n} ventas`);
const productos_texto = (n: number) => (n === 1 ? '1 producto' : `${n} productos`);

function Barra({ parte, minimo }: { parte: number; minimo: number }) {
  return (
    <span className="barra">
      <span style={{ width: `${Math.max(parte * 100, minimo)}%` }} />
    </span>
  );
}

export function TablaDeMovimientos({ movimientos }: { movimientos: Movimiento[] }) {
  if (movimientos.length === 0) return <p className="ayuda">Sin movimientos en este turno</p>;
  return (
    <table className="tabla">
      <thead>
        <tr>
          <th>Hora</th>
          <th>Tipo</th>
          <th>Concepto</th>
          <th>Proveedor</th>
          <th>Quién</th>
          <th className="num">Importe</th>
        </tr>
      </thead>
      <tbody>
        {movimientos.map((m) => (
          <tr key={m.id}>
            <td className="cifra">{hora_mostrar(m.fecha)}</td>
            <td>{{ ingreso: 'Ingreso', retiro: 'Retiro', gasto: 'Gasto', pago_proveedor: 'Pago a proveedor' }[m.tipo] ?? m.tipo}</td>
            <td>{m.concepto}</td>
            <td>{m.proveedorNombre ?? '—'}</td>
            <td>{m.usuarioNombre ?? '—'}</td>
            <td className="num cifra">{con_signo(importe_con_signo_de_movimiento(m.tipo, m.importeCents))}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function TableroDeTurno({ cifras, sinTitulo }: { cifras: CifrasDeTurno; sinTitulo?: boolean }) {
  const { resumen, tablero, falla } = cifras;
  if (falla)
    return (
      <CajaDeFalla falla={falla} />
    );
  if (!resumen || !tablero)
    return (
      <div className="esqueletos" aria-busy="true">
        {[0, 1, 2, 3].map((i) => (
          <span key={i} />
        ))}
      </div>
    );
  const t = resumen.turno;
  const abierto = t.estado === 'abierto';
  const ganancia = tablero.costoCents === null ? null : tablero.netaConCostoCents - tablero.costoCents;
  const margen = ganancia !== null && tablero.netaConCostoCents > 0 ? ((ganancia / tablero.netaConCostoCents) * 100).toFixed(1).replace('.', ',') + ' %' : null;
  const contado = t.contadoCents;
  const diferencia = contado === null ? null : contado - resumen.esperadoCents;
  const sumaMedios = resumen.porMedio.reduce((s, m) => s + m.importeCents, 0);
  const primero = tablero.productos[0]?.totalCents ?? 0;
  return (
    <div className="tablero-de-turno">
      <h3 className={sinTitulo ? 'solo-lector' : undefined}>
        {abierto ? `${nombre_de_turno(t.numero)}, hasta ahora` : `Cierre del ${nombre_de_turno(t.numero).toLowerCase()}`}
      </h3>
      <p className="ayuda">
        {fecha_hora_mostrar(t.abiertoAt).slice(0, 10)} · {hora_mostrar(t.abiertoAt)}
        {t.cerradoAt ? ` a ${hora_mostrar(t.cerradoAt)}` : ''} · Abrió {t.abiertoPorNombre ?? 'sin nombre'}
      </p>
      <div className="tarjetas">
        {tablero.discriminaIva ? (
          <>
            <div className="tarjeta-cifra">
              <span>Venta bruta</span>
              <strong className="cifra">{importe_mostrar(tablero.brutaCents)}</strong>
              <small>{ventas_texto(tablero.ventas)}</small>
            </div>
            <div className="tarjeta-cifra">
              <span>Venta neta</span>
              <strong className="cifra">{importe_mostrar(tablero.netaCents)}</strong>
              <small>Sin IVA · IVA {importe_mostrar(tablero.brutaCents - tablero.netaCents)}</small>
            </div>
          </>
        ) : (
          <div className="tarjeta-cifra">
            <span>Total vendido</span>
            <strong className="cifra">{importe_mostrar(tablero.brutaCents)}</strong>
            <small>{ventas_texto(tablero.ventas)}</small>
          </div>
        )}
        {ganancia === null ? (
          <div className="tarjeta-cifra ancha">
            <span>Sin costos cargados</span>
          </div>
        ) : (
          <>
            <div className="tarjeta-cifra">
              <span>Costo</span>
              <strong className="cifra">{importe_mostrar(tablero.costoCents!)}</strong>
              <small>{tablero.productosSinCosto > 0 ? `Sin costo: ${productos_texto(tablero.productosSinCosto)}` : 'De lo vendido'}</small>
            </div>
            <div className="tarjeta-cifra">
              <span>Ganancia</span>
              <strong className="cifra">{importe_mostrar(ganancia)}</strong>
              <small>
                {margen && <span className="insignia">Margen {margen}</span>}
                {tablero.productosSinCosto > 0 && ' Sobre lo que tiene costo'}
              </small>
            </div>
          </>
        )}
        <div className={`tarjeta-cifra arqueo ${diferencia === null ? 'neutra' : clase_de_diferencia(diferencia)}`}>
          <dl>
            <div>
              <dt>Esperado en caja</dt>
              <dd className="cifra">{importe_mostrar(resumen.esperadoCents)}</dd>
            </div>
            <div>
              <dt>Contado</dt>
              <dd className="cifra">{contado === null ? '—' : importe_mostrar(contado)}</dd>
            </div>
            <div>
              <dt>
                Diferencia{' '}
                {diferencia !== null && (
                  <span className="insignia">
                    {diferencia === 0 ? 'Cuadra' : `${diferencia > 0 ? 'Sobra' : 'Falta'} ${importe_mostrar(Math.abs(diferencia))}`}
                  </span>
                )}
              </dt>
              <dd className="cifra" data-diferencia>
                {diferencia === null ? '—' : con_signo(diferencia)}
              </dd>
            </div>
          </dl>
        </div>
      </div>
      <div className="bloques">
        <section>
          <h4>Medios de pago</h4>
          {resumen.porMedio.map((m) => (
            <div key={m.medio} className="fila-con-barra">
              <span>{MEDIOS_GENERICOS[m.medio] ?? m.medio}</span>
              <span className="cifra">{importe_mostrar(m.importeCents)}</span>
              <Barra parte={sumaMedios > 0 ? m.importeCents / sumaMedios : 0} minimo={sumaMedios > 0 ? 2 : 0} />
            </div>
          ))}
          <div className="fila-total">
            <span>Total cobrado</span>
            <span className="cifra">{importe_mostrar(sumaMedios)}</span>
          </div>
        </section>
        <section>
          <h4>Movimientos de caja</h4>
          <div className="fila-total">
            <span>Saldo inicial</span>
            <span className="cifra">{importe_mostrar(t.inicialCents)}</span>
          </div>
          <div className="fila-total">
            <span>Ingresos</span>
            <span className="cifra">{con_signo(resumen.ingresosCents)}</span>
          </div>
          <div className="fila-total">
            <span>Egresos</span>
            <span className="cifra">{con_signo(-resumen.egresosCents)}</span>
          </div>
          {resumen.movimientos.map((m) => (
            <div key={m.id} className="fila-total tenue">
              <span>
                {hora_mostrar(m.fecha)} · {m.concepto}
                {m.proveedorNombre ? ` · ${m.proveedorNombre}` : ''}
              </span>
              <span className="cifra">{con_signo(importe_con_signo_de_movimiento(m.tipo, m.importeCents))}</span>
            </div>
          ))}
        </section>
        <section>
          <h4>Los 5 más vendidos</h4>
          {tablero.productos.length === 0 ? (
            <p className="ayuda">Sin ventas</p>
          ) : (
            tablero.productos.map((p, i) => (
              <div key={i} className="fila-con-barra">
                <span>
                  {i + 1}. {p.descripcion} × {cantidad_mostrar(p.cantidadMili)}
                </span>
                <span className="cifra">{importe_mostrar(p.totalCents)}</span>
                <Barra parte={primero > 0 ? p.totalCents / primero : 0} minimo={0} />
              </div>
            ))
          )}
        </section>
      </div>
    </div>
  );
}
