// La sección "Cuenta de Brasvolen": sin vínculo es la pantalla para vincular (por el
// navegador o con un código para el celular); con vínculo, la tarjeta de la cuenta con lo
// que falta subir, lo rechazado, las facturas con problemas y el desvincular, seguida de
// la tarjeta de clientes y proveedores. Todo lo del vínculo sale de la instantánea: la
// sección no lo pide por su cuenta, pide releerla después de cada acción que lo cambia.
import { useCallback, useEffect, useRef, useState } from 'react';
import { CajaDeFalla } from '../../../comunes/CajaDeFalla';
import { Dialogo } from '../../../comunes/Dialogo';
import { useLectura, useMontada } from '../../../comunes/lectura';
import { motivo_fiscal_texto } from '../../../comunes/textos_fiscales';
import { useContextoApp } from '../../../contexto/ContextoApp';
import { vinculacion_de, type EstadoVinculacion } from '../../../contexto/instantanea';
import { cantidad_mostrar, fecha_hora_mostrar, numero_de_venta_mostrar } from '../../../formato/formato';
import { permiso_tiene } from '../../../permisos/permisos';
import { comando_llamar, type ResultadoDeComando } from '../../../puente/comando';
import { clic_de_vinculacion_registrar } from '../../../telemetria/telemetria';
import { TarjetaDeSeccion } from '../comunes';
import { DESCRIPCIONES } from '../secciones';
import {
  VINCULACION_INICIAL,
  bloque_de_facturas_visible,
  bloque_de_ventas_visible,
  codigo_de_usuario_mostrar,
  con_problema,
  cuentas_del_catalogo,
  desvinculacion_impedida,
  direccion_sin_esquema,
  facturas_pendientes_texto,
  fallo_visible,
  ficha_de_vinculacion_armar,
  productos_sin_subir_texto,
  se_puede_vincular,
  titulo_de_desvinculacion,
  ventas_de_otra_cuenta_texto,
  ventas_pendientes_texto,
  ventas_previas_texto,
  ventas_subidas_texto,
  vinculacion_transicion,
  type AccionDeVinculacion,
  type EstadoDeVinculacion,
  type FalloDeComando,
  type ResultadoDelCatalogo,
  type VentaRechazada,
} from './cuenta';
import { qr_dibujar } from './qr';
import { Bloque, Girador, ListaDeRechazos, useUnaALaVez } from './piezas';
import { SincronizacionDeFichas } from './SincronizacionDeFichas';
import { OfertaDeComercio, TarjetaDeFacturacion } from './ComercioDeLaCuenta';
import './cuenta.css';

const fallo_de = (r: ResultadoDeComando): FalloDeComando | null => (r.ok ? null : r);

