// Las revisiones de los formularios del catálogo, sin React: el alta de un producto, el
// cambio de la ficha, el ajuste de stock y la recepción de mercadería. Cada una devuelve
// lo que se manda a la caja o la primera falla, con el campo que hay que marcar.
import { cifra_revisar, type ClaseDeCifra } from '../../dinero/cotas';
import { centavos_leer, importe_para_editar, numero_leer } from '../../formato/formato';
import type { Producto } from './catalogo';
import { LARGOS } from '../../comunes/largos';

export type Falla = { error: string; campo: string };
export type Revision<T> = { ok: true; valor: T } | { ok: false; falla: Falla };

const falla = (error: string, campo: string): { ok: false; falla: Falla } => ({ ok: false, falla: { error, campo } });

const NO_SE_ENTIENDE_PRECIO = 'Ese precio no se entiende. Escribilo como 1500,50.';
const NO_SE_ENTIENDE_COSTO = 'Ese costo no se entiende. Escribilo como 980,00.';

// La primera cifra que pasa de su cota, con el texto de la caja: [valor, clase, cómo se
// llama, campo].
function cifra_fuera_de_cota(cifras: [number, ClaseDeCifra, string, string][]): { ok: false; falla: Falla } | null {
  for (const [v, clase, que, campo] of cifras) {
    const error = cifra_revisar(que, clase, v);
    if (error) return falla(error, campo);
  }
  return null;
}

// Milésimas de una cantidad escrita; null si no se lee como número.
export function milesimas_de(texto: string): number | null {
  const n = numero_leer(texto);
  return n === null ? null : Math.round(n * 1000);
}

// ---- Alta ----

export type FormularioNuevo = {
  nombre: string;
  codigo: string;
  codigoBarras: string;
  precio: string;
  alicuotaIva: string;
  unidad: string;
  controlaStock: boolean;
  stockInicial: string;
  costo: string;
};

export type AltaRevisada = {
  datos: {
    nombre: string;
    codigo: string | null;
    codigoBarras: string | null;
    precioFinalCents: number;
    alicuotaIva: string;
    unidad: string;
    controlaStock: boolean;
  };
  // Sólo cuando hay stock inicial mayor a cero.
  stockInicial: { cantidadMili: number; costoUnitarioCents: number | null } | null;
};

const vacio_a_nulo = (t: string) => (t.trim() === '' ? null : t.trim());

export function alta_revisar(f: FormularioNuevo): Revision<AltaRevisada> {
  const nombre = f.nombre.trim();
  if (nombre === '') return falla('Poné un nombre.', 'nombre');
  const precio = centavos_leer(f.precio);
  if (precio === null) return falla(NO_SE_ENTIENDE_PRECIO, 'precio');
  const precio_fuera = cifra_revisar('El precio', 'precio', precio);
  if (precio_fuera) return falla(precio_fuera, 'precio');
  let stockInicial: AltaRevisada['stockInicial'] = null;
  if (f.controlaStock) {
    const cantidad = f.stockInicial.trim() === '' ? 0 : milesimas_de(f.stockInicial);
    if (cantidad === null) return falla('Ese stock no se entiende. Poné un número, como 12.', 'stockInicial');
    const costo = f.costo.trim() === '' ? null : centavos_leer(f.costo);
    if (costo === null && f.costo.trim() !== '') return falla(NO_SE_ENTIENDE_COSTO, 'costo');
    const fuera = cifra_fuera_de_cota([
      [cantidad, 'cantidad', 'La cantidad', 'stockInicial'],
      [costo ?? 0, 'precio', 'El costo', 'costo'],
    ]);
    if (fuera) return fuera;
    if (cantidad > 0) stockInicial = { cantidadMili: cantidad, costoUnitarioCents: costo };
  }
  return {
    ok: true,
    valor: {
      datos: {
        nombre,
        codigo: vacio_a_nulo(f.codigo),
        codigoBarras: vacio_a_nulo(f.codigoBarras),
        precioFinalCents: precio,
        alicuotaIva: f.alicuotaIva,
        unidad: f.unidad,
        controlaStock: f.controlaStock,
      },
      stockInicial,
    },
  };
}

// ---- Ficha ----

export type FormularioFicha = {
  nombre: string;
  codigo: string;
  codigoBarras: string;
  precio: string;
  alicuotaIva: string;
  costo: string;
  controlaStock: boolean;
  stockMinimo: string;
  activo: boolean;
};

