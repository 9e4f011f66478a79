// La aplicación principal: elige la pantalla con cada instantánea y arma la principal con
// sus pestañas, la barra de estado y los recordatorios. Cada idea va en su pieza: las
// pestañas (pestanas_de_la_aplicacion), el menú nativo (ruta_del_menu, contexto_del_menu),
// las teclas de toda la ventana (guardas_de_ventana) y la sesión y la salida
// (sesion_y_salida); el bloqueo por inactividad viene del ingreso.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { paleta_aplicar, paleta_de_rubro, tema_aplicar } from '../apariencia/apariencia';
import { AvisosDeArchivo } from '../comunes/AvisoDeArchivo';
import { useAvisar } from '../comunes/Avisos';
import { Confirmar } from '../comunes/Dialogo';
import { usePreferencias } from '../comunes/preferencias';
import { Tarjeta } from '../comunes/Tarjeta';
import { useContextoApp } from '../contexto/ContextoApp';
import { vinculacion_de } from '../contexto/instantanea';
import { dialogos_abiertos } from '../contexto/registros';
import { useBloqueoPorInactividad } from '../ingreso/bloqueo';
import { Ingreso, PantallaBloqueada } from '../ingreso/Ingreso';
import { PrimerAdmin } from '../ingreso/PrimerAdmin';
import { Asistente } from '../pantallas/asistente/Asistente';
import { usePrimerosPasos } from '../pantallas/asistente/primeros_pasos';
import { Recordatorios } from '../pantallas/caja/Recordatorios';
import { BarraDeIntroduccion, pestanas_de_la_introduccion, useIntroduccion } from '../pantallas/inicio/Introduccion';
import { productos_pedir_filtro } from '../pantallas/productos/comun';
import { InvitacionAVincular } from '../pantallas/recordatorios/InvitacionAVincular';
import { PedidoDePinDeAdmin } from '../pantallas/recordatorios/PedidoDePinDeAdmin';
import { PanelDeRubro } from '../pantallas/rubro/ElegirRubro';
import { renglones_sin_cobrar, ventas_escuchar } from '../pantallas/venta/venta_en_curso';
import { TIPOS } from '../pestanas/pestanas';
import { telemetria_instalar } from '../telemetria/telemetria';
import { ProveedorDeCaja } from '../turno/ControlDeCaja';
import { AyudaDeTeclado } from './Atajos';
import { BarraDeEstado, BarraDeEstadoSinCaja } from './BarraDeEstado';
import { BarraDePestanas } from './BarraDePestanas';
import { Contenido } from './Contenido';
import { useContextoDelMenu } from './contexto_del_menu';
import { estado_superior } from './estado_superior';
import { useGuardasDeVentana } from './guardas_de_ventana';
import { tipos_ofrecidos, usePestanasDeLaAplicacion } from './pestanas_de_la_aplicacion';
import { useRutaDelMenu } from './ruta_del_menu';
import { useCambioDePersona, useSalidas } from './sesion_y_salida';

// La confirmación de cerrar una venta lleva la pestaña que se cerraría.
type DialogoAbierto = 'atajos' | 'salir' | 'cerrar-sesion' | { cerrarVenta: string } | null;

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

  const [dialogo, setDialogo] = useState<DialogoAbierto>(null);
  const { pestanas, despachar, pedirCierre, cerrarPestanaYa, activa, abrir, irAVenta, seccion, atenderSeccion, abrirSeccion } = usePestanasDeLaAplicacion(
    info,
    enLaPrincipal,
    (id) => setDialogo({ cerrarVenta: id }),
  );
  const dialogos = useCantidadDeDialogos();
  const sinCobrar = useRenglonesSinCobrar(pestanas.lista.filter((p) => p.tipo === 'venta').map((p) => p.id));

  // Con la pantalla bloqueada se cierran la ayuda y las confirmaciones.
  useEffect(() => {
    if (bloqueo.bloqueada) setDialogo(null);
  }, [bloqueo.bloqueada]);
  useCambioDePersona(estado, () => setDialogo(null));
  const { cerrarSesion, cerrarSesionYa, salir, cerrarVentana } = useSalidas(sesion, sinCobrar, setDialogo);

  const intro = useIntroduccion(enLaPrincipal && sesion?.rol === 'admin');
  const { revisar } = intro;
  useEffect(revisar, [revisar, activa.id, estado]);

  const accion = useRutaDelMenu({
    info,
    dialogos,
    abrir,
    abrirSeccion,
    cerrarPestana: () => pedirCierre(),
    salir,
    cerrarSesion,
    verAtajos: () => setDialogo('atajos'),
  });
  const contextoDelMenu = useContextoDelMenu({
    instantanea: estado,
    pantalla,
    bloqueoVisible: bloqueo.bloqueada,
    ventaActiva: activa.tipo === 'venta',
    dialogos,
    modoSimple: preferencias.modoCaja === 'simple',
  });
  useGuardasDeVentana(contextoDelMenu, accion, despachar);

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
              cerrar={pedirCierre}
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
              irACuenta={() => abrirSeccion('cuenta')}
              alAtenderSeccion={atenderSeccion}
              seccionElegida={activa.seccion ?? null}
              alElegirSeccion={(s) => despachar({ tipo: 'elegirSeccion', id: activa.id, seccion: s })}
              abrir={abrir}
              abrirSeccion={abrirSeccion}
              introduccion={sesion?.rol !== 'admin' ? 'otra' : intro.estado === null ? 'leyendo' : intro.paso ? 'en_curso' : 'otra'}
              sinCobrar={sinCobrar}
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
      {typeof dialogo === 'object' && dialogo !== null && (
        <Confirmar
          titulo="¿Cerrar esta venta?"
          texto="Se descartan los productos cargados."
          no="Cancelar"
          si="Cerrar venta"
          alCerrar={() => setDialogo(null)}
          alConfirmar={() => cerrarPestanaYa(dialogo.cerrarVenta)}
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
