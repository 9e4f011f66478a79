// @vitest-environment jsdom
// El estado de las actualizaciones con la caja y sus eventos en manos de la prueba: cada
// comando queda pendiente hasta que la prueba lo contesta.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ResultadoDeComando } from '../puente/comando';
import { useActualizacion, type AccesoALaActualizacion, type EstadoDeActualizacion } from './actualizacion';

type Pedido = { comando: string; contestar: (r: ResultadoDeComando) => Promise<void> };
const pedidos: Pedido[] = [];
const oyentes = new Map<string, Set<(d: unknown) => void>>();

vi.mock('../puente/comando', () => ({
  comando_llamar: (comando: string) =>
    new Promise<ResultadoDeComando>((resolver) => {
      pedidos.push({ comando, contestar: (r) => act(async () => resolver(r)) });
    }),
}));
vi.mock('../puente/eventos', () => ({
  evento_escuchar: (nombre: string, f: (d: unknown) => void) => {
    const l = oyentes.get(nombre) ?? new Set();
    oyentes.set(nombre, l);
    l.add(f);
    return () => l.delete(f);
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let raiz: Root;
let ultimo: AccesoALaActualizacion;
function Sostenedor({ activo, requerida }: { activo: boolean; requerida: boolean }) {
  ultimo = useActualizacion(activo, requerida);
  return null;
}
const dibujar = (activo: boolean, requerida = false) => act(async () => raiz.render(<Sostenedor activo={activo} requerida={requerida} />));
const estado = (fase: EstadoDeActualizacion['fase'], version: string | null = null): EstadoDeActualizacion => ({
  versionActual: '0.5.0',
  fase,
  version,
  notas: null,
  mensaje: fase === 'apagado' ? 'Las actualizaciones están apagadas en esta caja de prueba.' : null,
});
const ok = (data: unknown): ResultadoDeComando => ({ ok: true, data });
const pedidos_de = (comando: string) => pedidos.filter((p) => p.comando === comando);
const avisar = (nombre: string, datos?: unknown) => act(async () => oyentes.get(nombre)?.forEach((f) => f(datos)));

beforeEach(() => {
  pedidos.length = 0;
  oyentes.clear();
  raiz = createRoot(document.createElement('div'));
});
afterEach(() => act(async () => raiz.unmount()));

describe('useActualizacion', () => {
  it('lee el estado al activarse, sin esperar un evento, y sólo entonces sigue los eventos', async () => {
    await dibujar(false);
    expect(pedidos).toEqual([]);
    expect(oyentes.get('actualizacion-cambio')?.size ?? 0).toBe(0);
    await dibujar(true);
    expect(pedidos.map((p) => p.comando)).toEqual(['actualizacion_estado']);
    await pedidos[0].contestar(ok(estado('lista', '0.6.0')));
    expect(ultimo.estado).toEqual(estado('lista', '0.6.0'));
    await avisar('actualizacion-cambio', estado('descargando', '0.7.0'));
    expect(ultimo.estado?.fase).toBe('descargando');
    await avisar('actualizacion-lista');
    expect(pedidos_de('actualizacion_estado')).toHaveLength(2);
    // Una lectura fallada deja lo que había.
    await pedidos[1].contestar({ ok: false, error: 'Sin caja', codigo: 'interno' });
    expect(ultimo.estado?.fase).toBe('descargando');
    await dibujar(false);
    await avisar('actualizacion-cambio', estado('error'));
    expect(ultimo.estado?.fase).toBe('descargando');
  });

  it('con la actualización exigida busca una vez si el primer estado es sin novedades o error', async () => {
    await dibujar(true, true);
    await pedidos[0].contestar(ok(estado('error')));
    expect(pedidos_de('actualizacion_buscar')).toHaveLength(1);
    expect(ultimo.buscando).toBe(true);
    await pedidos_de('actualizacion_buscar')[0].contestar({ ok: false, error: 'No hay red', codigo: 'sin_conexion', ayuda: 'Revisá la conexión.' });
    expect([ultimo.buscando, ultimo.falloAlBuscar]).toEqual([false, { error: 'No hay red', ayuda: 'Revisá la conexión.' }]);
    // Otro estado mientras sigue exigida no vuelve a buscar.
    await avisar('actualizacion-cambio', estado('sin_novedades'));
    expect(pedidos_de('actualizacion_buscar')).toHaveLength(1);
    // La exigencia se va y vuelve: mira otra vez el estado que tiene.
    await dibujar(true, false);
    await dibujar(true, true);
    expect(pedidos_de('actualizacion_buscar')).toHaveLength(2);
    await pedidos_de('actualizacion_buscar')[1].contestar(ok(estado('descargando', '0.6.0')));
    expect([ultimo.estado?.fase, ultimo.falloAlBuscar]).toEqual(['descargando', null]);
    // Inactivo y activo otra vez: mira el primer estado que llega, no el que quedó.
    await dibujar(false, true);
    await dibujar(true, true);
    expect(pedidos_de('actualizacion_buscar')).toHaveLength(2);
    await pedidos_de('actualizacion_estado')[1].contestar(ok(estado('sin_novedades')));
    expect(pedidos_de('actualizacion_buscar')).toHaveLength(3);
  });

  it.each(['buscando', 'descargando', 'lista', 'apagado'] as const)('con la actualización exigida y el estado «%s» no busca', async (fase) => {
    await dibujar(true, true);
    await pedidos[0].contestar(ok(estado(fase, '0.6.0')));
    await avisar('actualizacion-cambio', estado('sin_novedades'));
    expect(pedidos_de('actualizacion_buscar')).toEqual([]);
  });

  it('aplicar devuelve la falla de la caja, o la de no haberse reiniciado si contesta bien', async () => {
    await dibujar(true);
    let falla: unknown;
    const aplicar = () => act(async () => void ultimo.aplicar().then((f) => (falla = f)));
    await aplicar();
    await pedidos_de('actualizacion_aplicar')[0].contestar(ok(null));
    expect(falla).toEqual({ error: 'No se pudo reiniciar la caja.', ayuda: 'Cerrá la caja y volvé a abrirla.' });
    await aplicar();
    await pedidos_de('actualizacion_aplicar')[1].contestar({ ok: false, error: 'No hay una versión nueva descargada.', codigo: 'validacion', campo: 'actualizacion' });
    expect(falla).toEqual({ error: 'No hay una versión nueva descargada.', ayuda: undefined });
  });
});
