// A nombre de quién va la venta (F6): un cliente de la agenda, un receptor suelto o el
// consumidor final. La caja lo vuelve a abrir cuando rechaza el receptor de una factura.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Dialogo } from '../../comunes/Dialogo';
import { useEnterQueEspera, useUltimaLlamada } from '../../comunes/lectura';
import { TIPOS_DE_DOCUMENTO, documento_formatear, documento_tipo_sugerir, documento_validar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { Opcion } from './Busqueda';
import { CONSUMIDOR_FINAL, es_consumidor_final, marca_mover, type Cliente } from './venta_en_curso';
import { LARGOS } from '../../comunes/largos';

export const CONDICIONES_IVA = [
  { id: 'consumidor_final', etiqueta: 'Consumidor final' },
  { id: 'responsable_inscripto', etiqueta: 'Responsable inscripto' },
  { id: 'monotributo', etiqueta: 'Monotributo' },
  { id: 'exento', etiqueta: 'Exento' },
  { id: 'no_responsable', etiqueta: 'No responsable' },
] as const;

export type CampoDelReceptor = 'nombre' | 'docNro' | 'condicionIva';
export type RechazoDelReceptor = { error: string; campo: CampoDelReceptor; sinFactura: boolean };

// Con CUIT o CUIL el consumidor final pasa a inscripto; con DNI o sin documento, al revés.
export function condicion_para_tipo(tipo: number, condicion: string): string {
  if (tipo === 80 || tipo === 86) return condicion === 'consumidor_final' ? 'responsable_inscripto' : condicion;
  return 'consumidor_final';
}

// El receptor tipeado, o el error y su campo.
export function receptor_leer(f: { nombre: string; docTipo: number; docNro: string; condicionIva: string }): Cliente | { error: string; campo: CampoDelReceptor } {
  const nombre = f.nombre.trim().replace(/\s+/g, ' ');
  const docNro = f.docNro.replace(/\D/g, '');
  if (nombre === '' && docNro === '') return CONSUMIDOR_FINAL;
  const mal = documento_validar(f.docTipo, docNro);
  if (mal) return { error: mal, campo: 'docNro' };
  if (nombre === '') return { error: 'Poné a nombre de quién va la venta.', campo: 'nombre' };
  return { id: null, nombre, docTipo: docNro === '' ? 99 : f.docTipo, docNro, condicionIva: f.condicionIva };
}

export function ClienteDeVenta({
  cliente,
  rechazo,
  enviando,
  alElegir,
  alCerrar,
  alCerrarSinFactura,
}: {
  cliente: Cliente;
  rechazo: RechazoDelReceptor | null;
  enviando: boolean;
  alElegir: (c: Cliente) => void;
  alCerrar: () => void;
  alCerrarSinFactura: () => void;
}) {
  const [nombre, setNombre] = useState(es_consumidor_final(cliente) ? '' : cliente.nombre);
  const [docTipo, setDocTipo] = useState(cliente.docTipo);
  const [docNro, setDocNro] = useState(cliente.docNro);
  const [condicionIva, setCondicionIva] = useState(cliente.condicionIva);
  const [error, setError] = useState<{ error: string; campo: CampoDelReceptor } | null>(rechazo);
  const [busqueda, setBusqueda] = useState('');
  const [encontrados, setEncontrados] = useState<Cliente[]>([]);
  // El texto buscado al que contestan los encontrados.
  const [contestado, setContestado] = useState<string | null>(null);
  const [marcado, setMarcado] = useState<number | null>(null);
  const nueva = useUltimaLlamada();
  const campos = { nombre: useRef<HTMLInputElement>(null), docNro: useRef<HTMLInputElement>(null), condicionIva: useRef<HTMLSelectElement>(null) };
  const buscar = useRef<HTMLInputElement>(null);

  // Sólo al abrir, antes de pintar: lo que se tipea apenas aparece va al campo.
  useLayoutEffect(() => {
    const f = rechazo ? campos[rechazo.campo].current : buscar.current;
    f?.focus();
    if (f instanceof HTMLInputElement) f.select();
  }, []);

  useEffect(() => {
    const t = busqueda.trim();
    const vigente = nueva();
    if (t === '') {
      setEncontrados([]);
      return setMarcado(null);
    }
    const reloj = setTimeout(() => {
      void comando_llamar('cliente_listar', { busqueda: t, incluirInactivos: false }).then((r) => {
        if (!vigente()) return;
        const lista = r.ok ? r.data.slice(0, 6) : [];
        // Cada respuesta marca el primero: con uno solo, Enter lo elige.
        setEncontrados(lista);
        setContestado(t);
        setMarcado(lista.length > 0 ? 0 : null);
        enter.contesto(t, lista[0]);
      });
    }, 200);
    return () => clearTimeout(reloj);
  }, [busqueda]);

  const cambiarTipo = (tipo: number) => {
    if (tipo !== docTipo) setCondicionIva((c) => condicion_para_tipo(tipo, c));
    setDocTipo(tipo);
  };

  const elegirDeLaAgenda = (c: Cliente) => alElegir({ id: c.id, nombre: c.nombre, docTipo: c.docTipo, docNro: c.docNro ?? '', condicionIva: c.condicionIva });
  const enter = useEnterQueEspera(elegirDeLaAgenda);

  // En la búsqueda, las flechas mueven la marca y Enter elige el marcado de lo que contesta
  // al texto de ahora (si no llegó, lo espera). Con algo buscado Enter nunca acepta el
  // formulario: sin coincidencias, no hace nada, en vez de dejar la venta a consumidor final.
  const teclasDeLaBusqueda = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      return setMarcado((m) => marca_mover(m, e.key === 'ArrowDown' ? 1 : -1, encontrados.length));
    }
    if (e.key !== 'Enter' || busqueda.trim() === '') return;
    e.preventDefault();
    if (!e.repeat) enter.enter(busqueda.trim(), contestado, marcado === null ? undefined : encontrados[marcado]);
  };

  const aceptar = () => {
    const r = receptor_leer({ nombre, docTipo, docNro, condicionIva });
    if ('error' in r) return setError(r);
    alElegir(r);
  };

  const bajo = (campo: CampoDelReceptor) =>
    error?.campo === campo && (
      <small className="falla-en-campo" role="alert">
        {error.error}
      </small>
    );

  return (
    <Dialogo titulo="Cliente de la venta" alCerrar={enviando ? undefined : alCerrar} ancho="34rem">
      <form
        className="cliente-de-venta"
        onSubmit={(e) => {
          e.preventDefault();
          aceptar();
        }}
        onKeyDown={(e) => {
          if (e.key === 'F9' && rechazo?.sinFactura && !e.repeat && !e.ctrlKey && !e.altKey && !e.metaKey) {
            e.preventDefault();
            if (!enviando) alCerrarSinFactura();
          }
        }}
      >
        <p className="descripcion">Sin nada de esto, la venta va a consumidor final.</p>
        <label className="campo">
          <span>Buscar en la agenda</span>
          <input
            ref={buscar}
            placeholder="Nombre o documento…"
            value={busqueda}
            aria-controls="clientes-que-coinciden"
            onChange={(e) => setBusqueda(e.target.value)}
            onKeyDown={teclasDeLaBusqueda}
          />
        </label>
        {encontrados.length > 0 && (
          <ul className="lista-de-clientes" id="clientes-que-coinciden" role="listbox" aria-label="Clientes que coinciden">
            {encontrados.map((c, i) => (
              <Opcion key={c.id} marcada={i === marcado} alMarcar={() => setMarcado(i)} alElegir={() => elegirDeLaAgenda(c)}>
                <span>{c.nombre}</span>
                {c.docNro && <small>{documento_formatear(c.docTipo, c.docNro)}</small>}
              </Opcion>
            ))}
          </ul>
        )}
        <p className="ayuda">O escribí un receptor suelto, como siempre:</p>
        <label className="campo">
          <span>Nombre o razón social</span>
          <input ref={campos.nombre} placeholder="Consumidor final" maxLength={LARGOS['ficha.nombre']} value={nombre} aria-invalid={error?.campo === 'nombre'} onChange={(e) => setNombre(e.target.value)} />
          {bajo('nombre')}
        </label>
        <div className="en-fila">
          <label className="campo">
            <span>Documento</span>
            <select value={docTipo} onChange={(e) => cambiarTipo(Number(e.target.value))}>
              {TIPOS_DE_DOCUMENTO.map((t) => (
                <option key={t.codigo} value={t.codigo}>
                  {t.etiqueta}
                </option>
              ))}
            </select>
          </label>
          <label className="campo">
            <span>Número</span>
            <input
              ref={campos.docNro}
              placeholder="Opcional"
              inputMode="numeric"
              maxLength={LARGOS['ficha.docNro']}
              value={docNro}
              aria-invalid={error?.campo === 'docNro'}
              onChange={(e) => {
                setDocNro(e.target.value);
                cambiarTipo(documento_tipo_sugerir(e.target.value, docTipo));
              }}
            />
            {bajo('docNro')}
          </label>
        </div>
        <label className="campo">
          <span>Frente al IVA</span>
          <select ref={campos.condicionIva} value={condicionIva} onChange={(e) => setCondicionIva(e.target.value)}>
            {CONDICIONES_IVA.map((c) => (
              <option key={c.id} value={c.id}>
                {c.etiqueta}
              </option>
            ))}
          </select>
          {bajo('condicionIva')}
        </label>
        <div className="acciones">
          {rechazo?.sinFactura && (
            <button type="button" disabled={enviando} onClick={alCerrarSinFactura}>
              {enviando ? 'Guardando…' : 'Cerrar sin factura · F9'}
            </button>
          )}
          <button type="button" disabled={enviando} onClick={() => alElegir(CONSUMIDOR_FINAL)}>
            Consumidor final
          </button>
          <button type="submit" className="primario" disabled={enviando} style={{ width: 'auto' }}>
            Aceptar
          </button>
        </div>
      </form>
    </Dialogo>
  );
}
