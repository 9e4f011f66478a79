// Las pestañas de la pantalla principal: varias ventas a la vez y una de cada otra clase,
// nueve como mucho. Puro estado, sin React, para poder probarlo como tabla.
import type { Seccion } from '../permisos/permisos';

export type TipoDePestana =
  | 'inicio'
  | 'venta'
  | 'productos'
  | 'clientes'
  | 'proveedores'
  | 'caja'
  | 'informes'
  | 'configuracion';

export const TIPOS: { tipo: TipoDePestana; titulo: string }[] = [
  { tipo: 'inicio', titulo: 'Inicio' },
  { tipo: 'venta', titulo: 'Venta' },
  { tipo: 'productos', titulo: 'Productos' },
  { tipo: 'clientes', titulo: 'Clientes' },
  { tipo: 'proveedores', titulo: 'Proveedores' },
  { tipo: 'caja', titulo: 'Caja' },
  { tipo: 'informes', titulo: 'Informes' },
  { tipo: 'configuracion', titulo: 'Configuración' },
];

export const ATAJOS_DE_TIPO: Partial<Record<TipoDePestana, string>> = {
  venta: 'Ctrl+T',
  productos: 'Ctrl+P',
  caja: 'Ctrl+K',
  informes: 'Ctrl+I',
};

export const MAXIMO_DE_PESTANAS = 9;
export const PESTANA_INICIAL = 'venta-inicial';

// `seccion`: la sección que se eligió en la pestaña de configuración, que vive lo que
// vive la pestaña aunque su pantalla se desarme al pasar a otra.
export type Pestana = { id: string; tipo: TipoDePestana; titulo: string; fija: boolean; seccion?: Seccion };
export type Pestanas = { lista: Pestana[]; activaId: string };

export type AccionDePestanas =
  | { tipo: 'abrir'; clase: TipoDePestana; id: string }
  | { tipo: 'cerrar'; id: string }
  | { tipo: 'activar'; id: string }
  | { tipo: 'siguiente' }
  | { tipo: 'anterior' }
  | { tipo: 'activarIndice'; indice: number }
  | { tipo: 'elegirSeccion'; id: string; seccion: Seccion }
  // Quien entra no ve las pestañas de clases que no puede abrir (Inicio para un cajero).
  | { tipo: 'quedarseCon'; tipos: readonly TipoDePestana[] };

export function titulo_de(tipo: TipoDePestana): string {
  return TIPOS.find((t) => t.tipo === tipo)!.titulo;
}

export function pestanas_iniciales(): Pestanas {
  return { lista: [{ id: PESTANA_INICIAL, tipo: 'venta', titulo: 'Venta', fija: true }], activaId: PESTANA_INICIAL };
}

// Si abrir ese tipo haría una pestaña nueva cuando ya no entra ninguna.
export function abrir_no_entra(p: Pestanas, tipo: TipoDePestana): boolean {
  const existe = tipo !== 'venta' && p.lista.some((t) => t.tipo === tipo);
  return !existe && p.lista.length >= MAXIMO_DE_PESTANAS;
}

function cerrar(p: Pestanas, id: string): Pestanas {
  const i = p.lista.findIndex((t) => t.id === id);
  if (i < 0 || p.lista[i].fija || p.lista.length === 1) return p;
  const lista = p.lista.filter((t) => t.id !== id);
  if (p.activaId !== id) return { lista, activaId: p.activaId };
  return { lista, activaId: lista[Math.max(0, i - 1)].id };
}

// El pedido de cerrar una pestaña, por el × de la barra, el menú o Ctrl+W: la fija, la única
// o una que ya no está no se cierran; una venta con renglones espera a que quien atiende
// confirme que los descarta; cualquier otra se cierra ya. `renglones` cuenta los de la venta
// de una pestaña (las ventas viven arriba, en la pantalla de venta).
export function cierre_de_pestana(p: Pestanas, id: string, renglones: (id: string) => number): 'nada' | 'preguntar' | 'cerrar' {
  if (cerrar(p, id) === p) return 'nada';
  const venta = p.lista.find((t) => t.id === id)!.tipo === 'venta';
  return venta && renglones(id) > 0 ? 'preguntar' : 'cerrar';
}

export function pestanas_reducir(p: Pestanas, a: AccionDePestanas): Pestanas {
  const n = p.lista.length;
  const indice = p.lista.findIndex((t) => t.id === p.activaId);
  switch (a.tipo) {
    case 'abrir': {
      if (a.clase !== 'venta') {
        const existente = p.lista.find((t) => t.tipo === a.clase);
        if (existente) return { ...p, activaId: existente.id };
      }
      if (n >= MAXIMO_DE_PESTANAS) return p;
      const nueva: Pestana = { id: a.id, tipo: a.clase, titulo: titulo_de(a.clase), fija: false };
      return { lista: a.clase === 'inicio' ? [nueva, ...p.lista] : [...p.lista, nueva], activaId: nueva.id };
    }
    case 'cerrar':
      return cerrar(p, a.id);
    case 'activar':
      return p.lista.some((t) => t.id === a.id) ? { ...p, activaId: a.id } : p;
    case 'activarIndice':
      return a.indice >= 0 && a.indice < n ? { ...p, activaId: p.lista[a.indice].id } : p;
    case 'siguiente':
      return { ...p, activaId: p.lista[(indice + 1) % n].id };
    case 'anterior':
      return { ...p, activaId: p.lista[(indice - 1 + n) % n].id };
    case 'elegirSeccion':
      return { ...p, lista: p.lista.map((t) => (t.id === a.id ? { ...t, seccion: a.seccion } : t)) };
    case 'quedarseCon':
      return p.lista.filter((t) => !a.tipos.includes(t.tipo)).reduce((q, t) => cerrar(q, t.id), p);
  }
}
