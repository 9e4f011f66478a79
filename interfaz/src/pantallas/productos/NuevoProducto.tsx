// El diálogo "Nuevo producto": la búsqueda en el catálogo de referencia, el formulario y
// el stock inicial, que va en una segunda llamada. Si esa segunda falla, el producto ya
// quedó creado: se avisa y el diálogo termina igual.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { Campo, Insignia, Interruptor } from '../../comunes/piezas';
import { useEnterQueEspera, useMontada, useUltimaLlamada } from '../../comunes/lectura';
import { useSesionYComercio } from '../../comunes/sesion';
import { es_alicuota } from '../../dinero/alicuotas';
import { comando_llamar } from '../../puente/comando';
import { catalogo_info_leer } from '../rubro/catalogo';
import { OpcionesDeAlicuota } from './OpcionesDeAlicuota';
import { type Producto } from './catalogo';
import { alta_revisar, type FormularioNuevo } from './formularios';
import { LARGOS } from '../../comunes/largos';

export type ResultadoDeCatalogo = {
  gtin: string;
  nombre: string;
  familiaNombre: string | null;
  codigoBarras: string | null;
  alicuotaIva: string | null;
};

export type Precarga = { codigoBarras?: string; resultado?: ResultadoDeCatalogo };

const DE_FABRICA: FormularioNuevo = {
  nombre: '',
  codigo: '',
  codigoBarras: '',
  precio: '',
  alicuotaIva: 'VEINTIUNO',
  unidad: 'unidad',
  controlaStock: true,
  stockInicial: '',
  costo: '',
};

function tomar(f: FormularioNuevo, r: ResultadoDeCatalogo, escaneado?: string): [FormularioNuevo, boolean] {
  const sugerido = es_alicuota(r.alicuotaIva);
  return [
    {
      ...f,
      nombre: r.nombre,
      codigoBarras: escaneado?.trim() ? escaneado : (r.codigoBarras ?? ''),
      alicuotaIva: sugerido ? r.alicuotaIva! : f.alicuotaIva,
    },
    sugerido,
  ];
}

