// Textos de la sección de respaldos: motivos, tamaños y los días que se guardan.
export type Fallo = { donde: 'caja' | 'copia_externa'; mensaje: string; ayuda: string; cuando: string };
export type EstadoDeRespaldos = {
  ultimoAt: string | null;
  cadaHoras: number;
  diasDeRetencion: number;
  copiaExterna: { carpeta: string; disponible: boolean; ultimaAt: string | null } | null;
  fallos: Fallo[];
};
export type Respaldo = { nombre: string; motivo: string; creadoAt: string; bytes: number };

export const MOTIVOS: Record<string, string> = {
  cierre_turno: 'Al cerrar el turno',
  manual: 'Manual',
  antes_de_migrar: 'Antes de actualizar',
  antes_de_restaurar: 'Antes de restaurar',
  antes_de_borrar: 'Antes de borrar',
  periodico: 'Cada 2 horas',
};

export const DIAS = [3, 7, 14, 30];

export function dias_ofrecidos(guardado: number): number[] {
  return (DIAS.includes(guardado) ? [...DIAS] : [...DIAS, guardado]).sort((a, b) => a - b);
}

export function tamano_mostrar(bytes: number): string {
  const kb = Math.ceil(Math.max(0, bytes) / 1024);
  if (kb < 1024) return `${kb} KB`;
  const mb = Math.round((bytes / 1048576) * 10) / 10;
  return `${String(mb).replace('.', ',')} MB`;
}

const dos = (n: number) => String(n).padStart(2, '0');
export function fecha_mostrar(instante: string): string {
  const f = new Date(instante);
  return `${dos(f.getDate())}/${dos(f.getMonth() + 1)}/${f.getFullYear()}`;
}
