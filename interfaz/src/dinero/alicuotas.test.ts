import { expect, it } from 'vitest';
import compartidas from '../../../pruebas/casos/alicuotas_de_iva.json';
import { ALICUOTAS_DE_IVA, alicuota_bp, alicuota_etiqueta, es_alicuota } from './alicuotas';

// La caja revisa su tabla contra el mismo archivo, así las dos no pueden separarse.
it('las claves de IVA son las de la caja, en el mismo orden, con su tasa y su nombre', () => {
  expect(ALICUOTAS_DE_IVA).toEqual(compartidas.alicuotas);
});

it.each([
  ['NO_GRAVADO', 'No gravado', 0n],
  ['CERO', '0%', 0n],
  ['CINCO', '5%', 500n],
  ['DIEZ_CINCO', '10,5%', 1050n],
  ['VEINTISIETE', '27%', 2700n],
  ['OTRA', 'OTRA', 0n],
])('%s se muestra «%s» y tasa %s', (clave, etiqueta, bp) => {
  expect(alicuota_etiqueta(clave)).toBe(etiqueta);
  expect(alicuota_bp(clave)).toBe(bp);
  expect(es_alicuota(clave)).toBe(clave !== 'OTRA');
});
