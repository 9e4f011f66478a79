import { describe, expect, it } from 'vitest';
import { marca_mover, renglones_sin_cobrar, venta_de_pestana, venta_descartar, venta_guardar, venta_nueva, venta_reducir, ventas_escuchar, ventas_vaciar, type AccionDeVenta, type Producto, type VentaEnCurso } from './venta_en_curso';

const agua: Producto = {
  id: 'agua', codigo: 'A1', codigoBarras: '779', nombre: 'Agua', unidad: 'unidad', precioFinalCents: 1000,
  precioPendiente: false, alicuotaIva: 'VEINTIUNO', controlaStock: false, stockMili: 0,
};
const pan: Producto = { ...agua, id: 'pan', codigo: null, nombre: 'Pan' };
const aplicar = (v: VentaEnCurso, ...acciones: AccionDeVenta[]) => acciones.reduce(venta_reducir, v);
const agregar = (p: Producto, id: string): AccionDeVenta => ({ tipo: 'agregar', producto: p, id });

describe('venta en curso', () => {
  it('dos veces el mismo producto suma cantidad; en devolución va aparte', () => {
    let v = aplicar(venta_nueva(1), agregar(agua, 'a'), agregar(agua, 'b'));
    expect(v.renglones.map((r) => [r.id, r.cantidadMili, r.codigo])).toEqual([['a', 2000, 'A1']]);
    v = aplicar(v, { tipo: 'devolucion' }, agregar(agua, 'c'));
    expect(v.renglones.map((r) => [r.id, r.devolucion])).toEqual([['a', false], ['c', true]]);
    expect(v.seleccionadoId).toBe('c');
  });

  it('quitar mueve la marca al de la misma posición o al anterior; sin vendidos se va el ajuste', () => {
    let v = aplicar(venta_nueva(1), agregar(agua, 'a'), agregar(pan, 'b'), { tipo: 'seleccionar', id: 'a' }, { tipo: 'ajusteGeneral', ajuste: { tipo: 'importe', direccion: 'descuento', cents: 100 } });
    v = aplicar(v, { tipo: 'quitar' });
    expect([v.seleccionadoId, v.ajusteGeneral]).toEqual(['b', { tipo: 'importe', direccion: 'descuento', cents: 100 }]);
    v = aplicar(v, { tipo: 'sumarCantidad', delta: -1 });
    expect([v.renglones.length, v.seleccionadoId, v.ajusteGeneral]).toEqual([0, null, null]);
  });

  it('los ajustes sólo van a lo vendido; cantidad 0 saca; una devolución contra venta tiene tope', () => {
    let v = aplicar(venta_nueva(1), { tipo: 'devolucion' }, agregar(agua, 'a'));
    expect(aplicar(v, { tipo: 'ajusteItem', id: 'a', ajuste: { tipo: 'porcentaje', direccion: 'descuento', valor: 10 } })).toBe(v);
    expect(aplicar(v, { tipo: 'ajusteGeneral', ajuste: null })).toBe(v);
    expect(aplicar(v, { tipo: 'cantidad', id: 'a', cantidadMili: 0 }).renglones).toEqual([]);
    const devuelto = { ...v.renglones[0], id: 'd', origenDevolucion: { numeroVenta: 3, ventaItemId: 'i', disponibleMili: 2000, facturaOriginal: null, estadoFiscalOriginal: 'omitida' } };
    v = aplicar(venta_nueva(1), { tipo: 'devolverRenglones', renglones: [devuelto] }, { tipo: 'cantidad', id: 'd', cantidadMili: 5000 });
    expect(v.renglones[0].cantidadMili).toBe(2000);
  });

  it('mover sin marca va al primero o al último y después queda dentro de la lista', () => {
    const v = aplicar(venta_nueva(1), agregar(agua, 'a'), agregar(pan, 'b'), { tipo: 'cliente', cliente: venta_nueva(1).cliente });
    const sin = { ...v, seleccionadoId: null };
    expect(aplicar(sin, { tipo: 'mover', delta: 1 }).seleccionadoId).toBe('a');
    expect(aplicar(sin, { tipo: 'mover', delta: -1 }).seleccionadoId).toBe('b');
    expect(aplicar(v, { tipo: 'mover', delta: 5 }).seleccionadoId).toBe('b');
    expect(aplicar(v, { tipo: 'mover', delta: -5 }).seleccionadoId).toBe('a');
  });

  it('la marca de una lista: sin marca va a una punta, con marca no se sale; vacía no tiene', () => {
    const casos: [number | null, number, number, number | null][] = [
      [null, 1, 3, 0],
      [null, -1, 3, 2],
      [1, 1, 3, 2],
      [2, 1, 3, 2],
      [0, -1, 3, 0],
      [null, 1, 0, null],
      [0, -1, 0, null],
    ];
    for (const [marcado, delta, cantidad, esperado] of casos) expect(marca_mover(marcado, delta, cantidad), `${marcado} ${delta} de ${cantidad}`).toBe(esperado);
  });

  it('cancelar guarda el número; nueva pone el que le dan', () => {
    const v = aplicar(venta_nueva(41), agregar(agua, 'a'));
    expect(aplicar(v, { tipo: 'cancelar' })).toEqual(venta_nueva(41));
    expect(aplicar(v, { tipo: 'nueva', numero: 42 }).numero).toBe(42);
  });
});

it('los renglones sin cobrar cuentan sólo las pestañas abiertas, la que se cierra se lleva su venta y se vacían todos juntos', () => {
  const avisos: number[] = [];
  const baja = ventas_escuchar(() => avisos.push(renglones_sin_cobrar(['t1', 't2'])));
  venta_guardar('t1', aplicar(venta_nueva(1), agregar(agua, 'a'), agregar(pan, 'b')));
  venta_guardar('t2', aplicar(venta_nueva(1), agregar(agua, 'c')));
  venta_guardar('cerrada', aplicar(venta_nueva(1), agregar(agua, 'd')));
  expect(renglones_sin_cobrar(['t1', 't2'])).toBe(3);
  expect(venta_de_pestana('t2').renglones.length).toBe(1);
  venta_descartar('t2');
  expect(venta_de_pestana('t2')).toEqual(venta_nueva(1));
  expect(renglones_sin_cobrar(['t1', 't2'])).toBe(2);
  ventas_vaciar();
  expect(renglones_sin_cobrar(['t1', 't2', 'cerrada'])).toBe(0);
  expect(venta_de_pestana('t1')).toEqual(venta_nueva(1));
  expect(avisos).toEqual([2, 3, 3, 2, 0]);
  baja();
});
