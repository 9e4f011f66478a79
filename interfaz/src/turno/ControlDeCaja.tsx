// El controlador de los diálogos del turno: abrir, movimiento de caja, cerrar con arqueo y
// pasar el turno. Vive en la pantalla principal y toda pantalla llega a ellos por acá.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useAjustesGenerales } from '../comunes/ajustes_generales';
import { useAvisar, type Avisar } from '../comunes/Avisos';
import { CajaDeFalla } from '../comunes/CajaDeFalla';
import { CampoDeNumero } from '../comunes/CampoDeNumero';
import { Dialogo } from '../comunes/Dialogo';
import { useContextoApp } from '../contexto/ContextoApp';
import { hora_mostrar, importe_mostrar } from '../formato/formato';
import { FormularioClave } from '../ingreso/FormularioClave';
import { DosFormas, useCajerosParaIngreso } from '../ingreso/Ingreso';
import { TecladoPin } from '../ingreso/TecladoPin';
import { relevo_anunciar, relevo_cancelar } from '../ingreso/credenciales';
import { permiso_tiene } from '../permisos/permisos';
import { comando_llamar, type ResultadoDeComando } from '../puente/comando';
import { cajon_sin_venta_marcar } from '../telemetria/telemetria';
import { AbrirTurno } from './AbrirTurno';
import { TableroDeTurno, useCifrasDeTurno } from './TableroDeTurno';
import {
  TIPOS_DE_MOVIMIENTO,
  inicial_del_pase,
  nombre_de_turno,
  revisar_apertura,
  revisar_cierre,
  revisar_conteo_del_pase,
  revisar_movimiento,
  tiene_arqueo,
  tipo_vecino,
  type ConteoDelPase,
  type TipoDeMovimiento,
  type Turno,
} from './turnos';
import './turno.css';

export type ControlDeCaja = {
  abrirTurno: (despues?: () => void, alCancelar?: () => void) => void;
  registrarMovimiento: (proveedorId?: string) => void;
  cerrarTurno: () => void;
  pasarTurno: () => void;
  paseRapido: boolean;
  cambios: number;
};

const Contexto = createContext<ControlDeCaja | null>(null);

// Los ítems del menú nativo llegan a la aplicación, que está por encima del controlador:
// el controlador montado se anota acá.
let vigente: ControlDeCaja | null = null;
export function accion_de_caja(id: string): void {
  if (id === 'caja.abrir_turno') vigente?.abrirTurno();
  else if (id === 'caja.movimiento') vigente?.registrarMovimiento();
  else if (id === 'caja.cerrar_turno') vigente?.cerrarTurno();
}

// "Abrir cajón" sin venta, de la pestaña de caja y del menú: la llamada va marcada para la
// telemetría, que así la distingue de la que sigue a un cobro en efectivo. Una falla sale
// en un aviso con su ayuda; si abre, no se dice nada.
export async function cajon_sin_venta_abrir(avisar: Avisar): Promise<void> {
  const desmarcar = cajon_sin_venta_marcar();
  const r = await comando_llamar('cajon_abrir', { conVenta: false });
  desmarcar();
  if (!r.ok) avisar(r.error, r.ayuda, 'error');
}

export function useCaja(): ControlDeCaja {
  const c = useContext(Contexto);
  if (!c) throw new Error('useCaja fuera del controlador de caja');
  return c;
}

type Abierto =
  | { tag: 'ninguno' }
  | { tag: 'abrir-turno'; despues?: () => void; alCancelar?: () => void }
  | { tag: 'movimiento'; proveedorId?: string }
  | { tag: 'cerrar-turno' }
  | { tag: 'pasar-turno' };

type Falla = { error: string; ayuda?: string };


const BajoElCampo = ({ texto }: { texto?: string }) =>
  texto ? (
    <small className="falla-en-campo" role="alert">
      {texto}
    </small>
  ) : null;