export function ficha_desde(p: Producto): FormularioFicha {
  return {
    nombre: p.nombre,
    codigo: p.codigo ?? '',
    codigoBarras: p.codigoBarras ?? '',
    precio: importe_para_editar(p.precioFinalCents),
    alicuotaIva: p.alicuotaIva,
    costo: importe_para_editar(p.costoPromedioCents),
    controlaStock: p.controlaStock,
    stockMinimo: p.stockMinimo === 0 ? '' : String(p.stockMinimo),
    activo: p.activo,
  };
}

export type CambioDeFicha = Partial<{
  nombre: string;
  codigo: string;
  codigoBarras: string;
  precioFinalCents: number;
  alicuotaIva: string;
  costoCents: number;
  controlaStock: boolean;
  stockMinimo: number;
  activo: boolean;
}>;

// Sólo lo que difiere de lo guardado; lo que el usuario no puede cambiar no viaja.
export function ficha_cambios(
  p: Producto,
  f: FormularioFicha,
  puede: { precio: boolean; baja: boolean },
): Revision<CambioDeFicha> {
  const c: CambioDeFicha = {};
  const nombre = f.nombre.trim();
  if (nombre === '') return falla('Poné un nombre.', 'nombre');
  if (nombre !== p.nombre) c.nombre = nombre;
  if (f.codigo.trim() !== (p.codigo ?? '')) c.codigo = f.codigo.trim();
  if (f.codigoBarras.trim() !== (p.codigoBarras ?? '')) c.codigoBarras = f.codigoBarras.trim();
  if (puede.precio) {
    const precio = f.precio.trim() === '' ? 0 : centavos_leer(f.precio);
    if (precio === null) return falla(NO_SE_ENTIENDE_PRECIO, 'precio');
    const costo = f.costo.trim() === '' ? 0 : centavos_leer(f.costo);
    if (costo === null) return falla(NO_SE_ENTIENDE_COSTO, 'costo');
    // Lo que no cambió se deja como está, aunque sea de antes de las cotas.
    const fuera = cifra_fuera_de_cota([
      [precio === p.precioFinalCents ? 0 : precio, 'precio', 'El precio', 'precio'],
      [costo === p.costoPromedioCents ? 0 : costo, 'precio', 'El costo', 'costo'],
    ]);
    if (fuera) return fuera;
    if (precio !== p.precioFinalCents) c.precioFinalCents = precio;
    if (f.alicuotaIva !== p.alicuotaIva) c.alicuotaIva = f.alicuotaIva;
    if (costo !== p.costoPromedioCents) c.costoCents = costo;
  }
  if (f.controlaStock !== p.controlaStock) c.controlaStock = f.controlaStock;
  const minimo = f.stockMinimo.trim() === '' ? 0 : numero_leer(f.stockMinimo);
  if (minimo === null || !Number.isInteger(minimo)) return falla('El mínimo es un número entero, como 5.', 'stockMinimo');
  if (minimo !== p.stockMinimo) {
    const fuera = cifra_revisar('El stock mínimo', 'stockMinimo', minimo);
    if (fuera) return falla(fuera, 'stockMinimo');
    c.stockMinimo = minimo;
  }
  if (puede.baja && f.activo !== p.activo) c.activo = f.activo;
  return { ok: true, valor: c };
}

// El campo del formulario que marca cada `campo` de la caja.
export function campo_de_ficha(campo: string | undefined): string | null {
  if (campo === 'precioFinalCents') return 'precio';
  if (campo === 'costoCents') return 'costo';
  const propios = ['nombre', 'codigo', 'codigoBarras', 'alicuotaIva', 'stockMinimo'];
  return campo && propios.includes(campo) ? campo : null;
}

// ---- Ajuste de stock ----

export type Motivo = 'conteo' | 'rotura' | 'vencimiento' | 'perdida' | 'consumo_interno' | 'otro';
export const MOTIVOS: { valor: Motivo; etiqueta: string; ayuda: string | null; soloResta: boolean }[] = [
  { valor: 'conteo', etiqueta: 'Conteo de inventario', ayuda: 'Contaste y no coincide con lo que dice la caja.', soloResta: false },
  { valor: 'rotura', etiqueta: 'Rotura', ayuda: null, soloResta: true },
  { valor: 'vencimiento', etiqueta: 'Vencimiento', ayuda: null, soloResta: true },
  { valor: 'perdida', etiqueta: 'Pérdida o robo', ayuda: 'También sirve para lo que se entregó sin cobrar.', soloResta: true },
  { valor: 'consumo_interno', etiqueta: 'Consumo interno', ayuda: null, soloResta: true },
  { valor: 'otro', etiqueta: 'Otro motivo', ayuda: 'Contá cuál.', soloResta: false },
];
export function motivo_de(valor: string) {
  return MOTIVOS.find((m) => m.valor === valor) ?? MOTIVOS[0];
}

