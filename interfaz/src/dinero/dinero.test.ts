import { describe, expect, it } from 'vitest';
import casos from '../../../pruebas/casos/dinero.json';
import { importe_formatear, precio_neto_desde_final } from './dinero';

// La misma tabla que usan las pruebas de la caja.
describe('cuentas de plata compartidas con la caja', () => {
  it.each(casos.precioNeto)('neto de $finalCents a $bp bp', (c) => {
    expect(precio_neto_desde_final(BigInt(c.finalCents), BigInt(c.bp))).toBe(BigInt(c.netoCents));
  });
  it.each(casos.importe)('importe de $cents', (c) => {
    expect(importe_formatear(BigInt(c.cents))).toBe(c.texto);
  });
});
