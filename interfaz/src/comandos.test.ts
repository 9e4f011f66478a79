import { expect, it } from 'vitest';
import compartidos from '../../pruebas/casos/comandos.json';
import { COMANDOS } from './comandos';

// La caja revisa su tabla contra el mismo archivo: un comando renombrado o sacado de
// cualquiera de los dos lados falla en alguna de las dos pruebas.
it('los comandos que llama la interfaz son los de la lista compartida', () => {
  expect(Object.keys(COMANDOS).sort()).toEqual([...compartidos.interfaz].sort());
});
