// Devolver contra una venta cobrada (F7): primero la venta (las de hoy, o cualquiera por su
// número), después cuánto vuelve de cada renglón, al precio al que se cobró. Lo que se
// tipea mientras llegan las ventas de hoy, la buscada por número o sus renglones espera a
// que estén a la vista.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useLectura, useUltimaLlamada } from '../../comunes/lectura';
import { useTeclasRetenidas } from '../../comunes/teclas_retenidas';
import { cantidad_mostrar, hora_mostrar, importe_mostrar, numero_de_venta_mostrar, numero_leer } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { nombre_de_comprobante } from './registro';
import type { Comprobante, Renglon } from './venta_en_curso';

export type CabeceraListada = { id: string; numeroLocal: number; fecha: string; estado: string; estadoFiscal: string; totalCents: number };

export type RenglonDevolvible = {
  ventaItemId: string;
  productoId: string | null;
  departamentoId: string | null;
  descripcion: string;
  alicuotaIva: string;
  cantidadVendidaMili: number;
  cantidadDevueltaMili: number;
  cantidadDisponibleMili: number;
  precioUnitarioCobradoCents: number;
};
export type VentaDevolvible = { id: string; numeroLocal: number; fecha: string; totalCents: number; renglones: RenglonDevolvible[]; facturaOriginal: Comprobante | null };

// El día local de hoy, de su primer instante al último milisegundo, en UTC.
export function dia_de_hoy(ahora = new Date()): { desde: string; hasta: string } {
  const inicio = new Date(ahora.getFullYear(), ahora.getMonth(), ahora.getDate());
  const siguiente = new Date(ahora.getFullYear(), ahora.getMonth(), ahora.getDate() + 1);
  return { desde: inicio.toISOString(), hasta: new Date(siguiente.getTime() - 1).toISOString() };
}

// Las de hoy sin anular, de la más nueva a la más vieja.
export function ventas_de_hoy(lista: CabeceraListada[], dia: { desde: string; hasta: string }): CabeceraListada[] {
  const d = Date.parse(dia.desde);
  const h = Date.parse(dia.hasta);
  return lista
    .filter((v) => v.estado !== 'anulada' && Date.parse(v.fecha) >= d && Date.parse(v.fecha) <= h)
    .sort((a, b) => Date.parse(b.fecha) - Date.parse(a.fecha) || b.numeroLocal - a.numeroLocal);
}

export function ventas_que_empiezan(lista: CabeceraListada[], cifras: string): CabeceraListada[] {
  if (cifras === '') return lista;
  const n = Number(cifras);
  return n === 0 ? [] : lista.filter((v) => String(v.numeroLocal).startsWith(String(n)));
}

// Lo que queda de un ítem descontando lo que esta venta ya devuelve.
export function restante(r: RenglonDevolvible, renglones: Renglon[]): number {
  const ya = renglones.filter((x) => x.origenDevolucion?.ventaItemId === r.ventaItemId).reduce((s, x) => s + x.cantidadMili, 0);
  return Math.max(r.cantidadDisponibleMili - ya, 0);
}

// Milésimas a devolver, o null cuando no vale.
export function cantidad_a_devolver(texto: string, queda: number, esRubro: boolean): number | null {
  if (texto.trim() === '') return 0;
  const n = numero_leer(texto);
  if (n === null) return null;
  const mili = Math.floor(n * 1000 + 0.5);
  if (mili > queda || (esRubro && mili % 1000 !== 0)) return null;
  return mili;
}

export function renglones_a_devolver(v: VentaDevolvible, estadoFiscal: string, cantidades: Record<string, number>): Renglon[] {
  return v.renglones
    .filter((r) => (cantidades[r.ventaItemId] ?? 0) > 0)
    .map((r) => ({
      id: crypto.randomUUID(),
      productoId: r.productoId ?? '',
      departamentoId: r.departamentoId,
      codigo: '',
      descripcion: r.descripcion,
      unidad: '',
      cantidadMili: cantidades[r.ventaItemId],
      precioUnitarioCents: r.precioUnitarioCobradoCents,
      precioManual: false,
      alicuotaIva: r.alicuotaIva,
      ajuste: null,
      devolucion: true,
      origenDevolucion: {
        ventaItemId: r.ventaItemId,
        numeroVenta: v.numeroLocal,
        disponibleMili: r.cantidadDisponibleMili,
        facturaOriginal: v.facturaOriginal,
        estadoFiscalOriginal: estadoFiscal,
      },
    }));
}


type Falla = { error: string; ayuda?: string };

