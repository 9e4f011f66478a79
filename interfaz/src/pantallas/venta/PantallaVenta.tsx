// La pantalla de venta: el campo del lector con sus sugerencias, los renglones, los
// totales y la barra de teclas. Todo se hace con el teclado; el foco vuelve al campo del
// lector cada vez que no hay un diálogo abierto.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { es_campo_de_texto } from '../../comunes/campo_de_texto';
import { useUltimaLlamada } from '../../comunes/lectura';
import type { Condicion } from '../../comunes/teclas_de_venta';
import { useContextoApp } from '../../contexto/ContextoApp';
import type { Sesion } from '../../contexto/instantanea';
import { documento_etiqueta, documento_formatear, numero_de_venta_mostrar } from '../../formato/formato';
import { permiso_tiene, type Seccion } from '../../permisos/permisos';
import type { TipoDePestana } from '../../pestanas/pestanas';
import { comando_llamar, hay_escritorio } from '../../puente/comando';
import { EVENTO_PRIMEROS_PASOS, pagina_avisar } from '../../puente/eventos';
import { clic_de_vinculacion_registrar } from '../../telemetria/telemetria';
import { useCaja } from '../../turno/ControlDeCaja';
import { PanelDePrimerosPasos } from '../inicio/Introduccion';
import { BarraDeTeclas } from './BarraDeTeclas';
import { medios_precargar } from './Cobro';
import { autorizacion_requerida_calcular, importe_para_bitacora, totales_calcular } from './cuentas';
import { DialogoDeVenta, type CambioPendiente, type DialogoAbierto } from './DialogoDeVenta';
import { useAvisosDeVenta } from './avisos_de_venta';
import { useEnvioDeLaVenta } from './envio_de_la_venta';
import { CampoDelLector, useLector } from './Lector';
import { PanelDeTotales } from './PanelDeTotales';
import { ultimo_ticket_reimprimir } from './registro';
import { TablaDeRenglones } from './TablaDeRenglones';
import { condicion_cumplida, useTecladoDeVenta, type OperacionDeVenta } from './teclado_de_venta';
import {
  autorizado_hasta,
  es_consumidor_final,
  es_vendido,
  seleccionado,
  venta_de_pestana,
  venta_guardar,
  venta_reducir,
  type AccionDeVenta,
  type Producto,
  type Renglon,
} from './venta_en_curso';
import './venta.css';

function useVentaDePestana(pestanaId: string) {
  const [venta, despachar] = useReducer(venta_reducir, undefined, () => venta_de_pestana(pestanaId));
  useEffect(() => {
    venta_guardar(pestanaId, venta);
  }, [pestanaId, venta]);
  return [venta, despachar] as const;
}

