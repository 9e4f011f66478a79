import { describe, expect, it } from 'vitest';
import { periodo_anterior, rango_de_fechas } from '../../formato/formato';
import { barras_de_dias, barras_de_horas, dias_entre, fuertes, importe_compacto, lleva_etiqueta, mejor, peor, porciones_del_anillo, promedio, ventas_y_anuladas } from './informe';

describe('informes', () => {
  it('7 días el 10 de marzo van del 4 al 10 y comparan con el 25 de febrero al 3 de marzo', () => {
    const r = rango_de_fechas('7-dias', new Date(2025, 2, 10));
    expect(r).toEqual({ desde: '2025-03-04', hasta: '2025-03-10' });
    expect(periodo_anterior(r)).toEqual({ desde: '2025-02-25', hasta: '2025-03-03' });
    expect(dias_entre(r)).toHaveLength(7);
  });
  it('los días sin ventas van vacíos y con el total del mismo día del período anterior', () => {
    const r = { desde: '2025-03-03', hasta: '2025-03-04' };
    const b = barras_de_dias(r, [{ dia: '2025-03-04', ventas: 2, totalCents: 500 }], { rango: periodo_anterior(r), porDia: [{ dia: '2025-03-01', ventas: 1, totalCents: 90 }] });
    expect(b.map((x) => [x.etiqueta, x.ventas, x.totalCents, x.anteriorCents])).toEqual([
      ['Lun 3', 0, 0, 90],
      ['Mar 4', 2, 500, 0],
    ]);
    expect(promedio(500, b.length)).toBe(250);
  });
  it('las horas van de la primera a la última con ventas; sin ninguna, de 7 a 23', () => {
    expect(barras_de_horas([]).map((b) => b.clave)).toHaveLength(17);
    const h = barras_de_horas([{ hora: 9, ventas: 1, totalCents: 100 }, { hora: 11, ventas: 2, totalCents: 300 }]);
    expect(h.map((b) => [b.etiqueta, b.totalCents])).toEqual([['9 h', 100], ['10 h', 0], ['11 h', 300]]);
    expect([mejor(h)?.clave, peor(h)?.clave, fuertes(h).map((b) => b.clave)]).toEqual(['11', '9', ['11', '9']]);
    expect(peor(barras_de_horas([{ hora: 9, ventas: 1, totalCents: 100 }]))).toBeNull();
  });
  it('seis medios con cobros dan cuatro y Otros; cinco quedan cinco', () => {
    const m = (n: number) => ({ medioNombre: `M${n}`, tipo: 'otro', pagos: 1, totalCents: n * 100 });
    const seis = porciones_del_anillo([1, 2, 3, 4, 5, 6].map(m));
    expect(seis.map((p) => [p.nombre, p.totalCents])).toEqual([['M6', 600], ['M5', 500], ['M4', 400], ['M3', 300], ['Otros', 300]]);
    expect(porciones_del_anillo([1, 2, 3, 4, 5].map(m))).toHaveLength(5);
  });
  it('importes compactos y etiquetas cada k barras', () => {
    expect([importe_compacto(99900), importe_compacto(250000), importe_compacto(4_500_000), importe_compacto(-123_456_789)]).toEqual(['$ 999', '$ 2,5 mil', '$ 45 mil', '\u2212$ 1,2 M']);
    expect([...Array(31).keys()].filter((i) => lleva_etiqueta(i, 31))).toEqual([0, 4, 8, 12, 16, 20, 24, 28, 30]);
  });
  it('las ventas y las anuladas, en singular cuando es una', () => {
    expect([ventas_y_anuladas(3, 0), ventas_y_anuladas(3, 1), ventas_y_anuladas(1, 2)]).toEqual(['3 ventas', '3 ventas · 1 anulada', '1 venta · 2 anuladas']);
  });
});
