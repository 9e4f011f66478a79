// Registrar la venta en la caja, con su clave de idempotencia, y después sacar el ticket y
// abrir el cajón sin hacer esperar a quien cobra; y volver a sacar el último ticket.
import type { Avisar } from '../../comunes/Avisos';
import { motivo_fiscal_texto } from '../../comunes/textos_fiscales';
import { comando_llamar, es_plazo_agotado, type ResultadoDeComando } from '../../puente/comando';
import type { RechazoDelCobro, ModoFactura } from './Cobro';
import type { PagoAEnviar } from './cobro';
import type { TotalesDeVenta } from './cuentas';
import { autorizado_vigente, es_consumidor_final, type Comprobante, type VentaEnCurso } from './venta_en_curso';

export type VentaRegistrada = { id: string; numeroLocal: number; totalCents: number; vueltoCents: number; avisos: string[] };

const ESPERA_ANTES_DE_REINTENTAR_MS = 3000;
const REINTENTOS = 3;

export function nueva_venta_armar(
  v: VentaEnCurso,
  t: TotalesDeVenta,
  pagos: PagoAEnviar[],
  modoFactura: ModoFactura,
  claveIdempotencia: string,
  ahora = Date.now(),
) {
  const c = v.cliente;
  return {
    clienteId: c.id,
    receptor: es_consumidor_final(c) ? null : { nombre: c.nombre, docTipo: c.docTipo, docNro: c.docNro, condicionIva: c.condicionIva },
    modoFactura,
    descuentoCents: Number(t.descuentoGeneralCents),
    recargoCents: Number(t.recargoGeneralCents),
    items: v.renglones.map((r, i) => ({
      devuelveVentaItemId: r.origenDevolucion?.ventaItemId ?? null,
      productoId: r.productoId || null,
      departamentoId: r.departamentoId,
      descripcion: r.descripcion,
      cantidadMili: r.devolucion ? -r.cantidadMili : r.cantidadMili,
      precioFinalCents: r.precioUnitarioCents,
      precioManual: r.precioManual,
      alicuotaIva: r.alicuotaIva,
      descuentoBp: r.devolucion ? 0 : Number(t.lineas[i].descuentoBp),
      recargoBp: r.devolucion ? 0 : Number(t.lineas[i].recargoBp),
    })),
    pagos,
    autorizaciones: autorizado_vigente(v.autorizaciones, ahora).map((a) => a.token),
    claveIdempotencia,
  };
}

export type NuevaVenta = ReturnType<typeof nueva_venta_armar>;

const esperar = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Una respuesta que no llega a tiempo no dice si la venta se guardó: se vuelve a mandar
// la misma, con la misma clave, y la caja contesta la ya guardada si la tenía.
export async function venta_registrar_con_reintentos(datos: NuevaVenta): Promise<ResultadoDeComando<VentaRegistrada>> {
  let r = await comando_llamar('venta_registrar', { datos });
  for (let i = 0; i < REINTENTOS && es_plazo_agotado(r); i++) {
    await esperar(ESPERA_ANTES_DE_REINTENTAR_MS);
    r = await comando_llamar('venta_registrar', { datos });
  }
  if (es_plazo_agotado(r))
    return {
      ok: false,
      codigo: 'interno',
      error: 'La caja tardó demasiado en responder y no se pudo confirmar si la venta se registró.',
      ayuda: 'Volvé a cobrar: la caja reconoce esta venta y no la cobra dos veces.',
    };
  return r;
}

export function rechazo_del_cobro(r: Extract<ResultadoDeComando, { ok: false }>): RechazoDelCobro {
  const paso = r.campo === 'modoFactura' ? 'comprobante' : 'pagos';
  return { error: r.error, campo: r.campo, paso, medioPagoCambiado: r.codigo === 'medio_pago_cambiado' };
}

