// @vitest-environment jsdom
// Qué pasa con las ventas sin cobrar cuando cambia la persona o termina la sesión.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { EstadoInstantanea } from '../contexto/instantanea';
import { relevo_anunciar, relevo_consumir } from '../ingreso/credenciales';
import { renglones_sin_cobrar, venta_guardar, venta_nueva, venta_reducir, ventas_vaciar, type Producto } from '../pantallas/venta/venta_en_curso';
import { useCambioDePersona, ventas_descartar } from './sesion_y_salida';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const agua = { id: 'agua', codigo: 'A1', codigoBarras: null, nombre: 'Agua', unidad: 'unidad', precioFinalCents: 1000 } as Producto;
const con_sesion = (usuarioId: string): EstadoInstantanea =>
  ({ tag: 'ok', info: { sesion: { usuarioId, usuario: usuarioId } } }) as unknown as EstadoInstantanea;
const SIN_SESION = { tag: 'ok', info: { sesion: null } } as unknown as EstadoInstantanea;
const SIN_RESPUESTA: EstadoInstantanea = { tag: 'sin-escritorio' };

let raiz: Root;
let cambios = 0;
function Aplicacion({ estado }: { estado: EstadoInstantanea }) {
  useCambioDePersona(estado, () => cambios++);
  return null;
}
const dibujar = (estado: EstadoInstantanea) => act(async () => raiz.render(<Aplicacion estado={estado} />));

beforeEach(async () => {
  cambios = 0;
  relevo_consumir();
  raiz = createRoot(document.createElement('div'));
  ventas_vaciar();
  venta_guardar('t1', venta_reducir(venta_nueva(1), { tipo: 'agregar', producto: agua, id: 'r1' }));
  await dibujar(con_sesion('ana'));
});
afterEach(() => act(async () => raiz.unmount()));

describe('cambio de persona', () => {
  it.each([
    ['la sesión termina (la cerró la cuenta, se restauró un respaldo)', false, SIN_SESION, 0, 1],
    ['la sesión termina con el relevo anunciado', true, SIN_SESION, 1, 1],
    ['otra persona recibe con el relevo anunciado', true, con_sesion('beto'), 1, 1],
    ['la misma persona vuelve a entrar', false, con_sesion('ana'), 1, 0],
    // Sin respuesta de la caja no se sabe si la sesión terminó: no se tira ninguna venta.
    ['la caja no contesta', false, SIN_RESPUESTA, 1, 1],
  ])('%s', async (_, relevo, despues, renglones, veces) => {
    if (relevo) relevo_anunciar();
    await dibujar(despues);
    expect([renglones_sin_cobrar(['t1']), cambios]).toEqual([renglones, veces]);
  });

  it('descartar las ventas no deja un relevo anunciado que guarde las siguientes', async () => {
    relevo_anunciar();
    ventas_descartar();
    expect(renglones_sin_cobrar(['t1'])).toBe(0);
    venta_guardar('t1', venta_reducir(venta_nueva(1), { tipo: 'agregar', producto: agua, id: 'r2' }));
    await dibujar(SIN_SESION);
    expect(renglones_sin_cobrar(['t1'])).toBe(0);
  });
});
