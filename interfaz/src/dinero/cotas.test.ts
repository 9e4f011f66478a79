import { expect, it } from 'vitest';
import tabla from '../../../pruebas/casos/cotas.json';
import { CANTIDAD_MAXIMA_MILI, IMPORTE_MAXIMO_CENTS, PRECIO_MAXIMO_CENTS, STOCK_MINIMO_MAXIMO, TOPE_ESCRITO, cifra_entra, fuera_de_cota, type ClaseDeCifra } from './cotas';

// La caja revisa su copia contra el mismo archivo: un tope que cambia de un solo lado falla.
it('los topes y sus textos son los de la caja', () => {
  expect([PRECIO_MAXIMO_CENTS, IMPORTE_MAXIMO_CENTS, CANTIDAD_MAXIMA_MILI, STOCK_MINIMO_MAXIMO].map(String)).toEqual([
    tabla.cotas.precioMaximoCents,
    tabla.cotas.importeMaximoCents,
    tabla.cotas.cantidadMaximaMili,
    tabla.cotas.stockMinimoMaximo,
  ]);
  expect(TOPE_ESCRITO).toEqual(tabla.textos);
  expect(fuera_de_cota('El precio', 'precio')).toBe('El precio no puede pasar de $ 999.999.999,99. Revisá que no tenga ceros de más.');
});

it.each(tabla.cifras)('$clase $valor entra: $entra', (c) => {
  expect(cifra_entra(c.clase as ClaseDeCifra, BigInt(c.valor))).toBe(c.entra);
});
