import { describe, expect, it } from 'vitest';
import { horas_abierto, turno_largo } from './Recordatorios';

describe('turno largo', () => {
  it('sale pasadas las 24 horas y cuenta horas enteras', () => {
    const ahora = Date.parse('2026-12-16T12:00:00Z');
    expect([turno_largo('2026-12-15T12:00:00Z', ahora), turno_largo('2026-12-15T11:30:00Z', ahora)]).toEqual([false, true]);
    expect(horas_abierto('2026-12-15T11:30:00Z', ahora)).toBe(24);
  });
});
