// Las cuentas de la venta tal como las hace la caja, cifra por cifra: importes de renglón,
// descuentos y recargos, reparto del ajuste de la venta, neto e IVA, descuentos de los
// medios de pago, vuelto y cuándo hace falta que autorice un administrador. Todo en BigInt:
// un producto de dos importes de 64 bits no entra en un number. Sin estado.
import { alicuota_bp } from '../../dinero/alicuotas';
import { cifra_entra } from '../../dinero/cotas';
import { precio_neto_desde_final } from '../../dinero/dinero';
import { centavos_leer, type Ajuste, type Direccion } from '../../formato/formato';

type Entero = bigint | number;
const ent = (v: Entero): bigint => (typeof v === 'bigint' ? v : BigInt(Math.trunc(v)));
const abs = (v: bigint): bigint => (v < 0n ? -v : v);
const min = (a: bigint, b: bigint): bigint => (a < b ? a : b);
const max = (a: bigint, b: bigint): bigint => (a > b ? a : b);
const acotar = (v: bigint, desde: bigint, hasta: bigint): bigint => min(max(v, desde), hasta);

const DIEZ_MIL = 10000n;
const MAXIMO_64 = (1n << 63n) - 1n;
const MINIMO_64 = -(1n << 63n);

// La división de BigInt trunca hacia cero; acá hace falta hacia menos infinito.
function division_piso(a: bigint, d: bigint): bigint {
  const q = a / d;
  return (a % d !== 0n && (a < 0n) !== (d < 0n)) ? q - 1n : q;
}

// a·b/d con la mitad para arriba en los positivos y hacia cero en los negativos, como la caja.
export function division_redondeada(a: Entero, b: Entero, d: Entero): bigint {
  const dd = ent(d);
  if (dd === 0n) return 0n;
  return division_piso(ent(a) * ent(b) + division_piso(dd, 2n), dd);
}

// ---- Renglones ----

export type RenglonParaCuentas = {
  id: string;
  cantidadMili: Entero;
  precioUnitarioCents: Entero;
  alicuotaIva: string;
  ajuste: Ajuste | null;
  devolucion: boolean;
};

export type VentaParaCuentas = { renglones: readonly RenglonParaCuentas[]; ajusteGeneral: Ajuste | null };

export type LineaCalculada = {
  itemId: string;
  cantidadMili: bigint;
  brutoCents: bigint;
  descuentoBp: bigint;
  recargoBp: bigint;
  descuentoCents: bigint;
  recargoCents: bigint;
  importeCents: bigint;
  totalCents: bigint;
  netoCents: bigint;
  ivaCents: bigint;
  sinPrecio: boolean;
};

export type TotalesDeVenta = {
  lineas: LineaCalculada[];
  renglones: number;
  unidadesMili: bigint;
  subtotalCents: bigint;
  vendidoCents: bigint;
  descuentoItemsCents: bigint;
  recargoItemsCents: bigint;
  descuentoGeneralCents: bigint;
  recargoGeneralCents: bigint;
  descuentoCents: bigint;
  recargoCents: bigint;
  totalCents: bigint;
  netoCents: bigint;
  ivaCents: bigint;
  renglonesSinPrecio: number;
  hayDevolucion: boolean;
};

// Los centavos que un ajuste toma de una base de ese signo, acotados a la base.
function centavos_del_ajuste(ajuste: Ajuste | null, sentido: Direccion, base: bigint): bigint {
  if (!ajuste || ajuste.direccion !== sentido || base === 0n) return 0n;
  const b = abs(base);
  // El porcentaje puede traer decimales: se lleva a diezmilésimos de punto, exacto.
  const monto =
    ajuste.tipo === 'porcentaje'
      ? division_redondeada(b, BigInt(Math.round(ajuste.valor * 10000)), 1_000_000n)
      : ent(ajuste.cents);
  const acotado = acotar(monto, 0n, b);
  return base < 0n ? -acotado : acotado;
}

function tasa_de(monto: bigint, bruto: bigint): bigint {
  if (bruto === 0n) return 0n;
  return acotar(division_redondeada(abs(monto), DIEZ_MIL, abs(bruto)), 0n, DIEZ_MIL);
}

function centavos_de_tasa(bruto: bigint, bp: bigint): bigint {
  const c = division_redondeada(abs(bruto), bp, DIEZ_MIL);
  return bruto < 0n ? -c : c;
}

