// Inicio: el día de un vistazo para un administrador y el acceso rápido a cada pestaña.
import { useEffect, useState } from 'react';
import { useMontada, useUltimaLlamada } from '../../comunes/lectura';
import { estado_fiscal_texto } from '../../comunes/textos_fiscales';
import { useContextoApp } from '../../contexto/ContextoApp';
import { hora_mostrar, importe_mostrar } from '../../formato/formato';
import type { TipoDePestana } from '../../pestanas/pestanas';
import { permiso_tiene } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';
import { productos_pedir_filtro } from '../productos/comun';
import { fecha_larga, saludo, ventas_texto } from './inicio';
import '../configuracion/configuracion.css';

export type VentasDeHoy = { cantidad: number; totalCents: number; ticketPromedioCents: number };
export type Stock = { sinStock: number; bajoMinimo: number };
type ResumenDeTurno = { ventasCantidad: number; ventasTotalCents: number };

const ACCESOS: { tipo: TipoDePestana; titulo: string; detalle: string; atajo?: string }[] = [
  { tipo: 'venta', titulo: 'Venta', detalle: 'Cobrá y emití el comprobante', atajo: 'Ctrl+T' },
  { tipo: 'productos', titulo: 'Productos', detalle: 'Tu catálogo, precios y stock', atajo: 'Ctrl+P' },
  { tipo: 'clientes', titulo: 'Clientes', detalle: 'Tu agenda de clientes' },
  { tipo: 'proveedores', titulo: 'Proveedores', detalle: 'Tus compras y pagos' },
  { tipo: 'caja', titulo: 'Caja', detalle: 'Turno, movimientos y arqueo', atajo: 'Ctrl+K' },
  { tipo: 'informes', titulo: 'Informes', detalle: 'Cuánto vendés y cuánto ganás', atajo: 'Ctrl+I' },
  { tipo: 'configuracion', titulo: 'Configuración', detalle: 'Tu comercio y tu caja' },
];

type Lectura<T> = T | 'fallo' | null;

// Sólo para un administrador; cualquier otro ve un área vacía y no se pide nada.
export function Inicio({ abrir }: { abrir: (t: TipoDePestana) => void }) {
  const { estado } = useContextoApp();
  if (estado.tag !== 'ok' || estado.info.sesion?.rol !== 'admin') return <div />;
  return <InicioDelAdmin abrir={abrir} />;
}