// Ticket y cajón según la impresora; cada falla vuelve como advertencia, nunca como error.
export async function imprimir_venta(ventaId: string, pagos: PagoAEnviar[]): Promise<string[]> {
  const advertencias: string[] = [];
  const config = await comando_llamar('impresora_leer_config');
  const cfg = config.ok ? config.data : { habilitada: false, abrirCajon: false };
  if (cfg.habilitada) {
    const t = await comando_llamar('ticket_imprimir', { ventaId });
    if (!t.ok) advertencias.push(`La venta quedó guardada, pero no salió el ticket: ${t.error}`);
  }
  if (cfg.abrirCajon && pagos.some((p) => p.medio === 'efectivo' && p.importeCents > 0)) {
    const c = await comando_llamar('cajon_abrir', { conVenta: true });
    if (!c.ok) advertencias.push(`La venta quedó guardada, pero no se abrió el cajón: ${c.error}`);
  }
  return advertencias;
}

// El ticket de la última venta, otra vez; cómo salió va en un aviso.
export async function ultimo_ticket_reimprimir(avisar: Avisar): Promise<void> {
  const r = await comando_llamar('venta_listar', { desde: null, hasta: null, limite: 1 });
  if (!r.ok) return avisar(r.error, r.ayuda, 'error');
  const [ultima] = r.data;
  if (!ultima) return avisar('No hay ninguna venta para reimprimir.', 'Cobrá una venta y el ticket se vuelve a sacar desde acá.', 'error');
  const t = await comando_llamar('ticket_imprimir', { ventaId: ultima.id });
  if (!t.ok) return avisar(t.error, t.ayuda, 'error');
  avisar(`Salió otra vez el ticket de la venta ${ultima.numeroLocal}.`);
}

const ESPERA_DEL_CAE_MS = 10000;
const SIN_VINCULO = 'La caja no está vinculada a una cuenta de Brasvolen: la factura no se puede pedir.';

export type Facturada = {
  estadoFiscal: string;
  motivo: string | null;
  detalle: string | null;
  comprobante: Comprobante | null;
  notasCredito: Comprobante[];
  agotoEspera: boolean;
};

export const nombre_de_comprobante = (c: Comprobante): string =>
  `${c.clase === 'nota_credito' ? 'NC' : 'Factura'} ${c.letra} ${c.numeroFormateado}`;

// Pide la factura esperando a lo sumo diez segundos: sin CAE a tiempo, la venta queda
// pendiente y la caja sigue pidiéndolo sola.
export async function venta_facturar_esperando(ventaId: string, soloDevuelve: boolean): Promise<{ comprobante: string | null; aviso: string | null }> {
  const pendiente = soloDevuelve ? 'Sin CAE: la nota de crédito queda pendiente.' : 'Sin CAE: la factura queda pendiente.';
  let reloj: ReturnType<typeof setTimeout> | undefined;
  const plazo = new Promise<null>((r) => (reloj = setTimeout(() => r(null), ESPERA_DEL_CAE_MS)));
  const r = await Promise.race([comando_llamar('venta_facturar', { ventaId }), plazo]);
  clearTimeout(reloj);
  if (!r || !r.ok) return { comprobante: null, aviso: pendiente };
  const f = r.data;
  const recibos = [...(f.comprobante ? [f.comprobante] : []), ...(f.notasCredito ?? [])];
  const comprobante = recibos.length > 0 ? recibos.map(nombre_de_comprobante).join(' · ') : null;
  if (f.estadoFiscal === 'error' || f.estadoFiscal === 'vencida') {
    const palabra = f.comprobante || soloDevuelve ? 'Sin nota de crédito' : 'Sin factura';
    return { comprobante, aviso: `${palabra} · ${motivo_fiscal_texto(f.motivo, f.detalle)}` };
  }
  if (recibos.length > 0) return { comprobante, aviso: null };
  if (f.estadoFiscal === 'pendiente' && f.detalle === SIN_VINCULO) return { comprobante, aviso: 'Sin CAE: la caja ya no está vinculada a Brasvolen.' };
  if (f.agotoEspera || f.estadoFiscal === 'pendiente') return { comprobante, aviso: pendiente };
  return { comprobante, aviso: null };
}