// El máximo de descuento de quien vende: el de su rol hasta que conteste la caja. Se relee
// con cada persona, no sólo con cada rol: dos cajeros pueden tener perfiles distintos.
function useMaximoDeDescuento(sesion: Sesion | null): number {
  const [maximoBp, setMaximoBp] = useState(sesion?.rol === 'admin' ? 10000 : 0);
  const persona = sesion ? (sesion.usuarioId ?? sesion.usuario) : null;
  const nueva = useUltimaLlamada();
  useEffect(() => {
    setMaximoBp(sesion?.rol === 'admin' ? 10000 : 0);
    const vigente = nueva();
    void comando_llamar('venta_descuento_permitido').then((r) => {
      if (vigente() && r.ok) setMaximoBp(r.data.maximoBp);
    });
  }, [sesion?.rol, persona]);
  return maximoBp;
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
  const [venta, despachar] = useVentaDePestana(pestanaId);
  const totales = useMemo(() => totales_calcular(venta), [venta]);
  const ventaRef = useRef(venta);
  ventaRef.current = venta;

  const [dialogo, setDialogo] = useState<DialogoAbierto>({ tag: 'ninguno' });
  const [consulta, setConsulta] = useState(false);
  const avisosDeVenta = useAvisosDeVenta();
  const maximoBp = useMaximoDeDescuento(sesion);

  useEffect(medios_precargar, []);

  const cerrar = useCallback(() => setDialogo({ tag: 'ninguno' }), []);
  const hayDialogo = dialogo.tag !== 'ninguno';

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

  const lector = useLector({
    hayDialogo,
    puedeDarDeAlta: permiso_tiene(sesion, 'producto_crear') && !consulta,
    alPoner: poner,
    alBuscar: (codigo) => setDialogo({ tag: 'buscar', texto: codigo }),
    alDarDeAlta: (entrada, codigo) => setDialogo({ tag: 'alta-catalogo', entrada, codigo }),
  });

  // Mientras el diálogo del turno está abierto, la venta no toma teclas; al abrirse, cobra.
  const abrirTurnoYCobrar = () => {
    setDialogo({ tag: 'turno' });
    caja.abrirTurno(() => setDialogo({ tag: 'cobro' }), cerrar);
  };

  const envio = useEnvioDeLaVenta({
    ventaRef,
    despachar,
    alFaltarTurno: async () => {
      await ctx.refrescar();
      abrirTurnoYCobrar();
    },
    alRechazarElReceptor: (rechazo, pagos) => setDialogo({ tag: 'cliente', rechazo, pagos }),
    alRechazar: () => setDialogo({ tag: 'cobro' }),
    alCobrar: () => {
      setConsulta(false);
      lector.setTexto('');
      cerrar();
    },
  });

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
    envio.olvidarClave();
    lector.setTexto('');
    cerrar();
  };

  const marcado = seleccionado(venta);
  const condicion = (c: Condicion): boolean => condicion_cumplida(c, venta, consulta);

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

  const cobrar = () => {
    if (ventaRef.current.renglones.length === 0) return;
    envio.olvidarRechazo();
    if (!info?.turnoAbierto) return abrirTurnoYCobrar();
    setDialogo({ tag: 'cobro' });
  };

  const operar = (op: OperacionDeVenta) => {
    switch (op) {
      case 'buscar':
        return setDialogo({ tag: 'buscar', texto: lector.texto.trim() });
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
        return void ultimo_ticket_reimprimir(avisar);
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

  useTecladoDeVenta({ hayDialogo, lector, ventaRef, despachar, operar, quitarRenglon, anotarEnElMenu });

  const despacharYCerrar = (a: AccionDeVenta) => {
    despachar(a);
    lector.setTexto('');
    cerrar();
  };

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
        <CampoDelLector lector={lector} placeholder={placeholder} />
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
                // Con el turno abierto, el panel vuelve a leer qué falta.
                if (item === 'turno') return caja.abrirTurno(() => pagina_avisar(EVENTO_PRIMEROS_PASOS));
                abrirSeccion(item);
              }}
            />
          )}
        </div>
        <PanelDeTotales totales={totales} discriminaIva={info?.comercio?.discriminaIva === true} avisos={avisosDeVenta} alCobrar={cobrar} />
      </div>

      <BarraDeTeclas modo={modoCaja} habilitada={condicion} devolucion={venta.modoDevolucion} consulta={consulta} alOperar={operar} />

      <DialogoDeVenta
        dialogo={dialogo}
        venta={venta}
        totales={totales}
        marcado={marcado}
        info={info}
        maximoBp={maximoBp}
        envio={envio}
        alCerrar={cerrar}
        elegir={(p) => {
          lector.setTexto('');
          cerrar();
          poner(p);
        }}
        despachar={despachar}
        despacharYCerrar={despacharYCerrar}
        quitarRenglon={quitarRenglon}
        aplicarAjuste={aplicarAjuste}
        cancelarVenta={cancelarVenta}
        alVincular={() => {
          cerrar();
          clic_de_vinculacion_registrar('cobro');
          abrirSeccion('cuenta');
        }}
      />
    </section>
  );
}
