import { describe, expect, it } from 'vitest';
import tabla from '../../../pruebas/casos/cotas.json';
import { clase_de_diferencia, con_signo, inicial_del_pase, nombre_de_turno, revisar_apertura, revisar_cierre, revisar_conteo_del_pase, revisar_movimiento, tipo_vecino } from './turnos';

describe('turnos', () => {
  it('el pase propone 7.500,00 cuando se contaron 10.000 y se llevan 2.500; nunca menos de cero', () => {
    const r = revisar_conteo_del_pase('10.000', '2.500', '');
    expect(r).toEqual({ ok: { contadoCents: 1000000, retiradoCents: 250000, nota: null } });
    expect(inicial_del_pase(1000000, 250000)).toBe('7.500,00');
    expect(revisar_conteo_del_pase('100', '200', '')).toEqual({ errores: { retiradoCents: 'No puede ser más de lo que contaste.' } });
  });
  it('los errores del conteo salen todos juntos', () => {
    expect(revisar_conteo_del_pase('', 'x', 'n'.repeat(501))).toEqual({
      errores: {
        contadoCents: 'Escribí el efectivo que contaste, aunque sea 0.',
        retiradoCents: 'Ese importe no se entiende. Escribí 1000 o 1.000,50.',
        nota: 'La nota puede tener hasta 500 caracteres.',
      },
    });
    expect(revisar_cierre('0', '  ')).toEqual({ ok: { contadoCents: 0, nota: null } });
    expect(revisar_apertura('')).toEqual({ error: 'Escribí con cuánto efectivo arranca la caja, aunque sea 0.' });
    expect(revisar_apertura('-5')).toEqual({ error: 'Ese importe no se entiende. Escribí 1000 o 1.000,50.' });
  });
  it('nombres, clases y signos', () => {
    expect([nombre_de_turno(3), nombre_de_turno(null)]).toEqual(['Turno 3', 'Turno']);
    expect([0, -1, 5].map(clase_de_diferencia)).toEqual(['exacta', 'falta', 'sobra']);
    expect([con_signo(0), con_signo(150), con_signo(-150)]).toEqual(['$\u00a00,00', '+$\u00a01,50', '\u2212$\u00a01,50']);
  });
});

// Los importes escritos de la tabla que comparte la caja: lo que ella rechaza no se manda.
describe.each(tabla.escritos.filter((c) => c.clase === 'importe'))('el importe «$texto»', ({ texto, valor }) => {
  const tope = (que: string) => `${que} no puede pasar de $ 9.999.999.999.999,99. Revisá que no tenga ceros de más.`;
  it('al abrir, al cerrar y en un movimiento', () => {
    const cents = Number(valor);
    expect(revisar_apertura(texto)).toEqual(valor === null ? { error: tope('El efectivo inicial') } : { cents });
    expect(revisar_cierre(texto, '')).toEqual(
      valor === null ? { errores: { contadoCents: tope('Lo contado') } } : { ok: { contadoCents: cents, nota: null } },
    );
    const m = revisar_movimiento({ tipo: 'ingreso', importe: texto, concepto: 'x', proveedorId: null });
    expect('ok' in m ? m.ok.importeCents : m.errores.importeCents).toEqual(valor === null ? tope('El importe') : cents);
  });
});

describe('movimientos de caja', () => {
  const base = { tipo: 'gasto' as const, importe: '10', concepto: 'Limpieza', proveedorId: null };
  it.each([
    [{ importe: '0' }, { importeCents: 'El importe tiene que ser mayor que cero.' }],
    [{ importe: '-5' }, { importeCents: 'Ese importe no se entiende. Escribí 1000 o 1.000,50.' }],
    [{ importe: '' }, { importeCents: 'Escribí el importe.' }],
    [{ concepto: 'c'.repeat(121) }, { concepto: 'El concepto puede tener hasta 120 caracteres.' }],
    [{ concepto: '   ' }, { concepto: 'Escribí el concepto.' }],
    [{ tipo: 'pago_proveedor' as const }, { proveedorId: 'Elegí el proveedor.' }],
  ])('%o', (cambio, errores) => {
    expect(revisar_movimiento({ ...base, ...cambio })).toEqual({ errores });
  });
  it('120 caracteres entran; el proveedor sólo va en un pago a proveedor', () => {
    expect(revisar_movimiento({ ...base, concepto: 'c'.repeat(120), proveedorId: 'p' })).toEqual({
      ok: { tipo: 'gasto', importeCents: 1000, concepto: 'c'.repeat(120), proveedorId: null },
    });
  });
  it('las flechas dan la vuelta', () => {
    expect(tipo_vecino(['ingreso', 'retiro', 'gasto', 'pago_proveedor'], 'ingreso', -1)).toBe('pago_proveedor');
    expect(tipo_vecino(['ingreso', 'retiro', 'gasto'], 'ingreso', -1)).toBe('gasto');
  });
});
