// @vitest-environment node
import { afterEach, expect, it, vi } from 'vitest';
import { ESPERA_DE_INVITACION_MS, espera_de_invitacion } from './invitacion';

afterEach(() => vi.useRealTimers());

it('tres ventas dentro de los 600 ms dan una sola pregunta; lo que falla o no dispara no cuenta', () => {
  vi.useFakeTimers();
  const preguntar = vi.fn();
  const e = espera_de_invitacion(preguntar);
  const bien = { ok: true as const, data: {} };
  e.observar('venta_registrar', bien);
  vi.advanceTimersByTime(300);
  e.observar('venta_registrar', bien);
  vi.advanceTimersByTime(300);
  e.observar('turno_pasar', bien);
  e.observar('producto_buscar', bien);
  e.observar('turno_cerrar', { ok: false, error: 'x', codigo: 'validacion' });
  vi.advanceTimersByTime(ESPERA_DE_INVITACION_MS - 1);
  expect(preguntar).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(preguntar).toHaveBeenCalledTimes(1);
  e.observar('turno_cerrar', bien);
  e.cancelar();
  vi.advanceTimersByTime(ESPERA_DE_INVITACION_MS);
  expect(preguntar).toHaveBeenCalledTimes(1);
});
