import { describe, expect, it } from 'vitest';
import { cifra_entra } from '../../dinero/cotas';
import casos from '../../../../pruebas/casos/dinero.json';
import type { Ajuste } from '../../formato/formato';
import {
  autorizacion_requerida_calcular,
  descuentos_de_pagos_calcular,
  division_redondeada,
  importe_de_renglon,
  importe_repartir,
  pendiente_con_tasa,
  resumen_de_cobro_calcular,
  totales_calcular,
  type RenglonParaCuentas,
} from './cuentas';

const B = (v: string | number) => BigInt(v);
const enteros = (l: string[]) => l.map(B);

function renglon(precio: number | bigint, cantidadMili: number | bigint, extra: Partial<RenglonParaCuentas> = {}): RenglonParaCuentas {
  return { id: crypto.randomUUID(), cantidadMili, precioUnitarioCents: precio, alicuotaIva: 'VEINTIUNO', ajuste: null, devolucion: false, ...extra };
}
const descuento = (valor: number): Ajuste => ({ tipo: 'porcentaje', direccion: 'descuento', valor });

// La misma tabla que corren las pruebas de la caja: las dos puntas dan lo mismo al centavo.
describe('casos compartidos con la caja', () => {
  it.each(casos.importeRepartir)('reparte $importe', (c) => {
    expect(importe_repartir(B(c.importe), enteros(c.pesos))).toEqual(enteros(c.partes));
  });
  it.each(casos.descuentosDeMedios)('descuentos de medios sobre $totalCents', (c) => {
    expect(descuentos_de_pagos_calcular(B(c.totalCents), c.pagos.map((p) => ({ importeCents: B(p.importeCents), descuentoBp: B(p.descuentoBp) })))).toEqual({
      descuentos: enteros(c.descuentos),
      totalCents: B(c.conDescuentosCents),
      restoCents: B(c.restoCents),
    });
  });
  it.each(casos.importeDeRenglon)('renglón de $cantidadMili a $precioCents', (c) => {
    expect(importe_de_renglon(B(c.precioCents), B(c.cantidadMili), B(c.descuentoBp), B(c.recargoBp))).toBe(
      c.importeCents === null ? null : B(c.importeCents),
    );
  });

  type Item = { productoId?: string; cantidadMili: string; precioFinalCents: string; alicuotaIva?: string; descuentoBp?: string; recargoBp?: string };
  type Pago = { medio: string; importeCents: string; descuentoBp?: string };
  type Pedido = { items: Item[]; pagos?: Pago[]; descuentoCents?: string; recargoCents?: string };

  // Arma la venta como la armaría la pantalla: el precio y el IVA del producto salen de su
  // ficha, una tasa de renglón es un porcentaje y el ajuste de la venta es un importe.
  function venta_de(c: { productos: { id: string; precioFinalCents: string; alicuotaIva: string }[]; pedido: Pedido }) {
    const renglones = c.pedido.items.map((it) => {
      const producto = c.productos.find((p) => p.id === it.productoId);
      const q = B(it.cantidadMili);
      const bpD = Number(it.descuentoBp ?? 0);
      const bpR = Number(it.recargoBp ?? 0);
      const ajuste: Ajuste | null =
        bpD > 0 ? descuento(bpD / 100) : bpR > 0 ? { tipo: 'porcentaje', direccion: 'recargo', valor: bpR / 100 } : null;
      return renglon(B(producto?.precioFinalCents ?? it.precioFinalCents), q < 0n ? -q : q, {
        devolucion: q < 0n,
        alicuotaIva: producto?.alicuotaIva ?? it.alicuotaIva ?? 'VEINTIUNO',
        ajuste,
      });
    });
    const d = Number(c.pedido.descuentoCents ?? 0);
    const r = Number(c.pedido.recargoCents ?? 0);
    const ajusteGeneral: Ajuste | null =
      d > 0 ? { tipo: 'importe', direccion: 'descuento', cents: d } : r > 0 ? { tipo: 'importe', direccion: 'recargo', cents: r } : null;
    const totales = totales_calcular({ renglones, ajusteGeneral });
    const pagos = (c.pedido.pagos ?? []).map((p) => ({ medio: p.medio, importeCents: B(p.importeCents), descuentoBp: B(p.descuentoBp ?? 0) }));
    const resumen = resumen_de_cobro_calcular({
      totalCents: totales.totalCents,
      sinPrecio: totales.renglonesSinPrecio > 0,
      pagos,
      texto: '',
      medio: 'efectivo',
      medioDescuentoBp: 0,
    });
    return { totales, resumen, pagos };
  }

  it.each(casos.ventas.filter((c) => 'resultado' in c))('$nombre', (c) => {
    const { totales, resumen, pagos } = venta_de(c as never);
    const r = (c as { resultado: Record<string, unknown> & { renglones: Record<string, string>[] } }).resultado;
    const medios = descuentos_de_pagos_calcular(totales.totalCents, pagos);
    expect(totales.lineas.reduce((s, l) => s + l.importeCents, 0n)).toBe(B(r.subtotalCents as string));
    expect(medios.descuentos.reduce((s, d) => s + d, 0n)).toBe(B(r.descuentoMediosCents as string));
    expect(medios.totalCents).toBe(B(r.totalCents as string));
    expect(resumen.puedeConfirmar).toBe(true);
    expect(resumen.vueltoCents).toBe(B(r.vueltoCents as string));
    // El neto y el IVA de la pantalla no saben de los descuentos de los medios.
    if (r.descuentoMediosCents === '0') {
      expect(totales.netoCents).toBe(B(r.netoCents as string));
      expect(totales.ivaCents).toBe(B(r.ivaCents as string));
      expect(totales.lineas.map((l) => [l.totalCents, l.netoCents, l.ivaCents])).toEqual(
        r.renglones.map((x) => [B(x.totalCents), B(x.netoCents), B(x.ivaCents)]),
      );
    }
  });

  // Lo que la caja rechaza, la pantalla no lo deja cobrar o no lo puede armar.
  it.each(casos.ventas.filter((c) => 'rechazo' in c))('$nombre', (c) => {
    const { totales, resumen } = venta_de(c as never);
    const pedido = (c as { pedido: Pedido }).pedido;
    switch ((c as { rechazo: { campo: string } }).rechazo.campo) {
      case 'pagos':
        expect(resumen.puedeConfirmar).toBe(false);
        break;
      case 'descuentoCents':
        expect(totales.descuentoGeneralCents).toBeLessThan(B(pedido.descuentoCents!));
        break;
      case 'items':
        expect(
          pedido.items.some(
            (it) =>
              !cifra_entra('precio', B(it.precioFinalCents)) ||
              !cifra_entra('cantidad', B(it.cantidadMili)) ||
              importe_de_renglon(B(it.precioFinalCents), B(it.cantidadMili), B(it.descuentoBp ?? 0), B(it.recargoBp ?? 0)) === null,
          ),
        ).toBe(true);
        break;
      default:
        throw new Error('campo de rechazo sin revisar');
    }
  });
});

