// @vitest-environment node
import { expect, it } from 'vitest';
import { fecha_larga, saludo, ventas_texto } from './inicio';
import { capacidades_al_guardar, rubros_ofrecidos, rubro_tiene } from '../rubro/rubros';

it('el saludo cambia a las 12 y a las 20', () => {
  const a = (h: number, m: number) => new Date(2026, 8, 29, h, m);
  expect(saludo(a(11, 59), 'Ana Gómez')).toBe('Buen día, Ana');
  expect(saludo(a(19, 59), 'Ana Gómez')).toBe('Buenas tardes, Ana');
  expect(saludo(a(20, 0), 'Ana')).toBe('Buenas noches, Ana');
  expect(fecha_larga(a(9, 0))).toBe('Martes 29 de septiembre');
  expect(ventas_texto(1, '$ 1')).toBe('1 venta · ticket promedio $ 1');
});

it('con las capacidades apagadas: seis rubros, ninguna capacidad', () => {
  expect(rubros_ofrecidos().map((r) => r.clave)).toEqual(['kiosco', 'almacen', 'libreria', 'ferreteria', 'ropa', 'otro']);
  expect(capacidades_al_guardar('verduleria')).toEqual([]);
  expect(rubro_tiene('venta_por_peso')).toBe(false);
});
