// La pestaña de informes: el período, el resultado, las ventas por día o por hora contra el
// período anterior, los medios de pago en un anillo y las tablas de productos, rubros y
// cajeros. Los gráficos son SVG propios.
import { useEffect, useState, type ReactNode } from 'react';
import { aviso_de_archivo_mostrar } from '../../comunes/AvisoDeArchivo';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useUltimaLlamada } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { RANGOS, cantidad_mostrar, fecha_local, importe_mostrar, periodo_anterior, rango_de_fechas, type NombreDeRango, type Rango } from '../../formato/formato';
import { comando_llamar, comando_llamar_de, type ResultadoDeComando } from '../../puente/comando';
import type { NombreDeComando } from '../../puente/comandos';
import {
  barras_de_dias,
  barras_de_horas,
  fuertes,
  importe_compacto,
  lleva_etiqueta,
  mejor,
  peor,
  porcentaje_mostrar,
  porciones_del_anillo,
  promedio,
  variacion,
  ventas_texto,
  ventas_y_anuladas,
  type Barra,
  type FilaDeDia,
  type FilaDeHora,
  type MedioDelInforme,
} from './informe';
import './informes.css';

export type Resumen = {
  ventas: number;
  anuladas: number;
  totalCents: number;
  devolucionesCents: number;
  descuentosCents: number;
  recargosCents: number;
  ticketPromedioCents: number;
  porDia: FilaDeDia[];
};
export type Tablero = {
  netaCents: number;
  discriminaIva: boolean;
  costoCents: number | null;
  netaConCostoCents: number;
  productosSinCosto: number;
  totalAnteriorCents: number;
  productos: { descripcion: string; cantidadMili: number; totalCents: number; gananciaCents: number | null }[];
};
export type Datos = {
  resumen: Resumen;
  medios: MedioDelInforme[];
  tablero: Tablero;
  rubros: { rubro: string; cantidadMili: number; totalCents: number }[];
  cajeros: { usuarioId: string | null; nombre: string; ventas: number; totalCents: number }[];
  horas: FilaDeHora[];
  anterior: Resumen | null;
};


function useInforme(rango: Rango): { datos: Datos | null; resumen: Resumen | null; falla: { error: string; ayuda?: string } | null } {
  const [estado, setEstado] = useState<{ datos: Datos | null; resumen: Resumen | null; falla: { error: string; ayuda?: string } | null }>({ datos: null, resumen: null, falla: null });
  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    setEstado({ datos: null, resumen: null, falla: null });
    const llamar = (c: Extract<NombreDeComando, `informe_${string}`>, extra: { limite?: number } = {}) =>
      comando_llamar_de(c, { rango, ...extra });
    const pedidos: Promise<ResultadoDeComando>[] = [
      llamar('informe_resumen'),
      llamar('informe_medios_pago'),
      llamar('informe_tablero', { limite: 500 }),
      llamar('informe_rubros'),
      llamar('informe_cajeros'),
      llamar('informe_por_hora'),
      comando_llamar('informe_resumen', { rango: periodo_anterior(rango) }),
    ];
    // El resumen llega primero a la pantalla: con cero ventas no hace falta esperar al resto.
    void pedidos[0].then((r) => {
      if (vigente() && r.ok) setEstado((e) => ({ ...e, resumen: r.data as Resumen }));
    });
    void Promise.all(pedidos).then((rs) => {
      if (!vigente()) return;
      const fallida = rs.slice(0, 6).find((r) => !r.ok);
      if (fallida && !fallida.ok) return setEstado((e) => ({ ...e, falla: { error: fallida.error, ayuda: fallida.ayuda } }));
      const d = rs.map((r) => (r.ok ? r.data : null));
      setEstado((e) => ({
        ...e,
        datos: {
          resumen: d[0] as Resumen,
          medios: d[1] as MedioDelInforme[],
          tablero: d[2] as Tablero,
          rubros: d[3] as Datos['rubros'],
          cajeros: d[4] as Datos['cajeros'],
          horas: d[5] as FilaDeHora[],
          anterior: d[6] as Resumen | null,
        },
      }));
    });
  }, [rango]);
  return estado;
}

