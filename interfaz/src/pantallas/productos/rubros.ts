// La grilla de rubros sin React: las dos listas (activos por orden, inactivos por nombre)
// y el movimiento de un paso, que renumera los activos 1, 2, 3… y dice cuáles cambiaron.
import { comparar_textos } from './catalogo';

export type Departamento = { id: string; nombre: string; alicuotaIva: string; orden: number; activo: boolean };

export function rubros_activos(todos: Departamento[]): Departamento[] {
  return todos.filter((d) => d.activo).sort((a, b) => a.orden - b.orden || comparar_textos(a.nombre, b.nombre));
}

export function rubros_inactivos(todos: Departamento[]): Departamento[] {
  return todos.filter((d) => !d.activo).sort((a, b) => comparar_textos(a.nombre, b.nombre));
}

// La grilla entera después de mover un rubro un paso, y los rubros cuyo orden cambió (en
// el orden nuevo). Sin cambios, null.
export function rubro_mover(
  todos: Departamento[],
  id: string,
  paso: -1 | 1,
): { grilla: Departamento[]; cambiados: Departamento[] } | null {
  const activos = rubros_activos(todos);
  const i = activos.findIndex((d) => d.id === id);
  const j = i + paso;
  if (i < 0 || j < 0 || j >= activos.length) return null;
  [activos[i], activos[j]] = [activos[j], activos[i]];
  const renumerados = activos.map((d, k) => (d.orden === k + 1 ? d : { ...d, orden: k + 1 }));
  const cambiados = renumerados.filter((d, k) => d !== activos[k]);
  if (cambiados.length === 0) return null;
  return { grilla: [...renumerados, ...rubros_inactivos(todos)], cambiados };
}
