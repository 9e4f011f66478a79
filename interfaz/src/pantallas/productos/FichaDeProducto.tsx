// La hoja del producto: sus datos, que se guardan mandando sólo lo que cambió, y sus
// movimientos de stock, que se releen con cada versión del coordinador.
import { useEffect, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, type Falla } from '../../comunes/CajaDeFalla';
import { Campo, FilasFantasma, Hoja, Insignia, Interruptor } from '../../comunes/piezas';
import { useLectura } from '../../comunes/lectura';
import { useSesionYComercio } from '../../comunes/sesion';
import { cantidad_mostrar, dia_hora_mostrar, importe_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { OpcionesDeAlicuota } from './OpcionesDeAlicuota';
import { bajo_minimo, type Producto } from './catalogo';
import { campo_de_ficha, ficha_cambios, ficha_desde, type FormularioFicha } from './formularios';
import { LARGOS } from '../../comunes/largos';

export type Solapa = 'datos' | 'movimientos';

export type Movimiento = {
  id: string;
  fecha: string;
  concepto: string;
  cantidadMili: number;
  saldoMili: number;
  costoUnitarioCents: number | null;
  usuarioNombre: string | null;
  nota: string | null;
};

export function cantidad_con_signo(mili: number): string {
  if (mili > 0) return '+' + cantidad_mostrar(mili);
  if (mili < 0) return '\u2212' + cantidad_mostrar(-mili);
  return cantidad_mostrar(0);
}

function Movimientos({ productoId, version }: { productoId: string; version: number }) {
  const { dato: filas, falla } = useLectura('stock_movimientos_del_producto', { productoId, limite: 200 }, { version });
  if (falla) return <CajaDeFalla falla={falla} />;
  if (filas && filas.length === 0)
    return (
      <div className="vacio">
        <strong>Sin movimientos</strong>
        <p>Acá aparecen las ventas, las recepciones y los ajustes de este producto.</p>
      </div>
    );
  return (
    <table className="tabla">
      <thead>
        <tr>
          <th>Fecha</th>
          <th>Movimiento</th>
          <th className="numero">Cantidad</th>
          <th className="numero">Saldo</th>
          <th>Quién</th>
          <th>Motivo</th>
        </tr>
      </thead>
      <tbody>
        {filas === null
          ? <FilasFantasma filas={3} columnas={6} />
          : filas.map((m) => {
              const motivo = m.nota ?? (m.costoUnitarioCents !== null ? 'Costo ' + importe_mostrar(m.costoUnitarioCents) : '—');
              return (
                <tr key={m.id}>
                  <td className="cifra">{dia_hora_mostrar(m.fecha)}</td>
                  <td>{m.concepto}</td>
                  <td className="numero cifra">{cantidad_con_signo(m.cantidadMili)}</td>
                  <td className="numero cifra">
                    {m.saldoMili < 0 ? <Insignia tipo="peligro">{cantidad_mostrar(m.saldoMili)}</Insignia> : cantidad_mostrar(m.saldoMili)}
                  </td>
                  <td>{m.usuarioNombre ?? '—'}</td>
                  <td className="una-linea" title={motivo}>
                    {motivo}
                  </td>
                </tr>
              );
            })}
      </tbody>
    </table>
  );
}

export function FichaDeProducto({
  producto,
  solapaPedida,
  version,
  alGuardar,
  alCerrar,
  ajustar,
  recibir,
}: {
  producto: Producto;
  solapaPedida: Solapa;
  version: number;
  alGuardar: (p: Producto) => void;
  alCerrar: () => void;
  ajustar: (p: Producto) => void;
  recibir: (p: Producto) => void;
}) {
  const { discrimina, puede } = useSesionYComercio();
  const avisar = useAvisar();
  const puedePrecio = puede('producto_precio');
  const puedeBaja = puede('producto_baja');
  const [solapa, setSolapa] = useState<Solapa>(solapaPedida);
  const [f, setF] = useState<FormularioFicha>(() => ficha_desde(producto));
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const nombre = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setSolapa(solapaPedida);
    setF(ficha_desde(producto));
    setFalla(null);
    nombre.current?.focus();
    // Al abrir otro producto o pedir otra solapa; el mismo producto releído no borra lo escrito.
  }, [producto.id, solapaPedida]);

  const campo = (c: keyof FormularioFicha) => (v: string | boolean) => setF((x) => ({ ...x, [c]: v }));

  async function guardar() {
    if (guardando) return;
    const r = ficha_cambios(producto, f, { precio: puedePrecio, baja: puedeBaja });
    if (!r.ok) {
      setFalla(r.falla);
      document.getElementById(`ficha-${r.falla.campo}`)?.focus();
      return;
    }
    if (Object.keys(r.valor).length === 0) return alCerrar();
    setGuardando(true);
    setFalla(null);
    const g = await comando_llamar('producto_editar_ficha', { id: producto.id, datos: r.valor });
    setGuardando(false);
    if (!g.ok) {
      const c = campo_de_ficha(g.campo);
      setFalla({ error: g.error, ayuda: g.ayuda, campo: c ?? undefined });
      if (c) document.getElementById(`ficha-${c}`)?.focus();
      return;
    }
    avisar('Cambios guardados.');
    setF(ficha_desde(g.data));
    alGuardar(g.data);
  }

  const invalido = (c: string) => falla?.campo === c;
  const descripcion =
    puedePrecio || puedeBaja
      ? 'Todos los datos del producto y sus movimientos de stock.'
      : 'El precio, el costo y la baja los cambia un administrador.';
  return (
    <Hoja
      titulo={
        <>
          {producto.nombre}
          {!producto.activo && <span className="tenue"> · Dado de baja</span>}
          {bajo_minimo(producto) && <Insignia tipo="aviso">Bajo el mínimo</Insignia>}
        </>
      }
      descripcion={descripcion}
      alCerrar={() => !guardando && alCerrar()}
    >
      <div role="tablist" className="solapas" aria-label="Ficha del producto">
        {(['datos', 'movimientos'] as const).map((s) => (
          <button key={s} type="button" role="tab" aria-selected={solapa === s} onClick={() => setSolapa(s)}>
            {s === 'datos' ? 'Datos' : 'Movimientos'}
          </button>
        ))}
      </div>
      {solapa === 'movimientos' ? (
        <Movimientos key={producto.id} productoId={producto.id} version={version} />
      ) : (
        <form
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void guardar();
          }}
        >
          <Campo id="ficha-nombre" etiqueta="Nombre" invalido={invalido('nombre')}>
            {(p) => <input {...p} ref={nombre} maxLength={LARGOS['producto.nombre']} value={f.nombre} onChange={(e) => campo('nombre')(e.target.value)} />}
          </Campo>
          <div className="fila-de-campos">
            <Campo id="ficha-codigo" etiqueta="Código" ayuda="El tuyo, si usás uno." invalido={invalido('codigo')}>
              {(p) => <input {...p} maxLength={LARGOS['producto.codigo']} value={f.codigo} onChange={(e) => campo('codigo')(e.target.value)} />}
            </Campo>
            <Campo id="ficha-codigoBarras" etiqueta="Código de barras" ayuda="Pasalo por el lector con el cursor acá." invalido={invalido('codigoBarras')}>
              {(p) => <input {...p} maxLength={LARGOS['producto.codigoBarras']} value={f.codigoBarras} onChange={(e) => campo('codigoBarras')(e.target.value)} />}
            </Campo>
          </div>
          <div className="fila-de-campos">
            <Campo
              id="ficha-precio"
              etiqueta="Precio"
              ayuda={discrimina ? 'Lo que paga el cliente, con IVA incluido.' : 'Lo que paga el cliente.'}
              invalido={invalido('precio')}
            >
              {(p) => (
                <input {...p} inputMode="decimal" placeholder="1500,00" disabled={!puedePrecio} value={f.precio} onChange={(e) => campo('precio')(e.target.value)} />
              )}
            </Campo>
            {discrimina && (
              <Campo id="ficha-alicuotaIva" etiqueta="IVA" invalido={invalido('alicuotaIva')}>
                {(p) => (
                  <select {...p} disabled={!puedePrecio} value={f.alicuotaIva} onChange={(e) => campo('alicuotaIva')(e.target.value)}>
                    <OpcionesDeAlicuota />
                  </select>
                )}
              </Campo>
            )}
            <Campo
              id="ficha-costo"
              etiqueta={discrimina ? 'Costo (sin IVA)' : 'Costo'}
              ayuda={discrimina ? 'Lo que te sale a vos, sin el IVA. Opcional.' : 'Lo que pagaste, con todo incluido. Opcional.'}
              invalido={invalido('costo')}
            >
              {(p) => (
                <input {...p} inputMode="decimal" placeholder="0,00" disabled={!puedePrecio} value={f.costo} onChange={(e) => campo('costo')(e.target.value)} />
              )}
            </Campo>
          </div>
          {f.controlaStock && (
            <Campo id="ficha-stockMinimo" etiqueta="Stock mínimo" ayuda="Te avisamos cuando queda menos que esto." invalido={invalido('stockMinimo')}>
              {(p) => <input {...p} inputMode="numeric" placeholder="0" value={f.stockMinimo} onChange={(e) => campo('stockMinimo')(e.target.value)} />}
            </Campo>
          )}
          <Interruptor
            etiqueta="Llevar stock"
            ayuda="Descontá cada venta y avisá cuando se termina."
            valor={f.controlaStock}
            cambiar={campo('controlaStock')}
          />
          {producto.controlaStock && (
            <div className="recuadro hoy-hay">
              <div>
                <small>Hoy hay</small>
                <strong className="cifra">{cantidad_mostrar(producto.stockMili)}</strong>
              </div>
              {puede('stock_ajustar') && (
                <button type="button" onClick={() => ajustar(producto)}>
                  Ajustar stock
                </button>
              )}
              {producto.activo && (
                <button type="button" onClick={() => recibir(producto)}>
                  Recibir mercadería
                </button>
              )}
            </div>
          )}
          <Interruptor
            etiqueta="En el catálogo"
            ayuda="Apagado, deja de aparecer para vender. Las ventas viejas lo siguen mostrando."
            valor={f.activo}
            cambiar={campo('activo')}
            deshabilitado={!puedeBaja}
          />
          {falla && <CajaDeFalla falla={falla} />}
          <div className="acciones">
            <button type="button" disabled={guardando} onClick={alCerrar}>
              Cerrar
            </button>
            <button type="submit" className="primario" disabled={guardando}>
              {guardando ? 'Guardando…' : 'Guardar cambios'}
            </button>
          </div>
        </form>
      )}
    </Hoja>
  );
}
