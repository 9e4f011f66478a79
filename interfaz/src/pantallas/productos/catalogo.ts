// Las cuentas de la lista de productos, sin React: estados de stock, filtros, orden,
// páginas y los enlaces "#tabla:" de la tabla. La lista trae de la caja a lo sumo 500
// filas y dibuja sólo la página que se ve.

export type Producto = {
  id: string;
  codigo: string | null;
  nombre: string;
  descripcion?: string | null;
  unidad?: string;
  precioFinalCents: number;
  alicuotaIva: string;
  controlaStock: boolean;
  stockMinimo: number;
  stockMili: number;
  costoPromedioCents: number;
  codigoBarras: string | null;
  activo: boolean;
};

export const LIMITE_DE_LA_LISTA = 500;

export function sin_stock(p: Producto): boolean {
  return p.controlaStock && p.stockMili <= 0;
}
export function bajo_minimo(p: Producto): boolean {
  return p.controlaStock && p.stockMinimo > 0 && p.stockMili < Math.round(p.stockMinimo * 1000);
}

export type Filtro = 'todos' | 'sin' | 'bajo' | 'bajas';
export const FILTROS: { valor: Filtro; etiqueta: string }[] = [
  { valor: 'todos', etiqueta: 'Todos' },
  { valor: 'sin', etiqueta: 'Sin stock' },
  { valor: 'bajo', etiqueta: 'Bajo mínimo' },
  { valor: 'bajas', etiqueta: 'Dados de baja' },
];
export function filtro_normalizar(v: string): Filtro {
  return FILTROS.some((f) => f.valor === v) ? (v as Filtro) : 'todos';
}

export function filtrar(filas: Producto[], filtro: Filtro): Producto[] {
  if (filtro === 'sin') return filas.filter(sin_stock);
  if (filtro === 'bajo') return filas.filter(bajo_minimo);
  return filas;
}

const COLACION = new Intl.Collator('es', { sensitivity: 'base' });
export function comparar_textos(a: string, b: string): number {
  return COLACION.compare(a, b);
}

export type Orden = { columna: string; direccion: 'asc' | 'desc' };

export function ordenar(filas: Producto[], orden: Orden): Producto[] {
  const cmp: (a: Producto, b: Producto) => number =
    orden.columna === 'codigo'
      ? (a, b) => comparar_textos(a.codigo ?? '', b.codigo ?? '')
      : orden.columna === 'precio'
        ? (a, b) => a.precioFinalCents - b.precioFinalCents
        : orden.columna === 'stock'
          ? (a, b) => a.stockMili - b.stockMili
          : (a, b) => comparar_textos(a.nombre, b.nombre);
  const copia = [...filas].sort(cmp);
  return orden.direccion === 'desc' ? copia.reverse() : copia;
}

// El pedido de orden de un encabezado: "asc", salvo sobre la columna ya ascendente.
export function orden_pedido(actual: Orden, columna: string): string {
  const direccion = actual.columna === columna && actual.direccion === 'asc' ? 'desc' : 'asc';
  return `${columna}:${direccion}`;
}

export type Paginado<T> = { pagina: number; paginas: number; desde: number; hasta: number; total: number; filas: T[] };

export function paginar<T>(filas: T[], pagina: number, porPagina: number): Paginado<T> {
  const total = filas.length;
  const paginas = Math.max(1, Math.ceil(total / porPagina));
  const actual = Math.min(Math.max(1, Math.floor(pagina)), paginas);
  const inicio = (actual - 1) * porPagina;
  const corte = filas.slice(inicio, inicio + porPagina);
  return {
    pagina: actual,
    paginas,
    desde: total === 0 ? 0 : inicio + 1,
    hasta: total === 0 ? 0 : inicio + corte.length,
    total,
    filas: corte,
  };
}

export function rango_del_paginador(p: { desde: number; hasta: number; total: number }): string {
  return `${p.desde}–${p.hasta} de ${p.total}`;
}

// Los números del paginador: todos hasta 7 páginas; si no, la primera, la última y la
// actual ±1, con "…" donde se saltean.
export function numeros_de_pagina(actual: number, paginas: number): (number | '…')[] {
  if (paginas <= 7) return Array.from({ length: paginas }, (_, i) => i + 1);
  const elegidas = new Set([1, paginas, actual - 1, actual, actual + 1].filter((n) => n >= 1 && n <= paginas));
  const orden = [...elegidas].sort((a, b) => a - b);
  const salida: (number | '…')[] = [];
  orden.forEach((n, i) => {
    if (i > 0 && n - orden[i - 1] > 1) salida.push('…');
    salida.push(n);
  });
  return salida;
}

export const TAMANOS_DE_PAGINA = [10, 25, 50, 100];

export type PedidoDeTabla =
  | { clave: 'orden'; orden: Orden }
  | { clave: 'pagina'; pagina: number }
  | { clave: 'porPagina'; porPagina: number }
  | { clave: 'stock'; filtro: Filtro };

export function enlace_de_tabla(clave: string, valor: string | number): string {
  return `#tabla:${clave}=${valor}`;
}

// Lee la dirección de un enlace de la tabla; null si no es uno o no vale.
export function enlace_de_tabla_leer(href: string): PedidoDeTabla | null {
  if (!href.startsWith('#tabla:')) return null;
  const resto = href.slice('#tabla:'.length);
  const igual = resto.indexOf('=');
  if (igual < 0) return null;
  const clave = resto.slice(0, igual);
  const valor = resto.slice(igual + 1);
  switch (clave) {
    case 'orden': {
      const dos = valor.lastIndexOf(':');
      if (dos <= 0) return null;
      const direccion = valor.slice(dos + 1);
      if (direccion !== 'asc' && direccion !== 'desc') return null;
      return { clave, orden: { columna: valor.slice(0, dos), direccion } };
    }
    case 'pagina':
    case 'porPagina': {
      const n = Number(valor);
      if (valor === '' || !Number.isFinite(n) || n < 1) return null;
      return clave === 'pagina' ? { clave, pagina: n } : { clave, porPagina: n };
    }
    case 'stock':
      return { clave, filtro: filtro_normalizar(valor) };
  }
  return null;
}

// El recuadro del encabezado sobre las filas de la página: todas, ninguna o algunas.
export function marca_de_pagina(ids: string[], marcadas: ReadonlySet<string>): 'todas' | 'ninguna' | 'algunas' {
  const n = ids.filter((id) => marcadas.has(id)).length;
  if (n === 0 || ids.length === 0) return 'ninguna';
  return n === ids.length ? 'todas' : 'algunas';
}

export function marcar_pagina(ids: string[], marcadas: ReadonlySet<string>): Set<string> {
  const nuevo = new Set(marcadas);
  const todas = marca_de_pagina(ids, marcadas) === 'todas';
  for (const id of ids) {
    if (todas) nuevo.delete(id);
    else nuevo.add(id);
  }
  return nuevo;
}
