import { describe, expect, test } from 'vitest';
import tabla from '../../../../pruebas/casos/cotas.json';
import {
  bajo_minimo,
  enlace_de_tabla_leer,
  filtrar,
  marca_de_pagina,
  marcar_pagina,
  numeros_de_pagina,
  ordenar,
  paginar,
  rango_del_paginador,
  sin_stock,
  type Producto,
} from './catalogo';
import {
  ajuste_revisar,
  alta_revisar,
  ficha_cambios,
  ficha_desde,
  recepcion_revisar,
  renglon_sumar,
  total_de_recepcion,
  total_de_renglon,
} from './formularios';
import { rubro_mover, type Departamento } from './rubros';

function producto(p: Partial<Producto> = {}): Producto {
  return {
    id: 'p1',
    codigo: null,
    nombre: 'Yerba',
    precioFinalCents: 150000,
    alicuotaIva: 'VEINTIUNO',
    controlaStock: true,
    stockMinimo: 0,
    stockMili: 1000,
    costoPromedioCents: 0,
    codigoBarras: null,
    activo: true,
    ...p,
  };
}

describe('estados de stock y filtros', () => {
  test.each([
    [{ stockMinimo: 5, stockMili: 4999 }, true, false],
    [{ stockMinimo: 5, stockMili: 5000 }, false, false],
    [{ stockMinimo: 0, stockMili: 1 }, false, false],
    [{ stockMinimo: 3, stockMili: 0 }, true, true],
    [{ controlaStock: false, stockMinimo: 5, stockMili: -3000 }, false, false],
  ])('%o: bajo %s, sin %s', (p, bajo, sin) => {
    expect(bajo_minimo(producto(p))).toBe(bajo);
    expect(sin_stock(producto(p))).toBe(sin);
  });

  test('"sin" y "bajo" filtran; "todos" y "bajas" dejan todo', () => {
    const filas = [producto({ id: 'a', stockMili: 0 }), producto({ id: 'b', stockMinimo: 2, stockMili: 1000 }), producto({ id: 'c' })];
    expect(filtrar(filas, 'sin').map((p) => p.id)).toEqual(['a']);
    expect(filtrar(filas, 'bajo').map((p) => p.id)).toEqual(['b']);
    expect(filtrar(filas, 'bajas')).toHaveLength(3);
  });

  test('el orden por nombre usa la colación española y "desc" lo da vuelta', () => {
    const filas = ['Ñandú', 'nuez', 'Oca', 'ábaco'].map((nombre, i) => producto({ id: String(i), nombre }));
    expect(ordenar(filas, { columna: 'nombre', direccion: 'asc' }).map((p) => p.nombre)).toEqual(['ábaco', 'nuez', 'Ñandú', 'Oca']);
    expect(ordenar(filas, { columna: 'otra', direccion: 'desc' }).map((p) => p.nombre)[0]).toBe('Oca');
  });
});

describe('páginas y enlaces de la tabla', () => {
  test('26 filas de a 25: "1–25 de 26" y dos páginas; la página 9 muestra la 2', () => {
    const filas = Array.from({ length: 26 }, (_, i) => i);
    const p1 = paginar(filas, 1, 25);
    expect(rango_del_paginador(p1)).toBe('1–25 de 26');
    expect(numeros_de_pagina(p1.pagina, p1.paginas)).toEqual([1, 2]);
    const p9 = paginar(filas, 9, 25);
    expect([p9.pagina, p9.filas]).toEqual([2, [25]]);
    expect(rango_del_paginador(paginar([], 1, 25))).toBe('0–0 de 0');
  });

  test.each([
    [1, 10, [1, 2, '…', 10]],
    [5, 10, [1, '…', 4, 5, 6, '…', 10]],
    [9, 10, [1, '…', 8, 9, 10]],
    [3, 7, [1, 2, 3, 4, 5, 6, 7]],
  ])('página %i de %i', (actual, total, esperado) => {
    expect(numeros_de_pagina(actual, total)).toEqual(esperado);
  });

  test.each([
    ['#tabla:orden=precio:desc', { clave: 'orden', orden: { columna: 'precio', direccion: 'desc' } }],
    ['#tabla:orden=a:b:asc', { clave: 'orden', orden: { columna: 'a:b', direccion: 'asc' } }],
    ['#tabla:orden=:asc', null],
    ['#tabla:orden=precio:arriba', null],
    ['#tabla:pagina=9', { clave: 'pagina', pagina: 9 }],
    ['#tabla:pagina=0', null],
    ['#tabla:pagina=x', null],
    ['#tabla:porPagina=50', { clave: 'porPagina', porPagina: 50 }],
    ['#tabla:stock=cualquiera', { clave: 'stock', filtro: 'todos' }],
    ['#tabla:stock=bajo', { clave: 'stock', filtro: 'bajo' }],
    ['#otra', null],
  ])('%s', (href, esperado) => {
    expect(enlace_de_tabla_leer(href)).toEqual(esperado);
  });

  test('el recuadro del encabezado marca sólo la página y respeta las otras marcas', () => {
    const otras = new Set(['x']);
    const marcadas = marcar_pagina(['a', 'b'], otras);
    expect([...marcadas].sort()).toEqual(['a', 'b', 'x']);
    expect(marca_de_pagina(['a', 'b', 'c'], marcadas)).toBe('algunas');
    expect([...marcar_pagina(['a', 'b'], marcadas)]).toEqual(['x']);
  });
});