export function SeccionCuenta() {
  const { estado, refrescar } = useContextoApp();
  const vinculacion = vinculacion_de(estado);
  const sesion = estado.tag === 'ok' ? estado.info.sesion : null;
  // El estado más nuevo se lee en el acto (no en el próximo dibujo): un doble clic arranca
  // un solo intento.
  const [vista, setVista] = useState<EstadoDeVinculacion>(VINCULACION_INICIAL);
  const actual = useRef<EstadoDeVinculacion>(VINCULACION_INICIAL);
  const montada = useMontada();
  const aplicar = useCallback((a: AccionDeVinculacion) => {
    actual.current = vinculacion_transicion(actual.current, a);
    setVista(actual.current);
  }, []);

  useEffect(
    () => () => {
      const e = actual.current;
      if (e.tag === 'esperando-navegador' || e.tag === 'esperando-codigo') void comando_llamar('vinculacion_cancelar');
    },
    [],
  );

  const terminar = useCallback(
    async (r: ResultadoDeComando) => {
      if (r.ok) await refrescar();
      if (montada()) aplicar({ tipo: 'terminar', resultado: r });
    },
    [aplicar, montada, refrescar],
  );

  const por_navegador = useCallback(async () => {
    if (!se_puede_vincular(actual.current)) return;
    clic_de_vinculacion_registrar('configuracion');
    aplicar({ tipo: 'iniciar-navegador' });
    await terminar(await comando_llamar('vinculacion_iniciar_navegador'));
  }, [aplicar, terminar]);

  const por_codigo = useCallback(async () => {
    if (!se_puede_vincular(actual.current)) return;
    clic_de_vinculacion_registrar('configuracion');
    aplicar({ tipo: 'pedir-codigo' });
    const r = await comando_llamar('vinculacion_iniciar_codigo');
    if (!montada()) return;
    if (!r.ok) return aplicar({ tipo: 'codigo-no-recibido', fallo: r });
    aplicar({ tipo: 'codigo-recibido', codigo: r.data });
    await terminar(await comando_llamar('vinculacion_esperar_codigo'));
  }, [aplicar, montada, terminar]);

  const cancelar = useCallback(async () => {
    const e = actual.current;
    if (e.tag !== 'esperando-navegador' && e.tag !== 'esperando-codigo') return;
    aplicar({ tipo: 'cancelar' });
    const r = await comando_llamar('vinculacion_cancelar');
    if (!r.ok && montada()) aplicar({ tipo: 'cancelacion-fallida', fallo: r });
  }, [aplicar, montada]);

  if (vinculacion.vinculada)
    return (
      <>
        <TarjetaDeLaCuenta v={vinculacion} />
        <SincronizacionDeFichas />
        {permiso_tiene(sesion, 'facturacion_configurar') && <TarjetaDeFacturacion />}
      </>
    );
  return (
    <TarjetaDeSeccion titulo="Cuenta de Brasvolen" descripcion={DESCRIPCIONES.cuenta}>
      <PantallaDeVinculacion
        e={vista}
        porNavegador={() => void por_navegador()}
        porCodigo={() => void por_codigo()}
        cancelar={() => void cancelar()}
        volver={() => aplicar({ tipo: 'volver' })}
      />
    </TarjetaDeSeccion>
  );
}

function BotonCancelar({ cancelando, alPulsar }: { cancelando: boolean; alPulsar: () => void }) {
  return (
    <button type="button" autoFocus disabled={cancelando} onClick={alPulsar}>
      {cancelando ? 'Cancelando…' : 'Cancelar'}
    </button>
  );
}

function ImagenQr({ texto, etiqueta }: { texto: string; etiqueta: string }) {
  const { lado, camino } = qr_dibujar(texto);
  return (
    <svg className="qr" viewBox={`0 0 ${lado} ${lado}`} role="img" aria-label={etiqueta} shapeRendering="crispEdges">
      <rect width={lado} height={lado} fill="#fff" />
      <path d={camino} fill="#000" />
    </svg>
  );
}

function PantallaDeVinculacion({
  e,
  porNavegador,
  porCodigo,
  cancelar,
  volver,
}: {
  e: EstadoDeVinculacion;
  porNavegador: () => void;
  porCodigo: () => void;
  cancelar: () => void;
  volver: () => void;
}) {
  switch (e.tag) {
    case 'inicial':
    case 'pidiendo-codigo': {
      const pidiendo = e.tag === 'pidiendo-codigo';
      return (
        <div className="vinculacion">
          {e.tag === 'inicial' && <CajaDeFalla falla={fallo_visible(e.fallo)} />}
          <div className="botonera">
            <button type="button" className="primario" disabled={pidiendo} onClick={porNavegador}>
              Vincular con el navegador
            </button>
            <button type="button" disabled={pidiendo} onClick={porCodigo}>
              {pidiendo ? 'Generando código…' : 'Vincular con un código'}
            </button>
          </div>
        </div>
      );
    }
    case 'esperando-navegador':
      return (
        <div className="vinculacion">
          <Girador texto="Completá la vinculación en el navegador que se abrió." />
          <div className="botonera">
            <BotonCancelar cancelando={e.cancelando} alPulsar={cancelar} />
          </div>
          <CajaDeFalla falla={fallo_visible(e.fallo)} />
        </div>
      );
    case 'esperando-codigo': {
      const direccion = direccion_sin_esquema(e.codigo.verificationUri);
      return (
        <div className="vinculacion">
          <div className="codigo-de-vinculacion">
            <ImagenQr texto={e.codigo.verificationUriComplete} etiqueta={`Código QR para vincular la caja desde ${direccion}`} />
            <div>
              <small className="tenue">Código de la caja</small>
              <p className="codigo-de-usuario">{codigo_de_usuario_mostrar(e.codigo.userCode)}</p>
              <p>Abrí {direccion} desde el celular.</p>
            </div>
          </div>
          <div className="botonera">
            <BotonCancelar cancelando={e.cancelando} alPulsar={cancelar} />
            <Girador texto="Esperando la aprobación" />
          </div>
          <CajaDeFalla falla={fallo_visible(e.fallo)} />
        </div>
      );
    }
    case 'codigo-vencido':
      return (
        <div className="vinculacion">
          <p>El código venció.</p>
          <div className="botonera">
            <button type="button" className="primario" autoFocus onClick={porCodigo}>
              Generar otro código
            </button>
            <button type="button" onClick={volver}>
              Cancelar
            </button>
          </div>
        </div>
      );
  }
}