// El importe de un renglón a partir de las tasas que recibe la caja; null cuando la caja lo
// rechaza (una tasa fuera de 0…100 % o un importe que no entra en 64 bits). Las cotas del
// precio y de la cantidad las pone cada diálogo, antes.
export function importe_de_renglon(precioCents: Entero, cantidadMili: Entero, descuentoBp: Entero, recargoBp: Entero): bigint | null {
  const d = ent(descuentoBp);
  const r = ent(recargoBp);
  if (d < 0n || d > DIEZ_MIL || r < 0n || r > DIEZ_MIL) return null;
  const bruto = division_redondeada(precioCents, cantidadMili, 1000n);
  const importe = bruto - centavos_de_tasa(bruto, d) + centavos_de_tasa(bruto, r);
  return bruto < MINIMO_64 || bruto > MAXIMO_64 || importe < MINIMO_64 || importe > MAXIMO_64 ? null : importe;
}

// Reparto por restos mayores: las partes suman el importe y llevan su signo.
export function importe_repartir(importe: Entero, pesos: readonly Entero[]): bigint[] {
  const v = ent(importe);
  if (pesos.length === 0) return [];
  const w = pesos.map((p) => max(ent(p), 0n));
  const total = w.reduce((s, p) => s + p, 0n);
  const partes = pesos.map(() => 0n);
  if (total === 0n || v === 0n) {
    partes[0] = v;
    return partes;
  }
  const a = abs(v);
  let repartido = 0n;
  const restos = w.map((p, i) => {
    partes[i] = (a * p) / total;
    repartido += partes[i];
    return { i, resto: (a * p) % total };
  });
  // sort es estable: a restos iguales gana el renglón de más arriba.
  restos.sort((x, y) => (x.resto === y.resto ? 0 : x.resto > y.resto ? -1 : 1));
  for (let k = 0; repartido < a; k = (k + 1) % restos.length, repartido++) partes[restos[k].i] += 1n;
  return v < 0n ? partes.map((p) => -p) : partes;
}

// Neto e IVA de un total con signo: el mayor neto cuyo IVA, redondeado, entra en el total.
export function neto_de(total: bigint, bp: bigint): bigint {
  return total < 0n ? -precio_neto_desde_final(-total, bp) : precio_neto_desde_final(total, bp);
}

export function totales_calcular(venta: VentaParaCuentas): TotalesDeVenta {
  const lineas: LineaCalculada[] = venta.renglones.map((r) => {
    const q = r.devolucion ? -ent(r.cantidadMili) : ent(r.cantidadMili);
    const g = division_redondeada(r.precioUnitarioCents, q, 1000n);
    // Lo devuelto vuelve al precio cobrado, sin ajuste propio.
    const ajuste = r.devolucion ? null : r.ajuste;
    const descuentoBp = tasa_de(centavos_del_ajuste(ajuste, 'descuento', g), g);
    const recargoBp = tasa_de(centavos_del_ajuste(ajuste, 'recargo', g), g);
    const descuentoCents = centavos_de_tasa(g, descuentoBp);
    const recargoCents = centavos_de_tasa(g, recargoBp);
    const importeCents = g - descuentoCents + recargoCents;
    return {
      itemId: r.id,
      cantidadMili: q,
      brutoCents: g,
      descuentoBp,
      recargoBp,
      descuentoCents,
      recargoCents,
      importeCents,
      totalCents: importeCents,
      netoCents: 0n,
      ivaCents: 0n,
      sinPrecio: ent(r.precioUnitarioCents) === 0n,
    };
  });
  const suma = (f: (l: LineaCalculada) => bigint) => lineas.reduce((s, l) => s + f(l), 0n);
  const vendidoCents = suma((l) => (l.importeCents > 0n ? l.importeCents : 0n));
  const descuentoGeneralCents = centavos_del_ajuste(venta.ajusteGeneral, 'descuento', vendidoCents);
  const recargoGeneralCents = centavos_del_ajuste(venta.ajusteGeneral, 'recargo', vendidoCents);
  const ajusteNeto = recargoGeneralCents - descuentoGeneralCents;
  const partes = importe_repartir(ajusteNeto, lineas.map((l) => l.importeCents));
  lineas.forEach((l, i) => {
    l.totalCents = l.importeCents + partes[i];
    l.netoCents = neto_de(l.totalCents, alicuota_bp(venta.renglones[i].alicuotaIva));
    l.ivaCents = l.totalCents - l.netoCents;
  });
  const descuentoItemsCents = suma((l) => l.descuentoCents);
  const recargoItemsCents = suma((l) => l.recargoCents);
  return {
    lineas,
    renglones: lineas.length,
    unidadesMili: suma((l) => l.cantidadMili),
    subtotalCents: suma((l) => l.brutoCents),
    vendidoCents,
    descuentoItemsCents,
    recargoItemsCents,
    descuentoGeneralCents,
    recargoGeneralCents,
    descuentoCents: descuentoItemsCents + descuentoGeneralCents,
    recargoCents: recargoItemsCents + recargoGeneralCents,
    totalCents: suma((l) => l.importeCents) + ajusteNeto,
    netoCents: suma((l) => l.netoCents),
    ivaCents: suma((l) => l.ivaCents),
    renglonesSinPrecio: lineas.filter((l) => l.sinPrecio).length,
    hayDevolucion: venta.renglones.some((r) => r.devolucion),
  };
}