export function PantallaInformes({ irACuenta }: { irACuenta: () => void }) {
  const ctx = useContextoApp();
  const info = ctx.estado.tag === 'ok' ? ctx.estado.info : null;
  const [rapido, setRapido] = useState<NombreDeRango | null>('hoy');
  const [rango, setRango] = useState<Rango>(() => rango_de_fechas('hoy'));
  const { datos, resumen, falla } = useInforme(rango);
  const [bajando, setBajando] = useState(false);
  const [fallaExcel, setFallaExcel] = useState<string | null>(null);
  const [fallaWeb, setFallaWeb] = useState<string | null>(null);

  if (!info?.vinculacion?.vinculada)
    return (
      <section className="contenido pantalla-informes" aria-label="Informes">
        <h1>Informes</h1>
        <div className="vacio centrado-suave">
          <p>Vinculá la caja con Brasvolen para ver los informes.</p>
          <button type="button" className="primario" onClick={irACuenta}>
            Vincular la caja
          </button>
        </div>
      </section>
    );

  const elegir = (r: NombreDeRango) => {
    setRapido(r);
    setRango(rango_de_fechas(r));
  };
  const excel = async () => {
    setBajando(true);
    setFallaExcel(null);
    const r = await comando_llamar('informe_exportar_excel', { rango });
    setBajando(false);
    if (r.ok) aviso_de_archivo_mostrar('Informe guardado', r.data.ruta);
    else setFallaExcel(r.error);
  };
  const web = async () => {
    setFallaWeb(null);
    const r = await comando_llamar('informe_ver_en_platform', { rango });
    if (!r.ok) setFallaWeb(r.error);
  };

  let contenido: ReactNode;
  if (resumen && resumen.ventas === 0) contenido = <p className="vacio">No hay ventas en esas fechas.</p>;
  else if (falla)
    contenido = (
      <CajaDeFalla falla={falla} />
    );
  else if (!datos)
    contenido = (
      <div className="esqueletos" aria-busy="true">
        {[0, 1, 2, 3, 4].map((i) => (
          <span key={i} />
        ))}
      </div>
    );
  else contenido = <Informe datos={datos} rango={rango} />;

  return (
    <section className="contenido pantalla-informes" aria-label="Informes">
      <header className="encabezado-informes">
        <h1>Informes</h1>
        <div className="acciones-informe">
          <span>
            <button type="button" disabled={bajando} onClick={() => void excel()}>
              {bajando ? 'Descargando…' : 'Descargar Excel'}
            </button>
            {fallaExcel && <small className="falla-en-campo">{fallaExcel}</small>}
          </span>
          <span>
            <button type="button" onClick={() => void web()}>
              Ver en Zevevive ↗
            </button>
            {fallaWeb && <small className="falla-en-campo">{fallaWeb}</small>}
          </span>
        </div>
      </header>
      <div className="barra-de-periodo">
        {RANGOS.map((r) => (
          <button key={r.nombre} type="button" className={rapido === r.nombre ? 'elegido' : undefined} aria-pressed={rapido === r.nombre} onClick={() => elegir(r.nombre)}>
            {r.etiqueta}
          </button>
        ))}
        <span className="fechas">
          <label>
            Desde{' '}
            <input type="date" value={rango.desde} max={rango.hasta} onChange={(e) => e.target.value && (setRapido(null), setRango((x) => ({ ...x, desde: e.target.value })))} />
          </label>
          a
          <label>
            Hasta{' '}
            <input
              type="date"
              value={rango.hasta}
              min={rango.desde}
              max={fecha_local()}
              onChange={(e) => e.target.value && (setRapido(null), setRango((x) => ({ ...x, hasta: e.target.value })))}
            />
          </label>
        </span>
      </div>
      {contenido}
    </section>
  );
}

