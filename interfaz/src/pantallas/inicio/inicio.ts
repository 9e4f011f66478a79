// Los textos del encabezado de Inicio: el saludo según la hora y la fecha larga.
const DIAS = ['Domingo', 'Lunes', 'Martes', 'Miércoles', 'Jueves', 'Viernes', 'Sábado'];
const MESES = ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre'];

export function saludo(ahora: Date, nombre: string): string {
  const h = ahora.getHours();
  const s = h < 12 ? 'Buen día' : h < 20 ? 'Buenas tardes' : 'Buenas noches';
  const primero = nombre.trim().split(/\s+/u)[0] ?? '';
  return `${s}, ${primero}`;
}

export function fecha_larga(f: Date): string {
  return `${DIAS[f.getDay()]} ${f.getDate()} de ${MESES[f.getMonth()]}`;
}

export function ventas_texto(cantidad: number, promedio: string): string {
  return `${cantidad === 1 ? '1 venta' : `${cantidad} ventas`} · ticket promedio ${promedio}`;
}
