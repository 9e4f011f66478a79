// Los rubros que conoce la interfaz, el registro del rubro de la página y su guardado.
// Las capacidades por rubro quedan apagadas en esta versión: se guarda siempre una lista
// vacía y ninguna pregunta por una capacidad dice que sí.
import { paleta_aplicar, paleta_de_rubro } from '../../apariencia/apariencia';
import { CAPACIDADES_DE_RUBRO } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';

export type Rubro = { clave: string; nombre: string; descripcion: string };

export const RUBROS: Rubro[] = [
  { clave: 'kiosco', nombre: 'Kiosco', descripcion: 'Golosinas, bebidas, cigarrillos y lo que se lleva en la mano.' },
  { clave: 'almacen', nombre: 'Almacén', descripcion: 'Alimentos de la canasta, fiambres y limpieza; algunos al peso.' },
  { clave: 'supermercado', nombre: 'Supermercado', descripcion: 'Góndola, frescos y balanza con etiquetas.' },
  { clave: 'verduleria', nombre: 'Verdulería', descripcion: 'Frutas y verduras por kilo, con o sin balanza.' },
  { clave: 'libreria', nombre: 'Librería', descripcion: 'Papelería, útiles y libros; fotocopias e impresiones.' },
  { clave: 'ferreteria', nombre: 'Ferretería', descripcion: 'Herramientas, tornillería y materiales; algo se vende al peso o al metro.' },
  { clave: 'ropa', nombre: 'Ropa', descripcion: 'Indumentaria y calzado; arreglos como servicio.' },
  { clave: 'otro', nombre: 'Otro rubro', descripcion: 'Otro tipo de comercio: sin catálogo de ejemplo ni capacidades; las prendés vos.' },
];

const OFRECIDOS_SIN_CAPACIDADES = ['kiosco', 'almacen', 'libreria', 'ferreteria', 'ropa', 'otro'];

export function rubros_ofrecidos(): Rubro[] {
  return CAPACIDADES_DE_RUBRO ? RUBROS : RUBROS.filter((r) => OFRECIDOS_SIN_CAPACIDADES.includes(r.clave));
}

const CAPACIDADES_PROPIAS: Record<string, string[]> = {
  almacen: ['venta_por_peso'],
  ferreteria: ['venta_por_peso'],
  supermercado: ['venta_por_peso', 'balanza_etiquetas'],
  verduleria: ['venta_por_peso', 'balanza_etiquetas'],
  libreria: ['servicios_sin_stock'],
  ropa: ['servicios_sin_stock'],
};

export function capacidades_al_guardar(clave: string): string[] {
  return CAPACIDADES_DE_RUBRO ? (CAPACIDADES_PROPIAS[clave] ?? []) : [];
}

export type FormatoBalanza = { prefijoDesde: number; prefijoHasta: number; largoPlu: number; tipo: 'peso' | 'precio' };
export type RegistroDeRubro = { rubro: string | null; capacidades: string[] | null; balanza: FormatoBalanza };
const BALANZA_ESTANDAR: FormatoBalanza = { prefijoDesde: 20, prefijoHasta: 29, largoPlu: 5, tipo: 'peso' };

let registro: RegistroDeRubro = { rubro: null, capacidades: null, balanza: BALANZA_ESTANDAR };
const oyentes = new Set<(r: RegistroDeRubro) => void>();

function reemplazar(r: RegistroDeRubro): void {
  // Una clave que no es de la tabla cuenta como sin rubro.
  registro = { ...r, rubro: RUBROS.some((x) => x.clave === r.rubro) ? r.rubro : null };
  paleta_aplicar(paleta_de_rubro(registro.rubro));
  for (const f of [...oyentes]) f(registro);
}

export function rubro_actual(): RegistroDeRubro {
  return registro;
}

export function rubro_escuchar(f: (r: RegistroDeRubro) => void): () => void {
  oyentes.add(f);
  return () => void oyentes.delete(f);
}

export async function rubro_leer(): Promise<void> {
  const r = await comando_llamar('rubro_leer');
  if (r.ok) reemplazar(r.data);
}

export function rubro_tiene(_capacidad: string): boolean {
  if (!CAPACIDADES_DE_RUBRO) return false;
  const r = registro;
  const efectivas = r.capacidades ?? (r.rubro ? (CAPACIDADES_PROPIAS[r.rubro] ?? []) : []);
  return efectivas.includes(_capacidad);
}

// Guarda el rubro; una falla la muestra quien llama con el aviso que recibe.
export async function rubro_guardar(
  clave: string,
  avisar: (titulo: string, descripcion?: string, tipo?: 'info' | 'error') => void,
): Promise<boolean> {
  const r = await comando_llamar('rubro_guardar', {
    cambio: { rubro: clave, capacidades: capacidades_al_guardar(clave) },
  });
  if (!r.ok) {
    avisar(r.error, r.ayuda, 'error');
    return false;
  }
  reemplazar(r.data);
  return true;
}