export function DevolucionDeVenta({
  renglones,
  sinOriginal,
  notaCreditoAutomatica,
  alCerrar,
  alSinOriginal,
  alDevolver,
}: {
  renglones: Renglon[];
  sinOriginal: boolean;
  notaCreditoAutomatica: boolean;
  alCerrar: () => void;
  alSinOriginal: () => void;
  alDevolver: (r: Renglon[]) => void;
}) {
  const [elegida, setElegida] = useState<CabeceraListada | null>(null);
  if (elegida)
    return (
      <Cantidades
        cabecera={elegida}
        renglones={renglones}
        notaCreditoAutomatica={notaCreditoAutomatica}
        alVolver={() => setElegida(null)}
        alCerrar={alCerrar}
        alDevolver={alDevolver}
      />
    );
  return <ElegirVenta sinOriginal={sinOriginal} alCerrar={alCerrar} alSinOriginal={alSinOriginal} alElegir={setElegida} />;
}

function ElegirVenta({
  sinOriginal,
  alCerrar,
  alSinOriginal,
  alElegir,
}: {
  sinOriginal: boolean;
  alCerrar: () => void;
  alSinOriginal: () => void;
  alElegir: (v: CabeceraListada) => void;
}) {
  const [hoy, setHoy] = useState<CabeceraListada[] | null>(null);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [cifras, setCifras] = useState('');
  const [flecha, setFlecha] = useState<number | null>(null);
  const [buscando, setBuscando] = useState(false);
  const [noEsta, setNoEsta] = useState<number | null>(null);
  const marcada = useRef<HTMLLIElement>(null);
  // Enter sin número elige la más nueva de hoy: hasta que llega la lista, espera.
  useTeclasRetenidas(buscando || (hoy === null && falla === null));

  const nueva = useUltimaLlamada();
  useEffect(() => {
    const dia = dia_de_hoy();
    const vigente = nueva();
    void comando_llamar('venta_listar', { ...dia, limite: 1000 }).then((r) => {
      if (!vigente()) return;
      if (!r.ok) return setFalla({ error: r.error, ayuda: r.ayuda });
      setHoy(ventas_de_hoy(r.data, dia));
    });
  }, []);

  const lista = useMemo(() => ventas_que_empiezan(hoy ?? [], cifras), [hoy, cifras]);
  const marca = flecha !== null && flecha < lista.length ? flecha : cifras !== '' ? lista.findIndex((v) => v.numeroLocal === Number(cifras)) : lista.length > 0 ? 0 : -1;
  useEffect(() => {
    marcada.current?.scrollIntoView?.({ block: 'nearest' });
  }, [marca]);

  const enter = async () => {
    if (marca >= 0 && lista[marca]) return alElegir(lista[marca]);
    if (cifras === '' || buscando) return;
    setBuscando(true);
    const r = await comando_llamar('venta_por_numero', { numeroLocal: Number(cifras) });
    setBuscando(false);
    if (!r.ok) return setFalla({ error: r.error, ayuda: r.ayuda });
    if (r.data && r.data.estado !== 'anulada') return alElegir(r.data);
    setNoEsta(Number(cifras));
  };

  let cuerpo;
  if (falla) cuerpo = <CajaDeFalla falla={falla} />;
  else if (!hoy) cuerpo = <span className="girador" aria-label="Buscando" />;
  else if (hoy.length === 0) cuerpo = <p className="ayuda">No hay ventas hoy.</p>;
  else
    cuerpo = (
      <ul className="lista-de-ventas" role="listbox" aria-label="Ventas de hoy">
        {lista.map((v, i) => (
          <li
            key={v.id}
            role="option"
            ref={i === marca ? marcada : undefined}
            aria-selected={i === marca}
            className={i === marca ? 'marcado' : undefined}
            onClick={() => alElegir(v)}
          >
            <span className="cifra">{numero_de_venta_mostrar(v.numeroLocal)}</span>
            <span className="cifra">{hora_mostrar(v.fecha)}</span>
            <span className="cifra">{importe_mostrar(v.totalCents)}</span>
          </li>
        ))}
      </ul>
    );

  return (
    <Dialogo
      titulo="Devolución"
      alCerrar={alCerrar}
      ancho="32rem"
      acciones={
        <>
          {sinOriginal && (
            <button type="button" onClick={alSinOriginal}>
              Sin venta original
            </button>
          )}
          <button type="button" onClick={alCerrar}>
            Cancelar
          </button>
        </>
      }
    >
      <label className="campo">
        <span>Número de venta</span>
        <input
          data-foco-inicial
          inputMode="numeric"
          value={cifras}
          aria-invalid={noEsta !== null}
          onChange={(e) => {
            setCifras(e.target.value.replace(/\D/g, ''));
            setFlecha(null);
            setNoEsta(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              const d = e.key === 'ArrowDown' ? 1 : -1;
              setFlecha(marca < 0 ? 0 : Math.min(Math.max(marca + d, 0), lista.length - 1));
            } else if (e.key === 'Enter' && !e.repeat) {
              e.preventDefault();
              void enter();
            }
          }}
        />
        {noEsta !== null && (
          <small className="falla-en-campo" role="alert">
            No hay una venta {numero_de_venta_mostrar(noEsta)}.
          </small>
        )}
      </label>
      {cuerpo}
    </Dialogo>
  );
}