function Informe({ datos, rango }: { datos: Datos; rango: Rango }) {
  const { resumen, tablero } = datos;
  const ganancia = tablero.costoCents === null ? null : tablero.netaConCostoCents - tablero.costoCents;
  const margen = ganancia !== null && tablero.netaConCostoCents > 0 ? (ganancia / tablero.netaConCostoCents) * 100 : null;
  const v = variacion(resumen.totalCents, tablero.totalAnteriorCents);
  const unDia = rango.desde === rango.hasta;
  return (
    <>
      <div className="grilla-informe">
        <section className="tarjeta-informe">
          <h2>Resultado</h2>
          <div className="total-vendido">
            <span>Total vendido</span>
            <strong className="cifra">{importe_mostrar(resumen.totalCents)}</strong>
            {v !== null && (
              <span className={`insignia ${v >= 0 ? 'sube' : 'baja'}`}>
                {v >= 0 ? '↑ +' : '↓ \u2212'}
                {porcentaje_mostrar(v)} vs. anterior
              </span>
            )}
            <small>{ventas_y_anuladas(resumen.ventas, resumen.anuladas)}</small>
          </div>
          <dl className="filas">
            {tablero.discriminaIva && (
              <>
                <Fila signo="−" etiqueta="IVA" valor={resumen.totalCents - tablero.netaCents} />
                <Fila signo="=" etiqueta="Ventas netas" valor={tablero.netaCents} />
              </>
            )}
            {ganancia === null ? (
              <p className="ayuda">Sin costos cargados</p>
            ) : (
              <>
                <Fila signo="−" etiqueta="Costo" valor={tablero.costoCents!} />
                <Fila signo="=" etiqueta="Ganancia" valor={ganancia} resaltada />
                {(tablero.productosSinCosto > 0 || margen !== null) && (
                  <p className="ayuda">
                    {tablero.productosSinCosto > 0 &&
                      `Sobre lo que tiene costo · sin costo: ${tablero.productosSinCosto === 1 ? '1 producto' : `${tablero.productosSinCosto} productos`} `}
                    {margen !== null && <span className="insignia">Margen {porcentaje_mostrar(margen)}</span>}
                  </p>
                )}
              </>
            )}
            <Fila etiqueta="Devoluciones" valor={resumen.devolucionesCents} />
            <Fila etiqueta="Descuentos" valor={resumen.descuentosCents} />
            <Fila etiqueta="Ticket promedio" valor={resumen.ticketPromedioCents} />
          </dl>
        </section>
        {unDia ? <PorHora datos={datos} /> : <PorDia datos={datos} rango={rango} />}
        <Medios medios={datos.medios} />
        <TablaCorta
          titulo="Los que más ganan"
          cuantos="productos"
          columnas={['Producto', 'Total', 'Ganancia']}
          filas={tablero.productos.map((p) => [p.descripcion, importe_mostrar(p.totalCents), p.gananciaCents === null ? 'Sin costo' : importe_mostrar(p.gananciaCents)])}
        />
      </div>
      <div className="fila-informe">
        <TablaCorta titulo="Rubros" cuantos="rubros" columnas={['Rubro', 'Cantidad', 'Total']} filas={datos.rubros.map((r) => [r.rubro, cantidad_mostrar(r.cantidadMili), importe_mostrar(r.totalCents)])} />
        <TablaCorta titulo="Cajeros" cuantos="cajeros" columnas={['Cajero', 'Ventas', 'Total']} filas={datos.cajeros.map((c) => [c.nombre, String(c.ventas), importe_mostrar(c.totalCents)])} />
      </div>
    </>
  );
}

function Fila({ signo, etiqueta, valor, resaltada }: { signo?: string; etiqueta: string; valor: number; resaltada?: boolean }) {
  return (
    <div className={resaltada ? 'resaltada' : undefined}>
      <dt>
        {signo && <span className="signo">{signo}</span>}
        {etiqueta}
      </dt>
      <dd className="cifra">{importe_mostrar(valor)}</dd>
    </div>
  );
}