function InicioDelAdmin({ abrir }: { abrir: (t: TipoDePestana) => void }) {
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const turno = info?.turnoAbierto ?? null;
  const [hoy, setHoy] = useState<Lectura<VentasDeHoy>>(null);
  const [stock, setStock] = useState<Lectura<Stock>>(null);
  const [resumen, setResumen] = useState<ResumenDeTurno | null>(null);
  const [ahora, setAhora] = useState(() => new Date());

  const montada = useMontada();
  const nuevoResumen = useUltimaLlamada();

  useEffect(() => {
    void Promise.all([comando_llamar('inicio_ventas_de_hoy'), comando_llamar('stock_bajo_minimo_contar')]).then(
      ([v, s]) => {
        if (!montada()) return;
        setHoy(v.ok ? v.data : 'fallo');
        setStock(s.ok ? s.data : 'fallo');
      },
    );
    const reloj = setInterval(() => setAhora(new Date()), 30_000);
    return () => clearInterval(reloj);
  }, []);
  const conResumen = permiso_tiene(info?.sesion, 'turno_resumen');
  useEffect(() => {
    const vigente = nuevoResumen();
    if (!turno || !conResumen) return setResumen(null);
    void comando_llamar('turno_resumen', { id: turno.id }).then((r) => vigente() && setResumen(r.ok ? r.data : null));
  }, [turno, conResumen]);

  if (info?.sesion?.rol !== 'admin') return <div />;
  const listo = hoy !== null && stock !== null;
  const vinculada = info.vinculacion?.vinculada ?? false;
  const pendientes = info.vinculacion?.facturasPendientes ?? 0;

  return (
    <div className="inicio">
      <section className="tarjeta-de-seccion resumen-del-dia" aria-label="Tu día">
        <h2>{saludo(ahora, info.sesion.nombre)}</h2>
        <p className="tenue">{fecha_larga(ahora)}</p>
        {!listo ? (
          <div className="marcadores" aria-busy="true">
            <div className="marcador alto" />
            <div className="marcador" />
          </div>
        ) : (
          <>
            <div className="cifra-grande">
              <span className="tenue">Ventas de hoy</span>
              {hoy === 'fallo' ? (
                <>
                  <strong>—</strong>
                  <small>No se pudieron leer</small>
                </>
              ) : (
                <>
                  <strong className="cifra">{importe_mostrar(hoy!.totalCents)}</strong>
                  <small>{ventas_texto(hoy!.cantidad, importe_mostrar(hoy!.ticketPromedioCents))}</small>
                </>
              )}
            </div>
            {turno && resumen && (
              <div className="linea-de-turno">
                <span>Ventas del turno</span>
                <span className="tenue">
                  Turno {turno.numero} · desde las {hora_mostrar(turno.abiertoAt)} · {resumen.ventasCantidad} ventas
                </span>
                <strong className="cifra">{importe_mostrar(resumen.ventasTotalCents)}</strong>
              </div>
            )}
            <ul className="lista-de-estado">
              {turno ? (
                <li>
                  <span>Turno {turno.numero}</span>
                  <strong>Abierto</strong>
                  <small>
                    {turno.abiertoPorNombre || 'Sin nombre'} · desde las {hora_mostrar(turno.abiertoAt)}
                  </small>
                </li>
              ) : (
                <li>
                  <span>Turno</span>
                  <strong>Sin abrir</strong>
                  <small>Abrilo desde Caja</small>
                </li>
              )}
              {vinculada && (
                <li>
                  <span>Facturas pendientes</span>
                  <strong className={pendientes === 0 ? 'texto-exito' : 'texto-aviso'}>{pendientes}</strong>
                  <small>{pendientes === 0 ? 'Todo al día' : pendientes === 1 ? 'Una por emitir' : 'Por emitir'}</small>
                </li>
              )}
              {stock !== 'fallo' &&
                stock !== null &&
                (
                  [
                    ['Sin stock', stock.sinStock, 'Todo con stock', 'sin'],
                    ['Bajo el mínimo', stock.bajoMinimo, 'Todo en orden', 'bajo'],
                  ] as const
                ).map(([etiqueta, n, bien, filtro]) => (
                  <li key={etiqueta}>
                    <button
                      type="button"
                      className="fila-boton"
                      aria-label={`${etiqueta}: ${n}. Ver en Productos`}
                      onClick={() => {
                        productos_pedir_filtro(filtro);
                        abrir('productos');
                      }}
                    >
                      <span>{etiqueta}</span>
                      <strong className={n === 0 ? undefined : 'texto-aviso'}>{n}</strong>
                      <small>{n === 0 ? bien : 'Para reponer'}</small>
                    </button>
                  </li>
                ))}
              {vinculada && (
                <li>
                  <span>Facturación</span>
                  {estado_fiscal_texto(info?.vinculacion ?? null) === null ? (
                    <>
                      <strong className="texto-exito">Puede facturar</strong>
                      <small>Lista para emitir</small>
                    </>
                  ) : (
                    <>
                      <strong className="texto-aviso">No puede facturar</strong>
                      <small>Revisá tu cuenta</small>
                    </>
                  )}
                </li>
              )}
            </ul>
          </>
        )}
      </section>
      <nav className="accesos" aria-label="Acceso rápido">
        {ACCESOS.map((a) => (
          <button key={a.tipo} type="button" className={'acceso' + (a.tipo === 'venta' ? ' doble' : '')} onClick={() => abrir(a.tipo)}>
            <strong>{a.titulo}</strong>
            <small>{a.detalle}</small>
            {a.atajo && <kbd>{a.atajo}</kbd>}
          </button>
        ))}
      </nav>
    </div>
  );
}
