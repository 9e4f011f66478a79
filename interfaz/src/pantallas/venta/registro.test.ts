import { describe, expect, it } from 'vitest';
import { motivo_fiscal_texto } from '../../comunes/textos_fiscales';
import { motivo_sin_factura } from './avisos_de_venta';
import { condicion_para_tipo, receptor_leer } from './ClienteDeVenta';
import { disponibilidad_fiscal, titulo_fiscal, titulo_sin_fiscal } from './cobro';
import { totales_calcular } from './cuentas';
import { cantidad_a_devolver, renglones_a_devolver, restante, ventas_de_hoy, ventas_que_empiezan, type RenglonDevolvible } from './DevolucionDeVenta';
import { nueva_venta_armar } from './registro';
import { CONSUMIDOR_FINAL, venta_nueva, venta_reducir, type Producto } from './venta_en_curso';

const yerba: Producto = {
  id: 'yerba', codigo: 'Y1', codigoBarras: null, nombre: 'Yerba', unidad: 'unidad', precioFinalCents: 1234,
  precioPendiente: false, alicuotaIva: 'VEINTIUNO', controlaStock: false, stockMili: 0,
};
const item: RenglonDevolvible = {
  ventaItemId: 'i1', productoId: 'yerba', departamentoId: null, descripcion: 'Yerba', alicuotaIva: 'VEINTIUNO',
  cantidadVendidaMili: 2000, cantidadDevueltaMili: 0, cantidadDisponibleMili: 2000, precioUnitarioCobradoCents: 1234,
};
const devolvible = { id: 'v1', numeroLocal: 7, fecha: '2026-12-15T12:00:00Z', totalCents: 2468, renglones: [item], facturaOriginal: null };

describe('pedido de venta', () => {
  it('devolver 1 de 2 unidades cobradas a 2468 da −1234, con su origen y sin tasas', () => {
    const renglones = renglones_a_devolver(devolvible, 'omitida', { i1: 1000 });
    let v = venta_reducir(venta_nueva(1), { tipo: 'devolverRenglones', renglones });
    v = venta_reducir(v, { tipo: 'agregar', producto: yerba, id: 'n' });
    const t = totales_calcular(v);
    expect(t.lineas.map((l) => l.importeCents)).toEqual([-1234n, 1234n]);
    const d = nueva_venta_armar(v, t, [], 'sin_factura', 'clave-1');
    expect(d.items[0]).toMatchObject({ devuelveVentaItemId: 'i1', productoId: 'yerba', cantidadMili: -1000, precioFinalCents: 1234, descuentoBp: 0 });
    expect(d.items[1]).toMatchObject({ devuelveVentaItemId: null, cantidadMili: 1000 });
    expect([d.receptor, d.clienteId, d.claveIdempotencia]).toEqual([null, null, 'clave-1']);
  });

  it('manda las tasas del renglón (10 % de 12,34 son 123 centavos: 997 bp), el ajuste de la venta en centavos y sólo las autorizaciones vigentes', () => {
    let v = venta_reducir(venta_nueva(1), { tipo: 'agregar', producto: yerba, id: 'a' });
    v = venta_reducir(v, { tipo: 'ajusteItem', id: 'a', ajuste: { tipo: 'porcentaje', direccion: 'descuento', valor: 10 } });
    v = venta_reducir(v, { tipo: 'ajusteGeneral', ajuste: { tipo: 'importe', direccion: 'recargo', cents: 50 } });
    v = venta_reducir(v, { tipo: 'autorizar', autorizacion: { token: 'vieja', nombre: 'Ana', venceAt: '2000-01-01T00:00:00Z' }, sentido: 'descuento', hastaBp: 1000 });
    v = venta_reducir(v, { tipo: 'autorizar', autorizacion: { token: 'nueva', nombre: 'Ana', venceAt: '2999-01-01T00:00:00Z' }, sentido: 'descuento', hastaBp: 1000 });
    const d = nueva_venta_armar(v, totales_calcular(v), [], 'sin_factura', 'k');
    expect([d.items[0].descuentoBp, d.recargoCents, d.descuentoCents, d.autorizaciones]).toEqual([997, 50, 0, ['nueva']]);
  });
});

describe('devoluciones', () => {
  it('lo que queda descuenta lo que esta venta ya devuelve; las cantidades se revisan', () => {
    const ya = renglones_a_devolver(devolvible, 'omitida', { i1: 1500 });
    expect(restante(item, ya)).toBe(500);
    expect([cantidad_a_devolver('', 500, false), cantidad_a_devolver('0,5', 500, false), cantidad_a_devolver('1', 500, false), cantidad_a_devolver('x', 500, false)]).toEqual([0, 500, null, null]);
    expect([cantidad_a_devolver('0,5', 1000, true), cantidad_a_devolver('1', 1000, true)]).toEqual([null, 1000]);
  });
  it('las de hoy sin anuladas, de la más nueva; 4 filtra 4, 40…, 0 no muestra nada', () => {
    const dia = { desde: '2026-12-15T03:00:00.000Z', hasta: '2026-12-16T02:59:59.999Z' };
    const v = (numeroLocal: number, fecha: string, estado = 'cerrada') => ({ id: String(numeroLocal), numeroLocal, fecha, estado, estadoFiscal: 'omitida', totalCents: 1 });
    const hoy = ventas_de_hoy([v(3, '2026-12-15T10:00:00Z'), v(4, '2026-12-15T11:00:00Z'), v(40, '2026-12-15T12:00:00Z', 'anulada'), v(41, '2026-12-14T12:00:00Z'), v(45, '2026-12-15T13:00:00Z')], dia);
    expect(hoy.map((x) => x.numeroLocal)).toEqual([45, 4, 3]);
    expect(ventas_que_empiezan(hoy, '4').map((x) => x.numeroLocal)).toEqual([45, 4]);
    expect(ventas_que_empiezan(hoy, '00')).toEqual([]);
  });
});