function Cantidades({
  cabecera,
  renglones,
  notaCreditoAutomatica,
  alVolver,
  alCerrar,
  alDevolver,
}: {
  cabecera: CabeceraListada;
  renglones: Renglon[];
  notaCreditoAutomatica: boolean;
  alVolver: () => void;
  alCerrar: () => void;
  alDevolver: (r: Renglon[]) => void;
}) {
  const { dato: venta, falla, leyendo } = useLectura('venta_devolvible', { id: cabecera.id });
  useTeclasRetenidas(leyendo);
  const [textos, setTextos] = useState<Record<string, string>>({});
  const tabla = useRef<HTMLTableElement>(null);
  // Llegada la venta, el foco va a la primera cantidad que se puede devolver, en el mismo
  // dibujo que muestra la tabla.
  useLayoutEffect(() => {
    if (venta) tabla.current?.querySelector<HTMLInputElement>('input')?.focus();
  }, [venta]);

  const leidas = useMemo(() => {
    const r: Record<string, number | null> = {};
    for (const x of venta?.renglones ?? []) r[x.ventaItemId] = cantidad_a_devolver(textos[x.ventaItemId] ?? '0', restante(x, renglones), x.departamentoId !== null);
    return r;
  }, [venta, textos, renglones]);
  const valores = Object.values(leidas);
  const puede = valores.length > 0 && valores.every((v) => v !== null) && valores.some((v) => (v ?? 0) > 0);
  const devolver = () => {
    if (!venta || !puede) return;
    alDevolver(renglones_a_devolver(venta, cabecera.estadoFiscal, leidas as Record<string, number>));
  };

  const mover = (e: KeyboardEvent<HTMLInputElement>, d: number) => {
    const campos = [...(tabla.current?.querySelectorAll<HTMLInputElement>('input') ?? [])];
    const i = campos.indexOf(e.currentTarget);
    campos[i + d]?.focus();
  };

  return (
    <Dialogo
      titulo={`Devolución · Venta ${numero_de_venta_mostrar(cabecera.numeroLocal)}`}
      alCerrar={alVolver}
      ancho="44rem"
      acciones={
        <>
          <button type="button" onClick={alVolver}>
            Volver
          </button>
          <button type="button" onClick={alCerrar}>
            Cancelar
          </button>
          <button type="button" className="primario" disabled={!puede} onClick={devolver}>
            Devolver
          </button>
        </>
      }
    >
      {falla ? (
        <CajaDeFalla falla={falla} />
      ) : !venta ? (
        <span className="girador" aria-label="Buscando" />
      ) : (
        <>
          <p className="descripcion">
            {hora_mostrar(venta.fecha)} · {importe_mostrar(venta.totalCents)}
            {venta.facturaOriginal && notaCreditoAutomatica && <> · Lleva nota de crédito contra {nombre_de_comprobante(venta.facturaOriginal)}</>}
          </p>
          <table className="tabla-devolucion" ref={tabla}>
            <thead>
              <tr>
                <th>Descripción</th>
                <th className="num">Vendido</th>
                <th className="num">Devuelto</th>
                <th className="num">Precio</th>
                <th className="num">Devolver</th>
              </tr>
            </thead>
            <tbody>
              {venta.renglones.map((r) => {
                const queda = restante(r, renglones);
                const devuelto = r.cantidadDevueltaMili + (r.cantidadDisponibleMili - queda);
                return (
                  <tr key={r.ventaItemId} className={queda === 0 ? 'apagado' : undefined}>
                    <td>{r.descripcion}</td>
                    <td className="num cifra">{cantidad_mostrar(r.cantidadVendidaMili)}</td>
                    <td className="num cifra">{cantidad_mostrar(devuelto)}</td>
                    <td className="num cifra">{importe_mostrar(r.precioUnitarioCobradoCents)}</td>
                    <td className="num">
                      {queda > 0 ? (
                        <input
                          className="cifra"
                          inputMode="decimal"
                          aria-label={`Cantidad a devolver de ${r.descripcion}`}
                          aria-invalid={leidas[r.ventaItemId] === null}
                          value={textos[r.ventaItemId] ?? '0'}
                          onFocus={(e) => e.currentTarget.select()}
                          onChange={(e) => setTextos((t) => ({ ...t, [r.ventaItemId]: e.target.value }))}
                          onKeyDown={(e) => {
                            if (e.key === 'ArrowDown') mover(e, 1);
                            else if (e.key === 'ArrowUp') mover(e, -1);
                            else if (e.key === 'Enter' && !e.repeat) devolver();
                            else return;
                            e.preventDefault();
                          }}
                        />
                      ) : (
                        '—'
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </>
      )}
    </Dialogo>
  );
}
