// La aplicación principal: elige la pantalla con cada instantánea, arma la pantalla
// principal con sus pestañas, manda el contexto del menú nativo, atiende sus ítems y las
// teclas de toda la ventana, bloquea la pantalla por inactividad y contesta al pedido de
// cierre de la ventana.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from 'react';
import { paleta_aplicar, paleta_de_rubro, tema_alternar, tema_aplicar } from '../apariencia/apariencia';
import { usePreferencias } from '../comunes/preferencias';
import { AvisosDeArchivo } from '../comunes/AvisoDeArchivo';
import { Confirmar } from '../comunes/Dialogo';
import { useAvisar } from '../comunes/Avisos';
import { Tarjeta } from '../comunes/Tarjeta';
import { es_campo_de_texto } from '../comunes/campo_de_texto';
import { useContextoApp } from '../contexto/ContextoApp';
import { vinculacion_de, type InfoApp } from '../contexto/instantanea';
import { dialogos_abiertos } from '../contexto/registros';
import { PrimerAdmin } from '../ingreso/PrimerAdmin';
import { relevo_consumir } from '../ingreso/credenciales';
import { useBloqueoPorInactividad } from '../ingreso/bloqueo';
import { Ingreso, PantallaBloqueada } from '../ingreso/Ingreso';
import { Asistente } from '../pantallas/asistente/Asistente';
import { usePrimerosPasos } from '../pantallas/asistente/primeros_pasos';
import { Configuracion } from '../pantallas/configuracion/Configuracion';
import { Inicio } from '../pantallas/inicio/Inicio';
import { usePestanaInicial } from '../pantallas/inicio/pestana_inicial';
import { BarraDeIntroduccion, pestanas_de_la_introduccion, useIntroduccion } from '../pantallas/inicio/Introduccion';
import { PanelDeRubro } from '../pantallas/rubro/ElegirRubro';
import { PantallaCaja } from '../pantallas/caja/PantallaCaja';
import { Recordatorios } from '../pantallas/caja/Recordatorios';
import { PantallaInformes } from '../pantallas/informes/PantallaInformes';
import { PantallaVenta, type IntroduccionParaLaVenta } from '../pantallas/venta/PantallaVenta';
import { renglones_sin_cobrar, ventas_escuchar, ventas_vaciar } from '../pantallas/venta/venta_en_curso';
import { productos_pedir_filtro } from '../pantallas/productos/comun';
import { InvitacionAVincular } from '../pantallas/recordatorios/InvitacionAVincular';
import { PedidoDePinDeAdmin } from '../pantallas/recordatorios/PedidoDePinDeAdmin';
import { PestanaClientes } from '../pantallas/clientes/PestanaClientes';
import { PestanaProductos } from '../pantallas/productos/PestanaProductos';
import { PestanaProveedores } from '../pantallas/proveedores/PestanaProveedores';
import { permiso_tiene, type Seccion } from '../permisos/permisos';
import { PESTANA_INICIAL, TIPOS, abrir_no_entra, pestanas_iniciales, pestanas_reducir, type TipoDePestana } from '../pestanas/pestanas';
import { comando_llamar } from '../puente/comando';
import { evento_escuchar } from '../puente/eventos';
import { PantallaDeError } from '../telemetria/PantallaDeError';
import { telemetria_instalar } from '../telemetria/telemetria';
import { ProveedorDeCaja, accion_de_caja } from '../turno/ControlDeCaja';
import { AyudaDeTeclado } from './Atajos';
import { BarraDeEstado, BarraDeEstadoSinCaja } from './BarraDeEstado';
import { BarraDePestanas } from './BarraDePestanas';
import { estado_superior } from './estado_superior';
import { contexto_menu_calcular, contextos_iguales, type ContextoMenu } from './menu';
import { menu_de_venta_anotar, menu_de_venta_atender } from './menu_de_venta';
import { atajo_de_pestanas, atajo_simple, es_tecla_del_navegador } from './teclado';

type DialogoAbierto = 'atajos' | 'salir' | 'cerrar-sesion' | null;