function CampoImporte({
  etiqueta,
  valor,
  alCambiar,
  error,
  foco,
  opcional,
  placeholder,
}: {
  etiqueta: string;
  valor: string;
  alCambiar: (v: string) => void;
  error?: string;
  foco?: boolean;
  opcional?: boolean;
  placeholder?: string;
}) {
  return (
    <CampoDeNumero
      etiqueta={
        <>
          {etiqueta}
          {opcional && <small> Opcional</small>}
        </>
      }
      valor={valor}
      alCambiar={alCambiar}
      invalido={error !== undefined}
      foco={foco}
      placeholder={placeholder}
      debajo={<BajoElCampo texto={error} />}
    />
  );
}

// `irAVenta` pone adelante la primera pestaña de venta: después de pasar el turno, quien
// entra arranca vendiendo.
export function ProveedorDeCaja({ irAVenta, children }: { irAVenta: () => void; children: ReactNode }) {
  const ctx = useContextoApp();
  const info = ctx.estado.tag === 'ok' ? ctx.estado.info : null;
  const sesion = info?.sesion ?? null;
  const [abierto, setAbierto] = useState<Abierto>({ tag: 'ninguno' });
  const [cambios, setCambios] = useState(0);
  const crecer = useCallback(() => setCambios((c) => c + 1), []);
  const { ajustes } = useAjustesGenerales(sesion ? (sesion.usuarioId ?? sesion.usuario) : null);
  const paseRapido = ajustes?.paseRapido === true;

  // Con otra persona adentro se cierra lo que hubiera abierto.
  useEffect(() => {
    setAbierto({ tag: 'ninguno' });
  }, [sesion?.usuarioId, sesion?.usuario]);

  const turno = info?.turnoAbierto ?? null;
  const valor = useMemo<ControlDeCaja>(
    () => ({
      abrirTurno: (despues, alCancelar) => setAbierto({ tag: 'abrir-turno', despues, alCancelar }),
      registrarMovimiento: (proveedorId) => turno && setAbierto({ tag: 'movimiento', proveedorId }),
      cerrarTurno: () => turno && setAbierto({ tag: 'cerrar-turno' }),
      pasarTurno: () => turno && setAbierto({ tag: 'pasar-turno' }),
      paseRapido,
      cambios,
    }),
    [turno, paseRapido, cambios],
  );
  useEffect(() => {
    vigente = valor;
    return () => {
      if (vigente === valor) vigente = null;
    };
  }, [valor]);
  const cerrar = () => setAbierto({ tag: 'ninguno' });
  const sinTurno = async () => {
    await ctx.refrescar();
    crecer();
  };

  return (
    <Contexto.Provider value={valor}>
      {children}
      {abierto.tag === 'abrir-turno' && (
        <AbrirTurno
          alCerrar={() => {
            cerrar();
            abierto.alCancelar?.();
          }}
          alAbrir={() => {
            crecer();
            cerrar();
            abierto.despues?.();
          }}
        />
      )}
      {abierto.tag === 'movimiento' && (
        <DialogoDeMovimiento proveedorId={abierto.proveedorId} puedePagar={permiso_tiene(sesion, 'movimiento_caja_pago_proveedor')} alCerrar={cerrar} alGuardar={() => (crecer(), cerrar())} alSinTurno={sinTurno} />
      )}
      {abierto.tag === 'cerrar-turno' && turno && (
        <CerrarTurno turnoId={turno.id} numero={turno.numero} alCerrar={cerrar} alTerminar={() => (void ctx.refrescar(), crecer(), cerrar())} alSinTurno={sinTurno} />
      )}
      {abierto.tag === 'pasar-turno' && turno && (
        <PasarTurno turnoId={turno.id} numero={turno.numero} alCerrar={cerrar} alPasar={() => (void ctx.refrescar(), crecer(), cerrar(), irAVenta())} alSinTurno={sinTurno} />
      )}
    </Contexto.Provider>
  );
}

