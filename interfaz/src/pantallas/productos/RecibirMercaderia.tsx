// El diálogo "Recibir mercadería": el proveedor, el remito, el buscador de productos
// (el lector de códigos entra por acá) y los renglones con cantidad y costo. Lo abren la
// pestaña de productos y la de proveedores.
import { useEffect, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { Campo } from '../../comunes/piezas';
import { useUltimaLlamada } from '../../comunes/lectura';
import { useSesionYComercio } from '../../comunes/sesion';
import { cantidad_mostrar, importe_mostrar, importe_para_editar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { DialogoDeFicha } from '../clientes/comun';
import type { Producto } from './catalogo';
import { recepcion_revisar, renglon_sumar, total_de_recepcion, total_de_renglon, type Renglon } from './formularios';
import { LARGOS } from '../../comunes/largos';

type ProveedorCorto = { id: string; nombre: string; nombreFantasia: string | null };

const codigo_de = (p: Producto) => p.codigo ?? p.codigoBarras ?? '—';

function Buscador({ invalido, focoInicial, tomar }: { invalido: boolean; focoInicial: boolean; tomar: (p: Producto) => void }) {
  const [texto, setTexto] = useState('');
  const [asentado, setAsentado] = useState('');
  const [catalogo, setCatalogo] = useState(false);
  const [resultados, setResultados] = useState<Producto[]>([]);
  // Lo buscado a lo que contestan los resultados: mientras llega la respuesta a lo de
  // ahora se ven los de antes, pero Enter no los toma.
  const [contestado, setContestado] = useState<string | null>(null);
  const [buscando, setBuscando] = useState(false);
  const [falla, setFalla] = useState<string | null>(null);
  const [nada, setNada] = useState(false);
  const [resaltado, setResaltado] = useState(0);
  const campo = useRef<HTMLInputElement>(null);
  const nueva = useUltimaLlamada();

  useEffect(() => {
    const reloj = setTimeout(() => setAsentado(texto.trim()), 180);
    return () => clearTimeout(reloj);
  }, [texto]);

  useEffect(() => {
    if (asentado === '' && !catalogo) {
      setResultados([]);
      setContestado('');
      return;
    }
    const vigente = nueva();
    setBuscando(true);
    void comando_llamar('producto_buscar', { texto: asentado, limite: asentado === '' ? 30 : 8 }).then((r) => {
      if (!vigente()) return;
      setBuscando(false);
      setFalla(r.ok ? null : r.error);
      setResultados(r.ok ? r.data : []);
      setContestado(asentado);
      setResaltado(0);
    });
  }, [asentado, catalogo]);

  function elegido(p: Producto) {
    setAsentado('');
    setResultados([]);
    setNada(false);
    tomar(p);
    campo.current?.focus();
  }

  async function enter() {
    const t = texto.trim();
    // Un lector de códigos escribe la pasada siguiente mientras se busca ésta: el campo queda
    // libre ya, y si no se encuentra nada vuelve a mostrar lo buscado (si nadie escribió otra cosa).
    setTexto('');
    if (t !== '') {
      const r = await comando_llamar('producto_por_codigo_barras', { codigo: t });
      if (r.ok && r.data) return elegido(r.data);
      if (t !== contestado) {
        const b = await comando_llamar('producto_buscar', { texto: t, limite: 1 });
        if (b.ok && b.data[0]) return elegido(b.data[0]);
      }
    }
    const p = t === contestado ? resultados[resaltado] : undefined;
    if (p) return elegido(p);
    if (t !== '') {
      setTexto((actual) => (actual === '' ? t : actual));
      setNada(true);
    }
  }

  const lista = asentado !== '' || catalogo;
  return (
    <div className="buscador-de-recepcion">
      <div className="fila-de-campos con-boton">
        <Campo id="recepcion-buscador" etiqueta="Buscar un producto para agregar" invalido={invalido}>
          {(p) => (
            <input
              {...p}
              ref={campo}
              data-foco-inicial={focoInicial || undefined}
              role="combobox"
              aria-expanded={lista && resultados.length > 0}
              aria-controls="resultados-recepcion"
              placeholder="Escaneá o buscá por nombre, código o código de barras…"
              value={texto}
              onChange={(e) => {
                setTexto(e.target.value);
                setNada(false);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void enter();
                } else if (e.key === 'ArrowDown') {
                  e.preventDefault();
                  setResaltado((i) => Math.min(i + 1, resultados.length - 1));
                } else if (e.key === 'ArrowUp') {
                  e.preventDefault();
                  setResaltado((i) => Math.max(i - 1, 0));
                }
              }}
            />
          )}
        </Campo>
        <button type="button" aria-pressed={catalogo} onClick={() => setCatalogo(!catalogo)}>
          Ver el catálogo
        </button>
      </div>
      {nada && <p className="texto-peligro">No hay ningún producto con ese código o nombre.</p>}
      {lista && (
        <div className="resultados-de-recepcion">
          {buscando && <span className="girando" aria-label="Buscando" />}
          {falla && <p className="texto-peligro">{falla}</p>}
          {!buscando && !falla && resultados.length === 0 && <p className="tenue">No hay productos que coincidan.</p>}
          {resultados.length > 0 && (
            <ul role="listbox" id="resultados-recepcion" className="lista-de-resultados">
              {resultados.map((p, i) => (
                <li key={p.id} role="option" aria-selected={i === resaltado} onMouseDown={(e) => e.preventDefault()} onClick={() => {
                  setTexto('');
                  elegido(p);
                }}>
                  <span className="cifra tenue">{codigo_de(p)}</span>
                  <span>{p.nombre}</span>
                  {p.controlaStock && <small>hay {cantidad_mostrar(p.stockMili)}</small>}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

export function RecibirMercaderia({
  proveedorId,
  producto,
  alRecibir,
  alCerrar,
}: {
  proveedorId?: string;
  producto?: Producto;
  alRecibir: () => void;
  alCerrar: () => void;
}) {
  const { discrimina } = useSesionYComercio();
  const avisar = useAvisar();
  const [proveedores, setProveedores] = useState<ProveedorCorto[]>([]);
  const [elegido, setElegido] = useState<string>(proveedorId ?? '');
  const [remito, setRemito] = useState('');
  const [renglones, setRenglones] = useState<Renglon[]>(producto ? renglon_sumar([], producto) : []);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);
  const [leidos, setLeidos] = useState(false);
  const [creando, setCreando] = useState(false);

  // `nuevo`: el proveedor recién creado desde acá, que queda elegido.
  const leerProveedores = (nuevo?: string) =>
    comando_llamar('proveedor_listar', { busqueda: null, incluirInactivos: false }).then((r) => {
      if (!r.ok) return setFalla(falla_de(r));
      setProveedores(r.data);
      setLeidos(true);
      if (nuevo) setElegido(nuevo);
      else if (!proveedorId && r.data.length === 1) setElegido(r.data[0].id);
    });
  useEffect(() => {
    void leerProveedores();
  }, []);

  const cambiar = (id: string, c: 'cantidad' | 'costo', v: string) =>
    setRenglones((l) => l.map((r) => (r.producto.id === id ? { ...r, [c]: v } : r)));

  async function confirmar() {
    if (enviando) return;
    const r = recepcion_revisar(elegido || null, remito, renglones);
    if (!r.ok) {
      setFalla(r.falla);
      document.getElementById(`recepcion-${r.falla.campo}`)?.focus();
      return;
    }
    setEnviando(true);
    setFalla(null);
    const g = await comando_llamar('recepcion_registrar', { datos: r.valor });
    setEnviando(false);
    if (!g.ok) {
      setFalla(falla_de(g));
      if (g.campo) document.getElementById(`recepcion-${g.campo}`)?.focus();
      return;
    }
    avisar(
      g.data.totalCents > 0
        ? `Recepción registrada. Le debés ${importe_mostrar(g.data.totalCents)} a ${g.data.proveedorNombre}.`
        : 'Recepción registrada.',
    );
    alRecibir();
  }

  const total = total_de_recepcion(renglones);
  const invalido = (c: string) => falla?.campo === c;
  return (
    <Dialogo
      titulo="Recibir mercadería"
      ancho="48rem"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={enviando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="button" className="primario" disabled={enviando || renglones.length === 0} onClick={() => void confirmar()}>
            {enviando ? 'Guardando…' : 'Confirmar recepción'}
          </button>
        </>
      }
    >
      <p>Sumá lo que llegó. Entra al stock y, por lo que tenga costo, queda en la cuenta del proveedor.</p>
      <div className="fila-de-campos con-boton">
        <Campo id="recepcion-proveedorId" etiqueta="Proveedor" invalido={invalido('proveedorId')}>
          {(p) => (
            <select {...p} data-foco-inicial={proveedorId ? undefined : true} value={elegido} onChange={(e) => setElegido(e.target.value)}>
              <option value="" disabled>
                {proveedores.length === 0 ? 'Primero cargá un proveedor' : 'Elegí el proveedor'}
              </option>
              {proveedores.map((x) => (
                <option key={x.id} value={x.id}>
                  {x.nombreFantasia || x.nombre}
                </option>
              ))}
            </select>
          )}
        </Campo>
        {/* Sin proveedores no hay recepción: se carga uno acá mismo y queda elegido. */}
        {leidos && proveedores.length === 0 && (
          <button type="button" onClick={() => setCreando(true)}>
            Nuevo proveedor
          </button>
        )}
        <Campo id="recepcion-remito" etiqueta="Remito" invalido={invalido('remito')}>
          {(p) => <input {...p} placeholder="0001-00012345" maxLength={LARGOS['recepcion.remito']} value={remito} onChange={(e) => setRemito(e.target.value)} />}
        </Campo>
      </div>
      <Buscador invalido={invalido('buscador')} focoInicial={!!proveedorId} tomar={(p) => setRenglones((l) => renglon_sumar(l, p))} />
      <table className="tabla renglones">
        <thead>
          <tr>
            <th>Producto</th>
            <th className="numero">Cantidad</th>
            <th className="numero">{discrimina ? 'Costo de cada una (sin IVA)' : 'Costo de cada una'}</th>
            <th className="numero">Total</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {renglones.length === 0 ? (
            <tr>
              <td colSpan={5} className="vacio">
                <strong>Sin productos</strong>
                <p>Escaneá el primero o buscalo arriba.</p>
              </td>
            </tr>
          ) : (
            renglones.map((r) => {
              const t = total_de_renglon(r);
              return (
                <tr key={r.producto.id}>
                  <td>
                    {r.producto.nombre}
                    <small className="tenue bloque">{codigo_de(r.producto)}</small>
                  </td>
                  <td className="numero">
                    <input
                      id={`recepcion-cantidad-${r.producto.id}`}
                      className="angosto"
                      aria-label={`Cantidad de ${r.producto.nombre}`}
                      aria-invalid={invalido(`cantidad-${r.producto.id}`)}
                      inputMode="decimal"
                      value={r.cantidad}
                      onFocus={(e) => e.target.select()}
                      onChange={(e) => cambiar(r.producto.id, 'cantidad', e.target.value)}
                    />
                  </td>
                  <td className="numero">
                    <input
                      id={`recepcion-costo-${r.producto.id}`}
                      className="angosto"
                      aria-label={`Costo de ${r.producto.nombre}`}
                      aria-invalid={invalido(`costo-${r.producto.id}`)}
                      inputMode="decimal"
                      placeholder={r.producto.costoPromedioCents > 0 ? importe_para_editar(r.producto.costoPromedioCents) : 'Sin costo'}
                      value={r.costo}
                      onChange={(e) => cambiar(r.producto.id, 'costo', e.target.value)}
                    />
                  </td>
                  <td className="numero cifra">{t ? importe_mostrar(t) : '—'}</td>
                  <td>
                    <button
                      type="button"
                      className="quitar"
                      aria-label={`Sacar ${r.producto.nombre}`}
                      onClick={() => setRenglones((l) => l.filter((x) => x.producto.id !== r.producto.id))}
                    >
                      ×
                    </button>
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
      <div className="pie-de-recepcion">
        {total > 0 ? (
          <>
            <span>Le debés al proveedor</span>
            <strong className="cifra">{importe_mostrar(total)}</strong>
          </>
        ) : (
          <span className="tenue">Sin costo cargado: entra al stock y no suma deuda.</span>
        )}
      </div>
      {falla && <CajaDeFalla falla={falla} />}
      {creando && (
        <DialogoDeFicha
          titulo="Nuevo proveedor"
          descripcion="Para la recepción de mercadería y su cuenta corriente."
          boton="Crear proveedor"
          ficha={null}
          comandos={{ crear: 'proveedor_crear', editar: 'proveedor_editar' }}
          deProveedor
          alCerrar={() => setCreando(false)}
          alGuardar={(p) => {
            setCreando(false);
            void leerProveedores(p.id);
          }}
        />
      )}
    </Dialogo>
  );
}