// --- La tarjeta de la cuenta ----------------------------------------------------------

function TarjetaDeLaCuenta({ v }: { v: EstadoVinculacion }) {
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const sesion = info?.sesion ?? null;
  return (
    <section className="tarjeta-de-seccion tarjeta-de-la-cuenta">
      <header>
        <div>
          <h2>
            Cuenta de Brasvolen <span className="insignia">Vinculada</span>
          </h2>
        </div>
      </header>
      <dl className="vista-de-datos">
        {ficha_de_vinculacion_armar(v).map(([k, valor]) => (
          <div key={k}>
            <dt>{k}</dt>
            <dd>{valor}</dd>
          </div>
        ))}
      </dl>
      <BloqueDeVentas v={v} />
      <BloqueDeFacturas v={v} />
      <BloqueDelCatalogo v={v} />
      {permiso_tiene(sesion, 'vinculacion_comercio_estado') && <OfertaDeComercio />}
      {permiso_tiene(sesion, 'ventas_previas_contar') && <BloqueDeVentasPrevias />}
      {permiso_tiene(sesion, 'vinculacion_desvincular') && <BloqueDeDesvinculacion v={v} turnoAbierto={!!info?.turnoAbierto} />}
    </section>
  );
}

function BloqueDeVentas({ v }: { v: EstadoVinculacion }) {
  const { refrescar, sincronizacion } = useContextoApp();
  const { corriendo: reintentando, correr } = useUnaALaVez();
  const [fallo, setFallo] = useState<FalloDeComando | null>(null);
  if (!bloque_de_ventas_visible(v, sincronizacion.fallo)) return null;

  const reintentar = () =>
    correr(
      async () => {
        const r = await comando_llamar('sincronizacion_reintentar_rechazadas');
        await refrescar();
        return r;
      },
      (r) => setFallo(fallo_de(r)),
    );

  const pendientes = ventas_pendientes_texto(v.ventasPendientes);
  const ultima = v.ultimaSincronizacionAt ? `Última sincronización: ${fecha_hora_mostrar(v.ultimaSincronizacionAt)}` : null;
  const rechazadas = v.ventasRechazadas as VentaRechazada[];
  return (
    <Bloque>
      {(pendientes || ultima) && (
        <p>
          {pendientes}
          {pendientes && ultima && ' · '}
          {ultima && <span className="tenue">{ultima}</span>}
        </p>
      )}
      {v.ventasDeOtraCuenta > 0 && (
        <p className="tenue">
          <span aria-hidden="true">⚠ </span>
          {ventas_de_otra_cuenta_texto(v.ventasDeOtraCuenta)}
        </p>
      )}
      <CajaDeFalla falla={sincronizacion.fallo && fallo_de(sincronizacion.fallo)} />
      {rechazadas.length > 0 && (
        <>
          <div className="encabezado-de-bloque">
            <h3 className="texto-peligro">Ventas rechazadas</h3>
            <button type="button" className="chico" disabled={reintentando} onClick={reintentar}>
              {reintentando ? 'Reintentando…' : 'Reintentar'}
            </button>
          </div>
          <ul className="lista-de-cuenta">
            {rechazadas.map((r) => (
              <li key={r.ventaId}>
                Venta {numero_de_venta_mostrar(r.numeroLocal)} · {fecha_hora_mostrar(r.fecha)}: {r.motivo}
              </li>
            ))}
          </ul>
          {!reintentando && <CajaDeFalla falla={fallo} />}
        </>
      )}
    </Bloque>
  );
}

