import { expect, it } from 'vitest';
import { abrir_no_entra, cierre_de_pestana, pestanas_iniciales, pestanas_reducir, type AccionDePestanas, type Pestanas } from './pestanas';

let n = 0;
const abrir = (clase: Parameters<typeof abrir_no_entra>[1]): AccionDePestanas => ({ tipo: 'abrir', clase, id: `p${++n}` });
const con = (...acciones: AccionDePestanas[]) => acciones.reduce(pestanas_reducir, pestanas_iniciales());
const tipos = (p: Pestanas) => p.lista.map((t) => t.tipo);
const activa = (p: Pestanas) => p.lista.find((t) => t.id === p.activaId)!.tipo;

it('una de cada clase, ventas varias, inicio primero', () => {
  const p = con(abrir('caja'), abrir('venta'), abrir('inicio'), abrir('caja'));
  expect(tipos(p)).toEqual(['inicio', 'venta', 'caja', 'venta']);
  expect(activa(p)).toBe('caja');
});

it('nueve como mucho: la décima no entra, pero una que ya está se activa', () => {
  const acciones = Array.from({ length: 8 }, () => abrir('venta'));
  const llena = con(...acciones, abrir('venta'));
  expect(llena.lista).toHaveLength(9);
  expect(abrir_no_entra(llena, 'venta')).toBe(true);
  expect(abrir_no_entra(llena, 'caja')).toBe(true);
  const con_caja = con(...acciones.slice(1), abrir('caja'));
  expect(con_caja.lista).toHaveLength(9);
  expect(abrir_no_entra(con_caja, 'caja')).toBe(false);
  const otra = pestanas_reducir(pestanas_reducir(con_caja, { tipo: 'activarIndice', indice: 0 }), abrir('caja'));
  expect(activa(otra)).toBe('caja');
  expect(otra.lista).toHaveLength(9);
});

it('cerrar: la fija y la única no se cierran; al cerrar la activa queda la de antes', () => {
  const p = con(abrir('productos'), abrir('caja'));
  expect(pestanas_reducir(p, { tipo: 'cerrar', id: 'venta-inicial' })).toBe(p);
  const sin_caja = pestanas_reducir(p, { tipo: 'cerrar', id: p.activaId });
  expect(activa(sin_caja)).toBe('productos');
  const q = con(abrir('inicio'));
  const sin_inicio = pestanas_reducir(q, { tipo: 'cerrar', id: q.lista[0].id });
  expect(activa(sin_inicio)).toBe('venta');
  expect(pestanas_reducir(pestanas_iniciales(), { tipo: 'cerrar', id: 'venta-inicial' }).lista).toHaveLength(1);
});

it('el pedido de cierre pregunta sólo por una venta con renglones; la fija y una que no está no se cierran', () => {
  const p = con(abrir('venta'), abrir('venta'), abrir('caja'));
  const [fija, llena, vacia, caja] = p.lista.map((t) => t.id);
  const renglones = (id: string) => (id === llena || id === fija || id === caja ? 2 : 0);
  // [pestaña, qué hace el pedido]
  const casos: [string, ReturnType<typeof cierre_de_pestana>][] = [
    [llena, 'preguntar'],
    [vacia, 'cerrar'],
    [caja, 'cerrar'],
    [fija, 'nada'],
    ['no-esta', 'nada'],
  ];
  for (const [id, cierre] of casos) expect(cierre_de_pestana(p, id, renglones), id).toBe(cierre);
});

it('siguiente y anterior dan la vuelta; un índice de más no hace nada', () => {
  const p = con(abrir('productos'), abrir('caja'));
  expect(activa(pestanas_reducir(p, { tipo: 'siguiente' }))).toBe('venta');
  expect(activa(pestanas_reducir(pestanas_reducir(p, { tipo: 'siguiente' }), { tipo: 'anterior' }))).toBe('caja');
  expect(pestanas_reducir(p, { tipo: 'activarIndice', indice: 5 })).toBe(p);
});

it('quien entra se queda sólo con las clases que puede abrir; la fija no se va', () => {
  const p = con(abrir('inicio'), abrir('informes'), abrir('caja'), { tipo: 'activarIndice', indice: 0 });
  const q = pestanas_reducir(p, { tipo: 'quedarseCon', tipos: ['caja', 'productos'] });
  expect(tipos(q)).toEqual(['venta', 'caja']);
  expect(activa(q)).toBe('venta');
  expect(pestanas_reducir(q, { tipo: 'quedarseCon', tipos: [] }).lista).toHaveLength(1);
});

it('la sección elegida queda con su pestaña de configuración y se va con ella', () => {
  const p = con(abrir('configuracion'));
  const config = p.activaId;
  const q = [{ tipo: 'elegirSeccion', id: config, seccion: 'medios-pago' } as const, { tipo: 'activar', id: 'venta-inicial' } as const, { tipo: 'activar', id: config } as const].reduce(pestanas_reducir, p);
  expect(q.lista.find((t) => t.id === config)?.seccion).toBe('medios-pago');
  // Cerrada, la que se abre de nuevo arranca sin sección.
  const otra = [{ tipo: 'cerrar', id: config } as const, abrir('configuracion')].reduce(pestanas_reducir, q);
  expect(otra.lista.find((t) => t.id === otra.activaId)?.seccion).toBeUndefined();
});