export function NuevoProducto({
  precarga,
  alCrear,
  alCerrar,
}: {
  precarga?: Precarga;
  alCrear: (p: Producto) => void;
  alCerrar: () => void;
}) {
  const { discrimina } = useSesionYComercio();
  const avisar = useAvisar();
  const [f, setF] = useState<FormularioNuevo>(() => {
    const base = { ...DE_FABRICA, codigoBarras: precarga?.codigoBarras ?? '' };
    return precarga?.resultado ? tomar(base, precarga.resultado, precarga.codigoBarras)[0] : base;
  });
  const [sugerido, setSugerido] = useState(() => !!precarga?.resultado && es_alicuota(precarga.resultado.alicuotaIva));
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);
  const [conCatalogo, setConCatalogo] = useState(false);
  const [busqueda, setBusqueda] = useState('');
  const [resultados, setResultados] = useState<ResultadoDeCatalogo[]>([]);
  // Lo buscado a lo que contestan los resultados: mientras llega la respuesta a lo de ahora
  // se ven los de antes, pero Enter no los toma.
  const [contestado, setContestado] = useState<string | null>(null);
  const [buscado, setBuscado] = useState(false);
  // Una búsqueda que falló (la que se cortó por abarcar demasiado) dice lo suyo en lugar de
  // "no lo encontramos".
  const [fallaDeBusqueda, setFallaDeBusqueda] = useState<Falla | null>(null);
  const [resaltado, setResaltado] = useState(0);
  const refs = {
    nombre: useRef<HTMLInputElement>(null),
    precio: useRef<HTMLInputElement>(null),
  };
  const nueva = useUltimaLlamada();
  const campo = (c: keyof FormularioNuevo) => (v: string | boolean) => setF((x) => ({ ...x, [c]: v }));

  const montada = useMontada();
  useEffect(() => {
    void catalogo_info_leer().then((info) => montada() && setConCatalogo(info !== null));
  }, []);
  // Al abrir, antes de pintar: lo que se tipea apenas aparece va al campo.
  useLayoutEffect(() => {
    (precarga ? refs.precio : refs.nombre).current?.focus();
  }, []);

  useEffect(() => {
    const t = busqueda.trim();
    setBuscado(false);
    if (t.length < 2) {
      setResultados([]);
      setContestado(t);
      return;
    }
    const vigente = nueva();
    const reloj = setTimeout(async () => {
      const r = await comando_llamar('catalogo_buscar_por_texto', { texto: t, limite: 8 });
      if (!vigente()) return;
      const lista = r.ok ? r.data : [];
      setFallaDeBusqueda(falla_de(r));
      setResultados(lista);
      setContestado(t);
      setResaltado(0);
      setBuscado(true);
      enter.contesto(t, lista[0]);
    }, 250);
    return () => clearTimeout(reloj);
  }, [busqueda]);

  function elegir(r: ResultadoDeCatalogo) {
    const [nuevo, s] = tomar(f, r, precarga?.codigoBarras);
    setF(nuevo);
    setSugerido(s);
    setBusqueda('');
    setResultados([]);
    refs.precio.current?.focus();
  }
  const enter = useEnterQueEspera(elegir);

  async function crear() {
    if (enviando) return;
    const revision = alta_revisar(f);
    if (!revision.ok) {
      setFalla(revision.falla);
      document.getElementById(`nuevo-${revision.falla.campo}`)?.focus();
      return;
    }
    setEnviando(true);
    setFalla(null);
    const r = await comando_llamar('producto_crear', { datos: revision.valor.datos });
    if (!r.ok) {
      setEnviando(false);
      setFalla(falla_de(r));
      return;
    }
    const inicial = revision.valor.stockInicial;
    if (inicial) {
      const m = await comando_llamar('stock_registrar_movimiento', {
        datos: {
          productoId: r.data.id,
          tipo: 'entrada',
          cantidadMili: inicial.cantidadMili,
          costoUnitarioCents: inicial.costoUnitarioCents,
          origen: 'inicial',
          nota: 'Carga inicial',
        },
      });
      if (!m.ok) avisar('El producto quedó creado, pero el stock inicial no entró.', m.error, 'error');
    }
    setEnviando(false);
    alCrear(r.data);
  }

  const invalido = (c: string) => falla?.campo === c;
  return (
    <Dialogo
      titulo="Nuevo producto"
      ancho="32rem"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={enviando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" form="form-nuevo-producto" className="primario" disabled={enviando}>
            {enviando ? 'Guardando…' : 'Crear producto'}
          </button>
        </>
      }
    >
      <p>Lo que cargues acá queda en esta caja y se vende al toque.</p>
      <form
        id="form-nuevo-producto"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void crear();
        }}
      >
        {conCatalogo && (
          <div className="buscador-de-catalogo">
            <Campo etiqueta="Buscar en el catálogo">
              {(p) => (
                <input
                  {...p}
                  placeholder="Yerba, alfajor, 7790…"
                  value={busqueda}
                  role="combobox"
                  aria-expanded={resultados.length > 0}
                  aria-controls="resultados-catalogo"
                  onChange={(e) => setBusqueda(e.target.value)}
                  onKeyDown={(e) => {
                    const n = resultados.length;
                    const t = busqueda.trim();
                    // Con algo buscado, Enter toma lo marcado de lo que contesta a ese texto (si
                    // no llegó, lo espera) y nunca manda el formulario.
                    if (e.key === 'Enter' && t !== '') {
                      e.preventDefault();
                      if (!e.repeat) enter.enter(t, contestado, resultados[resaltado]);
                    } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && n > 0) {
                      e.preventDefault();
                      setResaltado((i) => (i + (e.key === 'ArrowDown' ? 1 : n - 1)) % n);
                    }
                  }}
                />
              )}
            </Campo>
            {resultados.length > 0 && (
              <ul role="listbox" id="resultados-catalogo" className="lista-de-resultados">
                {resultados.map((r, i) => (
                  <li
                    key={r.gtin}
                    role="option"
                    aria-selected={i === resaltado}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => elegir(r)}
                  >
                    <span>{r.nombre}</span>
                    {r.familiaNombre && <small>{r.familiaNombre}</small>}
                  </li>
                ))}
              </ul>
            )}
            {buscado && resultados.length === 0 && busqueda.trim().length >= 2 && (
              <p className="tenue">
                {fallaDeBusqueda ? `${fallaDeBusqueda.error} ${fallaDeBusqueda.ayuda ?? ''}`.trim() : 'No lo encontramos: cargalo a mano abajo.'}
              </p>
            )}
          </div>
        )}
        {falla && <CajaDeFalla falla={falla} />}
        <Campo id="nuevo-nombre" etiqueta="Nombre" invalido={invalido('nombre')}>
          {(p) => (
            <input {...p} ref={refs.nombre} maxLength={LARGOS['producto.nombre']} placeholder="Coca-Cola 600 ml" value={f.nombre} onChange={(e) => campo('nombre')(e.target.value)} />
          )}
        </Campo>
        <div className="fila-de-campos">
          <Campo id="nuevo-codigo" etiqueta="Código" ayuda="El tuyo, si usás uno." invalido={invalido('codigo')}>
            {(p) => <input {...p} maxLength={LARGOS['producto.codigo']} value={f.codigo} onChange={(e) => campo('codigo')(e.target.value)} />}
          </Campo>
          <Campo id="nuevo-codigoBarras" etiqueta="Código de barras" ayuda="Pasalo por el lector con el cursor acá." invalido={invalido('codigoBarras')}>
            {(p) => (
              <input {...p} maxLength={LARGOS['producto.codigoBarras']} value={f.codigoBarras} onChange={(e) => campo('codigoBarras')(e.target.value)} />
            )}
          </Campo>
        </div>
        <div className="fila-de-campos">
          <Campo id="nuevo-precio"
            etiqueta="Precio"
            ayuda={discrimina ? 'Lo que paga el cliente, con IVA incluido.' : 'Lo que paga el cliente.'}
            invalido={invalido('precio') || invalido('precioFinalCents')}
          >
            {(p) => (
              <input
                {...p}
                ref={refs.precio}
                inputMode="decimal"
                placeholder="1500,00"
                value={f.precio}
                onChange={(e) => campo('precio')(e.target.value)}
              />
            )}
          </Campo>
          {discrimina && (
            <Campo id="nuevo-alicuotaIva" etiqueta="IVA" ayuda={sugerido ? <Insignia>sugerido</Insignia> : undefined} invalido={invalido('alicuotaIva')}>
              {(p) => (
                <select
                  {...p}
                  value={f.alicuotaIva}
                  onChange={(e) => {
                    setSugerido(false);
                    campo('alicuotaIva')(e.target.value);
                  }}
                >
                  <OpcionesDeAlicuota />
                </select>
              )}
            </Campo>
          )}
        </div>
        <Interruptor
          etiqueta="Llevar stock"
          ayuda="Descontá cada venta y avisá cuando se termina."
          valor={f.controlaStock}
          cambiar={campo('controlaStock')}
        />
        {f.controlaStock && (
          <div className="fila-de-campos">
            <Campo id="nuevo-stockInicial" etiqueta="Stock inicial" ayuda="Lo que tenés hoy." invalido={invalido('stockInicial')}>
              {(p) => (
                <input
                  {...p}
                  inputMode="decimal"
                  placeholder="0"
                  value={f.stockInicial}
                  onChange={(e) => campo('stockInicial')(e.target.value)}
                />
              )}
            </Campo>
            <Campo id="nuevo-costo"
              etiqueta={discrimina ? 'Costo (sin IVA)' : 'Costo'}
              ayuda={discrimina ? 'Lo que te sale a vos, sin el IVA. Opcional.' : 'Lo que pagaste, con todo incluido. Opcional.'}
              invalido={invalido('costo')}
            >
              {(p) => (
                <input
                  {...p}
                  inputMode="decimal"
                  placeholder="0,00"
                  value={f.costo}
                  onChange={(e) => campo('costo')(e.target.value)}
                />
              )}
            </Campo>
          </div>
        )}
      </form>
    </Dialogo>
  );
}
