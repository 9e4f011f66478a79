// Los textos de la barra de estado, sin React: cada ítem se arma de la instantánea y de lo
// que leyó la barra (los productos bajo su mínimo, el estado de los respaldos).
import type { EstadoDeActualizacion } from '../contexto/ContextoApp';
import type { Sesion, TurnoAbierto } from '../contexto/instantanea';

export const facturas_pendientes_texto = (n: number): string => (n === 1 ? '1 factura pendiente' : `${n} facturas pendientes`);
export const bajo_minimo_texto = (n: number): string => (n === 1 ? '1 producto bajo mínimo' : `${n} productos bajo mínimo`);

export type FalloDeRespaldo = { donde: string; mensaje: string; ayuda?: string | null };

// "caja" es el respaldo mismo; cualquier otro lugar, su copia afuera.
export function respaldo_fallido(fallos: readonly FalloDeRespaldo[] | null | undefined): { texto: string; detalle: string } | null {
  if (!fallos || fallos.length === 0) return null;
  const texto = fallos.some((f) => f.donde === 'caja') ? 'Falló el respaldo' : 'Falló la copia del respaldo';
  const detalle = fallos
    .flatMap((f) => [f.mensaje, f.ayuda ?? ''])
    .filter((t) => t.trim() !== '')
    .join(' ');
  return { texto, detalle };
}

export const turno_texto = (t: TurnoAbierto | null): string => (!t ? 'Sin turno' : t.numero === null ? 'Turno' : `Turno ${t.numero}`);

export const quien_texto = (s: Sesion): string => `Atiende ${s.nombre} · ${s.rol === 'admin' ? 'Admin' : 'Cajero'}`;

// El aviso de actualización: visible cuando la cuenta la exige o hay una versión lista.
export function actualizacion_item(
  estado: EstadoDeActualizacion | null,
  requiereActualizar: boolean,
): { texto: string; exigida: boolean; lista: string | null } | null {
  const lista = estado?.fase === 'lista' && estado.version ? estado.version : null;
  if (!requiereActualizar && !lista) return null;
  return {
    texto: requiereActualizar ? 'Actualizá la caja para sincronizar y facturar' : `Versión ${lista} lista`,
    exigida: requiereActualizar,
    lista,
  };
}

// Por qué no se puede reiniciar para actualizar ahora; la primera razón gana.
export function reinicio_impedido(renglonesSinCobrar: number, cobrosEnCurso: number): string | null {
  if (renglonesSinCobrar > 0) return 'Hay una venta sin cobrar.';
  if (cobrosEnCurso > 0) return 'Hay un cobro en curso.';
  return null;
}