function BloqueDeFacturas({ v }: { v: EstadoVinculacion }) {
  // Se relee cuando cambian las cuentas de la vinculación y con cada cambio fiscal de una
  // venta; una lectura que falla deja la lista vacía y muestra la falla.
  const lectura = useLectura(
    'factura_listar_pendientes',
    { limite: 50 },
    { eventos: ['venta-fiscal-cambio'], version: `${v.facturasPendientes}/${v.facturasConProblema}` },
  );
  const fallo = lectura.falla;
  const lista = fallo ? [] : (lectura.dato ?? []);
  const [aplicando, setAplicando] = useState<ReadonlySet<string>>(new Set());
  const [fallas, setFallas] = useState<Readonly<Record<string, FalloDeComando>>>({});
  const montada = useMontada();

  async function aplicar(ventaId: string) {
    if (aplicando.has(ventaId)) return;
    setAplicando((s) => new Set(s).add(ventaId));
    setFallas(({ [ventaId]: _, ...resto }) => resto);
    const r = await comando_llamar('venta_aplicar_correccion_receptor', { ventaId });
    if (!montada()) return;
    setAplicando((s) => {
      const n = new Set(s);
      n.delete(ventaId);
      return n;
    });
    if (!r.ok) setFallas((f) => ({ ...f, [ventaId]: r }));
  }

  if (!bloque_de_facturas_visible(v, lista, fallo)) return null;
  const problemas = lista.filter(con_problema);
  const correcciones = lista.filter((f) => f.correccionPendiente);
  const pendientes = facturas_pendientes_texto(v.facturasPendientes);
  return (
    <Bloque>
      {pendientes && <p>{pendientes}</p>}
      <CajaDeFalla falla={fallo} />
      {problemas.length > 0 && (
        <>
          <h3 className="texto-peligro">Facturas con problema</h3>
          <ul className="lista-de-cuenta">
            {problemas.map((f) => (
              <li key={f.ventaId}>
                Venta {numero_de_venta_mostrar(f.numeroLocal)} · {fecha_hora_mostrar(f.fecha)}:{' '}
                {motivo_fiscal_texto(f.motivo, f.detalle)}
              </li>
            ))}
          </ul>
        </>
      )}
      {correcciones.length > 0 && (
        <>
          <h3>Correcciones de receptor pendientes</h3>
          <ul className="lista-de-cuenta">
            {correcciones.map((f) => (
              <li key={f.ventaId}>
                <div className="fila-de-accion">
                  <span>
                    Venta {numero_de_venta_mostrar(f.numeroLocal)}: {f.correccionPendiente?.nombre}
                  </span>
                  <button type="button" className="chico" disabled={aplicando.has(f.ventaId)} onClick={() => void aplicar(f.ventaId)}>
                    {aplicando.has(f.ventaId) ? 'Aplicando…' : 'Aplicar'}
                  </button>
                </div>
                <CajaDeFalla falla={fallas[f.ventaId]} />
              </li>
            ))}
          </ul>
        </>
      )}
    </Bloque>
  );
}

function BloqueDelCatalogo({ v }: { v: EstadoVinculacion }) {
  const { refrescar } = useContextoApp();
  const { corriendo: subiendo, correr } = useUnaALaVez();
  const [resultado, setResultado] = useState<ResultadoDelCatalogo | null>(null);
  const [fallo, setFallo] = useState<FalloDeComando | null>(null);
  const hay_para_ofrecer = v.productosSinSubir > 0;
  if (!hay_para_ofrecer && !subiendo && !resultado && !fallo) return null;

  const subir = () =>
    correr(
      async () => {
        const r = await comando_llamar('catalogo_subir_a_la_cuenta');
        await refrescar();
        return r;
      },
      (r) => {
        setResultado(r.ok ? r.data : null);
        setFallo(fallo_de(r));
      },
    );

  return (
    <Bloque>
      {subiendo ? (
        <Girador texto="Subiendo el catálogo…" />
      ) : (
        hay_para_ofrecer && (
          <div className="fila-de-accion">
            <p>{productos_sin_subir_texto(v.productosSinSubir)}</p>
            <button type="button" onClick={subir}>
              Subir el catálogo
            </button>
          </div>
        )
      )}
      <CajaDeFalla falla={fallo} />
      {resultado && (
        <>
          {cuentas_del_catalogo(resultado).length > 0 && (
            <dl className="cuentas-en-linea">
              {cuentas_del_catalogo(resultado).map(([k, n]) => (
                <div key={k}>
                  <dt>{k}</dt>
                  <dd>{n}</dd>
                </div>
              ))}
            </dl>
          )}
          {resultado.stockIgnorado.length > 0 && (
            <>
              <h3>Productos que ya existían en tu cuenta: su stock no se subió</h3>
              <ul className="lista-de-cuenta">
                {resultado.stockIgnorado.map((p, i) => (
                  <li key={i}>
                    {p.nombre} {cantidad_mostrar(p.stockMili)}
                  </li>
                ))}
              </ul>
            </>
          )}
          <ListaDeRechazos rechazados={resultado.rechazados} />
        </>
      )}
    </Bloque>
  );
}

