// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  comando_llamar,
  comandos_observar,
  es_plazo_agotado,
  no_autorizado_escuchar,
  plazo_del_comando,
} from './comando';

type Falsa = (nombre: string, args: unknown) => Promise<Response> | Response;

function fetch_falso(responder: Falsa) {
  const f = vi.fn(async (url: string, init: RequestInit) =>
    responder(url.replace('/comando/', ''), JSON.parse(String(init.body))),
  );
  vi.stubGlobal('fetch', f);
  return f;
}

const json = (estado: number, cuerpo: unknown) =>
  new Response(JSON.stringify(cuerpo), { status: estado, headers: { 'Content-Type': 'application/json' } });

const INESPERADA = {
  ok: false,
  error: 'No se pudo completar la operación.',
  codigo: 'interno',
  ayuda: 'Probá de nuevo. Si sigue pasando, cerrá y volvé a abrir Brasvolen ZOQ.',
};

beforeEach(() => {
  document.cookie = 'zoq_escritorio=1; path=/';
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('comando_llamar', () => {
  it('manda el objeto de argumentos tal cual, o uno vacío', async () => {
    const f = fetch_falso((_, args) => json(200, { eco: args }));
    expect(await comando_llamar('producto_baja', { id: 'p1' })).toEqual({ ok: true, data: { eco: { id: 'p1' } } });
    expect(await comando_llamar('app_info')).toEqual({ ok: true, data: { eco: {} } });
    expect(f.mock.calls[0][0]).toBe('/comando/producto_baja');
    expect(f.mock.calls[0][1]).toMatchObject({ method: 'POST' });
  });

  it.each([
    [
      'un ErrorZoq con ayuda null y campo',
      json(422, { codigo: 'validacion', mensaje: 'Falta el nombre.', ayuda: null, campo: 'nombre' }),
      { ok: false, error: 'Falta el nombre.', codigo: 'validacion', campo: 'nombre' },
    ],
    [
      'un ErrorZoq con ayuda',
      json(422, { codigo: 'base', mensaje: 'No.', ayuda: 'Probá.', campo: null }),
      { ok: false, error: 'No.', codigo: 'base', ayuda: 'Probá.' },
    ],
    ['un código fuera de la lista', json(422, { codigo: 'otro', mensaje: 'x' }), INESPERADA],
    ['un mensaje que no es texto', json(422, { codigo: 'validacion', mensaje: 3 }), INESPERADA],
    ['un 422 que no es JSON', new Response('roto', { status: 422 }), INESPERADA],
    ['un rechazo en texto plano', new Response('la caja no tiene el comando x', { status: 404 }), INESPERADA],
    ['un objeto de error con un 400', json(400, { codigo: 'validacion', mensaje: 'x' }), INESPERADA],
  ])('normaliza %s', async (_, respuesta, esperado) => {
    fetch_falso(() => respuesta);
    expect(await comando_llamar('cliente_crear', { datos: {} })).toEqual(esperado);
  });

  it('una falla del transporte es inesperada y la consola nombra el comando', async () => {
    fetch_falso(() => Promise.reject(new TypeError('Failed to fetch')));
    expect(await comando_llamar('cliente_crear', { datos: {} })).toEqual(INESPERADA);
    expect(console.error).toHaveBeenCalledWith(
      '[zoq] el comando cliente_crear falló de forma inesperada',
      expect.anything(),
    );
  });

  it('sin escritorio contesta enseguida y no avisa a los observadores', async () => {
    document.cookie = 'zoq_escritorio=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/';
    const f = fetch_falso(() => json(200, {}));
    const observador = vi.fn();
    const baja = comandos_observar(observador);
    expect(await comando_llamar('app_info')).toEqual({
      ok: false,
      error: 'Esta pantalla necesita la app de escritorio de Brasvolen ZOQ.',
      codigo: 'interno',
      ayuda: 'El catálogo y el stock viven en la caja: abrí Brasvolen ZOQ desde el escritorio.',
    });
    expect(f).not.toHaveBeenCalled();
    expect(observador).not.toHaveBeenCalled();
    baja();
  });
});

describe('plazos', () => {
  it.each([
    ['app_info', 20_000],
    ['venta_facturar', 45_000],
    ['sincronizacion_ahora', 300_000],
    ['actualizacion_aplicar', 900_000],
    ['vinculacion_esperar_codigo', null],
    ['toString', 20_000],
  ])('%s espera %s ms', (nombre, plazo) => {
    expect(plazo_del_comando(nombre)).toBe(plazo);
  });

  it('un comando que no contesta a tiempo da el plazo agotado, sin el nombre', async () => {
    vi.useFakeTimers();
    fetch_falso(() => new Promise<Response>(() => {}));
    const llamada = comando_llamar('sincronizacion_ahora');
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    let listo = false;
    void llamada.then(() => (listo = true));
    await Promise.resolve();
    expect(listo).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const r = await llamada;
    expect(r).toEqual({ ...INESPERADA, error: 'La caja tardó demasiado en responder' });
    expect(es_plazo_agotado(r)).toBe(true);
    expect(es_plazo_agotado({ ok: false, error: 'No se pudo completar la operación.', codigo: 'interno' })).toBe(false);
  });

  it('un comando sin plazo espera lo que haga falta', async () => {
    vi.useFakeTimers();
    let contestar!: (r: Response) => void;
    fetch_falso(() => new Promise<Response>((r) => (contestar = r)));
    const llamada = comando_llamar('vinculacion_esperar_codigo');
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    contestar(json(200, 'listo'));
    expect(await llamada).toEqual({ ok: true, data: 'listo' });
  });

  it('una respuesta a tiempo limpia el reloj', async () => {
    vi.useFakeTimers();
    fetch_falso(() => json(200, 1));
    expect(await comando_llamar('app_info')).toEqual({ ok: true, data: 1 });
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('observadores y no_autorizado', () => {
  it('cada no_autorizado avisa a los oyentes, antes que a los observadores', async () => {
    fetch_falso(() => json(422, { codigo: 'no_autorizado', mensaje: 'Entrá de nuevo.' }));
    const orden: string[] = [];
    const bajas = [
      no_autorizado_escuchar(() => orden.push('oyente')),
      comandos_observar(() => orden.push('observador')),
    ];
    await comando_llamar('usuario_listar');
    await comando_llamar('usuario_listar');
    expect(orden).toEqual(['oyente', 'observador', 'oyente', 'observador']);
    bajas.forEach((b) => b());
  });

  it('un observador que tira no corta a los demás ni al que llamó', async () => {
    fetch_falso(() => json(200, 7));
    const vistos: unknown[] = [];
    const bajas = [
      comandos_observar(() => {
        throw new Error('roto');
      }),
      comandos_observar((nombre, args, r) => vistos.push([nombre, args, r])),
    ];
    expect(await comando_llamar('turno_listar', { limite: 30 })).toEqual({ ok: true, data: 7 });
    expect(vistos).toEqual([['turno_listar', { limite: 30 }, { ok: true, data: 7 }]]);
    bajas.forEach((b) => b());
  });

  it('un observador puede quitarse mientras lo avisan', async () => {
    fetch_falso(() => json(200, null));
    const segundo = vi.fn();
    const baja: () => void = comandos_observar(() => baja());
    const baja2 = comandos_observar(segundo);
    await comando_llamar('app_info');
    await comando_llamar('app_info');
    expect(segundo).toHaveBeenCalledTimes(2);
    baja2();
  });
});
