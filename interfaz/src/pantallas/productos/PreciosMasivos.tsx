// El diálogo "Actualizar precios": el criterio, la vista previa que calcula la caja y el
// cambio, que manda el mismo criterio que dio la vista. Lo que contesta la caja después
// de cerrar el diálogo no cambia nada.
import { useEffect, useState } from 'react';
import { Dialogo } from '../../comunes/Dialogo';
import { useMontada } from '../../comunes/lectura';
import { Campo, Insignia } from '../../comunes/piezas';
import { useSesionYComercio } from '../../comunes/sesion';
import { dia_hora_mostrar, importe_mostrar, numero_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';

export type Criterio = {
  alcance: 'todos' | 'proveedor' | 'seleccion';
  proveedorId: string | null;
  ids: string[];
  modo: 'aumento' | 'baja' | 'fijo';
  valor: string;
  redondeo: 'ninguno' | '10' | '50' | '100';
};
type FilaDeVista = { id: string; nombre: string; codigo: string | null; precioActualCents: number; precioNuevoCents: number; estado: 'cambia' | 'sin_cambio' | 'queda_en_cero' };
export type Vista = { criterio: string; cambian: number; sinCambio: number; quedanEnCero: number; filas: FilaDeVista[] };
export type Operacion = { id: string; fecha: string; criterio: string; cantidad: number; usuario: string | null };

const POR_PAGINA = 10;
const REDONDEOS = [
  { valor: 'ninguno', etiqueta: 'Sin redondeo' },
  { valor: '10', etiqueta: 'A $ 10' },
  { valor: '50', etiqueta: 'A $ 50' },
  { valor: '100', etiqueta: 'A $ 100' },
] as const;

function fecha_corta(t: string): string {
  return Number.isNaN(new Date(t).getTime()) ? '' : dia_hora_mostrar(t);
}

function Radios<T extends string>({ grupo, valor, opciones, cambiar }: { grupo: string; valor: T; opciones: { valor: T; etiqueta: string; deshabilitado?: boolean }[]; cambiar: (v: T) => void }) {
  return (
    <fieldset className="radios">
      <legend>{grupo}</legend>
      {opciones.map((o) => (
        <label key={o.valor} className={o.deshabilitado ? 'apagado' : undefined}>
          <input type="radio" name={grupo} checked={valor === o.valor} disabled={o.deshabilitado} onChange={() => cambiar(o.valor)} />
          {o.etiqueta}
        </label>
      ))}
    </fieldset>
  );
}

export function PreciosMasivos({ marcados, alAplicar, alCerrar }: { marcados: string[]; alAplicar: () => void; alCerrar: () => void }) {
  const { discrimina } = useSesionYComercio();
  const [paso, setPaso] = useState<'criterio' | 'vista' | 'listo'>('criterio');
  const [f, setF] = useState({
    alcance: (marcados.length > 0 ? 'seleccion' : 'todos') as Criterio['alcance'],
    proveedorId: '',
    modo: 'aumento' as Criterio['modo'],
    valor: '',
    redondeo: 'ninguno' as Criterio['redondeo'],
  });
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<{ texto: string; campo: string | null } | null>(null);
  const [proveedores, setProveedores] = useState<{ id: string; nombre: string }[]>([]);
  const [historial, setHistorial] = useState<Operacion[]>([]);
  const [vista, setVista] = useState<{ criterio: Criterio; datos: Vista } | null>(null);
  const [cambiados, setCambiados] = useState(0);
  const [pagina, setPagina] = useState(1);
  const montada = useMontada();

  useEffect(() => {
    void comando_llamar('proveedor_listar', { busqueda: null, incluirInactivos: false }).then(
      (r) => montada() && r.ok && setProveedores(r.data),
    );
    void comando_llamar('precios_masivos_historial', { limite: 5 }).then((r) => montada() && r.ok && setHistorial(r.data));
  }, []);

  const cambiar = <K extends keyof typeof f>(k: K, v: (typeof f)[K]) => {
    setF((x) => ({ ...x, [k]: v }));
    setError(null);
  };

  async function verCambios() {
    if (ocupado) return;
    setPagina(1);
    if (f.alcance === 'seleccion' && marcados.length === 0) return setError({ texto: 'Marcá al menos un producto de la lista.', campo: 'ids' });
    if (f.alcance === 'proveedor' && !f.proveedorId) return setError({ texto: 'Elegí un proveedor.', campo: 'proveedorId' });
    if (f.valor.trim() === '') return setError({ texto: f.modo === 'fijo' ? 'Poné el precio.' : 'Poné el porcentaje.', campo: 'valor' });
    const criterio: Criterio = {
      alcance: f.alcance,
      proveedorId: f.alcance === 'proveedor' ? f.proveedorId : null,
      ids: f.alcance === 'seleccion' ? marcados : [],
      modo: f.modo,
      valor: f.valor.trim(),
      redondeo: f.redondeo,
    };
    setOcupado(true);
    const r = await comando_llamar('precios_masivos_previsualizar', { criterio });
    if (!montada()) return;
    setOcupado(false);
    if (!r.ok) {
      const campo = r.campo && ['valor', 'proveedorId', 'ids'].includes(r.campo) ? r.campo : null;
      return setError({ texto: [r.error, r.ayuda].filter(Boolean).join(' '), campo });
    }
    setVista({ criterio, datos: r.data });
    setPaso('vista');
  }

  async function aplicar() {
    if (ocupado || !vista) return;
    setOcupado(true);
    setError(null);
    const r = await comando_llamar('precios_masivos_aplicar', { criterio: vista.criterio });
    if (!montada()) return;
    setOcupado(false);
    if (!r.ok) return setError({ texto: [r.error, r.ayuda].filter(Boolean).join(' '), campo: null });
    setCambiados(r.data.cambiados);
    setPaso('listo');
    alAplicar();
  }

  let cuerpo;
  let acciones;
  if (paso === 'criterio') {
    cuerpo = (
      <>
        <p>Elegí qué productos y cuánto cambian.</p>
        <Radios
          grupo="Qué productos"
          valor={f.alcance}
          cambiar={(v) => cambiar('alcance', v)}
          opciones={[
            { valor: 'todos', etiqueta: 'Todos' },
            { valor: 'proveedor', etiqueta: 'Los de un proveedor' },
            { valor: 'seleccion', etiqueta: `Los que marqué (${marcados.length})`, deshabilitado: marcados.length === 0 },
          ]}
        />
        {f.alcance === 'proveedor' && (
          <Campo etiqueta="Proveedor" ayuda="Los productos que le recibiste." invalido={error?.campo === 'proveedorId'}>
            {(p) => (
              <select {...p} value={f.proveedorId} onChange={(e) => cambiar('proveedorId', e.target.value)}>
                <option value="" disabled>
                  Elegí el proveedor
                </option>
                {proveedores.map((x) => (
                  <option key={x.id} value={x.id}>
                    {x.nombre}
                  </option>
                ))}
              </select>
            )}
          </Campo>
        )}
        <Radios
          grupo="Qué cambio"
          valor={f.modo}
          cambiar={(v) => cambiar('modo', v)}
          opciones={[
            { valor: 'aumento', etiqueta: 'Subir' },
            { valor: 'baja', etiqueta: 'Bajar' },
            { valor: 'fijo', etiqueta: 'Precio fijo' },
          ]}
        />
        <div className="fila-de-campos">
          <div className="campo con-unidad">
            <label htmlFor="precios-valor" className={f.modo === 'fijo' ? 'solo-lector' : undefined}>
              {f.modo === 'fijo' ? 'Precio' : 'Porcentaje'}
            </label>
            <div>
              {f.modo === 'fijo' && <span>$</span>}
              <input
                id="precios-valor"
                data-foco-inicial
                inputMode="decimal"
                aria-invalid={error?.campo === 'valor'}
                placeholder={f.modo === 'fijo' ? (discrimina ? 'Precio con IVA' : 'Precio') : 'Porcentaje'}
                value={f.valor}
                onChange={(e) => cambiar('valor', e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && void verCambios()}
              />
              {f.modo !== 'fijo' && <span>%</span>}
            </div>
          </div>
          <Campo etiqueta="Redondeo">
            {(p) => (
              <select {...p} value={f.redondeo} onChange={(e) => cambiar('redondeo', e.target.value as Criterio['redondeo'])}>
                {REDONDEOS.map((r) => (
                  <option key={r.valor} value={r.valor}>
                    {r.etiqueta}
                  </option>
                ))}
              </select>
            )}
          </Campo>
        </div>
        {historial.length > 0 && (
          <section className="historial">
            <h3>Últimas actualizaciones</h3>
            <ul>
              {historial.map((o) => (
                <li key={o.id}>
                  {[fecha_corta(o.fecha), o.criterio, `${numero_mostrar(o.cantidad)} ${o.cantidad === 1 ? 'producto' : 'productos'}`, o.usuario]
                    .filter((x) => x !== null)
                    .join(' · ')}
                </li>
              ))}
            </ul>
          </section>
        )}
      </>
    );
    acciones = (
      <>
        <button type="button" disabled={ocupado} onClick={alCerrar}>
          Cancelar
        </button>
        <button type="button" className="primario" disabled={ocupado} onClick={() => void verCambios()}>
          {ocupado ? 'Calculando…' : 'Ver cambios'}
        </button>
      </>
    );
  } else if (paso === 'vista' && vista) {
    const d = vista.datos;
    const paginas = Math.max(1, Math.ceil(d.filas.length / POR_PAGINA));
    const actual = Math.min(pagina, paginas);
    const filas = d.filas.slice((actual - 1) * POR_PAGINA, actual * POR_PAGINA);
    cuerpo = (
      <>
        <p>Mirá el precio de hoy y el nuevo antes de cambiarlos.</p>
        <p className="criterio">{d.criterio}</p>
        <p className="cuentas">
          <span>{numero_mostrar(d.cambian)} cambian</span>
          {d.sinCambio > 0 && <span className="tenue">{numero_mostrar(d.sinCambio)} sin cambio</span>}
          {d.quedanEnCero > 0 && <Insignia tipo="aviso">{numero_mostrar(d.quedanEnCero)} quedarían en $ 0 y no se tocan</Insignia>}
        </p>
        <table className="tabla">
          <thead>
            <tr>
              <th>Producto</th>
              <th className="numero">Hoy</th>
              <th className="numero">Nuevo</th>
              <th>
                <span className="solo-lector">Estado</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {filas.map((x) => (
              <tr key={x.id}>
                <td>
                  {x.nombre} {x.codigo && <small className="tenue">{x.codigo}</small>}
                </td>
                <td className="numero cifra">{importe_mostrar(x.precioActualCents)}</td>
                <td className="numero cifra">{x.estado === 'cambia' ? importe_mostrar(x.precioNuevoCents) : '—'}</td>
                <td>
                  {x.estado === 'cambia' ? 'Cambia' : x.estado === 'sin_cambio' ? <span className="tenue">Sin cambio</span> : <Insignia tipo="aviso">Quedaría en $ 0</Insignia>}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {paginas > 1 && (
          <div className="paginador">
            <button type="button" disabled={actual === 1} onClick={() => setPagina(actual - 1)}>
              Anteriores
            </button>
            <span>
              Página {actual} de {paginas}
            </span>
            <button type="button" disabled={actual === paginas} onClick={() => setPagina(actual + 1)}>
              Siguientes
            </button>
          </div>
        )}
      </>
    );
    acciones = (
      <>
        <button
          type="button"
          disabled={ocupado}
          onClick={() => {
            setPaso('criterio');
            setError(null);
          }}
        >
          Volver
        </button>
        <button type="button" className="primario" data-foco-inicial disabled={ocupado || d.cambian === 0} onClick={() => void aplicar()}>
          {ocupado ? 'Cambiando…' : d.cambian === 0 ? 'Ningún precio cambia' : `Cambiar ${numero_mostrar(d.cambian)} ${d.cambian === 1 ? 'precio' : 'precios'}`}
        </button>
      </>
    );
  } else {
    cuerpo = (
      <>
        <p>Los precios ya están cambiados.</p>
        <div className="panel-de-exito">
          Listo: cambiamos el precio de {numero_mostrar(cambiados)} {cambiados === 1 ? 'producto.' : 'productos.'}
        </div>
      </>
    );
    acciones = (
      <button type="button" className="primario" data-foco-inicial autoFocus onClick={alCerrar}>
        Listo
      </button>
    );
  }

  return (
    <Dialogo titulo="Actualizar precios" ancho="40rem" alCerrar={ocupado ? undefined : alCerrar} acciones={acciones}>
      {cuerpo}
      {error && (
        <p className="linea-de-error" role="alert">
          {error.texto}
        </p>
      )}
    </Dialogo>
  );
}