function DialogoDeMovimiento({
  proveedorId,
  puedePagar,
  alCerrar,
  alGuardar,
  alSinTurno,
}: {
  proveedorId?: string;
  puedePagar: boolean;
  alCerrar: () => void;
  alGuardar: () => void;
  alSinTurno: () => Promise<void>;
}) {
  const tipos = TIPOS_DE_MOVIMIENTO.filter((t) => puedePagar || t.tipo !== 'pago_proveedor');
  const [tipo, setTipo] = useState<TipoDeMovimiento>(proveedorId ? 'pago_proveedor' : 'ingreso');
  const [importe, setImporte] = useState('');
  const [concepto, setConcepto] = useState('');
  const [proveedor, setProveedor] = useState<string | null>(proveedorId ?? null);
  const [proveedores, setProveedores] = useState<{ id: string; nombre: string; nombreFantasia?: string | null }[] | null>(null);
  const [errores, setErrores] = useState<Partial<Record<'importeCents' | 'concepto' | 'proveedorId', string>>>({});
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);
  const campoImporte = useRef<HTMLDivElement>(null);
  const botones = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!puedePagar) return;
    void comando_llamar('proveedor_listar', { busqueda: null, incluirInactivos: false }).then((r) =>
      setProveedores(r.ok ? r.data : []),
    );
  }, [puedePagar]);

  const elegir = (t: TipoDeMovimiento, enfocarElTipo = false) => {
    setTipo(t);
    if (enfocarElTipo) setTimeout(() => botones.current?.querySelector<HTMLElement>(`[data-tipo="${t}"]`)?.focus(), 0);
    else setTimeout(() => campoImporte.current?.querySelector('input')?.focus(), 0);
  };

  const registrar = async () => {
    if (enviando) return;
    const r = revisar_movimiento({ tipo, importe, concepto, proveedorId: proveedor });
    if ('errores' in r) return setErrores(r.errores);
    setErrores({});
    setFalla(null);
    setEnviando(true);
    const x = await comando_llamar('movimiento_caja_registrar', { datos: r.ok });
    setEnviando(false);
    if (x.ok) return alGuardar();
    if (x.codigo === 'sin_turno_abierto') await alSinTurno();
    if (x.campo === 'importeCents' || x.campo === 'concepto' || x.campo === 'proveedorId') setErrores({ [x.campo]: x.error });
    else setFalla({ error: x.error, ayuda: x.ayuda });
  };

  // Enter en el importe o en el concepto registra, como en el cierre.
  const enter_registra = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.repeat) return;
    e.preventDefault();
    void registrar();
  };

  const ejemplo = TIPOS_DE_MOVIMIENTO.find((t) => t.tipo === tipo)!.ejemplo;
  return (
    <Dialogo
      titulo="Movimiento de caja"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" onClick={alCerrar} disabled={enviando}>
            Cancelar
          </button>
          <button type="button" className="primario" onClick={() => void registrar()} disabled={enviando}>
            {enviando ? 'Guardando…' : 'Registrar'}
          </button>
        </>
      }
    >
      <p className="descripcion">Plata que entra o sale del cajón sin una venta.</p>
      <div className="tipos-de-movimiento" role="radiogroup" aria-label="Tipo de movimiento" ref={botones}>
        {tipos.map((t) => (
          <button
            key={t.tipo}
            type="button"
            role="radio"
            data-tipo={t.tipo}
            aria-checked={tipo === t.tipo}
            tabIndex={tipo === t.tipo ? 0 : -1}
            className={tipo === t.tipo ? 'elegido' : undefined}
            onClick={() => elegir(t.tipo)}
            onKeyDown={(e) => {
              if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
              e.preventDefault();
              elegir(
                tipo_vecino(
                  tipos.map((x) => x.tipo),
                  tipo,
                  e.key === 'ArrowRight' ? 1 : -1,
                ),
                true,
              );
            }}
          >
            {t.etiqueta}
          </button>
        ))}
      </div>
      {tipo === 'pago_proveedor' && (
        <label className="campo">
          <span>Proveedor</span>
          <select
            value={proveedor ?? ''}
            disabled={proveedores === null || proveedores.length === 0}
            onChange={(e) => setProveedor(e.target.value || null)}
          >
            <option value="">{proveedores === null ? 'Cargando…' : proveedores.length === 0 ? 'Sin proveedores' : 'Elegí el proveedor'}</option>
            {(proveedores ?? []).map((p) => (
              <option key={p.id} value={p.id}>
                {p.nombreFantasia || p.nombre}
              </option>
            ))}
          </select>
          <BajoElCampo texto={errores.proveedorId} />
        </label>
      )}
      <div ref={campoImporte} onKeyDown={enter_registra}>
        <CampoImporte etiqueta="Importe" valor={importe} alCambiar={setImporte} error={errores.importeCents} foco />
      </div>
      <label className="campo">
        <span>Concepto</span>
        <input value={concepto} placeholder={ejemplo} aria-invalid={errores.concepto !== undefined} onChange={(e) => setConcepto(e.target.value)} onKeyDown={enter_registra} />
        <BajoElCampo texto={errores.concepto} />
      </label>
      {falla && <CajaDeFalla falla={falla} />}
    </Dialogo>
  );
}