describe('totales de la venta', () => {
  it('tres unidades a $10,00 con 10 %: 2700, neto 2231 e IVA 469', () => {
    const t = totales_calcular({ renglones: [renglon(1000, 3000, { ajuste: descuento(10) })], ajusteGeneral: null });
    const l = t.lineas[0];
    expect([l.brutoCents, l.descuentoBp, l.descuentoCents, l.importeCents, l.netoCents, l.ivaCents]).toEqual([3000n, 1000n, 300n, 2700n, 2231n, 469n]);
    expect([t.subtotalCents, t.descuentoCents, t.totalCents]).toEqual([3000n, 300n, 2700n]);
  });

  it('una devolución de 1,5 a 3,33 da −499 y una venta igual 500', () => {
    expect(totales_calcular({ renglones: [renglon(333, 1500, { devolucion: true })], ajusteGeneral: null }).totalCents).toBe(-499n);
    expect(totales_calcular({ renglones: [renglon(333, 1500)], ajusteGeneral: null }).totalCents).toBe(500n);
  });

  it('10 centavos de descuento sobre 333, 333 y 334 se reparten −3, −3, −4', () => {
    const t = totales_calcular({
      renglones: [renglon(333, 1000), renglon(333, 1000), renglon(334, 1000)],
      ajusteGeneral: { tipo: 'importe', direccion: 'descuento', cents: 10 },
    });
    expect(t.lineas.map((l) => l.totalCents - l.importeCents)).toEqual([-3n, -3n, -4n]);
    const uno = totales_calcular({ renglones: [renglon(100, 1000), renglon(100, 1000), renglon(100, 1000)], ajusteGeneral: { tipo: 'importe', direccion: 'descuento', cents: 1 } });
    expect(uno.lineas.map((l) => l.totalCents - l.importeCents)).toEqual([-1n, 0n, 0n]);
  });

  it.each([
    [12100, 'VEINTIUNO', 10000n, 2100n],
    [100, 'VEINTIUNO', 83n, 17n],
    [1000, 'DIEZ_CINCO', 905n, 95n],
    [1000, 'OTRA', 1000n, 0n],
  ])('$%s a %s: neto %s e IVA %s', (precio, alicuotaIva, neto, iva) => {
    const t = totales_calcular({ renglones: [renglon(precio, 1000, { alicuotaIva })], ajusteGeneral: null });
    expect([t.netoCents, t.ivaCents]).toEqual([neto, iva]);
  });

  it('los descuentos se acotan a lo vendido y al renglón; una devolución no recibe', () => {
    const grande = totales_calcular({ renglones: [renglon(1000, 1000, { ajuste: { tipo: 'importe', direccion: 'descuento', cents: 5000 } })], ajusteGeneral: null });
    expect([grande.lineas[0].descuentoBp, grande.totalCents]).toEqual([10000n, 0n]);
    const venta = totales_calcular({ renglones: [renglon(1000, 1000)], ajusteGeneral: { tipo: 'importe', direccion: 'descuento', cents: 5000 } });
    expect(venta.descuentoGeneralCents).toBe(1000n);
    const devuelve = totales_calcular({ renglones: [renglon(1000, 1000, { devolucion: true, ajuste: descuento(50) })], ajusteGeneral: descuento(10) });
    expect([devuelve.vendidoCents, devuelve.descuentoCents, devuelve.totalCents]).toEqual([0n, 0n, -1000n]);
  });

  it('redondea la mitad para arriba en positivos y hacia cero en negativos; d = 0 da 0', () => {
    expect([division_redondeada(333, 1500, 1000), division_redondeada(333, -1500, 1000), division_redondeada(5, 5, 0)]).toEqual([500n, -499n, 0n]);
  });
});

