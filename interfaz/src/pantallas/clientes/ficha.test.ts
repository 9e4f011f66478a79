import { describe, expect, test } from 'vitest';
import { FICHA_NUEVA, documento_mostrar, ficha_revisar, numero_cambiar, tipo_elegir } from './ficha';

describe('ficha de cliente o proveedor', () => {
  test('al escribir una clave de 11 cifras la condición pasa por consumidor final y termina en inscripto', () => {
    let f = FICHA_NUEVA;
    for (const t of ['2', '2012345', '20123456786']) f = numero_cambiar(f, t);
    expect([f.docTipo, f.condicionIva]).toEqual([80, 'responsable_inscripto']);
    const dni = numero_cambiar({ ...f, condicionIva: 'monotributo' }, '1234567');
    expect([dni.docTipo, dni.condicionIva]).toEqual([96, 'consumidor_final']);
    expect(tipo_elegir({ ...FICHA_NUEVA, docTipo: 96 }, 86).condicionIva).toBe('responsable_inscripto');
  });

  test('el CUIT con guiones viaja con sus 11 cifras; vacío manda el tipo 99', () => {
    const r = ficha_revisar({ ...numero_cambiar(FICHA_NUEVA, '20-12345678-6'), nombre: '  Ana   Pérez ' }, false);
    expect(r).toMatchObject({ ok: true, datos: { nombre: 'Ana Pérez', docTipo: 80, docNro: '20123456786', email: null } });
    expect(ficha_revisar({ ...FICHA_NUEVA, nombre: 'x', docTipo: 80 }, true)).toMatchObject({
      ok: true,
      datos: { docTipo: 99, docNro: '', cbu: null },
    });
  });

  test.each([
    [80, '00000000000', 'Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.'],
    [86, '20123456780', 'Ese CUIL no cierra. Fijate que estén los 11 números y que no falte ninguno.'],
    [96, '123456', 'El DNI tiene 7 u 8 números.'],
    [99, '123', 'Decinos si ese número es DNI, CUIT o CUIL.'],
  ])('tipo %i con %s se rechaza', (docTipo, docNro, error) => {
    expect(ficha_revisar({ ...FICHA_NUEVA, nombre: 'x', docTipo, docNro }, false)).toEqual({ ok: false, error, campo: 'docNro' });
  });

  test('una clave cuyo verificador da 10 vale sólo con 9', () => {
    // 2001000000: 5·2 + 2·1 = 12, 12 mod 11 = 1, 11 − 1 = 10.
    const base = '2001000000';
    const suma = [5, 4, 3, 2, 7, 6, 5, 4, 3, 2].reduce((s, p, i) => s + p * Number(base[i]), 0);
    expect(11 - (suma % 11)).toBe(10);
    const con = (d: string) => ficha_revisar({ ...FICHA_NUEVA, nombre: 'x', docTipo: 80, docNro: base + d }, false).ok;
    expect([con('9'), con('0')]).toEqual([true, false]);
  });

  test('el documento se muestra con guiones salvo el DNI', () => {
    expect([documento_mostrar(80, '20123456786'), documento_mostrar(96, '12345678'), documento_mostrar(99, '')]).toEqual([
      '20-12345678-6',
      '12345678',
      '—',
    ]);
  });
});
