import { expect, it } from 'vitest';
import compartidos from '../../../pruebas/casos/codigos_de_error.json';
import { CODIGOS_DE_ERROR } from './comando';

// La caja revisa su lista contra el mismo archivo, así las dos no pueden separarse.
it('los códigos de error son los de la caja, en el mismo orden', () => {
  expect([...CODIGOS_DE_ERROR]).toEqual(compartidos.codigos);
});