// Lo que se anota en la bitácora al sacar un renglón antes de cobrar: sin ajustes.
export function importe_para_bitacora(cantidadMili: Entero, precioUnitarioCents: Entero): bigint {
  return division_redondeada(cantidadMili, precioUnitarioCents, 1000n);
}

// ---- Medios de pago ----

export type PagoParaCuentas = { importeCents: Entero; descuentoBp: Entero };
export type DescuentosDePagos = { descuentos: bigint[]; totalCents: bigint; restoCents: bigint };

// El descuento que recibiría lo que falta a esa tasa: la mitad va para abajo.
function descuento_sobre(resto: bigint, bp: bigint): bigint {
  return -division_redondeada(resto, -bp, DIEZ_MIL);
}

export function descuentos_de_pagos_calcular(total: Entero, pagos: readonly PagoParaCuentas[]): DescuentosDePagos {
  const t = ent(total);
  if (t <= 0n) return { descuentos: pagos.map(() => 0n), totalCents: t, restoCents: 0n };
  let resto = t;
  const descuentos = pagos.map((p) => {
    if (resto === 0n) return 0n;
    const importe = ent(p.importeCents);
    const bp = ent(p.descuentoBp);
    const d = descuento_sobre(resto, bp);
    if (importe >= resto - d) {
      resto = 0n;
      return d;
    }
    const cubre = bp === DIEZ_MIL ? 0n : min(resto, division_redondeada(importe, DIEZ_MIL, DIEZ_MIL - bp));
    resto -= cubre;
    return cubre - importe;
  });
  return { descuentos, totalCents: t - descuentos.reduce((s, d) => s + d, 0n), restoCents: resto };
}

// Lo que falta pagar si el próximo pago usa esa tasa.
export function pendiente_con_tasa(resto: Entero, bp: Entero): bigint {
  const r = ent(resto);
  return r === 0n ? 0n : r - descuento_sobre(r, ent(bp));
}

// ---- Resumen del cobro ----

export type MotivoDeCobro =
  | 'total_cero'
  | 'importe_ilegible'
  | 'importe_fuera_de_cota'
  | 'falta_plata'
  | 'vuelto_sin_efectivo'
  | 'devolucion_exacta';

export type PagoDelCobro = { medio: string; importeCents: Entero; descuentoBp: Entero };

export type EstadoParaResumen = {
  totalCents: Entero;
  sinPrecio: boolean;
  pagos: readonly PagoDelCobro[];
  texto: string;
  medio: string;
  medioDescuentoBp: Entero;
};

export type ResumenDeCobro = {
  esDevolucion: boolean;
  tomadoCents: bigint;
  tipeadoCents: bigint | null;
  entregadoCents: bigint;
  descuentosPorPago: bigint[];
  restoCents: bigint;
  totalConDescuentosCents: bigint;
  aCobrarCents: bigint;
  faltaCents: bigint;
  vueltoCents: bigint;
  efectivoCents: bigint;
  descuentoDelMedioActualCents: bigint | null;
  motivo: MotivoDeCobro | null;
  puedeConfirmar: boolean;
  tomaConEnter: boolean;
};

