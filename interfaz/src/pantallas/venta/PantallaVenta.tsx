// La pantalla de venta: el campo del lector con sus sugerencias, los renglones, los
// totales y la barra de teclas. Todo se hace con el teclado; el foco vuelve al campo del
// lector cada vez que no hay un diálogo abierto.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { es_campo_de_texto } from '../../comunes/campo_de_texto';
import {
  BARRA_DE_TECLAS,
  OPERACION_DEL_MENU,
  OPERACION_DE_TECLA_F,
  type Condicion,
  type EntradaDeBarra,
  type Operacion,
} from '../../comunes/teclas_de_venta';
import { useContextoApp } from '../../contexto/ContextoApp';
import { cobro_en_curso, dialogos_abiertos, stock_bajo_minimo_releer } from '../../contexto/registros';
import {
  ajuste_leer,
  ajuste_mostrar,
  ajuste_para_editar,
  cantidad_mostrar,
  centavos_leer,
  documento_etiqueta,
  documento_formatear,
  importe_mostrar,
  milesimas_leer,
  numero_de_venta_mostrar,
  type Ajuste,
} from '../../formato/formato';
import { permiso_tiene, type Seccion } from '../../permisos/permisos';
import type { TipoDePestana } from '../../pestanas/pestanas';
import { comando_llamar, hay_escritorio } from '../../puente/comando';
import { useCaja } from '../../turno/ControlDeCaja';
import { PanelDePrimerosPasos } from '../inicio/Introduccion';
import { NuevoProducto, type ResultadoDeCatalogo } from '../productos/NuevoProducto';
import { BusquedaCompleta, FilaDeProducto } from './Busqueda';
import { Cobro, medios_precargar, type Envio, type ModoFactura, type RechazoDelCobro } from './Cobro';
import type { PagoAEnviar } from './cobro';
import { autorizacion_requerida_calcular, importe_para_bitacora, totales_calcular, type PedidoDeAutorizacion, type TotalesDeVenta } from './cuentas';
import {
  AYUDA_DE_AJUSTE,
  Autorizar,
  ConfirmarCancelacion,
  ConsultaDePrecio,
  DialogoNumero,
  ERROR_DE_AJUSTE,
  VentaPorRubro,
} from './Dialogos';
import { aviso_de_venta_poner, aviso_de_venta_sumar, motivo_sin_factura, useAvisosDeVenta, type AvisoDeVentaCobrada } from './avisos_de_venta';
import { ClienteDeVenta, type RechazoDelReceptor } from './ClienteDeVenta';
import { DevolucionDeVenta } from './DevolucionDeVenta';
import { imprimir_venta, nueva_venta_armar, rechazo_del_cobro, venta_facturar_esperando, venta_registrar_con_reintentos } from './registro';
import {
  autorizado_hasta,
  es_consumidor_final,
  es_vendido,
  hay_vendido,
  seleccionado,
  venta_de_pestana,
  venta_guardar,
  venta_reducir,
  type AccionDeVenta,
  type Producto,
  type Renglon,
  type VentaEnCurso,
} from './venta_en_curso';
import './venta.css';

type CambioPendiente = { tipo: 'ajusteItem'; id: string; ajuste: Ajuste | null } | { tipo: 'ajusteGeneral'; ajuste: Ajuste | null };

type DialogoDeVenta =
  | { tag: 'ninguno' }
  | { tag: 'buscar'; texto: string }
  | { tag: 'alta-catalogo'; entrada: ResultadoDeCatalogo; codigo: string }
  | { tag: 'cantidad' }
  | { tag: 'ajuste-item' }
  | { tag: 'ajuste-total' }
  | { tag: 'autorizar-descuento'; cambio: CambioPendiente; pedido: PedidoDeAutorizacion }
  | { tag: 'poner-precio'; producto: Producto }
  | { tag: 'precio'; producto: Producto }
  | { tag: 'departamento' }
  | { tag: 'devolucion' }
  | { tag: 'cobro' }
  | { tag: 'cliente'; rechazo: RechazoDelReceptor | null; pagos: PagoAEnviar[] }
  | { tag: 'cancelar' }
  | { tag: 'turno' };

type Sugerencias = {
  resultados: Producto[];
  marcado: number | null;
  mostrada: string | null;
  abierta: boolean;
  cargando: boolean;
  falla: string | null;
};
const SUGERENCIAS_CERRADAS: Sugerencias = { resultados: [], marcado: null, mostrada: null, abierta: false, cargando: false, falla: null };
const ESPERA_SUGERENCIAS_MS = 150;