function BloqueDeVentasPrevias() {
  const [cantidad, setCantidad] = useState(0);
  const { corriendo: subiendo, correr } = useUnaALaVez();
  const [subidas, setSubidas] = useState<number | null>(null);
  const [fallo, setFallo] = useState<FalloDeComando | null>(null);
  const montada = useMontada();

  const contar = useCallback(async () => {
    const r = await comando_llamar('ventas_previas_contar');
    if (montada() && r.ok) setCantidad(r.data);
  }, [montada]);
  useEffect(() => {
    void contar();
  }, [contar]);

  if (cantidad <= 0 && !subiendo && subidas === null && !fallo) return null;

  const subir = () =>
    correr(
      async () => {
        const r = await comando_llamar('ventas_previas_subir');
        await contar();
        return r;
      },
      (r) => {
        setSubidas(r.ok ? r.data : null);
        setFallo(fallo_de(r));
      },
    );

  return (
    <Bloque>
      {subiendo ? (
        <Girador texto="Subiendo las ventas…" />
      ) : (
        cantidad > 0 && (
          <div className="fila-de-accion">
            <p>{ventas_previas_texto(cantidad)}</p>
            <button type="button" onClick={subir}>
              Subirlas a la cuenta
            </button>
          </div>
        )
      )}
      <CajaDeFalla falla={fallo} />
      {subidas !== null && <p className="texto-exito">{ventas_subidas_texto(subidas)}</p>}
    </Bloque>
  );
}

function BloqueDeDesvinculacion({ v, turnoAbierto }: { v: EstadoVinculacion; turnoAbierto: boolean }) {
  const { refrescar } = useContextoApp();
  const [abierta, setAbierta] = useState(false);
  const { corriendo: desvinculando, correr } = useUnaALaVez();
  const [fallo, setFallo] = useState<FalloDeComando | null>(null);
  const impedida = desvinculacion_impedida(v, turnoAbierto);

  // Tras desvincular la sección pasa a la pantalla de vincular: se espera la instantánea.
  // Una falla queda en la confirmación y la instantánea se pide sin esperarla.
  const desvincular = () =>
    correr(
      async () => {
        setFallo(null);
        const r = await comando_llamar('vinculacion_desvincular');
        if (r.ok) await refrescar();
        else void refrescar();
        return r;
      },
      (r) => {
        if (r.ok) setAbierta(false);
        else setFallo(r);
      },
    );

  return (
    <Bloque>
      <button
        type="button"
        className="contorno-peligro"
        disabled={impedida !== null || desvinculando}
        onClick={() => {
          setFallo(null);
          setAbierta(true);
        }}
      >
        Desvincular
      </button>
      {impedida && <p className="tenue">{impedida}</p>}
      {abierta && (
        <Dialogo
          titulo={titulo_de_desvinculacion(v)}
          alCerrar={desvinculando ? undefined : () => setAbierta(false)}
          acciones={
            <>
              <button type="button" data-foco-inicial disabled={desvinculando} onClick={() => setAbierta(false)}>
                Cancelar
              </button>
              <button type="button" className="destructivo" disabled={desvinculando} onClick={desvincular}>
                {desvinculando ? 'Desvinculando…' : 'Desvincular'}
              </button>
            </>
          }
        >
          <p>La caja sigue vendiendo sin cuenta, con todo lo que tiene.</p>
          <CajaDeFalla falla={fallo} />
        </Dialogo>
      )}
    </Bloque>
  );
}
