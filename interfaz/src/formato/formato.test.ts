import { describe, expect, it } from 'vitest';
import casos from '../../../pruebas/casos/dinero.json';
import cotas from '../../../pruebas/casos/cotas.json';
import numeros from '../../../pruebas/casos/numeros.json';
import { cifra_entra, type ClaseDeCifra } from '../dinero/cotas';
import {
  ajuste_leer,
  alicuota_leer,
  alicuota_mostrar,
  cantidad_mostrar,
  centavos_leer,
  cuit_mostrar,
  cuit_valido,
  documento_formatear,
  documento_tipo_sugerir,
  documento_validar,
  hace_cuanto,
  importe_mostrar,
  importe_para_editar,
  importe_sin_signo_mostrar,
  largo_de_texto,
  milesimas_leer,
  numero_de_venta_mostrar,
  numero_leer,
  periodo_anterior,
  puntos_basicos_mostrar,
  rango_de_fechas,
  cuando_mostrar,
} from './formato';

describe('importes escritos por el cajero', () => {
  it.each([
    ['1.000,50', 100050],
    ['1000,5', 100050],
    ['1.000', 100000],
    ['1.5', 150],
    ['12.345', 1234500],
    ['1.000.000', 100000000],
    ['1.2345', 123],
    ['0,005', 1],
    ['$1.500', 150000],
    [' $ 1 500 ', 150000],
    ['1,2,3', null],
    ['-10', null],
    ['abc', null],
    ['', null],
    ['$', null],
  ])('%j → %j', (texto, cents) => {
    expect(centavos_leer(texto)).toBe(cents);
  });

  it.each([
    ['0,350', 350],
    ['1,5', 1500],
    ['0', null],
    ['0,0001', null],
    ['.350', 350],
    ['-0.350', null],
  ])('cantidad %j → %j', (texto, mili) => {
    expect(milesimas_leer(texto)).toBe(mili);
  });

  // Los mismos textos que lee la caja (las planillas, los precios en masa).
  it.each(numeros.leidos)('como la caja: $texto', ({ texto, milesimas }) => {
    const n = numero_leer(texto);
    expect(n === null ? null : String(Math.round(n * 1000))).toBe(milesimas);
  });
});

describe('importes mostrados', () => {
  // La misma tabla que usa la caja; en pantalla el espacio tras el signo no se corta y el
  // negativo lleva el signo menos, como los ajustes.
  it.each(casos.importe)('importe de $cents', (c) => {
    expect(importe_mostrar(BigInt(c.cents))).toBe(c.texto.replace('$ ', '$\u00a0').replace(/^-/, '\u2212'));
  });
  it('los de los ejemplos', () => {
    expect(importe_mostrar(123456)).toBe('$\u00a01.234,56');
    expect(importe_mostrar(0)).toBe('$\u00a00,00');
    expect(importe_sin_signo_mostrar(-123456)).toBe('1.234,56');
    expect(importe_para_editar(0)).toBe('');
    expect(importe_para_editar(5)).toBe('0,05');
    expect(importe_para_editar(150050)).toBe('1500,50');
    expect(cantidad_mostrar(1500)).toBe('1,5');
    expect(cantidad_mostrar(350)).toBe('0,35');
    expect(cantidad_mostrar(1234000)).toBe('1.234');
    expect(puntos_basicos_mostrar(1050)).toBe('10,5 %');
    expect(numero_de_venta_mostrar(47)).toBe('0047');
    expect(numero_de_venta_mostrar(123456)).toBe('123456');
    expect(largo_de_texto('añoñé')).toBe(5);
  });
});

describe('alícuotas y ajustes', () => {
  it.each([
    ['3,5', 350],
    ['3.50%', 350],
    ['100', 10000],
    ['100,01', null],
    ['1000', null],
    ['3,555', null],
  ])('alícuota %j → %j', (texto, v) => {
    expect(alicuota_leer(texto)).toBe(v);
  });
  it('alícuota mostrada', () => expect(alicuota_mostrar(350)).toBe('3,50%'));

  it.each([
    ['+10%', { tipo: 'porcentaje', direccion: 'recargo', valor: 10 }],
    ['10', { tipo: 'importe', direccion: 'descuento', cents: 1000 }],
    ['-$ 2,50', { tipo: 'importe', direccion: 'descuento', cents: 250 }],
    ['150%', 'invalido'],
    ['x%', 'invalido'],
    ['0%', null],
    ['0', null],
    ['  ', null],
  ])('ajuste %j', (texto, esperado) => {
    expect(ajuste_leer(texto)).toEqual(esperado);
  });
});

