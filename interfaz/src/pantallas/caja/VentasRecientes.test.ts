import { describe, expect, it } from 'vitest';
import { aviso_de_anulacion, que_se_hace, revisar_anulacion } from './VentasRecientes';

describe('anulaciones', () => {
  it('el aviso nombra lo que se devuelve por medio, unido con y', () => {
    expect(aviso_de_anulacion(12, [])).toBe('Venta N° 000012 anulada.');
    expect(
      aviso_de_anulacion(12, [
        { medio: 'efectivo', medioNombre: 'Efectivo', importeCents: 50000 },
        { medio: 'tarjeta_debito', medioNombre: 'Débito', importeCents: 70000 },
      ]),
    ).toBe('Venta N° 000012 anulada. Devolvé Efectivo $\u00a0500,00 y Débito $\u00a0700,00.');
  });
  it.each([
    [null, '', 'Elegí por qué se anula.'],
    ['otro', '  ', 'Contá cuál fue el motivo.'],
    ['cobro_repetido', 'x'.repeat(201), 'Escribí hasta 200 caracteres.'],
    ['cobro_repetido', 'x'.repeat(200), null],
  ])('%s %s', (motivo, detalle, error) => {
    expect(revisar_anulacion(motivo, detalle)?.error ?? null).toBe(error);
  });
  it('del turno abierto se anula; de uno cerrado se devuelve; anulada no se toca', () => {
    const v = { estado: 'cerrada', anulable: true, delTurnoAbierto: true } as never;
    expect([que_se_hace(v), que_se_hace({ ...(v as object), delTurnoAbierto: false } as never), que_se_hace({ ...(v as object), estado: 'anulada' } as never)]).toEqual(['anular', 'devolver', 'nada']);
  });
});
