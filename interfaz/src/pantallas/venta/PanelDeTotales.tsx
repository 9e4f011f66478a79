// La columna de los totales: subtotal, descuento y recargo, los avisos de las ventas
// recién cobradas, el total (o lo que se devuelve) y el botón de cobrar.
import { CifraQueEntra } from '../../comunes/CifraQueEntra';
import { importe_mostrar } from '../../formato/formato';
import type { AvisoDeVentaCobrada } from './avisos_de_venta';
import type { TotalesDeVenta } from './cuentas';

export function PanelDeTotales({
  totales: t,
  discriminaIva,
  avisos,
  alCobrar,
}: {
  totales: TotalesDeVenta;
  discriminaIva: boolean;
  avisos: AvisoDeVentaCobrada[];
  alCobrar: () => void;
}) {
  const negativo = t.totalCents < 0n;
  return (
    <aside className="totales" aria-label="Totales">
      <dl>
        <div>
          <dt>Ítems</dt>
          <dd className="cifra">{t.renglones}</dd>
        </div>
        <div>
          <dt>Subtotal</dt>
          <dd className="cifra">{importe_mostrar(t.subtotalCents)}</dd>
        </div>
        {t.descuentoCents !== 0n && (
          <div>
            <dt>Descuento</dt>
            <dd className="cifra">−{importe_mostrar(t.descuentoCents < 0n ? -t.descuentoCents : t.descuentoCents)}</dd>
          </div>
        )}
        {t.recargoCents !== 0n && (
          <div>
            <dt>Recargo</dt>
            <dd className="cifra">+{importe_mostrar(t.recargoCents < 0n ? -t.recargoCents : t.recargoCents)}</dd>
          </div>
        )}
      </dl>
      {avisos.map((a) => (
        <div key={a.ventaId} className="avisos-de-venta" role="status">
          <strong>
            ✓ {a.titulo}
            {a.comprobante ? ` · ${a.comprobante}` : ''}
          </strong>
          {a.advertencias.map((x) => (
            <span key={x} className="advertencia">
              ⚠ {x}
            </span>
          ))}
        </div>
      ))}
      {t.renglonesSinPrecio > 0 && (
        <p className="advertencia">
          {t.renglonesSinPrecio === 1
            ? 'Hay un ítem sin precio: el total no lo incluye.'
            : `Hay ${t.renglonesSinPrecio} ítems sin precio: el total no los incluye.`}
        </p>
      )}
      <div className={negativo ? 'total a-devolver' : 'total'}>
        <span>{negativo ? 'A devolver' : 'Total'}</span>
        <CifraQueEntra data-total>{importe_mostrar(negativo ? -t.totalCents : t.totalCents)}</CifraQueEntra>
      </div>
      {discriminaIva && t.ivaCents !== 0n && (
        <p className="iva">
          IVA incluido <span className="cifra">{importe_mostrar(t.ivaCents)}</span>
        </p>
      )}
      <button type="button" className="primario ancho" disabled={t.renglones === 0} onClick={alCobrar}>
        Cobrar · Enter
      </button>
    </aside>
  );
}