describe('formularios', () => {
  const nuevo = {
    nombre: ' Coca ',
    codigo: '',
    codigoBarras: ' 779 ',
    precio: '1.500',
    alicuotaIva: 'VEINTIUNO',
    unidad: 'unidad',
    controlaStock: true,
    stockInicial: '5',
    costo: '',
  };

  test('el alta manda lo recortado y el stock inicial en milésimas, sin costo si está vacío', () => {
    const r = alta_revisar(nuevo);
    expect(r).toEqual({
      ok: true,
      valor: {
        datos: { nombre: 'Coca', codigo: null, codigoBarras: '779', precioFinalCents: 150000, alicuotaIva: 'VEINTIUNO', unidad: 'unidad', controlaStock: true },
        stockInicial: { cantidadMili: 5000, costoUnitarioCents: null },
      },
    });
  });

  test.each([
    [{ nombre: '  ' }, 'nombre'],
    [{ precio: '' }, 'precio'],
    [{ precio: 'doce' }, 'precio'],
    [{ stockInicial: 'x' }, 'stockInicial'],
    [{ costo: 'y' }, 'costo'],
  ])('el alta con %o falla en %s', (cambio, campo) => {
    const r = alta_revisar({ ...nuevo, ...cambio });
    expect(r.ok ? null : r.falla.campo).toBe(campo);
  });

  test('un precio 0 se acepta; stock inicial "0" o vacío no hace movimiento aunque haya costo', () => {
    for (const stockInicial of ['0', '']) {
      const r = alta_revisar({ ...nuevo, precio: '0', stockInicial, costo: '980' });
      expect(r.ok && r.valor.stockInicial).toBe(null);
      expect(r.ok && r.valor.datos.precioFinalCents).toBe(0);
    }
  });

  test('la ficha manda sólo lo cambiado y lo que el usuario puede cambiar', () => {
    const p = producto({ codigo: 'A1', stockMinimo: 0 });
    const f = { ...ficha_desde(p), nombre: 'Yerba suave', precio: '99', stockMinimo: '5,0', codigo: '' };
    expect(ficha_cambios(p, f, { precio: false, baja: false })).toEqual({
      ok: true,
      valor: { nombre: 'Yerba suave', codigo: '', stockMinimo: 5 },
    });
    expect(ficha_cambios(p, ficha_desde(p), { precio: true, baja: true })).toEqual({ ok: true, valor: {} });
    const r = ficha_cambios(p, { ...f, stockMinimo: '5,5' }, { precio: true, baja: true });
    expect(r).toEqual({ ok: false, falla: { error: 'El mínimo es un número entero, como 5.', campo: 'stockMinimo' } });
  });

  test('un ajuste por rotura resta aunque se haya elegido sumar', () => {
    const r = ajuste_revisar('p1', { sentido: 'suma', cantidad: '2', motivo: 'rotura', detalle: '' });
    expect(r).toEqual({ ok: true, valor: { productoId: 'p1', cantidadMili: -2000, motivo: 'rotura', detalle: null } });
    const otro = ajuste_revisar('p1', { sentido: 'suma', cantidad: '2', motivo: 'otro', detalle: ' ' });
    expect(otro.ok ? '' : otro.falla.campo).toBe('detalle');
    const largo = ajuste_revisar('p1', { sentido: 'suma', cantidad: '1', motivo: 'conteo', detalle: 'x'.repeat(201) });
    expect(largo.ok ? '' : largo.falla.error).toBe('Que entre en 200 letras.');
  });

  // Las cifras escritas de la tabla que comparte la caja: lo que ella rechaza, el formulario
  // no lo manda, con el mismo texto y marcando su campo.
  const de = (clase: string) => tabla.escritos.filter((c) => c.clase === clase);
  test.each(de('precio'))('el precio «$texto» en el alta, la ficha y la recepción', ({ texto, valor }) => {
    const p = producto();
    const rechazo = (campo: string, que: string) => ({ ok: false, falla: { error: `${que} no puede pasar de $ 999.999.999,99. Revisá que no tenga ceros de más.`, campo } });
    const alta = alta_revisar({ ...nuevo, precio: texto, costo: texto });
    const ficha = ficha_cambios(p, { ...ficha_desde(p), costo: texto }, { precio: true, baja: false });
    const recepcion = recepcion_revisar('prov', '', [{ producto: p, cantidad: '1', costo: texto }]);
    if (valor === null) {
      expect(alta).toEqual(rechazo('precio', 'El precio'));
      expect(ficha).toEqual(rechazo('costo', 'El costo'));
      expect(recepcion).toEqual(rechazo('costo-p1', 'El costo de Yerba'));
    } else {
      expect(alta.ok && alta.valor.datos.precioFinalCents).toBe(Number(valor));
      expect(ficha.ok && ficha.valor.costoCents).toBe(Number(valor));
      expect(recepcion.ok && recepcion.valor.items[0].costoUnitarioCents).toBe(Number(valor));
    }
  });
  test.each(de('cantidad'))('la cantidad «$texto» en el ajuste, la recepción y el stock inicial', ({ texto, valor }) => {
    const ajuste = ajuste_revisar('p1', { sentido: 'resta', cantidad: texto, motivo: 'conteo', detalle: '' });
    const recepcion = recepcion_revisar('prov', '', [{ producto: producto(), cantidad: texto, costo: '' }]);
    const alta = alta_revisar({ ...nuevo, stockInicial: texto });
    expect(ajuste.ok ? String(-ajuste.valor.cantidadMili) : ajuste.falla.campo).toBe(valor ?? 'cantidad');
    expect(recepcion.ok ? String(recepcion.valor.items[0].cantidadMili) : recepcion.falla.campo).toBe(valor ?? 'cantidad-p1');
    expect(alta.ok ? String(alta.valor.stockInicial?.cantidadMili) : alta.falla.campo).toBe(valor ?? 'stockInicial');
  });
  test('un stock mínimo de más de 999.999.999 no se manda', () => {
    const p = producto();
    expect(ficha_cambios(p, { ...ficha_desde(p), stockMinimo: '1.000.000.000' }, { precio: true, baja: false })).toEqual({
      ok: false,
      falla: { error: 'El stock mínimo no puede pasar de 999.999.999. Revisá que no tenga ceros de más.', campo: 'stockMinimo' },
    });
  });

  test('la recepción: tres pasadas del mismo producto dan "3"; sin costos manda 0', () => {
    const p = producto();
    let renglones = renglon_sumar([], p);
    renglones = renglon_sumar(renglon_sumar(renglones, p), p);
    expect(renglones.map((r) => r.cantidad)).toEqual(['3']);
    expect(total_de_recepcion(renglones)).toBe(0);
    const r = recepcion_revisar('prov', ' ', renglones);
    expect(r).toEqual({ ok: true, valor: { proveedorId: 'prov', remito: null, nota: null, items: [{ productoId: 'p1', cantidadMili: 3000, costoUnitarioCents: 0 }] } });
    expect(total_de_renglon({ cantidad: '0,5', costo: '0,03' })).toBe(2);
    expect(total_de_renglon({ cantidad: 'x', costo: '1' })).toBe(null);
    expect(recepcion_revisar(null, '', renglones).ok).toBe(false);
  });
});

describe('rubros', () => {
  const rubro = (id: string, orden: number, activo = true): Departamento => ({ id, nombre: id, alicuotaIva: 'VEINTIUNO', orden, activo });

  test('subir el segundo cambia el orden de los dos que se cruzan', () => {
    const r = rubro_mover([rubro('a', 1), rubro('b', 2), rubro('c', 3)], 'b', -1)!;
    expect(r.cambiados.map((d) => [d.id, d.orden])).toEqual([['b', 1], ['a', 2]]);
    expect(r.grilla.map((d) => d.id)).toEqual(['b', 'a', 'c']);
  });

  test('con huecos (1, 3, 7) renumera 1, 2, 3 y manda todos los que cambiaron', () => {
    const r = rubro_mover([rubro('a', 1), rubro('b', 3), rubro('c', 7), rubro('z', 2, false)], 'b', -1)!;
    expect(r.cambiados.map((d) => [d.id, d.orden])).toEqual([['b', 1], ['a', 2], ['c', 3]]);
    expect(r.grilla.map((d) => d.id)).toEqual(['b', 'a', 'c', 'z']);
    expect(rubro_mover([rubro('a', 1)], 'a', -1)).toBe(null);
  });
});
