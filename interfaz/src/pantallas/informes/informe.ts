// Lo que la pestaña de informes arma con las respuestas de la caja: los días y las horas
// sin ventas, promedios, el mejor y el peor, las partes de cada medio y las variaciones.
import { fecha_local, type Rango } from '../../formato/formato';

export type FilaDeDia = { dia: string; ventas: number; totalCents: number };
export type FilaDeHora = { hora: number; ventas: number; totalCents: number };
export type Barra = { clave: string; etiqueta: string; ventas: number; totalCents: number; anteriorCents?: number | null };

const fecha_de = (t: string) => {
  const [a, m, d] = t.split('-').map(Number);
  return new Date(a, m - 1, d);
};

export function dias_entre(r: Rango): string[] {
  const dias: string[] = [];
  for (let f = fecha_de(r.desde); fecha_local(f) <= r.hasta; f = new Date(f.getFullYear(), f.getMonth(), f.getDate() + 1)) dias.push(fecha_local(f));
  return dias;
}

const DIAS_CORTOS = ['Dom', 'Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb'];
export const etiqueta_de_dia = (dia: string): string => {
  const f = fecha_de(dia);
  return `${DIAS_CORTOS[f.getDay()]} ${f.getDate()}`;
};

// Todos los días del período, con el total del día en la misma posición del anterior.
export function barras_de_dias(r: Rango, porDia: FilaDeDia[], anterior: { rango: Rango; porDia: FilaDeDia[] } | null): Barra[] {
  const de = new Map(porDia.map((d) => [d.dia, d]));
  const previos = anterior ? dias_entre(anterior.rango) : [];
  const deAntes = new Map((anterior?.porDia ?? []).map((d) => [d.dia, d.totalCents]));
  return dias_entre(r).map((dia, i) => ({
    clave: dia,
    etiqueta: etiqueta_de_dia(dia),
    ventas: de.get(dia)?.ventas ?? 0,
    totalCents: de.get(dia)?.totalCents ?? 0,
    anteriorCents: anterior ? (deAntes.get(previos[i]) ?? 0) : null,
  }));
}

// De la primera a la última hora con ventas (de 7 a 23 sin ninguna), con las que faltan vacías.
export function barras_de_horas(filas: FilaDeHora[], desde = 7, hasta = 23, ampliar = false): Barra[] {
  const con = filas.filter((f) => f.ventas > 0 || f.totalCents > 0);
  let a = desde;
  let b = hasta;
  if (con.length > 0) {
    const horas = con.map((f) => f.hora);
    a = ampliar ? Math.min(desde, ...horas) : Math.min(...horas);
    b = ampliar ? Math.max(hasta, ...horas) : Math.max(...horas);
  }
  const de = new Map(filas.map((f) => [f.hora, f]));
  const barras: Barra[] = [];
  for (let h = a; h <= b; h++) barras.push({ clave: String(h), etiqueta: `${h} h`, ventas: de.get(h)?.ventas ?? 0, totalCents: de.get(h)?.totalCents ?? 0 });
  return barras;
}

export const mejor = (barras: Barra[]): Barra | null =>
  barras.reduce<Barra | null>((m, b) => (b.totalCents > 0 && (!m || b.totalCents > m.totalCents) ? b : m), null);

export function peor(barras: Barra[]): Barra | null {
  const con = barras.filter((b) => b.ventas > 0);
  if (con.length < 2) return null;
  return con.reduce((m, b) => (b.totalCents < m.totalCents ? b : m));
}

export const fuertes = (barras: Barra[], n = 3): Barra[] =>
  barras
    .filter((b) => b.totalCents > 0)
    .map((b, i) => ({ b, i }))
    .sort((x, y) => y.b.totalCents - x.b.totalCents || x.i - y.i)
    .slice(0, n)
    .map((x) => x.b);

export const promedio = (suma: number, n: number): number => (n > 0 ? Math.round(suma / n) : 0);

export function variacion(total: number, anterior: number): number | null {
  return anterior > 0 ? ((total - anterior) / anterior) * 100 : null;
}

export const porcentaje_mostrar = (p: number): string => `${Math.abs(p).toFixed(1).replace('.', ',')} %`;

// Etiquetas cada k barras (y en la última) cuando son más de diez.
export function lleva_etiqueta(i: number, n: number): boolean {
  if (n <= 10) return true;
  const k = Math.ceil(n / 10);
  return i % k === 0 || i === n - 1;
}

export const ventas_texto = (n: number): string => (n === 1 ? '1 venta' : `${n} ventas`);

// "3 ventas", y las anuladas cuando hay: "3 ventas · 1 anulada", "5 ventas · 2 anuladas".
export function ventas_y_anuladas(ventas: number, anuladas: number): string {
  if (anuladas <= 0) return ventas_texto(ventas);
  return `${ventas_texto(ventas)} · ${anuladas} ${anuladas === 1 ? 'anulada' : 'anuladas'}`;
}

export function importe_compacto(cents: number): string {
  const signo = cents < 0 ? '\u2212' : '';
  const a = Math.abs(cents) / 100;
  const uno = (x: number) => (Math.round(x * 10) / 10).toString().replace('.', ',');
  if (a < 1000) return `${signo}$ ${Math.round(a)}`;
  if (a < 1_000_000) {
    const mil = a / 1000;
    return `${signo}$ ${mil < 10 ? uno(mil) : Math.round(mil)} mil`;
  }
  return `${signo}$ ${uno(a / 1_000_000)} M`;
}

export type MedioDelInforme = { medioNombre: string; tipo: string; pagos: number; totalCents: number };
export type PorcionDelAnillo = { nombre: string; pagos: number; totalCents: number; parte: number; color: number };

// Los medios con cobros, del más grande al más chico; más de cinco: cuatro y "Otros".
export function porciones_del_anillo(medios: MedioDelInforme[]): PorcionDelAnillo[] {
  const con = medios.filter((m) => m.totalCents > 0).sort((a, b) => b.totalCents - a.totalCents);
  const filas = con.length > 5 ? [...con.slice(0, 4), con.slice(4).reduce((o, m) => ({ ...o, pagos: o.pagos + m.pagos, totalCents: o.totalCents + m.totalCents }), { medioNombre: 'Otros', tipo: 'otro', pagos: 0, totalCents: 0 })] : con;
  const suma = filas.reduce((s, m) => s + m.totalCents, 0);
  return filas.map((m, i) => ({ nombre: m.medioNombre, pagos: m.pagos, totalCents: m.totalCents, parte: suma > 0 ? m.totalCents / suma : 0, color: i }));
}