// Sólo el efectivo da vuelto.
export const da_vuelto = (medio: string): boolean => medio === 'efectivo';

export function tipeado_leer(texto: string): bigint | null {
  if (texto.trim() === '') return 0n;
  const c = centavos_leer(texto);
  return c === null ? null : BigInt(c);
}

export function resumen_de_cobro_calcular(e: EstadoParaResumen): ResumenDeCobro {
  const total = ent(e.totalCents);
  const esDevolucion = total < 0n;
  const tomadoCents = e.pagos.reduce((s, p) => s + ent(p.importeCents), 0n);
  const tipeadoCents = tipeado_leer(e.texto);
  const tipeado = tipeadoCents ?? 0n;
  const entregadoCents = tomadoCents + tipeado;
  const primera = descuentos_de_pagos_calcular(total, e.pagos);
  const conTipeado = tipeado > 0n ? [...e.pagos, { importeCents: tipeado, descuentoBp: e.medioDescuentoBp }] : e.pagos;
  const totalConDescuentosCents = descuentos_de_pagos_calcular(total, conTipeado).totalCents;
  const aCobrarCents = abs(totalConDescuentosCents);
  const faltaCents = max(totalConDescuentosCents - entregadoCents, 0n);
  const vueltoCents = esDevolucion ? aCobrarCents : max(entregadoCents - totalConDescuentosCents, 0n);
  const efectivoCents =
    e.pagos.reduce((s, p) => s + (da_vuelto(p.medio) ? ent(p.importeCents) : 0n), 0n) + (da_vuelto(e.medio) ? tipeado : 0n);
  const bp = ent(e.medioDescuentoBp);
  const delMedio = bp !== 0n && primera.restoCents !== 0n ? descuento_sobre(primera.restoCents, bp) : 0n;
  let motivo: MotivoDeCobro | null = null;
  if (aCobrarCents === 0n && e.sinPrecio) motivo = 'total_cero';
  else if (tipeadoCents === null) motivo = 'importe_ilegible';
  else if (![...e.pagos.map((p) => ent(p.importeCents)), tipeado].every((c) => cifra_entra('importe', c)))
    motivo = 'importe_fuera_de_cota';
  else if (faltaCents > 0n) motivo = 'falta_plata';
  else if (esDevolucion) motivo = entregadoCents > 0n ? 'devolucion_exacta' : null;
  else if (vueltoCents > efectivoCents) motivo = 'vuelto_sin_efectivo';
  return {
    esDevolucion,
    tomadoCents,
    tipeadoCents,
    entregadoCents,
    descuentosPorPago: primera.descuentos,
    restoCents: primera.restoCents,
    totalConDescuentosCents,
    aCobrarCents,
    faltaCents,
    vueltoCents,
    efectivoCents,
    descuentoDelMedioActualCents: delMedio !== 0n ? delMedio : null,
    motivo,
    puedeConfirmar: motivo === null,
    tomaConEnter: motivo === 'falta_plata' && tipeado > 0n,
  };
}

// ---- Autorizaciones ----

export type PedidoDeAutorizacion = { sentido: Direccion; totalBp: bigint; sumado: boolean };

export function autorizacion_requerida_calcular(
  t: TotalesDeVenta,
  maximoBp: Entero,
  autorizadoHastaBp: Readonly<Record<Direccion, Entero>>,
): PedidoDeAutorizacion | null {
  const m = ent(maximoBp);
  for (const sentido of ['descuento', 'recargo'] as const) {
    const o = t.lineas.reduce(
      (mayor, l) => (l.cantidadMili > 0n ? max(mayor, sentido === 'descuento' ? l.descuentoBp : l.recargoBp) : mayor),
      0n,
    );
    const s = sentido === 'descuento' ? t.descuentoGeneralCents : t.recargoGeneralCents;
    const a = t.vendidoCents;
    const cuenta = s > 0n && a > 0n;
    const l = cuenta ? division_redondeada(s, DIEZ_MIL, a) : 0n;
    const i = o + l;
    const lugar = max(m - o, 0n);
    const excede = m < DIEZ_MIL && cuenta && (2n * s - 1n) * DIEZ_MIL > 2n * lugar * a;
    if ((o > m || excede) && ent(autorizadoHastaBp[sentido]) < i) return { sentido, totalBp: i, sumado: o > 0n && l > 0n };
  }
  return null;
}