function useVentaDePestana(pestanaId: string, persona: string | null) {
  const [venta, despachar] = useReducer(venta_reducir, undefined, () => venta_de_pestana(pestanaId, persona));
  useEffect(() => {
    venta_guardar(pestanaId, venta);
  }, [pestanaId, venta]);
  return [venta, despachar] as const;
}

// Cómo está la introducción para el panel de primeros pasos: mientras se lee o corre, no va.
export type IntroduccionParaLaVenta = 'leyendo' | 'en_curso' | 'otra';

export function PantallaVenta({
  pestanaId,
  modoCaja,
  introduccion,
  abrir,
  abrirSeccion,
  anotarEnElMenu,
}: {
  pestanaId: string;
  modoCaja: 'simple' | 'completa';
  introduccion: IntroduccionParaLaVenta;
  abrir: (t: TipoDePestana) => void;
  abrirSeccion: (s: Seccion) => void;
  // Anota quién atiende un ítem del menú nativo; devuelve la baja.
  anotarEnElMenu: (id: string, f: () => void) => () => void;
}) {
  const ctx = useContextoApp();
  const avisar = useAvisar();
  const caja = useCaja();
  const info = ctx.estado.tag === 'ok' ? ctx.estado.info : null;
  const sesion = info?.sesion ?? null;
  const [venta, despachar] = useVentaDePestana(pestanaId, sesion ? (sesion.usuarioId ?? sesion.usuario) : null);
  const totales = useMemo(() => totales_calcular(venta), [venta]);
  const ventaRef = useRef(venta);
  ventaRef.current = venta;

  const [dialogo, setDialogo] = useState<DialogoDeVenta>({ tag: 'ninguno' });
  const [consulta, setConsulta] = useState(false);
  const [texto, setTexto] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [sugerencias, setSugerencias] = useState<Sugerencias>(SUGERENCIAS_CERRADAS);
  const numeroDeConsulta = useRef(0);
  const campo = useRef<HTMLInputElement>(null);
  const avisosDeVenta = useAvisosDeVenta();
  const [envio, setEnvio] = useState<{ modo: ModoFactura; fase: Envio } | null>(null);
  const [congelada, setCongelada] = useState<{ venta: VentaEnCurso; totales: TotalesDeVenta } | null>(null);
  const [rechazo, setRechazo] = useState<RechazoDelCobro | null>(null);
  const clave = useRef<string | null>(null);

  // El máximo de descuento de quien vende: el de su rol hasta que conteste la caja. Se
  // relee con cada persona, no sólo con cada rol: dos cajeros pueden tener perfiles
  // distintos.
  const [maximoBp, setMaximoBp] = useState(sesion?.rol === 'admin' ? 10000 : 0);
  const persona = sesion ? (sesion.usuarioId ?? sesion.usuario) : null;
  useEffect(() => {
    setMaximoBp(sesion?.rol === 'admin' ? 10000 : 0);
    let vivo = true;
    void comando_llamar<{ maximoBp: number }>('venta_descuento_permitido').then((r) => {
      if (vivo && r.ok) setMaximoBp(r.data.maximoBp);
    });
    return () => {
      vivo = false;
    };
  }, [sesion?.rol, persona]);

  useEffect(medios_precargar, []);

  const cerrar = useCallback(() => setDialogo({ tag: 'ninguno' }), []);
  const hayDialogo = dialogo.tag !== 'ninguno';

  // Sin diálogo, el foco vuelve al lector.
  useEffect(() => {
    if (!hayDialogo) campo.current?.focus();
  }, [hayDialogo]);

  const cerrarSugerencias = useCallback(() => {
    numeroDeConsulta.current++;
    setSugerencias(SUGERENCIAS_CERRADAS);
  }, []);

  const anotar = (datos: { quePaso: string; descripcion: string; renglones: number; totalCents: number }) =>
    void comando_llamar('bitacora_anotar_venta', { datos });

  const quitarRenglon = (r: Renglon | null) => {
    if (!r) return;
    if (es_vendido(r))
      anotar({ quePaso: 'renglon_borrado', descripcion: r.descripcion, renglones: 1, totalCents: Number(importe_para_bitacora(r.cantidadMili, r.precioUnitarioCents)) });
    despachar({ tipo: 'quitar', id: r.id });
  };

  const cancelarVenta = () => {
    const v = ventaRef.current;
    if (v.renglones.length > 0) anotar({ quePaso: 'venta_cancelada', descripcion: '', renglones: v.renglones.length, totalCents: Number(totales.totalCents) });
    despachar({ tipo: 'cancelar' });
    clave.current = null;
    setTexto('');
    cerrar();
  };

  // Poner un producto en la venta, de donde venga.
  const poner = (p: Producto, cantidadMili?: number) => {
    const v = ventaRef.current;
    if (consulta) {
      setConsulta(false);
      setDialogo({ tag: 'precio', producto: p });
      return;
    }
    const conPrecio = v.renglones.some((r) => r.productoId === p.id && es_vendido(r) && !r.origenDevolucion && r.precioUnitarioCents > 0);
    if (p.precioFinalCents === 0 && !v.modoDevolucion && !conPrecio) {
      setDialogo({ tag: 'poner-precio', producto: p });
      return;
    }
    despachar({ tipo: 'agregar', producto: p, id: crypto.randomUUID(), cantidadMili });
  };

  const ponerDesdeElLector = (p: Producto) => {
    poner(p);
    setTexto('');
    cerrarSugerencias();
  };

  const confirmar = async () => {
    const codigo = texto.trim();
    if (codigo === '') return;
    const s = sugerencias;
    if (s.abierta && s.marcado !== null && s.mostrada === codigo && s.resultados[s.marcado]) return ponerDesdeElLector(s.resultados[s.marcado]);
    // El lector escribe la pasada siguiente mientras se busca ésta: el campo queda libre ya,
    // para que no se pegue con la anterior, y vuelve a mostrar el código sólo si falló.
    setTexto('');
    cerrarSugerencias();
    setOcupado(true);
    const r = await comando_llamar<Producto | null>('producto_por_codigo_barras', { codigo });
    setOcupado(false);
    if (!r.ok) {
      setTexto((actual) => (actual === '' ? codigo : actual));
      return avisar(r.error, r.ayuda, 'error');
    }
    if (r.data) return poner(r.data);
    // Un código que ningún producto tiene: quien puede cargar productos lo da de alta con
    // lo que sabe el catálogo de referencia; si no, va a la búsqueda completa.
    if (!permiso_tiene(sesion, 'producto_crear') || consulta) return setDialogo({ tag: 'buscar', texto: codigo });
    setOcupado(true);
    const c = await comando_llamar<ResultadoDeCatalogo | null>('catalogo_buscar_por_codigo', { codigo });
    setOcupado(false);
    setDialogo(c.ok && c.data ? { tag: 'alta-catalogo', entrada: c.data, codigo } : { tag: 'buscar', texto: codigo });
  };

  // Sugerencias mientras se escribe: sólo la respuesta de la última consulta se aplica.
  useEffect(() => {
    const t = texto.trim();
    if (hayDialogo || !hay_escritorio() || t.length < 2) {
      cerrarSugerencias();
      return;
    }
    const reloj = setTimeout(() => {
      const numero = ++numeroDeConsulta.current;
      setSugerencias((s) => ({ ...s, abierta: true, cargando: true }));
      void comando_llamar<Producto[]>('producto_buscar', { texto: t, limite: 8 }).then((r) => {
        if (numero !== numeroDeConsulta.current) return;
        setSugerencias(
          r.ok
            ? { resultados: r.data, marcado: null, mostrada: t, abierta: true, cargando: false, falla: null }
            : { ...SUGERENCIAS_CERRADAS, abierta: true, falla: r.error },
        );
      });
    }, ESPERA_SUGERENCIAS_MS);
    return () => clearTimeout(reloj);
  }, [texto, hayDialogo, cerrarSugerencias]);

  const marcado = seleccionado(venta);
  const condicion = (c: Condicion): boolean => {
    switch (c) {
      case 'siempre':
        return true;
      case 'marcado':
        return marcado !== null;
      case 'marcadoVendido':
        return marcado !== null && es_vendido(marcado);
      case 'hayVendido':
        return hay_vendido(venta);
      case 'hayLineasOConsulta':
        return venta.renglones.length > 0 || consulta;
    }
  };

  // Un ajuste pasa por la autorización: si la venta con el cambio supera el perfil, pide
  // el PIN de un administrador antes de aplicarlo.
  const aplicarAjuste = (cambio: CambioPendiente) => {
    const v = ventaRef.current;
    const despues = venta_reducir(v, cambio);
    const pedido = autorizacion_requerida_calcular(totales_calcular(despues), maximoBp, autorizado_hasta(v.autorizaciones));
    if (pedido) return setDialogo({ tag: 'autorizar-descuento', cambio, pedido });
    despachar(cambio);
    cerrar();
  };

  // Mientras el diálogo del turno está abierto, la venta no toma teclas; al abrirse, cobra.
  const abrirTurnoYCobrar = () => {
    setDialogo({ tag: 'turno' });
    caja.abrirTurno(() => setDialogo({ tag: 'cobro' }), cerrar);
  };

  const cobrar = () => {
    if (ventaRef.current.renglones.length === 0) return;
    setRechazo(null);
    if (!info?.turnoAbierto) return abrirTurnoYCobrar();
    setDialogo({ tag: 'cobro' });
  };

  const operar = (op: Operacion | 'cobrar') => {
    switch (op) {
      case 'buscar':
        return setDialogo({ tag: 'buscar', texto: texto.trim() });
      case 'consultarPrecio':
        return setConsulta((c) => !c);
      case 'cantidad':
        return void (condicion('marcado') && setDialogo({ tag: 'cantidad' }));
      case 'ajusteItem':
        return void (condicion('marcadoVendido') && setDialogo({ tag: 'ajuste-item' }));
      case 'ajusteTotal':
        return void (condicion('hayVendido') && setDialogo({ tag: 'ajuste-total' }));
      case 'cliente':
        return setDialogo({ tag: 'cliente', rechazo: null, pagos: [] });
      case 'devolucion':
        if (venta.modoDevolucion) return despachar({ tipo: 'devolucion' });
        return setDialogo({ tag: 'devolucion' });
      case 'reimprimir':
        return void reimprimir();
      case 'departamento':
        return setDialogo({ tag: 'departamento' });
      case 'quitar':
        return quitarRenglon(marcado);
      case 'cancelar':
        if (consulta) return setConsulta(false);
        if (venta.renglones.length > 0) setDialogo({ tag: 'cancelar' });
        return;
      case 'cobrar':
        return cobrar();
    }
  };

  const teclaRef = useRef<(e: KeyboardEvent) => void>(() => {});
  teclaRef.current = (e: KeyboardEvent) => {
    // Con cualquier diálogo abierto (también uno que no es de la venta) las teclas son suyas.
    if (hayDialogo || dialogos_abiertos.hay || e.altKey || e.metaKey) return;
    if (e.target instanceof Element && e.target.closest('[role="dialog"],[role="alertdialog"]')) return;
    const hayTexto = texto !== '';
    const conLista = sugerencias.abierta && sugerencias.resultados.length > 0;
    const op = OPERACION_DE_TECLA_F[e.key];
    const hecho = () => e.preventDefault();
    if (op) {
      hecho();
      return operar(op);
    }
    switch (e.key) {
      case 'Enter':
        hecho();
        if (e.repeat) return;
        return hayTexto ? void confirmar() : cobrar();
      case 'Escape':
        hecho();
        if (conLista) return cerrarSugerencias();
        if (hayTexto) return setTexto('');
        return operar('cancelar');
      case 'Delete':
        if (hayTexto) return;
        hecho();
        return operar('quitar');
      case 'ArrowDown':
      case 'ArrowUp': {
        hecho();
        const d = e.key === 'ArrowDown' ? 1 : -1;
        if (e.ctrlKey) return hayTexto ? undefined : despachar({ tipo: 'sumarCantidad', delta: d });
        if (conLista)
          return setSugerencias((s) => ({
            ...s,
            marcado: s.marcado === null ? (d > 0 ? 0 : s.resultados.length - 1) : Math.min(Math.max(s.marcado + d, 0), s.resultados.length - 1),
          }));
        return despachar({ tipo: 'mover', delta: d });
      }
      case '+':
      case '-':
      case '\u2212': {
        if (hayTexto) return;
        hecho();
        const r = seleccionado(ventaRef.current);
        if (!r) return;
        if (e.key !== '+' && r.cantidadMili <= 1000) return quitarRenglon(r);
        return despachar({ tipo: 'sumarCantidad', delta: e.key === '+' ? 1 : -1 });
      }
    }
  };
  useEffect(() => {
    const f = (e: KeyboardEvent) => teclaRef.current(e);
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, []);

  const operarRef = useRef(operar);
  operarRef.current = operar;
  useEffect(() => {
    const bajas = Object.entries(OPERACION_DEL_MENU).map(([id, op]) => anotarEnElMenu(id, () => operarRef.current(op)));
    return () => bajas.forEach((b) => b());
  }, [anotarEnElMenu]);

  // El registro: la clave se elige una vez por venta y se repite en cada reintento, así
  // la caja contesta la venta ya guardada en vez de cobrarla dos veces. Se cambia recién
  // cuando la venta quedó guardada o se cancela.
  const enviando = useRef(false);
  const registrar = async ({ pagos, modoFactura }: { pagos: PagoAEnviar[]; modoFactura: ModoFactura }, razon: string | null = null): Promise<void> => {
    if (enviando.current) return;
    enviando.current = true;
    const v = ventaRef.current;
    const t = totales_calcular(v);
    setCongelada({ venta: v, totales: t });
    setEnvio({ modo: modoFactura, fase: 'guardando' });
    setRechazo(null);
    const baja = cobro_en_curso.sumar();
    clave.current ??= crypto.randomUUID();
    const r = await venta_registrar_con_reintentos(nueva_venta_armar(v, t, pagos, modoFactura, clave.current));
    if (!r.ok) {
      enviando.current = false;
      setEnvio(null);
      setCongelada(null);
      baja();
      if (r.codigo === 'sin_turno_abierto') {
        await ctx.refrescar();
        return abrirTurnoYCobrar();
      }
      if (r.campo === 'receptor' || r.campo?.startsWith('receptor.')) {
        const campo = r.campo === 'receptor.nombre' ? 'nombre' : r.campo === 'receptor.condicionIva' ? 'condicionIva' : 'docNro';
        return setDialogo({ tag: 'cliente', rechazo: { error: r.error, campo, sinFactura: modoFactura === 'facturar' }, pagos });
      }
      if (r.campo === 'modoFactura' && modoFactura === 'facturar') return registrar({ pagos, modoFactura: 'sin_factura' }, r.error);
      setRechazo(rechazo_del_cobro(r));
      return setDialogo({ tag: 'cobro' });
    }
    clave.current = null;
    stock_bajo_minimo_releer();
    const registrada = r.data;
    despachar({ tipo: 'nueva', numero: registrada.numeroLocal + 1 });
    const soloDevuelve = !hay_vendido(v);
    let fiscal: { comprobante: string | null; aviso: string | null } = { comprobante: null, aviso: null };
    if (modoFactura === 'facturar') {
      setEnvio({ modo: modoFactura, fase: 'cae' });
      fiscal = await venta_facturar_esperando(registrada.id, soloDevuelve);
    } else if (razon) {
      const m = motivo_sin_factura(razon);
      if (m) fiscal.aviso = `${soloDevuelve ? 'Sin nota de crédito' : 'Sin factura'} · ${m}`;
    }
    enviando.current = false;
    setEnvio(null);
    setCongelada(null);
    const base = {
      ventaId: registrada.id,
      titulo: `Venta ${numero_de_venta_mostrar(registrada.numeroLocal)} cobrada`,
      comprobante: fiscal.comprobante,
      advertencias: [...registrada.avisos, ...(fiscal.aviso ? [fiscal.aviso] : [])],
    };
    aviso_de_venta_poner(base);
    setConsulta(false);
    setTexto('');
    cerrar();
    void imprimir_venta(registrada.id, pagos).then((advertencias) => {
      aviso_de_venta_sumar(base, advertencias);
      baja();
    });
  };

  const reimprimir = async () => {
    const r = await comando_llamar<{ id: string; numeroLocal: number }[]>('venta_listar', { desde: null, hasta: null, limite: 1 });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    const [ultima] = r.data;
    if (!ultima) return avisar('No hay ninguna venta para reimprimir.', 'Cobrá una venta y el ticket se vuelve a sacar desde acá.', 'error');
    const t = await comando_llamar('ticket_imprimir', { ventaId: ultima.id });
    if (!t.ok) return avisar(t.error, t.ayuda, 'error');
    avisar(`Salió otra vez el ticket de la venta ${ultima.numeroLocal}.`);
  };

  const despacharYCerrar = (a: AccionDeVenta) => {
    despachar(a);
    setTexto('');
    cerrar();
  };

  const discriminaIva = info?.comercio?.discriminaIva === true;
  const placeholder = consulta
    ? 'Consulta: pasá el producto y te digo el precio…'
    : venta.modoDevolucion
      ? 'Devolución: pasá lo que vuelve…'
      : 'Escaneá el código o escribí para buscar…';

  return (
    <section
      className="contenido pantalla-venta"
      aria-label="Venta"
      onMouseDown={(e) => {
        if (!es_campo_de_texto(e.target)) e.preventDefault();
      }}
    >
      <header className="encabezado-venta">
        <div className="lector">
          <input
            ref={campo}
            autoFocus
            aria-label="Escaneá o escribí el código del producto"
            placeholder={placeholder}
            value={texto}
            onChange={(e) => setTexto(e.target.value)}
            aria-expanded={sugerencias.abierta}
            aria-controls="sugerencias-de-venta"
          />
          {(ocupado || sugerencias.cargando) && <span className="girador" aria-label="Buscando" />}
          {sugerencias.abierta && (
            <ListaDeSugerencias s={sugerencias} alElegir={ponerDesdeElLector} />
          )}
        </div>
        {consulta && (
          <button type="button" className="insignia modo" title="Salir del modo consulta (F2)" onClick={() => setConsulta(false)}>
            Consulta de precio
          </button>
        )}
        {venta.modoDevolucion && (
          <button type="button" className="insignia modo aviso-modo" title="Salir del modo devolución (F7)" onClick={() => despachar({ tipo: 'devolucion' })}>
            Devolución
          </button>
        )}
        {!hay_escritorio() && <span className="insignia">Sin caja · no hay catálogo</span>}
        <button type="button" className="cliente" title="Elegir cliente (F6)" onClick={() => operar('cliente')}>
          <span>{venta.cliente.nombre}</span>
          {!es_consumidor_final(venta.cliente) && venta.cliente.docNro && (
            <small>
              {documento_etiqueta(venta.cliente.docTipo)} {documento_formatear(venta.cliente.docTipo, venta.cliente.docNro)}
            </small>
          )}
          <kbd>F6</kbd>
        </button>
        <span className="numero-de-venta" title="Número de esta venta. El definitivo se lo pone la caja al cobrar.">
          Venta {numero_de_venta_mostrar(venta.numero)}
        </span>
      </header>

      <div className="cuerpo-venta">
        <div className="columna-de-renglones">
          <TablaDeRenglones venta={venta} totales={totales} alMarcar={(id) => despachar({ tipo: 'seleccionar', id })} />
          {venta.renglones.length === 0 && introduccion === 'otra' && (
            <PanelDePrimerosPasos
              sesion={sesion}
              alElegir={(item) => {
                if (item === 'precios') return abrir('productos');
                if (item === 'turno') return caja.abrirTurno();
                abrirSeccion(item);
              }}
            />
          )}
        </div>
        <PanelDeTotales totales={totales} discriminaIva={discriminaIva} avisos={avisosDeVenta} alCobrar={cobrar} />
      </div>

      <BarraDeTeclas modo={modoCaja} habilitada={condicion} devolucion={venta.modoDevolucion} consulta={consulta} alOperar={operar} />

      {dialogo.tag === 'buscar' && (
        <BusquedaCompleta
          inicial={dialogo.texto}
          alCerrar={cerrar}
          alElegir={(p) => {
            setTexto('');
            cerrar();
            poner(p);
          }}
        />
      )}
      {dialogo.tag === 'alta-catalogo' && (
        <NuevoProducto
          precarga={{ codigoBarras: dialogo.codigo, resultado: dialogo.entrada }}
          alCerrar={cerrar}
          alCrear={(p) => {
            setTexto('');
            cerrar();
            // La caja contesta el producto entero; el tipo del catálogo sólo nombra lo que usa su pestaña.
            poner(p as unknown as Producto);
          }}
        />
      )}
      {dialogo.tag === 'cantidad' && marcado && (
        <DialogoNumero
          titulo="Cantidad"
          descripcion={marcado.descripcion}
          etiqueta={`Cuántas unidades (${marcado.unidad})`}
          ayuda="Se puede con decimales: 0,25 es un cuarto. Cero saca el ítem."
          inicial={cantidad_mostrar(marcado.cantidadMili)}
          alCerrar={cerrar}
          aceptar={(t) => {
            if (t.trim() === '0') {
              quitarRenglon(marcado);
              cerrar();
              return null;
            }
            const mili = milesimas_leer(t);
            if (mili === null) return 'Escribí una cantidad, por ejemplo 2 o 0,5.';
            despachar({ tipo: 'cantidad', id: marcado.id, cantidadMili: mili });
            cerrar();
            return null;
          }}
        />
      )}
      {(dialogo.tag === 'ajuste-item' && marcado) || dialogo.tag === 'ajuste-total' ? (
        <DialogoNumero
          titulo={dialogo.tag === 'ajuste-item' ? 'Descuento o recargo del ítem' : 'Descuento o recargo de la venta'}
          descripcion={dialogo.tag === 'ajuste-item' ? marcado!.descripcion : 'Se aplica sobre el total, después de lo que tenga cada ítem.'}
          etiqueta="Descuento (−) o recargo (+)"
          ayuda={AYUDA_DE_AJUSTE}
          inicial={ajuste_para_editar(dialogo.tag === 'ajuste-item' ? marcado!.ajuste : venta.ajusteGeneral)}
          alCerrar={cerrar}
          aceptar={(t) => {
            const a = ajuste_leer(t);
            if (a === 'invalido') return ERROR_DE_AJUSTE;
            aplicarAjuste(dialogo.tag === 'ajuste-item' ? { tipo: 'ajusteItem', id: marcado!.id, ajuste: a } : { tipo: 'ajusteGeneral', ajuste: a });
            return null;
          }}
        />
      ) : null}
      {dialogo.tag === 'autorizar-descuento' && (
        <Autorizar
          pedido={dialogo.pedido}
          maximoBp={maximoBp}
          alCerrar={cerrar}
          alAutorizar={(a) => {
            despachar({ tipo: 'autorizar', autorizacion: a, sentido: dialogo.pedido.sentido, hastaBp: Number(dialogo.pedido.totalBp) });
            despachar(dialogo.cambio);
            cerrar();
          }}
        />
      )}
      {dialogo.tag === 'poner-precio' && (
        <PonerPrecio
          producto={dialogo.producto}
          guardaEnElProducto={permiso_tiene(sesion, 'producto_precio')}
          alCerrar={cerrar}
          alAgregar={(p, precioCents) => despacharYCerrar({ tipo: 'agregar', producto: p, id: crypto.randomUUID(), precioCents })}
        />
      )}
      {dialogo.tag === 'precio' && <ConsultaDePrecio producto={dialogo.producto} alCerrar={cerrar} />}
      {dialogo.tag === 'departamento' && (
        <VentaPorRubro
          discriminaIva={discriminaIva}
          modoDevolucion={venta.modoDevolucion}
          alCerrar={cerrar}
          alAgregar={(d, importeCents) => despacharYCerrar({ tipo: 'departamento', departamento: d, importeCents, id: crypto.randomUUID() })}
        />
      )}
      {dialogo.tag === 'devolucion' && (
        <DevolucionDeVenta
          renglones={venta.renglones}
          sinOriginal={permiso_tiene(sesion, 'venta_devolucion_sin_original')}
          notaCreditoAutomatica={(info?.vinculacion?.datosFiscales as { notaCreditoAutomatica?: boolean } | null)?.notaCreditoAutomatica === true}
          alCerrar={cerrar}
          alSinOriginal={() => {
            if (!venta.modoDevolucion) despachar({ tipo: 'devolucion' });
            cerrar();
          }}
          alDevolver={(renglones) => {
            despachar({ tipo: 'devolverRenglones', renglones });
            cerrar();
          }}
        />
      )}
      {dialogo.tag === 'cliente' && (
        <ClienteDeVenta
          cliente={venta.cliente}
          rechazo={dialogo.rechazo}
          enviando={envio !== null}
          alCerrar={cerrar}
          alElegir={(cliente) => {
            despachar({ tipo: 'cliente', cliente });
            cerrar();
          }}
          alCerrarSinFactura={() => void registrar({ pagos: dialogo.pagos, modoFactura: 'sin_factura' })}
        />
      )}
      {dialogo.tag === 'cancelar' && (
        <ConfirmarCancelacion renglones={venta.renglones.length} desdeElCobro={false} alSeguir={cerrar} alCancelar={cancelarVenta} />
      )}
      {dialogo.tag === 'cobro' && (
        <Cobro
          totales={congelada?.totales ?? totales}
          renglones={(congelada?.venta ?? venta).renglones}
          cliente={(congelada?.venta ?? venta).cliente}
          vinculacion={info?.vinculacion ?? null}
          puedeVincular={permiso_tiene(sesion, 'vinculacion_iniciar')}
          envio={envio}
          rechazo={rechazo}
          alVolver={cerrar}
          alCancelarVenta={cancelarVenta}
          alConfirmar={(p) => void registrar(p)}
          alVincular={cerrar}
        />
      )}
    </section>
  );
}

function ListaDeSugerencias({ s, alElegir }: { s: Sugerencias; alElegir: (p: Producto) => void }) {
  return (
    <div className="sugerencias" id="sugerencias-de-venta">
      {s.falla ? (
        <p className="falla">{s.falla}</p>
      ) : s.mostrada !== null && s.resultados.length === 0 ? (
        <p className="ayuda">Ningún producto coincide. Enter lo prueba como código de barras; F1 abre la búsqueda completa.</p>
      ) : (
        <ul role="listbox" aria-label="Productos que coinciden" className="lista-de-productos">
          {s.resultados.map((p, i) => (
            <li
              key={p.id}
              role="option"
              aria-selected={i === s.marcado}
              className={i === s.marcado ? 'marcado' : undefined}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => alElegir(p)}
            >
              <FilaDeProducto p={p} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function TablaDeRenglones({ venta, totales, alMarcar }: { venta: VentaEnCurso; totales: TotalesDeVenta; alMarcar: (id: string) => void }) {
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

function PanelDeTotales({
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
        <strong className="cifra" data-total>
          {importe_mostrar(negativo ? -t.totalCents : t.totalCents)}
        </strong>
      </div>
      {discriminaIva && t.ivaCents !== 0n && <p className="iva cifra">IVA incluido {importe_mostrar(t.ivaCents)}</p>}
      <button type="button" className="primario ancho" disabled={t.renglones === 0} onClick={alCobrar}>
        Cobrar · Enter
      </button>
    </aside>
  );
}

function BarraDeTeclas({
  modo,
  habilitada,
  devolucion,
  consulta,
  alOperar,
}: {
  modo: 'simple' | 'completa';
  habilitada: (c: Condicion) => boolean;
  devolucion: boolean;
  consulta: boolean;
  alOperar: (op: Operacion) => void;
}) {
  const entradas = modo === 'simple' ? BARRA_DE_TECLAS.filter((e) => e.simple) : BARRA_DE_TECLAS;
  const tenida = (e: EntradaDeBarra) => (e.tecla === 'F7' && devolucion) || (e.tecla === 'F2' && consulta);
  const barra = useRef<HTMLElement>(null);
  // Mientras se ve, los avisos van encima de la barra (estilos.css): no tapan ninguna tecla.
  // Se publica cuánto hay desde su borde de arriba hasta el pie de la ventana.
  useEffect(() => {
    const el = barra.current;
    const raiz = document.documentElement;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const medir = () => raiz.style.setProperty('--sobre-las-teclas', `${Math.ceil(window.innerHeight - el.getBoundingClientRect().top)}px`);
    const r = new ResizeObserver(medir);
    r.observe(el);
    window.addEventListener('resize', medir);
    raiz.dataset.conTeclas = '';
    return () => {
      r.disconnect();
      window.removeEventListener('resize', medir);
      raiz.style.removeProperty('--sobre-las-teclas');
      delete raiz.dataset.conTeclas;
    };
  }, []);
  return (
    <nav ref={barra} className={`barra-de-teclas ${modo}`} aria-label="Teclas de la venta">
      {entradas.map((e) => (
        <button
          type="button"
          key={e.tecla}
          title={`${e.detalle} (${e.tecla})`}
          disabled={!habilitada(e.condicion)}
          className={tenida(e) ? 'tenida' : undefined}
          onClick={() => alOperar(e.operacion)}
        >
          <kbd>{e.tecla}</kbd>
          <span>{modo === 'simple' ? e.larga : e.corta}</span>
        </button>
      ))}
    </nav>
  );
}

function PonerPrecio({
  producto,
  guardaEnElProducto,
  alCerrar,
  alAgregar,
}: {
  producto: Producto;
  guardaEnElProducto: boolean;
  alCerrar: () => void;
  alAgregar: (p: Producto, precioCents?: number) => void;
}) {
  return (
    <DialogoNumero
      titulo="Poné el precio"
      descripcion={`«${producto.nombre}» no tiene precio cargado.`}
      etiqueta="Precio"
      ayuda={guardaEnElProducto ? 'Lo que paga el cliente. Se guarda en el producto.' : 'Lo que paga el cliente. Vale sólo para esta venta.'}
      inicial=""
      textoAceptar="Agregar a la venta"
      alCerrar={alCerrar}
      aceptar={async (t) => {
        const cents = centavos_leer(t);
        if (cents === null || cents <= 0) return 'Poné cuánto cuesta, por ejemplo 1.500 o 1500,50.';
        if (!guardaEnElProducto) {
          alAgregar(producto, cents);
          return null;
        }
        const r = await comando_llamar<Producto>('producto_editar', { id: producto.id, datos: { precioFinalCents: cents } });
        if (!r.ok) return r.error;
        alAgregar(r.data);
        return null;
      }}
    />
  );
}