const ALTO = 190;

function Barras({ barras, alto = ALTO, montos, conteos = true, soloNumero = false }: { barras: Barra[]; alto?: number; montos: 'todas' | 'mejor' | 'ninguna'; conteos?: boolean; soloNumero?: boolean }) {
  const [globo, setGlobo] = useState<number | null>(null);
  const arriba = mejor(barras);
  const maximo = Math.max(1, ...barras.map((b) => b.totalCents));
  // Un ancho fijo repartido entre las barras: el SVG escala sin deformar letras ni barras.
  const total = 640;
  const paso = total / Math.max(barras.length, 1);
  const ancho = Math.min(paso * 0.7, 44);
  const margen = montos === 'ninguna' ? 4 : 16;
  const abajo = conteos ? 30 : 16;
  return (
    <div className="grafico" onMouseLeave={() => setGlobo(null)}>
      <svg viewBox={`0 0 ${total} ${alto + margen + abajo}`} width="100%" role="img" aria-label="Gráfico de barras">
        {barras.map((b, i) => {
          const h = b.totalCents > 0 ? Math.max(2, (b.totalCents / maximo) * alto) : 2;
          const centro = i * paso + paso / 2;
          const y = margen + alto - h;
          const clase = b.totalCents === 0 ? 'vacia' : b === arriba ? 'fuerte' : 'suave';
          const etiqueta = lleva_etiqueta(i, barras.length) ? (soloNumero ? b.clave.replace(/\D.*$/, '') || b.etiqueta : b.etiqueta) : '';
          const conMonto = b.totalCents > 0 && (montos === 'todas' || (montos === 'mejor' && b === arriba));
          return (
            <g
              key={b.clave}
              tabIndex={0}
              role="img"
              aria-label={`${b.etiqueta}: ${importe_mostrar(b.totalCents)}, ${ventas_texto(b.ventas)}`}
              onMouseEnter={() => setGlobo(i)}
              onFocus={() => setGlobo(i)}
              onBlur={() => setGlobo(null)}
            >
              <rect className={`barra-svg ${clase}`} x={centro - ancho / 2} y={y} width={ancho} height={h} rx={3} />
              {conMonto && (
                <text x={centro} y={y - 4} className="monto" textAnchor="middle">
                  {importe_compacto(b.totalCents)}
                </text>
              )}
              <text x={centro} y={margen + alto + 13} className="eje" textAnchor="middle">
                {etiqueta}
              </text>
              {conteos && b.ventas > 0 && (
                <text x={centro} y={margen + alto + 26} className="eje tenue" textAnchor="middle">
                  {b.ventas}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      {globo !== null && barras[globo] && <Globo b={barras[globo]} izquierda={((globo + 0.5) / barras.length) * 100} />}
    </div>
  );
}

function Globo({ b, izquierda }: { b: Barra; izquierda: number }) {
  const ticket = b.ventas > 0 ? Math.round(b.totalCents / b.ventas) : 0;
  const v = b.anteriorCents != null ? variacion(b.totalCents, b.anteriorCents) : null;
  return (
    <div className="globo" role="tooltip" style={{ left: `${izquierda}%` }}>
      <strong>{b.etiqueta}</strong>
      <span className="cifra">{importe_mostrar(b.totalCents)}</span>
      <small>
        {ventas_texto(b.ventas)} · ticket {importe_mostrar(ticket)}
      </small>
      {b.anteriorCents != null && (
        <small>
          {b.anteriorCents === 0 ? 'Sin ventas' : v !== null ? `${v >= 0 ? '↑ +' : '↓ \u2212'}${porcentaje_mostrar(v)}` : ''} el mismo día del período anterior · {importe_mostrar(b.anteriorCents)}
        </small>
      )}
    </div>
  );
}

function Resumenes({ celdas }: { celdas: [string, string, string?][] }) {
  return (
    <dl className="resumenes">
      {celdas.map(([t, v, d]) => (
        <div key={t}>
          <dt>{t}</dt>
          <dd className="cifra">{v}</dd>
          {d && <small>{d}</small>}
        </div>
      ))}
    </dl>
  );
}

function PorHora({ datos }: { datos: Datos }) {
  const barras = barras_de_horas(datos.horas);
  const pico = mejor(barras);
  const flojo = peor(barras);
  const top = fuertes(barras);
  const suma = datos.horas.reduce((s, h) => s + h.totalCents, 0);
  return (
    <section className="tarjeta-informe tiempo">
      <h2>
        Ventas por hora <small>La hora pico, en azul fuerte</small>
      </h2>
      <Barras barras={barras} montos="todas" />
      <Resumenes
        celdas={[
          ['Hora pico', pico ? importe_mostrar(pico.totalCents) : '—', pico?.etiqueta],
          ['Hora más floja', flojo ? importe_mostrar(flojo.totalCents) : '—', flojo?.etiqueta],
          ['Promedio por hora', importe_mostrar(promedio(suma, datos.horas.length))],
          ['Ticket promedio', importe_mostrar(datos.resumen.ticketPromedioCents)],
        ]}
      />
      {top.length >= 2 && <h3>Las {top.length} horas más fuertes</h3>}
      <ol className="fuertes">
        {top.map((b) => (
          <li key={b.clave}>
            <strong>{b.etiqueta}</strong> <span className="cifra">{importe_mostrar(b.totalCents)}</span>
            <small>
              {ventas_texto(b.ventas)} · {porcentaje_mostrar(datos.resumen.totalCents > 0 ? (b.totalCents / datos.resumen.totalCents) * 100 : 0)} del día
            </small>
          </li>
        ))}
      </ol>
    </section>
  );
}

function PorDia({ datos, rango }: { datos: Datos; rango: Rango }) {
  const anterior = datos.anterior ? { rango: periodo_anterior(rango), porDia: datos.anterior.porDia } : null;
  const barras = barras_de_dias(rango, datos.resumen.porDia, anterior);
  const top = mejor(barras);
  const flojo = peor(barras);
  const suma = barras.reduce((s, b) => s + b.totalCents, 0);
  const horas = barras_de_horas(datos.horas, 7, 23, true);
  const pico = mejor(horas);
  const muchos = barras.length > 12;
  return (
    <section className="tarjeta-informe tiempo">
      <h2>
        Ventas por día <small>El mejor día, en azul fuerte</small>
      </h2>
      <Barras barras={barras} montos={muchos ? 'mejor' : 'todas'} conteos={!muchos} />
      <Resumenes
        celdas={[
          ['Mejor día', top ? importe_mostrar(top.totalCents) : '—', top?.etiqueta],
          ['Día más flojo', flojo ? importe_mostrar(flojo.totalCents) : '—', flojo?.etiqueta],
          ['Promedio diario', importe_mostrar(promedio(suma, barras.length))],
          ['Ticket promedio', importe_mostrar(datos.resumen.ticketPromedioCents)],
        ]}
      />
      <h3>
        Ventas por hora <small>{pico ? `Hora pico: ${pico.etiqueta}` : 'Sin ventas'}</small>
      </h3>
      <Barras barras={horas} alto={64} montos="ninguna" conteos={false} soloNumero />
    </section>
  );
}

const RADIO = 60;
const GROSOR = 18;

function Medios({ medios }: { medios: MedioDelInforme[] }) {
  const porciones = porciones_del_anillo(medios);
  const [marcada, setMarcada] = useState<number | null>(null);
  if (porciones.length === 0)
    return (
      <section className="tarjeta-informe">
        <h2>Medios de pago</h2>
        <p className="ayuda">Sin cobros en estas fechas.</p>
      </section>
    );
  const suma = porciones.reduce((s, p) => s + p.totalCents, 0);
  const circunferencia = 2 * Math.PI * RADIO;
  const hueco = porciones.length > 1 ? 3 : 0;
  let acumulado = 0;
  const centro = marcada === null ? null : porciones[marcada];
  const alternar = (i: number) => setMarcada((m) => (m === i ? null : i));
  return (
    <section className="tarjeta-informe">
      <h2>Medios de pago</h2>
      <div className="anillo" onMouseLeave={() => setMarcada(null)}>
        <svg viewBox="0 0 160 160" width="160" height="160" role="img" aria-label="Medios de pago">
          {porciones.map((p, i) => {
            const largo = Math.max(p.parte * circunferencia - hueco, 0.5);
            const desplazamiento = -acumulado;
            acumulado += p.parte * circunferencia;
            return (
              <circle
                key={p.nombre}
                cx={80}
                cy={80}
                r={RADIO}
                fill="none"
                strokeWidth={GROSOR}
                className={`porcion color-${p.color}${marcada !== null && marcada !== i ? ' apagada' : ''}`}
                strokeDasharray={`${largo} ${circunferencia - largo}`}
                strokeDashoffset={desplazamiento}
                transform="rotate(-90 80 80)"
                tabIndex={0}
                aria-label={`${p.nombre}: ${importe_mostrar(p.totalCents)}`}
                onMouseEnter={() => setMarcada(i)}
                onFocus={() => setMarcada(i)}
                onClick={() => alternar(i)}
              />
            );
          })}
          <text x={80} y={74} textAnchor="middle" className="eje">
            {centro ? centro.nombre : 'Total cobrado'}
          </text>
          <text x={80} y={92} textAnchor="middle" className="centro-anillo">
            {importe_mostrar(centro ? centro.totalCents : suma)}
          </text>
          {centro && (
            <text x={80} y={108} textAnchor="middle" className="eje">
              {porcentaje_mostrar(centro.parte * 100)}
            </text>
          )}
        </svg>
        <ul className="leyenda" aria-label="Leyenda de medios de pago">
          {porciones.map((p, i) => (
            <li key={p.nombre} className={marcada !== null && marcada !== i ? 'apagada' : undefined} onMouseEnter={() => setMarcada(i)} onClick={() => alternar(i)}>
              <span className={`punto-de-leyenda color-${p.color}`} />
              <span>{p.nombre}</span>
              <span className="tenue">{porcentaje_mostrar(p.parte * 100)}</span>
              <span className="cifra">{importe_mostrar(p.totalCents)}</span>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

const VISIBLES = 6;

function TablaCorta({ titulo, cuantos, columnas, filas }: { titulo: string; cuantos: string; columnas: string[]; filas: string[][] }) {
  const [todas, setTodas] = useState(false);
  const tabla = (lista: string[][]) => (
    <table className="tabla-informe">
      <thead>
        <tr>
          {columnas.map((c, i) => (
            <th key={c} className={i > 0 ? 'num' : undefined}>
              {c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {lista.map((f, i) => (
          <tr key={i}>
            {f.map((c, j) => (
              <td key={j} className={j > 0 ? 'num cifra' : undefined}>
                {c}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
  return (
    <section className="tarjeta-informe">
      <h2>{titulo}</h2>
      {tabla(filas.slice(0, VISIBLES))}
      {filas.length > VISIBLES && (
        <button type="button" className="enlace" onClick={() => setTodas(true)}>
          Ver todos ({filas.length})
        </button>
      )}
      {todas && (
        <Dialogo
          titulo={titulo}
          alCerrar={() => setTodas(false)}
          acciones={
            <button type="button" data-foco-inicial onClick={() => setTodas(false)}>
              Cerrar
            </button>
          }
        >
          <p className="descripcion">
            {filas.length} {cuantos}
          </p>
          <div className="caja-con-scroll">{tabla(filas)}</div>
        </Dialogo>
      )}
    </section>
  );
}