function CerrarTurno({
  turnoId,
  numero,
  alCerrar,
  alTerminar,
  alSinTurno,
}: {
  turnoId: string;
  numero: number | null;
  alCerrar: () => void;
  alTerminar: () => void;
  alSinTurno: () => Promise<void>;
}) {
  const [contado, setContado] = useState('');
  const [nota, setNota] = useState('');
  const [errores, setErrores] = useState<Partial<Record<'contadoCents' | 'nota', string>>>({});
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);
  const [cerrado, setCerrado] = useState<Turno | null>(null);

  const enviar = async () => {
    if (enviando) return;
    const r = revisar_cierre(contado, nota);
    if ('errores' in r) return setErrores(r.errores);
    setErrores({});
    setFalla(null);
    setEnviando(true);
    const x = await comando_llamar('turno_cerrar', { datos: { turnoId, ...r.ok } });
    setEnviando(false);
    if (x.ok) return setCerrado(x.data);
    if (x.codigo === 'sin_turno_abierto') await alSinTurno();
    if (x.campo === 'contadoCents' || x.campo === 'nota') setErrores({ [x.campo]: x.error });
    else setFalla({ error: x.error, ayuda: x.ayuda });
  };

  if (cerrado) return <ResultadoDelCierre turno={cerrado} alListo={alTerminar} />;
  return (
    <Dialogo
      titulo="Contá el efectivo de la caja"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" onClick={alCerrar} disabled={enviando}>
            Cancelar
          </button>
          <button type="button" className="primario" onClick={() => void enviar()} disabled={enviando}>
            {enviando ? 'Cerrando…' : 'Cerrar turno'}
          </button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void enviar();
        }}
      >
        <p className="descripcion">{nombre_de_turno(numero)}</p>
        <CampoImporte etiqueta="Efectivo contado" valor={contado} alCambiar={setContado} error={errores.contadoCents} foco />
        <label className="campo">
          <span>
            Nota<small> Opcional</small>
          </span>
          <input value={nota} aria-invalid={errores.nota !== undefined} onChange={(e) => setNota(e.target.value)} />
          <BajoElCampo texto={errores.nota} />
        </label>
        {falla && <CajaDeFalla falla={falla} />}
        <input type="submit" hidden />
      </form>
    </Dialogo>
  );
}

function ResultadoDelCierre({ turno, alListo }: { turno: Turno; alListo: () => void }) {
  const cifras = useCifrasDeTurno(tiene_arqueo(turno) ? turno.id : null, 0);
  // Sin el permiso del resumen, lo contado alcanza.
  const arqueo = tiene_arqueo(turno) && cifras !== null;
  const partes = [turno.cerradoPorNombre, turno.cerradoAt ? hora_mostrar(turno.cerradoAt) : null].filter(Boolean);
  return (
    <Dialogo
      titulo={`${nombre_de_turno(turno.numero)} cerrado`}
      alCerrar={alListo}
      ancho={arqueo ? '56rem' : undefined}
      acciones={
        <button type="button" className="primario" data-foco-inicial onClick={alListo}>
          Listo
        </button>
      }
    >
      <p className="descripcion">{partes.join(' · ')}</p>
      {arqueo ? (
        <TableroDeTurno cifras={cifras!} sinTitulo />
      ) : (
        <p>
          Contado <strong className="cifra">{importe_mostrar(turno.contadoCents ?? 0)}</strong>
        </p>
      )}
    </Dialogo>
  );
}

