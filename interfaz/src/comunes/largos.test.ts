import { expect, it } from 'vitest';
import compartidos from '../../../pruebas/casos/largos_de_texto.json';
import { LARGOS } from './largos';

// La caja revisa su tabla contra el mismo archivo, así los maxLength no pueden separarse de
// lo que la caja acepta.
it('los largos son los de la caja, en el mismo orden', () => {
  expect(Object.entries(LARGOS)).toEqual(Object.entries(compartidos.largos));
});
