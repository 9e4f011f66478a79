// La hoja de la cuenta corriente de un proveedor: cuánto le debemos, sus movimientos y
// sus recepciones. Se relee con cada versión de la pestaña (una recepción nueva la sube).
import { useState } from 'react';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { FilasFantasma, Hoja, Insignia } from '../../comunes/piezas';
import { useLectura } from '../../comunes/lectura';
import { useSesionYComercio } from '../../comunes/sesion';
import { useContextoApp } from '../../contexto/ContextoApp';
import { cantidad_mostrar, dia_hora_mostrar, importe_mostrar } from '../../formato/formato';
import { useCaja } from '../../turno/ControlDeCaja';
import type { Ficha } from '../clientes/ficha';

type Movimiento = { id: string; fecha: string; tipo: 'debito' | 'credito'; concepto: string; importeCents: number };
export type Cuenta = { proveedor: Ficha; saldoCents: number; movimientos: Movimiento[] };
export type Recepcion = { id: string; fecha: string; remito: string | null; totalCents: number; items: { nombre: string; cantidadMili: number }[] };

const Fantasmas = () => (
  <table className="tabla">
    <tbody>
      <FilasFantasma filas={3} columnas={1} />
    </tbody>
  </table>
);

function Recepciones({ proveedorId, version }: { proveedorId: string; version: number }) {
  const { dato, falla } = useLectura('recepcion_listar', { proveedorId, limite: 100 }, { version });
  if (falla) return <CajaDeFalla falla={falla} />;
  if (!dato) return <Fantasmas />;
  if (dato.length === 0)
    return (
      <div className="vacio">
        <strong>Sin recepciones</strong>
        <p>Acá aparece la mercadería que le recibas a este proveedor.</p>
      </div>
    );
  return (
    <table className="tabla">
      <thead>
        <tr>
          <th>Fecha</th>
          <th>Remito</th>
          <th>Trajo</th>
          <th className="numero">Total</th>
        </tr>
      </thead>
      <tbody>
        {dato.map((r) => {
          const trajo = r.items.map((i) => `${cantidad_mostrar(i.cantidadMili)} × ${i.nombre}`).join(', ');
          return (
            <tr key={r.id}>
              <td className="cifra">{dia_hora_mostrar(r.fecha)}</td>
              <td>{r.remito || '—'}</td>
              <td className="una-linea" title={trajo}>
                {trajo}
              </td>
              <td className="numero cifra">{r.totalCents === 0 ? 'Sin costo' : importe_mostrar(r.totalCents)}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function CuentaCorriente({
  proveedor,
  version,
  recibir,
  alCerrar,
}: {
  proveedor: Ficha;
  version: number;
  recibir: () => void;
  alCerrar: () => void;
}) {
  const { puede } = useSesionYComercio();
  const { estado } = useContextoApp();
  const caja = useCaja();
  const turnoAbierto = estado.tag === 'ok' && estado.info.turnoAbierto !== null;
  const [solapa, setSolapa] = useState<'cuenta' | 'recepciones'>('cuenta');
  const { dato, falla } = useLectura('proveedor_cuenta_corriente', { id: proveedor.id }, { version });

  return (
    <Hoja titulo={proveedor.nombre} descripcion="Cuánto le debemos, por qué y qué nos trajo." alCerrar={alCerrar}>
      {falla ? (
        <CajaDeFalla falla={falla} />
      ) : (
        <div className="recuadro saldo">
          <small>Le debemos</small>
          <strong className="cifra">{dato ? importe_mostrar(dato.saldoCents) : '…'}</strong>
          {dato && dato.saldoCents !== 0 && !puede('movimiento_caja_pago_proveedor') && <Insignia tipo="aviso">Saldo pendiente</Insignia>}
        </div>
      )}
      <div role="tablist" className="solapas" aria-label="Cuenta del proveedor">
        <button type="button" role="tab" aria-selected={solapa === 'cuenta'} onClick={() => setSolapa('cuenta')}>
          Cuenta
        </button>
        <button type="button" role="tab" aria-selected={solapa === 'recepciones'} onClick={() => setSolapa('recepciones')}>
          Recepciones
        </button>
      </div>
      {solapa === 'recepciones' ? (
        <Recepciones proveedorId={proveedor.id} version={version} />
      ) : !dato ? (
        !falla && <Fantasmas />
      ) : dato.movimientos.length === 0 ? (
        <p className="tenue">Sin movimientos.</p>
      ) : (
        <table className="tabla">
          <tbody>
            {dato.movimientos.map((m) => (
              <tr key={m.id}>
                <td>{m.concepto}</td>
                <td className="cifra tenue">{dia_hora_mostrar(m.fecha)}</td>
                <td className="numero cifra">
                  {m.tipo === 'debito' ? '+' : '\u2212'}
                  {importe_mostrar(m.importeCents)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="acciones">
        {proveedor.activo && (
          <button type="button" onClick={recibir}>
            Recibir mercadería
          </button>
        )}
        {puede('movimiento_caja_pago_proveedor') && (
          <div className="con-pista">
            <button
              type="button"
              className="primario"
              disabled={!turnoAbierto}
              onClick={() => {
                // El pago lo registra el movimiento de caja del turno, con este proveedor elegido.
                caja.registrarMovimiento(proveedor.id);
                alCerrar();
              }}
            >
              Registrar pago
            </button>
            {!turnoAbierto && <small className="tenue">Abrí el turno para registrar un pago.</small>}
          </div>
        )}
      </div>
    </Hoja>
  );
}
