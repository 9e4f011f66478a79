// Las opciones del bloqueo por inactividad: las de siempre y, si la guardada es otra,
// también esa, en orden.
export const MINUTOS_DE_BLOQUEO = [0, 5, 10, 15, 30, 60];

export function opciones_de_bloqueo(guardado: number): number[] {
  const l = MINUTOS_DE_BLOQUEO.includes(guardado) ? [...MINUTOS_DE_BLOQUEO] : [...MINUTOS_DE_BLOQUEO, guardado];
  return l.sort((a, b) => a - b);
}

export function bloqueo_etiqueta(minutos: number): string {
  if (minutos === 0) return 'Nunca';
  if (minutos === 1) return '1 minuto';
  if (minutos === 60) return '1 hora';
  if (minutos > 60 && minutos % 60 === 0) return `${minutos / 60} horas`;
  return `${minutos} minutos`;
}