const SECCION_DEL_MENU: Record<string, Seccion> = {
  'configuracion.general': 'general',
  'configuracion.impresora': 'impresora',
  'configuracion.comercio': 'comercio',
  'configuracion.medios_pago': 'medios-pago',
  'configuracion.usuarios': 'usuarios',
  'configuracion.perfiles': 'perfiles',
  'configuracion.mi_clave': 'mi-clave',
  'configuracion.cuenta': 'cuenta',
  'configuracion.respaldos': 'respaldos',
  'ayuda.estado': 'cuenta',
};

function useCantidadDeDialogos(): number {
  const [n, setN] = useState(dialogos_abiertos.cantidad);
  useEffect(() => dialogos_abiertos.escuchar(setN), []);
  return n;
}

// Los renglones sin cobrar de las pestañas de venta abiertas, al día con cada cambio.
function useRenglonesSinCobrar(pestanas: readonly string[]): number {
  const clave = pestanas.join('|');
  const [n, setN] = useState(() => renglones_sin_cobrar(pestanas));
  useEffect(() => {
    const ids = clave.split('|');
    const contar = () => setN(renglones_sin_cobrar(ids));
    contar();
    return ventas_escuchar(contar);
  }, [clave]);
  return n;
}

function tipos_ofrecidos(info: InfoApp): TipoDePestana[] {
  return TIPOS.map((t) => t.tipo).filter((t) => {
    if (t === 'informes') return permiso_tiene(info.sesion, 'informe_ver');
    if (t === 'inicio') return info.sesion?.rol === 'admin';
    return true;
  });
}

function acerca_de(info: InfoApp | null): string {
  if (!info) return 'Brasvolen ZOQ · la interfaz está corriendo sin la caja.';
  const cuenta = info.modo === 'prueba' ? 'sin cuenta de Brasvolen' : 'cuenta de Brasvolen vinculada';
  return `Brasvolen ZOQ ${info.version} · ${cuenta} · esquema ${info.versionEsquema}`;
}

const CON_MARCO_PROPIO = new Set<TipoDePestana>(['venta', 'caja', 'informes', 'productos', 'clientes', 'proveedores']);

function Contenido({
  id,
  tipo,
  titulo,
  seccion,
  info,
  modoCaja,
  irAVenta,
  irACuenta,
  alAtenderSeccion,
  seccionElegida,
  alElegirSeccion,
  abrir,
  abrirSeccion,
  introduccion,
}: {
  id: string;
  tipo: TipoDePestana;
  titulo: string;
  seccion: Seccion | null;
  seccionElegida: Seccion | null;
  alElegirSeccion: (s: Seccion) => void;
  info: InfoApp | null;
  modoCaja: 'simple' | 'completa';
  irAVenta: () => void;
  irACuenta: () => void;
  alAtenderSeccion: () => void;
  abrir: (t: TipoDePestana) => void;
  abrirSeccion: (s: Seccion) => void;
  introduccion: IntroduccionParaLaVenta;
}) {
  // La pantalla de cada clase de pestaña; la que no tiene una muestra su nombre.
  let pantalla: ReactNode = <h1>{titulo}</h1>;
  if (tipo === 'venta')
    pantalla = (
      <PantallaVenta
        pestanaId={id}
        modoCaja={modoCaja}
        introduccion={introduccion}
        abrir={abrir}
        abrirSeccion={abrirSeccion}
        anotarEnElMenu={menu_de_venta_anotar}
      />
    );
  if (tipo === 'caja') pantalla = <PantallaCaja irAVenta={irAVenta} />;
  if (tipo === 'informes') pantalla = permiso_tiene(info?.sesion, 'informe_ver') ? <PantallaInformes irACuenta={irACuenta} /> : null;
  if (tipo === 'productos') pantalla = <PestanaProductos abrirPestana={abrir} />;
  if (tipo === 'clientes') pantalla = <PestanaClientes />;
  if (tipo === 'proveedores') pantalla = <PestanaProveedores />;
  // Las pantallas que traen su propio marco van sin la sección común.
  if (CON_MARCO_PROPIO.has(tipo)) return <PantallaDeError pestana>{pantalla}</PantallaDeError>;
  if (tipo === 'configuracion')
    pantalla = <Configuracion elegida={seccionElegida} alElegir={alElegirSeccion} pedido={seccion} alAtender={alAtenderSeccion} />;
  if (tipo === 'inicio') pantalla = <Inicio abrir={abrir} />;
  return (
    <section className="contenido" aria-label={titulo}>
      <PantallaDeError pestana>{pantalla}</PantallaDeError>
    </section>
  );
}

