// Los datos del catálogo de referencia se guardan sólo cuando hay catálogo: la caja lo pone
// recién al terminar de revisarlo, y quien preguntó antes no deja a la página sin él.
import { expect, it, vi } from 'vitest';
import type { ResultadoDeComando } from '../../puente/comando';

const respuestas: ResultadoDeComando[] = [];
const llamar = vi.fn(async () => respuestas.shift()!);
vi.mock('../../puente/comando', () => ({ comando_llamar: () => llamar() }));

const { catalogo_info_leer } = await import('./catalogo');

it('un "no hay" o una falla se vuelven a preguntar; el catálogo que está, no', async () => {
  const info = { version: '2026.1', atribucion: 'Datos de ejemplo' };
  respuestas.push(
    { ok: true, data: null },
    { ok: false, error: 'No se pudo leer el catálogo.', codigo: 'interno' },
    { ok: true, data: info },
  );
  expect(await catalogo_info_leer()).toBeNull();
  expect(await catalogo_info_leer()).toBeNull();
  expect(await catalogo_info_leer()).toEqual(info);
  expect(await catalogo_info_leer()).toEqual(info);
  expect(llamar).toHaveBeenCalledTimes(3);
});