type PasoDelPase = 'contar' | 'entrante' | 'inicial';
type EntranteVerificado = { entrante: { tipo: 'clave'; usuario: string; clave: string } | { tipo: 'pin'; cajeroId: string; pin: string }; nombre: string };

function PasarTurno({
  turnoId,
  numero,
  alCerrar,
  alPasar,
  alSinTurno,
}: {
  turnoId: string;
  numero: number | null;
  alCerrar: () => void;
  alPasar: () => void;
  alSinTurno: () => Promise<void>;
}) {
  const avisar = useAvisar();
  const cajeros = useCajerosParaIngreso();
  const [paso, setPaso] = useState<PasoDelPase>('contar');
  const [contado, setContado] = useState('');
  const [retirado, setRetirado] = useState('');
  const [nota, setNota] = useState('');
  const [conteo, setConteo] = useState<ConteoDelPase | null>(null);
  const [errores, setErrores] = useState<Partial<Record<'contadoCents' | 'retiradoCents' | 'nota' | 'inicialCents', string>>>({});
  const [entrante, setEntrante] = useState<EntranteVerificado | null>(null);
  const [inicial, setInicial] = useState('');
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);

  const siguiente = () => {
    const r = revisar_conteo_del_pase(contado, retirado, nota);
    if ('errores' in r) return setErrores(r.errores);
    setErrores({});
    setConteo(r.ok);
    setPaso('entrante');
  };

  const verificar = async (e: EntranteVerificado['entrante']): Promise<ResultadoDeComando> => {
    const r = await comando_llamar('turno_pasar_verificar', { entrante: e });
    if (r.ok) {
      setEntrante({ entrante: e, nombre: r.data.nombre });
      setInicial(inicial_del_pase(conteo!.contadoCents, conteo!.retiradoCents));
      setPaso('inicial');
    }
    return r;
  };

  const pasar = async () => {
    if (enviando || !conteo || !entrante) return;
    const r = revisar_apertura(inicial);
    if ('error' in r) return setErrores({ inicialCents: r.error });
    setErrores({});
    setFalla(null);
    setEnviando(true);
    relevo_anunciar();
    const x = await comando_llamar('turno_pasar', {
      datos: { turnoId, ...conteo, inicialCents: r.cents, entrante: entrante.entrante },
    });
    setEnviando(false);
    if (x.ok) {
      const quien = x.data.turnoAbierto.abiertoPorNombre;
      avisar(`${nombre_de_turno(x.data.numeroCerrado)} cerrado. ${nombre_de_turno(x.data.turnoAbierto.numero)} abierto${quien ? ` por ${quien}` : ''}.`);
      return alPasar();
    }
    relevo_cancelar();
    if (x.codigo === 'sin_turno_abierto') await alSinTurno();
    if (x.campo === 'contadoCents' || x.campo === 'retiradoCents' || x.campo === 'nota') {
      setErrores({ [x.campo]: x.error });
      return setPaso('contar');
    }
    if (x.campo === 'inicialCents') return setErrores({ inicialCents: x.error });
    if (x.codigo === 'no_autorizado' || x.codigo === 'caja_bloqueada') {
      setEntrante(null);
      setPaso('entrante');
    }
    setFalla({ error: x.error, ayuda: x.ayuda });
  };

  const pasos: [PasoDelPase, string][] = [
    ['contar', 'Contar'],
    ['entrante', 'Quién sigue'],
    ['inicial', 'Arrancar'],
  ];
  const indice = pasos.findIndex(([p]) => p === paso);
  const lista = (
    <ol className="pasos" aria-label="Pasos del traspaso">
      {pasos.map(([p, etiqueta], i) => (
        <li key={p} aria-current={i === indice ? 'step' : undefined} className={i < indice ? 'hecho' : i === indice ? 'actual' : undefined}>
          {i < indice ? '✓ ' : ''}
          {etiqueta}
        </li>
      ))}
    </ol>
  );

  if (paso === 'contar')
    return (
      <Dialogo
        key="contar"
        titulo="Contá el efectivo de la caja"
        alCerrar={alCerrar}
        acciones={
          <>
            <button type="button" onClick={alCerrar}>
              Cancelar
            </button>
            <button type="button" className="primario" onClick={siguiente}>
              Siguiente
            </button>
          </>
        }
      >
        {lista}
        <form
          onSubmit={(e) => {
            e.preventDefault();
            siguiente();
          }}
        >
          <p className="descripcion">{nombre_de_turno(numero)}. Cerrás y se lo pasás a quien sigue.</p>
          <CampoImporte etiqueta="Efectivo contado" valor={contado} alCambiar={setContado} error={errores.contadoCents} foco />
          <CampoImporte etiqueta="Te llevás del cajón" valor={retirado} alCambiar={setRetirado} error={errores.retiradoCents} opcional placeholder="0" />
          <label className="campo">
            <span>
              Nota<small> Opcional</small>
            </span>
            <input value={nota} aria-invalid={errores.nota !== undefined} onChange={(e) => setNota(e.target.value)} />
            <BajoElCampo texto={errores.nota} />
          </label>
          <input type="submit" hidden />
        </form>
      </Dialogo>
    );

  if (paso === 'entrante') {
    const clave = (
      <FormularioClave
        boton="Seguir"
        identificar={(usuario, c) => verificar({ tipo: 'clave', usuario, clave: c })}
        alEntrar={() => {}}
      />
    );
    const pin = <TecladoPin cajeros={cajeros ?? []} identificar={(cajeroId, p) => verificar({ tipo: 'pin', cajeroId, pin: p })} alEntrar={() => {}} />;
    return (
      <Dialogo
        key="entrante"
        titulo="¿Quién sigue?"
        alCerrar={alCerrar}
        acciones={
          <button type="button" onClick={() => setPaso('contar')}>
            Volver
          </button>
        }
      >
        {lista}
        <p className="descripcion">Que se identifique quien toma la caja.</p>
        <DosFormas cajeros={cajeros ?? []} empezarConPin pin={pin} clave={clave} />
        {falla && <CajaDeFalla falla={falla} />}
      </Dialogo>
    );
  }

  const retiradoTexto = conteo && conteo.retiradoCents > 0 ? importe_mostrar(conteo.retiradoCents) : null;
  return (
    <Dialogo
      key="inicial"
      titulo="¿Con cuánto arranca?"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" onClick={() => setPaso('entrante')} disabled={enviando}>
            Volver
          </button>
          <button type="button" className="primario" onClick={() => void pasar()} disabled={enviando}>
            {enviando ? 'Pasando…' : 'Cerrar y pasar el turno'}
          </button>
        </>
      }
    >
      {lista}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void pasar();
        }}
      >
        <p className="descripcion">
          {numero === null ? 'El turno' : `El turno ${numero + 1}`} lo abre {entrante?.nombre}.
        </p>
        <CampoImporte etiqueta="Efectivo inicial" valor={inicial} alCambiar={setInicial} error={errores.inicialCents} foco />
        <p className="ayuda">
          {retiradoTexto
            ? `Es lo contado menos ${retiradoTexto} que se lleva quien sale. Cambialo si hace falta.`
            : 'Es lo que contó quien sale. Cambialo si hace falta.'}
        </p>
        {falla && <CajaDeFalla falla={falla} />}
        <input type="submit" hidden />
      </form>
    </Dialogo>
  );
}