export function Aplicacion() {
  const ctx = useContextoApp();
  const { estado } = ctx;
  const avisar = useAvisar();
  const info = estado.tag === 'ok' ? estado.info : null;
  const sesion = info?.sesion ?? null;

  useEffect(() => tema_aplicar(), []);
  useEffect(telemetria_instalar, []);
  useEffect(() => paleta_aplicar(paleta_de_rubro(info?.rubro)), [info?.rubro]);
  const { preferencias, cambiar: cambiarPreferencias } = usePreferencias(sesion?.usuarioId, avisar);

  const primeros = usePrimerosPasos(info);
  const pantalla = estado_superior(info, primeros.semilla, primeros.mostrarAsistente);
  const enLaPrincipal = estado.tag === 'ok' && pantalla === 'app' && sesion !== null;
  const bloqueo = useBloqueoPorInactividad(enLaPrincipal);

  const [pestanas, despachar] = useReducer(pestanas_reducir, undefined, pestanas_iniciales);
  const [seccion, setSeccion] = useState<Seccion | null>(null);
  const [dialogo, setDialogo] = useState<DialogoAbierto>(null);
  const dialogos = useCantidadDeDialogos();
  const activa = pestanas.lista.find((p) => p.id === pestanas.activaId)!;
  const sinCobrar = useRenglonesSinCobrar(pestanas.lista.filter((p) => p.tipo === 'venta').map((p) => p.id));
  const sinCobrarRef = useRef(0);
  // Después de cerrar sesión las ventas se descartan: no hay nada que confirmar al salir.
  sinCobrarRef.current = sesion ? sinCobrar : 0;

  // Con la pantalla bloqueada se cierran la ayuda y las confirmaciones.
  useEffect(() => {
    if (bloqueo.bloqueada) setDialogo(null);
  }, [bloqueo.bloqueada]);

  // Cambio de persona: sin relevo anunciado, las ventas sin cobrar se descartan (todavía
  // no hay renglones que descartar); las confirmaciones se cancelan siempre.
  const sesionPrevia = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (estado.tag === 'cargando') return;
    const ahora = sesion ? (sesion.usuarioId ?? sesion.usuario) : null;
    const antes = sesionPrevia.current;
    sesionPrevia.current = ahora;
    if (antes === undefined || antes === null || antes === ahora) return;
    relevo_consumir();
    setDialogo(null);
  }, [estado.tag, sesion]);

  const abrir = useCallback(
    (tipo: TipoDePestana) => {
      if (abrir_no_entra(pestanas, tipo)) return false;
      despachar({ tipo: 'abrir', clase: tipo, id: crypto.randomUUID() });
      return true;
    },
    [pestanas],
  );

  const irAVenta = useCallback(() => {
    const venta = pestanas.lista.find((p) => p.tipo === 'venta');
    if (venta) despachar({ tipo: 'activar', id: venta.id });
    else abrir('venta');
  }, [pestanas, abrir]);

  // Si no se pudo cerrar, todo queda como estaba; cerrada, las ventas sin cobrar se van.
  const cerrarSesionYa = useCallback(async () => {
    const r = await comando_llamar('usuario_logout');
    if (!r.ok) return avisar(r.error, r.ayuda);
    ventas_vaciar();
    await ctx.refrescar();
  }, [avisar, ctx]);
  // Sin renglones en ninguna venta no hay nada que confirmar antes de cerrar la sesión.
  const cerrarSesion = useCallback(() => {
    if (!sesion) return;
    if (sinCobrarRef.current === 0) return void cerrarSesionYa();
    setDialogo('cerrar-sesion');
  }, [sesion, cerrarSesionYa]);

  // Si la ventana no se cierra, queda abierta como estaba.
  const cerrarVentana = useCallback(async () => {
    const r = await comando_llamar('ventana_cerrar');
    if (!r.ok) avisar(r.error, r.ayuda);
  }, [avisar]);
  // Sin ventas abiertas con renglones no hay nada que perder: la ventana se cierra ya.
  const salir = useCallback(() => {
    if (sinCobrarRef.current === 0) return void cerrarVentana();
    setDialogo('salir');
  }, [cerrarVentana]);

  // Quien entra se queda sólo con las pestañas que puede ver: un cajero no hereda el Inicio
  // ni los Informes de quien atendía antes.
  const clasesDeLaPersona = info?.sesion ? tipos_ofrecidos(info).join('|') : null;
  useEffect(() => {
    if (clasesDeLaPersona !== null) despachar({ tipo: 'quedarseCon', tipos: clasesDeLaPersona.split('|') as TipoDePestana[] });
  }, [clasesDeLaPersona]);
  const pestanasRef = useRef(pestanas);
  pestanasRef.current = pestanas;
  usePestanaInicial(
    info,
    enLaPrincipal,
    (p) => (p === 'inicio' ? abrir('inicio') : despachar({ tipo: 'activar', id: PESTANA_INICIAL })),
    () => ({ id: pestanasRef.current.activaId, existe: (id) => pestanasRef.current.lista.some((t) => t.id === id) }),
  );
  const intro = useIntroduccion(enLaPrincipal && sesion?.rol === 'admin');
  const { revisar } = intro;
  useEffect(revisar, [revisar, activa.id, estado]);
  const abrirSeccion = useCallback(
    (s: Seccion) => {
      setSeccion(s);
      abrir('configuracion');
    },
    [abrir],
  );

  const contextoRef = useRef<ContextoMenu | null>(null);
  const accion = useCallback(
    (id: string) => {
      if (id === 'archivo.salir') return salir();
      if (dialogos > 0) return;
      const seccionDelMenu = SECCION_DEL_MENU[id];
      if (seccionDelMenu) {
        setSeccion(seccionDelMenu);
        abrir('configuracion');
        return;
      }
      if (id.startsWith('ver.') && id !== 'ver.tema') {
        const tipo = id.slice(4) as TipoDePestana;
        if (TIPOS.some((t) => t.tipo === tipo)) abrir(tipo);
        return;
      }
      if (id.startsWith('venta.') && id !== 'venta.nueva') {
        menu_de_venta_atender(id);
        return;
      }
      switch (id) {
        case 'venta.nueva':
          return void abrir('venta');
        case 'app.sincronizar':
          return ctx.sincronizacion.sincronizarAhora();
        case 'pestana.cerrar':
          return despachar({ tipo: 'cerrarActiva' });
        case 'archivo.cerrar_sesion':
          return cerrarSesion();
        case 'caja.abrir_turno':
        case 'caja.movimiento':
        case 'caja.cerrar_turno':
          return accion_de_caja(id);
        case 'caja.abrir_cajon':
          return void comando_llamar('cajon_abrir', {}).then((r) => {
            if (!r.ok) avisar(r.error, r.ayuda);
          });
        case 'ver.tema':
          return void tema_alternar();
        case 'ayuda.atajos':
          return setDialogo('atajos');
        case 'ayuda.acerca':
          return avisar(acerca_de(info));
      }
      console.warn(`El menú mandó «${id}» y esta interfaz no lo conoce.`);
    },
    [abrir, avisar, cerrarSesion, ctx.sincronizacion, dialogos, info, salir],
  );
  const accionRef = useRef(accion);
  accionRef.current = accion;

  useEffect(() => {
    const bajas = [
      evento_escuchar('menu', (d) => typeof d === 'string' && accionRef.current(d)),
      evento_escuchar('ventana-cierre-solicitado', () => accionRef.current('archivo.salir')),
    ];
    return () => bajas.forEach((b) => b());
  }, []);

  // El contexto del menú, con cada cambio de lo que lo forma; sólo si cambió.
  useEffect(() => {
    const c = contexto_menu_calcular({
      instantanea: estado,
      pantalla,
      bloqueoVisible: bloqueo.bloqueada,
      ventaActiva: activa.tipo === 'venta',
      dialogos,
      modoSimple: preferencias.modoCaja === 'simple',
    });
    if (!c || contextos_iguales(c, contextoRef.current)) return;
    contextoRef.current = c;
    void comando_llamar('menu_aplicar_contexto', { contexto: c }).then((r) => {
      // Si no se aplicó, el próximo cambio lo vuelve a intentar.
      if (!r.ok) contextoRef.current = null;
    });
  }, [estado, pantalla, bloqueo.bloqueada, activa.tipo, dialogos, preferencias.modoCaja]);

  // Las teclas de toda la ventana, antes que cualquier pantalla.
  useEffect(() => {
    const teclas = (e: KeyboardEvent) => {
      const c = contextoRef.current;
      const pestana = atajo_de_pestanas(e);
      if (pestana) {
        e.preventDefault();
        if (dialogos_abiertos.hay || !c || c.navegacionBloqueada) return;
        despachar(pestana);
        return;
      }
      if (es_tecla_del_navegador(e)) e.preventDefault();
      if (c && c.modoSimple) {
        const id = atajo_simple(e, c);
        if (id) {
          e.preventDefault();
          accionRef.current(id);
        }
      }
    };
    const rueda = (e: WheelEvent) => {
      if (e.ctrlKey || e.metaKey) e.preventDefault();
    };
    const contextual = (e: MouseEvent) => {
      if (!es_campo_de_texto(e.target)) e.preventDefault();
    };
    const arrastre = (e: DragEvent) => e.preventDefault();
    window.addEventListener('keydown', teclas, { capture: true });
    window.addEventListener('wheel', rueda, { capture: true, passive: false });
    window.addEventListener('contextmenu', contextual, { capture: true });
    window.addEventListener('dragover', arrastre, { capture: true });
    window.addEventListener('drop', arrastre, { capture: true });
    return () => {
      window.removeEventListener('keydown', teclas, { capture: true });
      window.removeEventListener('wheel', rueda, { capture: true });
      window.removeEventListener('contextmenu', contextual, { capture: true });
      window.removeEventListener('dragover', arrastre, { capture: true });
      window.removeEventListener('drop', arrastre, { capture: true });
    };
  }, []);

  const ofrecidas = useMemo(() => {
    const todas = info ? tipos_ofrecidos(info) : TIPOS.map((t) => t.tipo);
    if (!intro.paso) return todas;
    const { visibles } = pestanas_de_la_introduccion(intro.paso);
    return todas.filter((t) => visibles.includes(t));
  }, [info, intro.paso]);

  if (estado.tag === 'cargando')
    return (
      <div className="pantalla-cargando">
        <div className="centrado" aria-busy="true" />
        <BarraDeEstadoSinCaja cargando />
      </div>
    );
  const version = info?.version ?? '';
  let cuerpo: ReactNode;
  switch (pantalla) {
    case 'bloqueada': {
      const organizacion = vinculacion_de(estado).organizacion?.nombre;
      cuerpo = (
        <Tarjeta titulo="Caja bloqueada">
          <p>Se desbloquea desde Brasvolen.</p>
          {organizacion && <div className="recuadro">{organizacion}</div>}
        </Tarjeta>
      );
      break;
    }
    case 'primer-admin':
      cuerpo = <PrimerAdmin version={version} />;
      break;
    case 'login':
      cuerpo = <Ingreso version={version} />;
      break;
    case 'asistente':
      cuerpo = (
        <Asistente
          alTerminar={async () => {
            await Promise.all([ctx.refrescar(), primeros.releer()]);
            primeros.setSemilla('resuelta');
          }}
        />
      );
      break;
    case 'elegir-rubro':
      // Mientras se leen los primeros pasos de un administrador, nada: si el asistente
      // está pendiente, va primero.
      if (sesion?.rol === 'admin' && (primeros.pasos === null || primeros.pasos === 'leyendo')) {
        cuerpo = <div className="centrado" aria-busy="true" />;
        break;
      }
      cuerpo = (
        <div className="centrado">
          <section className="tarjeta ancha" aria-label="Bienvenido a Brasvolen ZOQ">
            <PanelDeRubro
              alCargar={() => primeros.setSemilla('cargada')}
              alSaltear={() => primeros.setSemilla('resuelta')}
              alVerProductos={() => {
                primeros.setSemilla('resuelta');
                abrir('productos');
              }}
            />
          </section>
        </div>
      );
      break;
    default:
      if (bloqueo.bloqueada && info) {
        cuerpo = <PantallaBloqueada info={info} alDesbloquear={bloqueo.desbloquear} />;
        break;
      }
      cuerpo = (
        <ProveedorDeCaja irAVenta={irAVenta}>
          <main className="principal">
            <BarraDeIntroduccion intro={intro} abrir={abrir} abrirSeccion={abrirSeccion} />
            <BarraDePestanas
              pestanas={pestanas}
              ofrecidas={ofrecidas}
              activar={(id) => despachar({ tipo: 'activar', id })}
              cerrar={(id) => despachar({ tipo: 'cerrar', id })}
              abrir={abrir}
              verAtajos={() => setDialogo('atajos')}
            />
            <Recordatorios enVenta={activa.tipo === 'venta'} />
            <Contenido
              key={activa.id}
              id={activa.id}
              tipo={activa.tipo}
              titulo={activa.titulo}
              seccion={seccion}
              info={info}
              modoCaja={preferencias.modoCaja}
              irAVenta={irAVenta}
              irACuenta={() => accion('configuracion.cuenta')}
              alAtenderSeccion={() => setSeccion(null)}
              seccionElegida={activa.seccion ?? null}
              alElegirSeccion={(s) => despachar({ tipo: 'elegirSeccion', id: activa.id, seccion: s })}
              abrir={abrir}
              abrirSeccion={abrirSeccion}
              introduccion={sesion?.rol !== 'admin' ? 'otra' : intro.estado === null ? 'leyendo' : intro.paso ? 'en_curso' : 'otra'}
            />
            {info ? (
              <BarraDeEstado
                info={info}
                pestanaActiva={activa.id}
                renglonesSinCobrar={sinCobrar}
                introduccionOmitida={intro.estado?.estado === 'omitida'}
                modoCaja={preferencias.modoCaja}
                cambiarModoCaja={(modoCaja) => void cambiarPreferencias({ modoCaja })}
                abrirSeccion={abrirSeccion}
                abrirProductosBajoMinimo={() => {
                  productos_pedir_filtro('bajo');
                  abrir('productos');
                }}
                irACaja={() => abrir('caja')}
                retomarIntroduccion={intro.retomar}
                cerrarSesion={cerrarSesion}
              />
            ) : (
              <BarraDeEstadoSinCaja cargando={false} />
            )}
            <PedidoDePinDeAdmin sesion={sesion} />
            <InvitacionAVincular abrirCuenta={() => abrirSeccion('cuenta')} />
          </main>
        </ProveedorDeCaja>
      );
  }
  return (
    <>
      {cuerpo}
      {dialogo === 'atajos' && <AyudaDeTeclado alCerrar={() => setDialogo(null)} />}
      {dialogo === 'salir' && (
        <Confirmar
          titulo="¿Salir de Brasvolen ZOQ?"
          texto="Se descartan las ventas sin cobrar."
          no="Cancelar"
          si="Salir igual"
          alCerrar={() => setDialogo(null)}
          alConfirmar={() => void cerrarVentana()}
        />
      )}
      {dialogo === 'cerrar-sesion' && (
        <Confirmar
          titulo="¿Cerrar la sesión?"
          texto="Se descartan las ventas sin cobrar."
          no="Cancelar"
          si="Cerrar sesión"
          alCerrar={() => setDialogo(null)}
          alConfirmar={() => void cerrarSesionYa()}
        />
      )}
      <AvisosDeArchivo />
    </>
  );
}