export const LARGO_DEL_DETALLE = LARGOS['detalle'];

export type FormularioAjuste = { sentido: 'suma' | 'resta'; cantidad: string; motivo: string; detalle: string };

export type AjusteRevisado = { productoId: string; cantidadMili: number; motivo: Motivo; detalle: string | null };

export function ajuste_revisar(productoId: string, f: FormularioAjuste): Revision<AjusteRevisado> {
  const motivo = motivo_de(f.motivo);
  const sentido = motivo.soloResta ? 'resta' : f.sentido;
  if (f.cantidad.trim() === '') return falla('Poné cuántas unidades sumás o restás.', 'cantidad');
  const mili = milesimas_de(f.cantidad);
  if (mili === null || mili <= 0)
    return falla('Esa cantidad no se entiende. Escribí un número mayor a cero, como 3.', 'cantidad');
  const fuera = cifra_revisar('La cantidad', 'cantidad', mili);
  if (fuera) return falla(fuera, 'cantidad');
  const detalle = f.detalle.trim();
  if (motivo.valor === 'otro' && detalle === '') return falla('Contá con unas palabras por qué ajustás el stock.', 'detalle');
  if ([...detalle].length > LARGO_DEL_DETALLE) return falla(`Que entre en ${LARGO_DEL_DETALLE} letras.`, 'detalle');
  return {
    ok: true,
    valor: { productoId, cantidadMili: sentido === 'resta' ? -mili : mili, motivo: motivo.valor, detalle: detalle || null },
  };
}

// ---- Recepción ----

export type Renglon = { producto: Producto; cantidad: string; costo: string };

// Milésimas por centavos la unidad, redondeado con el medio para arriba; null si la
// cantidad o el costo no se leen.
export function total_de_renglon(r: { cantidad: string; costo: string }): number | null {
  const mili = milesimas_de(r.cantidad);
  const costo = r.costo.trim() === '' ? 0 : centavos_leer(r.costo);
  if (mili === null || costo === null) return null;
  return Number((BigInt(mili) * BigInt(costo) + 500n) / 1000n);
}

export function total_de_recepcion(renglones: Renglon[]): number {
  return renglones.reduce((s, r) => s + (total_de_renglon(r) ?? 0), 0);
}

// Un producto que ya está suma uno a su cantidad; si no, entra con 1.
export function renglon_sumar(renglones: Renglon[], p: Producto): Renglon[] {
  const i = renglones.findIndex((r) => r.producto.id === p.id);
  if (i < 0) return [...renglones, { producto: p, cantidad: '1', costo: '' }];
  const actual = numero_leer(renglones[i].cantidad) ?? 0;
  const nueva = (Math.round((actual + 1) * 1000) / 1000).toString().replace('.', ',');
  return renglones.map((r, j) => (j === i ? { ...r, cantidad: nueva } : r));
}

export type RecepcionRevisada = {
  proveedorId: string;
  remito: string | null;
  nota: null;
  items: { productoId: string; cantidadMili: number; costoUnitarioCents: number }[];
};

export function recepcion_revisar(proveedorId: string | null, remito: string, renglones: Renglon[]): Revision<RecepcionRevisada> {
  if (!proveedorId) return falla('Elegí de qué proveedor es la mercadería.', 'proveedorId');
  if (renglones.length === 0) return falla('Agregá al menos un producto.', 'buscador');
  const items = [];
  for (const r of renglones) {
    const mili = milesimas_de(r.cantidad) ?? 0;
    if (mili <= 0) return falla(`La cantidad de ${r.producto.nombre} tiene que ser mayor a cero.`, `cantidad-${r.producto.id}`);
    const costo = r.costo.trim() === '' ? 0 : centavos_leer(r.costo);
    if (costo === null) return falla(`El costo de ${r.producto.nombre} no se entiende. Escribilo como 980,00.`, `costo-${r.producto.id}`);
    const fuera = cifra_fuera_de_cota([
      [mili, 'cantidad', `La cantidad de ${r.producto.nombre}`, `cantidad-${r.producto.id}`],
      [costo, 'precio', `El costo de ${r.producto.nombre}`, `costo-${r.producto.id}`],
    ]);
    if (fuera) return fuera;
    items.push({ productoId: r.producto.id, cantidadMili: mili, costoUnitarioCents: costo });
  }
  return { ok: true, valor: { proveedorId, remito: remito.trim() || null, nota: null, items } };
}
