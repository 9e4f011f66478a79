// El diálogo "Etiquetas de precio": qué productos, por la impresora del ticket o en una
// hoja A4, cuántas copias; revisa los topes antes de llamar a la caja.
import { useEffect, useState } from 'react';
import { aviso_de_archivo_mostrar } from '../../comunes/AvisoDeArchivo';
import { CajaDeFalla, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useUltimaLlamada } from '../../comunes/lectura';
import { Campo } from '../../comunes/piezas';
import { useSesionYComercio } from '../../comunes/sesion';
import { numero_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import type { Producto } from './catalogo';

type Formato = 'termica' | 'hoja';
type Form = { origen: 'seleccion' | 'visibles'; formato: Formato; copias: string; columnas: string; filas: string; conBordes: boolean };
export type Omitida = { nombre: string; motivo: string };
type Resultado = { titulo: string; lugar: string; omitidas: Omitida[] };

const TOPE_DE_PRODUCTOS = 500;
const entero_en = (t: string, max: number) => /^\d+$/.test(t.trim()) && Number(t) >= 1 && Number(t) <= max;

export function cuenta_de_etiquetas(productos: number, f: Pick<Form, 'formato' | 'copias' | 'columnas' | 'filas'>): string {
  const copias = /^\d+$/.test(f.copias.trim()) ? Number(f.copias) : 0;
  const etiquetas = productos * copias;
  const por_hoja = Number(f.columnas) * Number(f.filas);
  const hojas = f.formato === 'hoja' && por_hoja > 0 ? Math.ceil(etiquetas / por_hoja) : null;
  let t = etiquetas === 1 ? 'Sale 1 etiqueta' : `Salen ${numero_mostrar(etiquetas)} etiquetas`;
  if (hojas !== null && etiquetas > 0) t += `, en ${numero_mostrar(hojas)} ${hojas === 1 ? 'hoja' : 'hojas'}`;
  return t + '.';
}

export function Etiquetas({ lista, marcadas, alCerrar }: { lista: Producto[]; marcadas: ReadonlySet<string>; alCerrar: () => void }) {
  const { discrimina } = useSesionYComercio();
  const marcadosEnLista = lista.filter((p) => marcadas.has(p.id));
  const por_omision = (habilitada: boolean): Form => ({
    origen: marcadosEnLista.length > 0 ? 'seleccion' : 'visibles',
    formato: habilitada ? 'termica' : 'hoja',
    copias: '1',
    columnas: '3',
    filas: '8',
    conBordes: true,
  });
  const [f, setF] = useState<Form>(() => por_omision(false));
  const [impresora, setImpresora] = useState<{ habilitada: boolean; anchoMm: number } | null>(null);
  const [errores, setErrores] = useState<Record<string, string>>({});
  const [falla, setFalla] = useState<Falla | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const [resultado, setResultado] = useState<Resultado | null>(null);

  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    void comando_llamar('impresora_leer_config').then((r) => {
      if (!vigente() || !r.ok) return;
      setImpresora(r.data);
      setF(por_omision(r.data.habilitada));
    });
  }, []);

  const cambiar = <K extends keyof Form>(k: K, v: Form[K]) => {
    setF((x) => ({ ...x, [k]: v }));
    setErrores({});
  };
  const elegidos = (f.origen === 'seleccion' ? marcadosEnLista : lista).map((p) => p.id);

  async function enviar() {
    if (ocupado) return;
    const e: Record<string, string> = {};
    if (elegidos.length === 0) e.productos = 'Elegí al menos un producto.';
    else if (elegidos.length > TOPE_DE_PRODUCTOS) e.productos = `Se pueden imprimir hasta ${TOPE_DE_PRODUCTOS} productos por vez.`;
    if (!entero_en(f.copias, 99)) e.copias = 'De 1 a 99 copias.';
    if (f.formato === 'hoja') {
      if (!entero_en(f.columnas, 6)) e.columnas = 'De 1 a 6 columnas.';
      if (!entero_en(f.filas, 20)) e.filas = 'De 1 a 20 filas.';
    }
    setErrores(e);
    if (Object.keys(e).length > 0) return;
    const hoja = f.formato === 'hoja';
    const pedido = {
      productoIds: elegidos,
      copias: Number(f.copias),
      columnas: hoja ? Number(f.columnas) : null,
      filas: hoja ? Number(f.filas) : null,
      conBordes: hoja ? f.conBordes : null,
    };
    setOcupado(true);
    setFalla(null);
    const r = await comando_llamar(
      hoja ? 'etiquetas_generar_hoja' : 'etiquetas_imprimir_termica',
      { pedido },
    );
    setOcupado(false);
    if (!r.ok) {
      const campo = r.campo === 'productoIds' ? 'productos' : r.campo;
      if (campo && ['productos', 'copias', 'columnas', 'filas'].includes(campo)) return setErrores({ [campo]: r.error });
      return setFalla({ error: r.error, ayuda: r.ayuda });
    }
    const n = r.data.etiquetas;
    let lugar = 'Salieron por la impresora del ticket.';
    if (hoja) {
      if (r.data.ruta) aviso_de_archivo_mostrar('Hoja de etiquetas guardada', r.data.ruta);
      const p = r.data.paginas ?? 0;
      lugar = `La hoja quedó guardada (${numero_mostrar(p)} ${p === 1 ? 'hoja' : 'hojas'}). Abrila desde el aviso para imprimirla.`;
    }
    setResultado({ titulo: n === 1 ? '1 etiqueta lista.' : `${numero_mostrar(n)} etiquetas listas.`, lugar, omitidas: r.data.omitidas });
  }

  if (resultado)
    return (
      <Dialogo
        titulo="Etiquetas de precio"
        alCerrar={alCerrar}
        acciones={
          <button type="button" className="primario" data-foco-inicial autoFocus onClick={alCerrar}>
            Listo
          </button>
        }
      >
        <div className="panel-de-exito">
          <strong>{resultado.titulo}</strong>
          <p>{resultado.lugar}</p>
        </div>
        {resultado.omitidas.length > 0 && (
          <section>
            <h3>No llevaron etiqueta</h3>
            <ul>
              {resultado.omitidas.map((o, i) => (
                <li key={i}>{o.nombre ? `${o.nombre}: ${o.motivo}` : o.motivo}</li>
              ))}
            </ul>
          </section>
        )}
      </Dialogo>
    );

  const error_de = (c: string) => errores[c] && <small className="texto-peligro">{errores[c]}</small>;
  return (
    <Dialogo
      titulo="Etiquetas de precio"
      alCerrar={ocupado ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={ocupado} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" form="form-etiquetas" className="primario" disabled={ocupado || elegidos.length === 0}>
            {ocupado ? 'Armando…' : f.formato === 'termica' ? 'Imprimir' : 'Armar la hoja'}
          </button>
        </>
      }
    >
      <p>{discrimina ? 'Con el precio final, el precio sin impuestos nacionales, el código de barras y la fecha.' : 'Con el precio, el código de barras y la fecha.'}</p>
      <form
        id="form-etiquetas"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void enviar();
        }}
      >
        <fieldset className="radios">
          <legend>Productos</legend>
          <label className={marcadosEnLista.length === 0 ? 'apagado' : undefined}>
            <input type="radio" name="origen" checked={f.origen === 'seleccion'} disabled={marcadosEnLista.length === 0} onChange={() => cambiar('origen', 'seleccion')} />
            Los marcados ({numero_mostrar(marcadosEnLista.length)})
          </label>
          <label className={lista.length === 0 ? 'apagado' : undefined}>
            <input type="radio" name="origen" checked={f.origen === 'visibles'} disabled={lista.length === 0} onChange={() => cambiar('origen', 'visibles')} />
            Todos los de la lista ({numero_mostrar(lista.length)})
          </label>
          {error_de('productos')}
        </fieldset>
        <fieldset className="radios">
          <legend>Dónde se imprimen</legend>
          <div className="segmentado" role="radiogroup" aria-label="Formato de la etiqueta">
            {(['termica', 'hoja'] as const).map((x) => (
              <button key={x} type="button" role="radio" aria-checked={f.formato === x} onClick={() => cambiar('formato', x)}>
                {x === 'termica' ? 'Impresora del ticket' : 'Hoja A4 con etiquetas'}
              </button>
            ))}
          </div>
          {f.formato === 'termica' && impresora && (
            <small className="tenue">
              {impresora.habilitada
                ? `Sale una tira por etiqueta, de ${impresora.anchoMm} mm.`
                : 'La impresora del ticket está apagada. Prendela en Configuración o usá la hoja A4.'}
            </small>
          )}
        </fieldset>
        <div className="fila-de-campos">
          <Campo etiqueta="Copias de cada una" invalido={!!errores.copias} ayuda={error_de('copias')}>
            {(p) => <input {...p} data-foco-inicial inputMode="numeric" value={f.copias} onChange={(e) => cambiar('copias', e.target.value)} />}
          </Campo>
          {f.formato === 'hoja' && (
            <>
              <Campo etiqueta="Columnas" invalido={!!errores.columnas} ayuda={error_de('columnas')}>
                {(p) => <input {...p} inputMode="numeric" value={f.columnas} onChange={(e) => cambiar('columnas', e.target.value)} />}
              </Campo>
              <Campo etiqueta="Filas" invalido={!!errores.filas} ayuda={error_de('filas')}>
                {(p) => <input {...p} inputMode="numeric" value={f.filas} onChange={(e) => cambiar('filas', e.target.value)} />}
              </Campo>
            </>
          )}
        </div>
        {f.formato === 'hoja' && (
          <label className="casilla">
            <input type="checkbox" checked={f.conBordes} onChange={(e) => cambiar('conBordes', e.target.checked)} />
            Marcar el contorno para recortar
          </label>
        )}
        <p className="cuenta-de-etiquetas">{cuenta_de_etiquetas(elegidos.length, f)}</p>
        {falla && <CajaDeFalla falla={falla} />}
      </form>
    </Dialogo>
  );
}