describe('cobro', () => {
  const base = { sinPrecio: false, pagos: [], texto: '', medio: 'efectivo', medioDescuentoBp: 0 };

  it('los restos de 15, 25 y 26 centavos al 10 % descuentan 1, 2 y 3', () => {
    expect([15, 25, 26].map((r) => r - Number(pendiente_con_tasa(r, 1000)))).toEqual([1, 2, 3]);
  });

  it('una tarjeta al 10 % propone 9000 sobre 10000, y 4500 más 5000 en efectivo dejan 9500', () => {
    expect(pendiente_con_tasa(10000, 1000)).toBe(9000n);
    const r = resumen_de_cobro_calcular({ ...base, totalCents: 10000, medio: 'tarjeta_credito', medioDescuentoBp: 1000, texto: '90' });
    expect([r.totalConDescuentosCents, r.puedeConfirmar, r.descuentoDelMedioActualCents]).toEqual([9000n, true, 1000n]);
    const mixto = resumen_de_cobro_calcular({ ...base, totalCents: 10000, pagos: [{ medio: 'tarjeta_credito', importeCents: 4500, descuentoBp: 1000 }], texto: '50' });
    expect([mixto.totalConDescuentosCents, mixto.vueltoCents, mixto.puedeConfirmar]).toEqual([9500n, 0n, true]);
  });

  it('el vuelto sale sólo del efectivo', () => {
    const tarjeta = [{ medio: 'tarjeta_debito', importeCents: 50000, descuentoBp: 0 }];
    const ok = resumen_de_cobro_calcular({ ...base, totalCents: 100000, pagos: tarjeta, texto: '600' });
    expect([ok.vueltoCents, ok.motivo]).toEqual([10000n, null]);
    const mal = resumen_de_cobro_calcular({ ...base, totalCents: 100000, medio: 'tarjeta_debito', texto: '1200' });
    expect(mal.motivo).toBe('vuelto_sin_efectivo');
  });

  it.each([
    [{ totalCents: 1000, texto: '5' }, 'falta_plata', true],
    [{ totalCents: 1000, texto: 'abc' }, 'importe_ilegible', false],
    // Lo que la caja no toma como pago no se puede tomar ni cobrar, aunque falte plata.
    [{ totalCents: 1000, texto: '10.000.000.000.000' }, 'importe_fuera_de_cota', false],
    [{ totalCents: 1000, texto: '9.999.999.999.999,99' }, null, false],
    [{ totalCents: 0, sinPrecio: true }, 'total_cero', false],
    [{ totalCents: -100000, texto: '1' }, 'devolucion_exacta', false],
    [{ totalCents: -100000 }, null, false],
  ] as const)('%o → %s', (e, motivo, tomaConEnter) => {
    const r = resumen_de_cobro_calcular({ ...base, ...e });
    expect([r.motivo, r.tomaConEnter]).toEqual([motivo, tomaConEnter]);
  });

  it('una devolución da vuelto por todo lo que devuelve', () => {
    const r = resumen_de_cobro_calcular({ ...base, totalCents: -100000 });
    expect([r.aCobrarCents, r.vueltoCents, r.esDevolucion]).toEqual([100000n, 100000n, true]);
  });
});

describe('autorizaciones', () => {
  const sin = { descuento: 0, recargo: 0 };
  it('un 10 % en el renglón entra en un perfil de 10 %; con 1 % de la venta pide 11 % sumado', () => {
    const renglones = [renglon(10000, 1000, { ajuste: descuento(10) })];
    expect(autorizacion_requerida_calcular(totales_calcular({ renglones, ajusteGeneral: null }), 1000, sin)).toBeNull();
    const t = totales_calcular({ renglones, ajusteGeneral: descuento(1) });
    expect(autorizacion_requerida_calcular(t, 1000, sin)).toEqual({ sentido: 'descuento', totalBp: 1100n, sumado: true });
    expect(autorizacion_requerida_calcular(t, 10000, sin)).toBeNull();
    expect(autorizacion_requerida_calcular(t, 1000, { descuento: 1100, recargo: 0 })).toBeNull();
  });
  it('un recargo en un perfil sin recargos lo pide', () => {
    const t = totales_calcular({ renglones: [renglon(10000, 1000, { ajuste: { tipo: 'porcentaje', direccion: 'recargo', valor: 5 } })], ajusteGeneral: null });
    expect(autorizacion_requerida_calcular(t, 0, sin)).toEqual({ sentido: 'recargo', totalBp: 500n, sumado: false });
  });
});
