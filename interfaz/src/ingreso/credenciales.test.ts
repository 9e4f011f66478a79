import { expect, it } from 'vitest';
import { clave_revisar, pin_limpiar, pin_revisar, relevo_anunciar, relevo_consumir } from './credenciales';

it.each([
  ['123', '123', 'pin', 'El PIN tiene que tener de 4 a 6 números.'],
  ['1234567', '1234567', 'pin', 'El PIN tiene que tener de 4 a 6 números.'],
  ['12a4', '12a4', 'pin', 'El PIN tiene que tener de 4 a 6 números.'],
  ['7777', '7777', 'pin', 'El PIN no puede tener todos los números iguales.'],
  ['1234', '1234', 'pin', 'El PIN no puede ser una escalera, como 1234 o 4321.'],
  ['43210', '43210', 'pin', 'El PIN no puede ser una escalera, como 1234 o 4321.'],
  ['1235', '1253', 'repetir', 'Los dos PIN no coinciden.'],
  ['1235', '1235', null, null],
  ['2580', '2580', null, null],
])('PIN %j / %j', (pin, repetir, campo, error) => {
  const r = pin_revisar(pin, repetir);
  expect(r && !r.ok ? [r.campo, r.error] : [null, null]).toEqual([campo, error]);
});

it('el campo de PIN deja sólo cifras, hasta seis', () => {
  expect(pin_limpiar('1a2b3c4d5e6f7')).toBe('123456');
});

it('contraseña: largo en caracteres y repetición', () => {
  expect(clave_revisar('ñandú', 'ñandú')?.error).toBe('La contraseña tiene que tener al menos 6 caracteres.');
  expect(clave_revisar('ñandúes', 'ñandúes')).toBeNull();
  expect(clave_revisar('secreto', 'secretO', { clave: 'nueva', repetir: 'otra' })).toMatchObject({
    campo: 'otra',
    ayuda: 'Escribí la misma contraseña en los dos campos.',
  });
});

it('el relevo vale 15 s y se consume una vez', () => {
  relevo_anunciar(1000);
  expect(relevo_consumir(15999)).toBe(true);
  expect(relevo_consumir(2000)).toBe(false);
  relevo_anunciar(1000);
  expect(relevo_consumir(16000)).toBe(false);
});
