// Los renglones de la venta: el marcado queda a la vista, y sin renglones la tabla deja
// lugar a cómo empezar.
import { useEffect, useRef } from 'react';
import { ajuste_mostrar, cantidad_mostrar, importe_mostrar, numero_de_venta_mostrar } from '../../formato/formato';
import type { TotalesDeVenta } from './cuentas';
import type { VentaEnCurso } from './venta_en_curso';

export function TablaDeRenglones({ venta, totales, alMarcar }: { venta: VentaEnCurso; totales: TotalesDeVenta; alMarcar: (id: string) => void }) {
  const marcada = useRef<HTMLTableRowElement>(null);
  useEffect(() => {
    marcada.current?.scrollIntoView?.({ block: 'nearest' });
  }, [venta.seleccionadoId]);
  if (venta.renglones.length === 0)
    return (
      <div className="renglones vacio">
        <strong>Pasá un producto por el lector</strong>
        <p>O buscalo por nombre con F1. Los ítems de la venta aparecen acá.</p>
      </div>
    );
  return (
    <div className="renglones">
      <table>
        <thead>
          <tr>
            <th className="num">#</th>
            <th className="codigo">Código</th>
            <th>Descripción</th>
            <th className="num">Cant.</th>
            <th className="num">Precio</th>
            <th className="num">Desc. / Rec.</th>
            <th className="num">Importe</th>
          </tr>
        </thead>
        <tbody>
          {venta.renglones.map((r, i) => {
            const l = totales.lineas[i];
            const esRubro = r.departamentoId !== null;
            const elegida = r.id === venta.seleccionadoId;
            let ajuste = '—';
            if (r.ajuste && !r.devolucion) {
              const aplicado = r.ajuste.direccion === 'descuento' ? l.descuentoCents : l.recargoCents;
              ajuste = ajuste_mostrar(r.ajuste.tipo === 'importe' ? { ...r.ajuste, cents: Number(aplicado < 0n ? -aplicado : aplicado) } : r.ajuste);
            }
            return (
              <tr key={r.id} ref={elegida ? marcada : undefined} className={elegida ? 'marcado' : undefined} aria-selected={elegida} onClick={() => alMarcar(r.id)}>
                <td className="num">{i + 1}</td>
                <td className="codigo cifra">{r.codigo || '—'}</td>
                <td>
                  {r.descripcion}
                  {esRubro && <span className="insignia">Rubro</span>}
                  {r.origenDevolucion ? (
                    <small className="dev">Dev. venta {numero_de_venta_mostrar(r.origenDevolucion.numeroVenta)}</small>
                  ) : (
                    r.devolucion && <span className="insignia aviso-modo">Devolución</span>
                  )}
                </td>
                <td className="num cifra">{esRubro ? '—' : cantidad_mostrar(r.cantidadMili)}</td>
                <td className="num cifra">
                  {esRubro ? '—' : r.precioUnitarioCents === 0 ? <span className="insignia">Sin precio</span> : importe_mostrar(r.precioUnitarioCents)}
                </td>
                <td className="num cifra">{ajuste}</td>
                <td className="num cifra">{importe_mostrar(l.importeCents)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