describe('documentos', () => {
  it.each([
    ['20-12345678-6', true],
    ['20123456786', true],
    ['20-12345678-5', false],
    ['11111111111', false],
    ['2012345678', false],
  ])('cuit_valido(%j) = %j', (texto, v) => {
    expect(cuit_valido(texto)).toBe(v);
  });
  it.each([
    [96, '', null],
    [96, '1234567', null],
    [96, '123456', 'El DNI tiene 7 u 8 números.'],
    [80, '20-12345678-5', 'Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.'],
    [86, '20-12345678-5', 'Ese CUIL no cierra. Fijate que estén los 11 números y que no falte ninguno.'],
    [99, '123', 'Decinos si ese número es DNI, CUIT o CUIL.'],
  ])('documento_validar(%j, %j)', (tipo, texto, mensaje) => {
    expect(documento_validar(tipo, texto)).toBe(mensaje);
  });
  it('sugerir, formatear y mostrar', () => {
    expect(documento_tipo_sugerir('20123456786', 99)).toBe(80);
    expect(documento_tipo_sugerir('20123456786', 86)).toBe(86);
    expect(documento_tipo_sugerir('12.345.678', 80)).toBe(96);
    expect(documento_tipo_sugerir('123', 80)).toBe(80);
    expect(documento_formatear(80, '20 123456786')).toBe('20-12345678-6');
    expect(documento_formatear(96, '12.345.678')).toBe('12345678');
    expect(cuit_mostrar('20123456786')).toBe('20-12345678-6');
    expect(cuit_mostrar('2012')).toBe('2012');
  });
});

describe('fechas', () => {
  const ahora = new Date(2026, 2, 15, 12, 0, 0);
  it.each([
    [30 * 1000, 'hace un momento'],
    [60 * 1000, 'hace 1 minuto'],
    [(59 * 60 + 59) * 1000, 'hace 59 minutos'],
    [2 * 3600 * 1000, 'hace 2 horas'],
    [36 * 3600 * 1000, 'hace 1 día'],
    [-5000, 'hace un momento'],
  ])('hace %j ms', (ms, texto) => {
    expect(hace_cuanto(new Date(ahora.getTime() - ms), ahora)).toBe(texto);
  });
  it('rangos y cuándo', () => {
    expect(rango_de_fechas('7-dias', ahora)).toEqual({ desde: '2026-03-09', hasta: '2026-03-15' });
    expect(rango_de_fechas('mes', ahora)).toEqual({ desde: '2026-03-01', hasta: '2026-03-15' });
    expect(rango_de_fechas('ayer', new Date(2026, 2, 1))).toEqual({ desde: '2026-02-28', hasta: '2026-02-28' });
    expect(periodo_anterior({ desde: '2026-03-09', hasta: '2026-03-15' })).toEqual({ desde: '2026-03-02', hasta: '2026-03-08' });
    expect(cuando_mostrar(new Date(2026, 2, 15, 9, 5), ahora)).toBe('a las 09:05');
    expect(cuando_mostrar(new Date(2026, 2, 14, 21, 30), ahora)).toBe('el 14/03 a las 21:30');
  });
});

// Las cifras escritas de la tabla de cotas que comparte la caja, leídas como las leen los
// formularios: la cifra, o nada si no se lee o no entra.
it.each(cotas.escritos)('$clase «$texto» → $valor', (c) => {
  const clase = c.clase as ClaseDeCifra;
  const n = clase === 'cantidad' ? numero_leer(c.texto) : centavos_leer(c.texto);
  const v = n === null ? null : clase === 'cantidad' ? Math.round(n * 1000) : n;
  expect(v !== null && cifra_entra(clase, v) ? String(v) : null).toBe(c.valor);
});