describe('receptor', () => {
  it.each([
    [{ nombre: '  ', docTipo: 99, docNro: '', condicionIva: 'consumidor_final' }, CONSUMIDOR_FINAL],
    [{ nombre: ' Juan   Pérez ', docTipo: 96, docNro: '12.345.678', condicionIva: 'consumidor_final' }, { id: null, nombre: 'Juan Pérez', docTipo: 96, docNro: '12345678', condicionIva: 'consumidor_final' }],
    [{ nombre: '', docTipo: 96, docNro: '12345678', condicionIva: 'consumidor_final' }, { error: 'Poné a nombre de quién va la venta.', campo: 'nombre' }],
    [{ nombre: 'Ana', docTipo: 80, docNro: '20123456780', condicionIva: 'responsable_inscripto' }, { error: 'Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.', campo: 'docNro' }],
  ])('%o', (f, esperado) => {
    expect(receptor_leer(f)).toEqual(esperado);
  });
  it('el CUIT pasa a inscripto y el DNI a consumidor final', () => {
    expect([condicion_para_tipo(80, 'consumidor_final'), condicion_para_tipo(86, 'monotributo'), condicion_para_tipo(96, 'monotributo')]).toEqual([
      'responsable_inscripto',
      'monotributo',
      'consumidor_final',
    ]);
  });
});

describe('comprobante fiscal', () => {
  const vendida = venta_reducir(venta_nueva(1), { tipo: 'agregar', producto: yerba, id: 'a' }).renglones;
  const datos = { puedeEmitir: true, emiteA: true, letraConsumidorFinal: 'B', notaCreditoAutomatica: true };
  const vinculada = (d: object | null) => ({ vinculada: true, requiereActualizar: false, datosFiscales: d }) as never;
  it('sin cuenta sólo hay sin factura; con cuenta, factura B o A según el receptor', () => {
    const sin = disponibilidad_fiscal(null, CONSUMIDOR_FINAL, vendida, null);
    expect([sin.disponible, titulo_fiscal(sin), titulo_sin_fiscal(sin)]).toEqual([false, 'Con factura', 'Sin factura']);
    expect(titulo_fiscal(disponibilidad_fiscal(vinculada(datos), CONSUMIDOR_FINAL, vendida, null))).toBe('Con factura B');
    const ri = { id: null, nombre: 'SA', docTipo: 80, docNro: '30712345671', condicionIva: 'responsable_inscripto' };
    expect(titulo_fiscal(disponibilidad_fiscal(vinculada(datos), ri, vendida, null))).toBe('Con factura A');
    expect(disponibilidad_fiscal(vinculada(datos), CONSUMIDOR_FINAL, vendida, 'No')).toMatchObject({ disponible: false, motivo: 'No', esRechazo: true });
  });
  it('una devolución contra dos facturas B ofrece notas de crédito B', () => {
    const factura = { clase: 'factura', letra: 'B', numeroFormateado: '0001-00000001' };
    const dev = [7, 8].flatMap((n) => renglones_a_devolver({ ...devolvible, numeroLocal: n, facturaOriginal: factura }, 'emitida', { i1: 1000 }));
    const d = disponibilidad_fiscal(vinculada(datos), CONSUMIDOR_FINAL, dev, null);
    expect([titulo_fiscal(d), titulo_sin_fiscal(d)]).toEqual(['Con notas de crédito B', 'Sin nota de crédito']);
  });
  it('los motivos de falla tienen su texto; un rechazo de ARCA lleva el detalle', () => {
    expect([motivo_fiscal_texto('no_cierra'), motivo_fiscal_texto('rechazo_arca', ' Código 10016 '), motivo_fiscal_texto('otro', ''), motivo_fiscal_texto(null, 'Algo')]).toEqual([
      'El comprobante no da el total cobrado.',
      'ARCA rechazó el comprobante: Código 10016',
      'No se pudo emitir la factura.',
      'Algo',
    ]);
  });
  it('el motivo de un sin factura pierde su cola', () => {
    expect(motivo_sin_factura('Sin una cuenta de Brasvolen vinculada la caja no factura: la venta sale sin factura.')).toBe(
      'Sin una cuenta de Brasvolen vinculada la caja no factura.',
    );
  });
});
