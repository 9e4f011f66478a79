// Lo que el cobro decide sin pantalla: los medios con sus teclas, el medio por omisión, los
// pagos que se mandan, los textos de los motivos y si la venta puede salir con comprobante
// fiscal.
import { motivo_fiscal_texto } from '../../comunes/textos_fiscales';
import type { EstadoVinculacion } from '../../contexto/instantanea';
import { fuera_de_cota } from '../../dinero/cotas';
import type { MotivoDeCobro } from './cuentas';
import { es_vendido, type Cliente, type Renglon } from './venta_en_curso';

export type MedioDeCobro = {
  medioId: string;
  medio: string;
  nombre: string;
  tecla: string | null;
  daVuelto: boolean;
  pideReferencia: boolean;
  descuentoBp: number;
};

const CLASES: [string, string][] = [
  ['efectivo', 'Efectivo'],
  ['tarjeta_debito', 'Tarjeta de débito'],
  ['tarjeta_credito', 'Tarjeta de crédito'],
  ['transferencia', 'Transferencia'],
  ['qr', 'QR'],
  ['otro', 'Otro'],
];

export function medios_de_cobro(lista: { id: string; nombre: string; tipo: string; descuentoBp: number }[]): MedioDeCobro[] {
  return lista.map((m, i) => ({
    medioId: m.id,
    medio: m.tipo,
    nombre: m.nombre,
    tecla: i < 9 ? `F${i + 1}` : null,
    daVuelto: m.tipo === 'efectivo',
    pideReferencia: m.tipo !== 'efectivo',
    descuentoBp: m.descuentoBp,
  }));
}

// Hasta que llega la lista de la caja, o si no llega: las seis clases sin descuento.
export const MEDIOS_DE_FABRICA: MedioDeCobro[] = medios_de_cobro(CLASES.map(([tipo, nombre]) => ({ id: tipo, nombre, tipo, descuentoBp: 0 })));

export function medio_por_omision(medios: MedioDeCobro[]): MedioDeCobro {
  return medios.find((m) => m.medio === 'efectivo') ?? medios[0];
}

export const TEXTO_DEL_MOTIVO: Readonly<Record<MotivoDeCobro, string | null>> = {
  total_cero: 'El total es cero: cargale el precio a los ítems antes de cobrar.',
  importe_ilegible: 'Ese importe no se entiende. Escribí 1000 o 1.000,50.',
  importe_fuera_de_cota: fuera_de_cota('El importe', 'importe'),
  falta_plata: null,
  vuelto_sin_efectivo: 'No hay efectivo para dar el vuelto: cobrá el importe justo.',
  devolucion_exacta: 'En una devolución el cliente no paga: la caja entrega el importe exacto.',
};

export type PagoTomado = {
  id: string;
  medio: string;
  medioId: string;
  medioNombre: string;
  importeCents: number;
  referencia: string | null;
  descuentoBp: number;
};

export type PagoAEnviar = { medio: string; importeCents: number; referencia: string | null; medioId: string; descuentoBp: number };

export function pagos_a_enviar(tomados: PagoTomado[], medio: MedioDeCobro, tipeadoCents: bigint | null, referencia: string): PagoAEnviar[] {
  const pagos = tomados.map(({ medio, importeCents, referencia, medioId, descuentoBp }) => ({ medio, importeCents, referencia, medioId, descuentoBp }));
  if (tipeadoCents !== null && tipeadoCents > 0n)
    pagos.push({ medio: medio.medio, importeCents: Number(tipeadoCents), referencia: referencia.trim() || null, medioId: medio.medioId, descuentoBp: medio.descuentoBp });
  return pagos;
}

// ---- Comprobante fiscal ----

type DatosFiscales = {
  puedeEmitir?: boolean;
  motivos?: string[];
  emiteA?: boolean;
  letraConsumidorFinal?: string;
  notaCreditoAutomatica?: boolean;
};

export type DisponibilidadFiscal =
  | { disponible: false; motivo: string; esRechazo: boolean; soloDevolucion: boolean }
  | { disponible: true; factura: { letra: string } | null; notasCredito: { cantidad: number; letra: string | null } | null };

export const SIN_CUENTA = 'La caja no tiene cuenta de Brasvolen.';

export function disponibilidad_fiscal(
  vinculacion: EstadoVinculacion | null,
  cliente: Cliente,
  renglones: Renglon[],
  rechazo: string | null,
): DisponibilidadFiscal {
  const soloDevolucion = !renglones.some(es_vendido);
  const no = (motivo: string, esRechazo = false): DisponibilidadFiscal => ({ disponible: false, motivo, esRechazo, soloDevolucion });
  if (rechazo) return no(rechazo, true);
  if (!vinculacion?.vinculada) return no(SIN_CUENTA);
  if (vinculacion.requiereActualizar) return no('Actualizá la caja para facturar.');
  const datos = vinculacion.datosFiscales as DatosFiscales | null;
  if (!datos) return no('La caja no recibió los datos fiscales de la cuenta.');
  if (datos.puedeEmitir === false) return no(datos.motivos && datos.motivos.length > 0 ? motivo_fiscal_texto(datos.motivos[0]) : '');
  let factura: { letra: string } | null = null;
  if (!soloDevolucion) {
    const a = datos.emiteA === true && cliente.condicionIva === 'responsable_inscripto' && cliente.docTipo === 80 && cliente.docNro !== '';
    factura = { letra: a ? 'A' : (datos.letraConsumidorFinal ?? 'B') };
  }
  let notasCredito: { cantidad: number; letra: string | null } | null = null;
  if (datos.notaCreditoAutomatica) {
    const porVenta = new Map<number, string | null>();
    for (const r of renglones) {
      const o = r.origenDevolucion;
      if (!o) continue;
      if (o.facturaOriginal) porVenta.set(o.numeroVenta, o.facturaOriginal.letra);
      else if (o.estadoFiscalOriginal === 'pendiente' && !porVenta.has(o.numeroVenta)) porVenta.set(o.numeroVenta, null);
    }
    if (porVenta.size > 0) {
      const letras = new Set(porVenta.values());
      const [unica] = letras;
      notasCredito = { cantidad: porVenta.size, letra: letras.size === 1 ? unica : null };
    }
  }
  if (!factura && !notasCredito) return no('La devolución no lleva nota de crédito.');
  return { disponible: true, factura, notasCredito };
}

export function titulo_fiscal(d: DisponibilidadFiscal): string {
  if (!d.disponible) return d.soloDevolucion ? 'Con nota de crédito' : 'Con factura';
  const con = (texto: string, letra: string | null | undefined) => (letra ? `${texto} ${letra}` : texto);
  const notas = d.notasCredito && (d.notasCredito.cantidad === 1 ? 'nota de crédito' : 'notas de crédito');
  if (d.factura && !d.notasCredito) return con('Con factura', d.factura.letra);
  if (!d.factura && d.notasCredito) return con(`Con ${notas}`, d.notasCredito.letra);
  if (d.factura!.letra === d.notasCredito!.letra) return con(`Con factura y ${notas}`, d.factura!.letra);
  return `${con('Con factura', d.factura!.letra)} y ${con(notas!, d.notasCredito!.letra)}`;
}

export function titulo_sin_fiscal(d: DisponibilidadFiscal): string {
  if (d.disponible) return d.factura ? 'Sin factura' : 'Sin nota de crédito';
  return d.soloDevolucion ? 'Sin nota de crédito' : 'Sin factura';
}
