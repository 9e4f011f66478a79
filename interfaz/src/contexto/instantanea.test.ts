// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { comando_llamar } from '../puente/comando';
import { FuenteDeInstantanea, vinculacion_de, type InfoApp } from './instantanea';

vi.mock('../puente/eventos', () => ({
  evento_escuchar: vi.fn(() => () => {}),
  eventos_al_reconectar: vi.fn(() => () => {}),
}));

const INFO = { version: '0.5.0', modo: 'prueba', vinculacion: null } as unknown as InfoApp;

function pendiente<T>() {
  let resolver!: (v: T) => void;
  const promesa = new Promise<T>((r) => (resolver = r));
  return { promesa, resolver };
}

beforeEach(() => {
  document.cookie = 'zoq_escritorio=1; path=/';
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('FuenteDeInstantanea', () => {
  it('de dos lecturas superpuestas queda la más nueva aunque llegue primero', async () => {
    const respuestas = [pendiente<Response>(), pendiente<Response>(), pendiente<Response>()];
    let n = 0;
    vi.stubGlobal('fetch', vi.fn(() => respuestas[n++].promesa));
    const fuente = new FuenteDeInstantanea(); // la lectura del montaje
    const vieja = fuente.refrescar();
    const nueva = fuente.refrescar();
    respuestas[2].resolver(new Response(JSON.stringify({ ...INFO, version: 'nueva' })));
    await nueva;
    respuestas[1].resolver(new Response(JSON.stringify({ ...INFO, version: 'vieja' })));
    respuestas[0].resolver(new Response(JSON.stringify({ ...INFO, version: 'montaje' })));
    await vieja;
    await new Promise((r) => setTimeout(r));
    expect(fuente.estado).toEqual({ tag: 'ok', info: { ...INFO, version: 'nueva' } });
    fuente.cerrar();
  });

  it('una ráfaga de no_autorizado mientras se relee dispara una sola lectura', async () => {
    const lecturas: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        lecturas.push(url);
        if (url.endsWith('/app_info')) return new Response(JSON.stringify(INFO));
        return new Response(JSON.stringify({ codigo: 'no_autorizado', mensaje: 'Entrá.' }), { status: 422 });
      }),
    );
    const fuente = new FuenteDeInstantanea();
    await fuente.refrescar();
    lecturas.length = 0;
    await Promise.all(Array.from({ length: 5 }, () => comando_llamar('usuario_listar')));
    await new Promise((r) => setTimeout(r));
    expect(lecturas.filter((u) => u.endsWith('/app_info'))).toHaveLength(1);
    fuente.cerrar();
  });

  it('una lectura fallida deja la caja como sin escritorio', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('no', { status: 500 })));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fuente = new FuenteDeInstantanea();
    await fuente.refrescar();
    expect(fuente.estado).toEqual({ tag: 'sin-escritorio' });
    fuente.cerrar();
  });

  it('sin escritorio queda así enseguida, sin leer ni suscribirse', async () => {
    document.cookie = 'zoq_escritorio=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/';
    const f = vi.fn();
    vi.stubGlobal('fetch', f);
    const { evento_escuchar } = await import('../puente/eventos');
    vi.mocked(evento_escuchar).mockClear();
    const fuente = new FuenteDeInstantanea();
    expect(fuente.estado).toEqual({ tag: 'sin-escritorio' });
    expect(f).not.toHaveBeenCalled();
    expect(evento_escuchar).not.toHaveBeenCalled();
  });
});

describe('vinculacion_de', () => {
  it('una caja en producción con vinculación null cuenta como vinculada y en cero', () => {
    const v = vinculacion_de({ tag: 'ok', info: { ...INFO, modo: 'produccion' } });
    expect(v.vinculada).toBe(true);
    expect(v.ventasPendientes).toBe(0);
    expect(v.ventasRechazadas).toEqual([]);
    expect(vinculacion_de({ tag: 'cargando' }).vinculada).toBe(false);
  });
});
