// El aspecto de la interfaz. De este equipo, en el almacenamiento local: tema claro u
// oscuro y la paleta de colores. De cada persona, en la caja: el modo (simple o completa)
// y el tamaño de la letra. Un almacenamiento que no se puede leer da lo de fábrica; uno
// que no se puede escribir deja el cambio sólo para esta página.

export const CLAVE_TEMA = 'brasvolen.zoq.tema';
export const CLAVE_PALETA = 'brasvolen.zoq.paleta';
export const CLAVE_DESARROLLO = 'brasvolen.zoq.desarrollo';

export type Tema = 'claro' | 'oscuro';
export const PALETAS = [
  { id: 'celeste', etiqueta: 'Celeste' },
  { id: 'verde', etiqueta: 'Verde' },
  { id: 'violeta', etiqueta: 'Violeta' },
  { id: 'naranja', etiqueta: 'Naranja' },
  { id: 'rojo', etiqueta: 'Rojo' },
  { id: 'grafito', etiqueta: 'Grafito' },
] as const;
export type Paleta = (typeof PALETAS)[number]['id'];

// La paleta que sugiere cada rubro.
export const PALETA_DE_RUBRO: Record<string, Paleta> = {
  kiosco: 'naranja',
  almacen: 'celeste',
  supermercado: 'rojo',
  verduleria: 'verde',
  libreria: 'violeta',
  ferreteria: 'grafito',
  ropa: 'violeta',
  otro: 'celeste',
};

export type ModoCaja = 'simple' | 'completa';
export type TamanoLetra = 'normal' | 'grande' | 'muy_grande';
export type Preferencias = { modoCaja: ModoCaja; tamanoLetra: TamanoLetra };
export const PREFERENCIAS_DE_FABRICA: Preferencias = { modoCaja: 'completa', tamanoLetra: 'normal' };

export const TAMANOS: { id: TamanoLetra; escala: number; etiqueta: string }[] = [
  { id: 'normal', escala: 1, etiqueta: 'Normal' },
  { id: 'grande', escala: 1.15, etiqueta: 'Grande' },
  { id: 'muy_grande', escala: 1.3, etiqueta: 'Muy grande' },
];

export const MODOS: { id: ModoCaja; nombre: string; descripcion: string }[] = [
  { id: 'simple', nombre: 'Simple', descripcion: 'Lo justo para vender: pocas teclas, grandes y con el nombre entero.' },
  { id: 'completa', nombre: 'Completa', descripcion: 'Todas las teclas y todos los menús a la vista.' },
];

function leer(clave: string): string | null {
  try {
    return localStorage.getItem(clave);
  } catch {
    return null;
  }
}

function guardar(clave: string, valor: string): void {
  try {
    localStorage.setItem(clave, valor);
  } catch {
    // queda sólo para esta página
  }
}

export function tema_leer(): Tema {
  return leer(CLAVE_TEMA) === 'oscuro' ? 'oscuro' : 'claro';
}

export function tema_aplicar(tema: Tema = tema_leer()): void {
  document.documentElement.classList.toggle('dark', tema === 'oscuro');
}

export function tema_alternar(): Tema {
  const nuevo: Tema = tema_leer() === 'oscuro' ? 'claro' : 'oscuro';
  tema_aplicar(nuevo);
  guardar(CLAVE_TEMA, nuevo);
  return nuevo;
}

function es_paleta(v: string | null): v is Paleta {
  return PALETAS.some((p) => p.id === v);
}

// La que se eligió en este equipo, si es una de las seis.
export function paleta_guardada(): Paleta | null {
  const guardada = leer(CLAVE_PALETA);
  return es_paleta(guardada) ? guardada : null;
}

export function paleta_efectiva(sugerida?: Paleta | null): Paleta {
  return paleta_guardada() ?? sugerida ?? 'celeste';
}

export function paleta_de_rubro(rubro: string | null | undefined): Paleta | null {
  return (rubro && PALETA_DE_RUBRO[rubro]) || null;
}

export function paleta_aplicar(sugerida?: Paleta | null): void {
  document.documentElement.dataset.paleta = paleta_efectiva(sugerida);
}

export function paleta_elegir(p: Paleta): void {
  document.documentElement.dataset.paleta = p;
  guardar(CLAVE_PALETA, p);
}

export function preferencias_validas(v: unknown): v is Preferencias {
  if (typeof v !== 'object' || v === null) return false;
  const o = v as Record<string, unknown>;
  return MODOS.some((m) => m.id === o.modoCaja) && TAMANOS.some((t) => t.id === o.tamanoLetra);
}

export function preferencias_aplicar(p: Preferencias): void {
  const raiz = document.documentElement;
  raiz.style.removeProperty('--escala-letra');
  delete raiz.dataset.modoCaja;
  raiz.style.setProperty('--escala-letra', String(TAMANOS.find((t) => t.id === p.tamanoLetra)!.escala));
  raiz.dataset.modoCaja = p.modoCaja;
}
