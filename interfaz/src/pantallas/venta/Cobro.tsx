// El cobro: primero los pagos (medios con F1…F9, lo que falta propuesto, el descuento del
// medio, el vuelto sólo del efectivo), después el comprobante (con o sin factura), que
// manda la venta a la caja.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Dialogo } from '../../comunes/Dialogo';
import { TEXTO_CODIGO_EN_IMPORTE, useCampoSinLector } from '../../comunes/lector_de_codigos';
import { useTeclasRetenidas } from '../../comunes/teclas_retenidas';
import type { EstadoVinculacion } from '../../contexto/instantanea';
import { cobro_en_curso } from '../../contexto/registros';
import { importe_mostrar, importe_sin_signo_mostrar, puntos_basicos_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import {
  MEDIOS_DE_FABRICA,
  SIN_CUENTA,
  TEXTO_DEL_MOTIVO,
  disponibilidad_fiscal,
  medio_por_omision,
  medios_de_cobro,
  pagos_a_enviar,
  titulo_fiscal,
  titulo_sin_fiscal,
  type MedioDeCobro,
  type PagoAEnviar,
  type PagoTomado,
} from './cobro';
import { pendiente_con_tasa, resumen_de_cobro_calcular, descuentos_de_pagos_calcular, type TotalesDeVenta } from './cuentas';
import { ConfirmarCancelacion } from './Dialogos';
import type { Cliente, Renglon } from './venta_en_curso';

export type ModoFactura = 'facturar' | 'sin_factura';
export type RechazoDelCobro = { error: string; campo?: string; paso: 'pagos' | 'comprobante'; medioPagoCambiado: boolean };
export type Envio = 'guardando' | 'cae' | null;

function propuesta(restoCents: bigint, bp: number): string {
  const p = pendiente_con_tasa(restoCents, bp);
  return p > 0n ? importe_sin_signo_mostrar(p) : '';
}

// La última lista de medios que contestó la caja vale para la página: el cobro arranca con
// ella y la pantalla de venta la pide al mostrarse. Sin eso, un Enter rápido del cajero
// confirmaba los pagos con la lista de fábrica y la respuesta de la caja, al llegar,
// volvía el cobro al paso de los pagos.
let medios_leidos: MedioDeCobro[] | null = null;
async function medios_leer(): Promise<MedioDeCobro[] | null> {
  const r = await comando_llamar('medios_pago_listar', { incluirInactivos: false });
  if (!r.ok || r.data.length === 0) return null;
  const nuevos = medios_de_cobro(r.data);
  // La misma lista conserva su identidad: el cobro abierto no se reinicia por releerla.
  if (!medios_leidos || JSON.stringify(medios_leidos) !== JSON.stringify(nuevos)) medios_leidos = nuevos;
  return medios_leidos;
}
export const medios_precargar = (): void => void medios_leer();

export function Cobro({
  totales,
  renglones,
  cliente,
  vinculacion,
  puedeVincular,
  envio,
  rechazo,
  alVolver,
  alCancelarVenta,
  alConfirmar,
  alVincular,
}: {
  totales: TotalesDeVenta;
  renglones: Renglon[];
  cliente: Cliente;
  vinculacion: EstadoVinculacion | null;
  puedeVincular: boolean;
  envio: { modo: ModoFactura; fase: Envio } | null;
  rechazo: RechazoDelCobro | null;
  alVolver: () => void;
  alCancelarVenta: () => void;
  alConfirmar: (p: { pagos: PagoAEnviar[]; modoFactura: ModoFactura }) => void;
  alVincular: () => void;
}) {
  const [medios, setMedios] = useState<MedioDeCobro[]>(medios_leidos ?? MEDIOS_DE_FABRICA);
  // Una lista nueva vuelve a empezar los pagos: lo que se tipea mientras se lee (sin una
  // lista leída antes, o porque la caja dijo que cambió) espera a que llegue.
  const [leyendoMedios, setLeyendoMedios] = useState(medios_leidos === null);
  useTeclasRetenidas(leyendoMedios);
  const leerMedios = useCallback((esperando: boolean) => {
    setLeyendoMedios(esperando);
    void medios_leer().then((m) => {
      if (m) setMedios(m);
      setLeyendoMedios(false);
    });
  }, []);
  useEffect(() => {
    leerMedios(medios_leidos === null);
    return cobro_en_curso.sumar();
  }, [leerMedios]);

  const porOmision = medio_por_omision(medios);
  const totalCents = totales.totalCents;
  const sinPrecio = totales.renglonesSinPrecio > 0;
  const [pagos, setPagos] = useState<PagoTomado[]>([]);
  const [medio, setMedio] = useState<MedioDeCobro>(porOmision);
  const [texto, setTexto] = useState('');
  const [referencia, setReferencia] = useState('');
  const [paso, setPaso] = useState<'pagos' | 'comprobante'>('pagos');
  const [confirmando, setConfirmando] = useState(false);
  const [codigoLeido, setCodigoLeido] = useState(false);
  const campo = useRef<HTMLInputElement>(null);
  const primerBoton = useRef<HTMLButtonElement>(null);
  const enviando = envio !== null;

  // Cada vez que se propone un importe el campo queda enfocado y seleccionado, así lo que
  // tipea el cajero lo reemplaza. Se enfoca y selecciona al dibujarse el importe nuevo, no
  // con un reloj: con el reloj, cuando el cobro se abría detrás del diálogo del turno, la
  // selección no quedaba y lo tipeado se pegaba a lo propuesto. Lo propuesto, el paso y el
  // foco se arman antes de pintar (efectos de dibujo, no de después): el Enter que el cajero
  // da apenas aparece el cobro ya encuentra el importe y confirma.
  const [seleccion, setSeleccion] = useState(0);
  const seleccionarCampo = () => setSeleccion((n) => n + 1);
  useLayoutEffect(() => {
    const c = campo.current;
    if (seleccion === 0 || !c) return;
    c.focus();
    c.select();
  }, [seleccion]);
  // Un producto pasado con el cobro abierto no es con cuánto paga el cliente.
  const sinLector = useCampoSinLector(({ antes }) => {
    setTexto(antes);
    setCodigoLeido(true);
    seleccionarCampo();
  });

  // Con cada apertura, y si cambia el total, lo sin precio o el medio por omisión, los
  // pagos arrancan de cero.
  useLayoutEffect(() => {
    setPagos([]);
    setMedio(porOmision);
    setReferencia('');
    setTexto(totalCents > 0n ? propuesta(totalCents, porOmision.descuentoBp) : '');
    setPaso('pagos');
    setConfirmando(false);
    setCodigoLeido(false);
    seleccionarCampo();
  }, [totalCents, sinPrecio, porOmision]);

  // Un rechazo de la caja lleva al paso que dice; si cambiaron los medios, se releen.
  useLayoutEffect(() => {
    if (!rechazo) return;
    setPaso(rechazo.paso);
    setConfirmando(false);
    if (rechazo.medioPagoCambiado) leerMedios(true);
    if (rechazo.paso === 'pagos') seleccionarCampo();
  }, [rechazo, leerMedios]);

  useLayoutEffect(() => {
    if (paso === 'comprobante') primerBoton.current?.focus();
  }, [paso]);

  const resumen = useMemo(
    () => resumen_de_cobro_calcular({ totalCents, sinPrecio, pagos, texto, medio: medio.medio, medioDescuentoBp: medio.descuentoBp }),
    [totalCents, sinPrecio, pagos, texto, medio],
  );
  const rechazoFiscal = rechazo?.campo === 'modoFactura' ? rechazo.error : null;
  const fiscal = disponibilidad_fiscal(vinculacion, cliente, renglones, rechazoFiscal);
  const devolucion = resumen.esDevolucion;

  const resto_tras = (lista: PagoTomado[]) => descuentos_de_pagos_calcular(totalCents, lista).restoCents;

  const elegirMedio = (m: MedioDeCobro) => {
    setMedio(m);
    setCodigoLeido(false);
    setTexto(importe_sin_signo_mostrar(pendiente_con_tasa(resto_tras(pagos), m.descuentoBp)));
    setReferencia('');
    seleccionarCampo();
  };

  const tomar = () => {
    const nuevo: PagoTomado = {
      id: crypto.randomUUID(),
      medio: medio.medio,
      medioId: medio.medioId,
      medioNombre: medio.nombre,
      importeCents: Number(resumen.tipeadoCents),
      referencia: referencia.trim() || null,
      descuentoBp: medio.descuentoBp,
    };
    const lista = [...pagos, nuevo];
    setPagos(lista);
    setReferencia('');
    setTexto(propuesta(resto_tras(lista), medio.descuentoBp));
    seleccionarCampo();
  };

  const quitarPago = (id: string) => {
    const lista = pagos.filter((p) => p.id !== id);
    setPagos(lista);
    setTexto(propuesta(resto_tras(lista), medio.descuentoBp));
    seleccionarCampo();
  };

  const avanzar = () => {
    if (resumen.puedeConfirmar) setPaso('comprobante');
    else if (resumen.tomaConEnter) tomar();
  };

  const enviar = (modoFactura: ModoFactura) => {
    if (enviando) return;
    alConfirmar({ pagos: pagos_a_enviar(pagos, medio, resumen.tipeadoCents, referencia), modoFactura });
  };

  const teclas = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const f = /^F([1-9])$/.exec(e.key);
    if (f) {
      e.preventDefault();
      if (e.repeat) return;
      if (paso === 'comprobante') {
        if (e.key === 'F9' && !enviando && !confirmando) enviar('sin_factura');
        return;
      }
      const m = medios[Number(f[1]) - 1];
      if (m && !enviando) elegirMedio(m);
      return;
    }
    if (e.key === 'Enter') {
      if (e.repeat || (e.target as HTMLElement).tagName === 'BUTTON') return;
      e.preventDefault();
      if (enviando) return;
      if (paso === 'pagos') avanzar();
      else enviar(fiscal.disponible ? 'facturar' : 'sin_factura');
    }
  };

  const items = renglones.length === 1 ? '1 ítem' : `${renglones.length} ítems`;
  const titulo = paso === 'comprobante' ? 'Comprobante' : devolucion ? 'Devolver' : 'Cobrar';
  const etiquetaDelCampo = devolucion ? 'El cliente no paga nada' : medio.daVuelto ? 'Paga con' : `Paga con ${medio.nombre}`;
  const cargando = (modo: ModoFactura, texto: string) =>
    envio?.modo === modo ? (
      <span aria-busy="true">
        <span className="girador" /> {envio.fase === 'cae' ? 'Pidiendo el CAE…' : 'Guardando…'}
      </span>
    ) : (
      texto
    );

  return (
    <>
      <Dialogo
        titulo={titulo}
        ancho="36rem"
        alCerrar={enviando ? undefined : paso === 'pagos' ? alVolver : () => setConfirmando(true)}
      >
        <div className="cobro" onKeyDown={teclas}>
          <p className="descripcion">
            {items} · {cliente.nombre}
          </p>
          {paso === 'pagos' ? (
            <>
              <div className="a-cobrar">
                <span>{devolucion ? 'A devolver' : 'Total a cobrar'}</span>
                <strong className="cifra">{importe_mostrar(resumen.aCobrarCents)}</strong>
              </div>
              {resumen.descuentoDelMedioActualCents !== null && (
                <p className="descuento-del-medio">
                  Descuento {medio.nombre} {puntos_basicos_mostrar(medio.descuentoBp)}: {importe_mostrar(resumen.descuentoDelMedioActualCents)}
                </p>
              )}
              <fieldset className="medios">
                <legend>Forma de pago</legend>
                {medios.map((m) => (
                  <button
                    type="button"
                    key={m.medioId}
                    aria-pressed={m.medioId === medio.medioId}
                    className={m.medioId === medio.medioId ? 'elegido' : undefined}
                    disabled={enviando}
                    onClick={() => elegirMedio(m)}
                  >
                    <span>{m.nombre}</span>
                    {m.tecla && <kbd>{m.tecla}</kbd>}
                  </button>
                ))}
              </fieldset>
              <label className="campo">
                <span>{etiquetaDelCampo}</span>
                <input
                  ref={campo}
                  data-foco-inicial
                  className="importe-grande cifra"
                  inputMode="decimal"
                  value={texto}
                  aria-invalid={codigoLeido || undefined}
                  onFocus={(e) => e.currentTarget.select()}
                  onChange={(e) => {
                    setCodigoLeido(false);
                    setTexto(e.target.value);
                  }}
                  onKeyDown={sinLector}
                />
              </label>
              {codigoLeido && (
                <p className="falla" role="alert">
                  {TEXTO_CODIGO_EN_IMPORTE}
                </p>
              )}
              {medio.pideReferencia && (
                <label className="campo">
                  <span>Referencia</span>
                  <input value={referencia} placeholder="Nº de operación, últimos dígitos" onChange={(e) => setReferencia(e.target.value)} />
                </label>
              )}
              {resumen.faltaCents > 0n && (
                <div className="falta">
                  <span>Falta</span> <strong className="cifra">{importe_mostrar(resumen.faltaCents)}</strong>
                  <p className="ayuda">{resumen.tomaConEnter ? 'Enter suma este pago y sigue con otro medio.' : 'Escribí cuánto entrega el cliente.'}</p>
                </div>
              )}
              {!devolucion && resumen.vueltoCents > 0n && (
                <div className="vuelto">
                  <span>Vuelto</span> <strong className="cifra">{importe_mostrar(resumen.vueltoCents)}</strong>
                </div>
              )}
              {pagos.length > 0 && (
                <ul className="pagos-tomados" aria-label="Pagos">
                  {pagos.map((p, i) => (
                    <li key={p.id}>
                      <span>
                        {p.medioNombre}
                        {p.referencia ? ` · ${p.referencia}` : ''}
                        {resumen.descuentosPorPago[i] ? ` (descuento ${importe_mostrar(resumen.descuentosPorPago[i])})` : ''}
                      </span>
                      <span className="cifra">{importe_mostrar(p.importeCents)}</span>
                      <button type="button" className="enlace" aria-label={`Quitar el pago con ${p.medioNombre}`} onClick={() => quitarPago(p.id)}>
                        ✕
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              {resumen.motivo && TEXTO_DEL_MOTIVO[resumen.motivo] && (
                <p className="falla" role="alert">
                  {TEXTO_DEL_MOTIVO[resumen.motivo]}
                </p>
              )}
              {rechazo?.paso === 'pagos' && (
                <p className="falla" role="alert">
                  {rechazo.error} La venta no se perdió: probá de nuevo o volvé a la venta.
                </p>
              )}
              <div className="acciones">
                <button type="button" onClick={alVolver} disabled={enviando}>
                  Volver a la venta · Esc
                </button>
                {resumen.tomaConEnter && (
                  <button type="button" onClick={tomar}>
                    Sumar este pago · Enter
                  </button>
                )}
                <button type="button" className="primario" disabled={!resumen.puedeConfirmar} onClick={avanzar}>
                  {devolucion ? 'Devolver ' : 'Cobrar '}
                  {importe_mostrar(resumen.aCobrarCents)}
                  {resumen.puedeConfirmar ? ' · Enter' : ''}
                </button>
              </div>
            </>
          ) : (
            <>
              <div className="a-cobrar">
                <span>{devolucion ? 'A devolver' : 'Total'}</span>
                <strong className="cifra">{importe_mostrar(resumen.aCobrarCents)}</strong>
              </div>
              {!devolucion && resumen.vueltoCents > 0n && (
                <p className="vuelto">
                  Vuelto <strong className="cifra">{importe_mostrar(resumen.vueltoCents)}</strong>
                </p>
              )}
              <div className="comprobantes">
                <button
                  ref={fiscal.disponible ? primerBoton : undefined}
                  type="button"
                  className={fiscal.disponible ? 'primario' : undefined}
                  disabled={!fiscal.disponible || (enviando && envio.modo !== 'facturar')}
                  onClick={() => enviar('facturar')}
                >
                  {cargando('facturar', titulo_fiscal(fiscal))}
                  <kbd>Enter</kbd>
                </button>
                <button
                  ref={fiscal.disponible ? undefined : primerBoton}
                  type="button"
                  className={fiscal.disponible ? undefined : 'primario'}
                  disabled={enviando && envio.modo !== 'sin_factura'}
                  onClick={() => enviar('sin_factura')}
                >
                  {cargando('sin_factura', titulo_sin_fiscal(fiscal))}
                  <kbd>{fiscal.disponible ? 'F9' : 'Enter · F9'}</kbd>
                </button>
              </div>
              {!fiscal.disponible && (
                <p className={fiscal.esRechazo ? 'falla' : 'ayuda'} role={fiscal.esRechazo ? 'alert' : undefined}>
                  {fiscal.motivo}
                  {fiscal.motivo === SIN_CUENTA && puedeVincular && (
                    <>
                      {' '}
                      <button type="button" className="enlace" onClick={alVincular}>
                        Vincular para facturar
                      </button>
                    </>
                  )}
                </p>
              )}
              {rechazo?.paso === 'comprobante' && rechazo.campo !== 'modoFactura' && (
                <p className="falla" role="alert">
                  {rechazo.error}
                </p>
              )}
              <div className="acciones">
                <button type="button" className="destructivo" disabled={enviando} onClick={() => setConfirmando(true)}>
                  Cancelar la venta · Esc
                </button>
              </div>
            </>
          )}
        </div>
      </Dialogo>
      {confirmando && (
        <ConfirmarCancelacion renglones={renglones.length} desdeElCobro alSeguir={() => setConfirmando(false)} alCancelar={alCancelarVenta} />
      )}
    </>
  );
}
