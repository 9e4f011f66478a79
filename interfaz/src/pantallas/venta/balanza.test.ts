import { describe, expect, it } from 'vitest';
import { FORMATO_DE_FABRICA as F, cantidad_de_etiqueta, codigo_es_el_plu, etiqueta_leer } from './balanza';

const kilo = { nombre: 'Queso', unidad: 'kg', precioFinalCents: 100000 };

describe('etiquetas de balanza', () => {
  it('2012345012509 sobre el producto 12345 por kilo pone 1,250 kg', () => {
    const e = etiqueta_leer('2012345012509', F)!;
    expect([e.codigoCorto, e.pluSinCeros, e.valor]).toEqual(['2012345', '12345', 1250]);
    expect(codigo_es_el_plu('12345', e.pluSinCeros)).toBe(true);
    expect(cantidad_de_etiqueta(e, kilo)).toEqual({ cantidadMili: 1250 });
  });
  it.each([
    ['2012345012508', F],
    ['1912345012503', F],
    ['2612345012501', { ...F, prefijoHasta: 25 }],
    ['2012345000001', F],
    ['2012345012509', { ...F, largoPlu: 7 }],
  ])('%s no es etiqueta', (codigo, f) => {
    expect(etiqueta_leer(codigo, f)).toBeNull();
  });
  it('una etiqueta de precio de 12,50 a $ 1.000,00 da 13 milésimas', () => {
    const e = etiqueta_leer('2012345012509', { ...F, tipo: 'precio' })!;
    expect(cantidad_de_etiqueta(e, kilo)).toEqual({ cantidadMili: 13 });
  });
  it('el PLU 00042 es el código 42 o 0042, no 42A; por unidad no se pesa', () => {
    expect(['42', '0042', '42A'].map((c) => codigo_es_el_plu(c, '42'))).toEqual([true, true, false]);
    const e = etiqueta_leer('2012345012509', F)!;
    expect(cantidad_de_etiqueta(e, { ...kilo, unidad: 'unidad' })).toEqual({
      error: 'La etiqueta trae el peso y «Queso» no se vende por kilo. Cambiale la unidad en Productos.',
    });
  });
});
