// La venta que se está armando en una pestaña: sus renglones, el marcado, el ajuste de toda
// la venta, el cliente, el modo devolución y las autorizaciones. Cada acción devuelve la
// venta nueva, o la misma cuando no corresponde.
import type { Ajuste, Direccion } from '../../formato/formato';

export type Producto = {
  id: string;
  codigo: string | null;
  codigoBarras: string | null;
  nombre: string;
  unidad: string;
  precioFinalCents: number;
  precioPendiente: boolean;
  alicuotaIva: string;
  controlaStock: boolean;
  stockMili: number;
};

export type Departamento = { id: string; nombre: string; alicuotaIva: string; orden: number; activo: boolean };

// De dónde viene un renglón devuelto contra una venta cobrada.
export type Comprobante = { clase: string; letra: string; numeroFormateado: string };

export type OrigenDevolucion = {
  ventaItemId: string;
  numeroVenta: number;
  disponibleMili: number;
  facturaOriginal: Comprobante | null;
  estadoFiscalOriginal: string;
};

export type Renglon = {
  id: string;
  productoId: string;
  departamentoId: string | null;
  codigo: string;
  descripcion: string;
  unidad: string;
  cantidadMili: number;
  precioUnitarioCents: number;
  precioManual: boolean;
  alicuotaIva: string;
  ajuste: Ajuste | null;
  devolucion: boolean;
  origenDevolucion: OrigenDevolucion | null;
};

export type Cliente = { id: string | null; nombre: string; docTipo: number; docNro: string; condicionIva: string };

export type AutorizacionDeVenta = { token: string; nombre: string; venceAt: string; tipo: Direccion; hastaBp: number };

export type VentaEnCurso = {
  renglones: Renglon[];
  seleccionadoId: string | null;
  ajusteGeneral: Ajuste | null;
  cliente: Cliente;
  modoDevolucion: boolean;
  numero: number;
  autorizaciones: AutorizacionDeVenta[];
};

export const CONSUMIDOR_FINAL: Cliente = { id: null, nombre: 'Consumidor final', docTipo: 99, docNro: '', condicionIva: 'consumidor_final' };

export const es_consumidor_final = (c: Cliente): boolean => c.nombre === 'Consumidor final' && c.docNro === '';
export const es_vendido = (r: Renglon): boolean => !r.devolucion;
export const hay_vendido = (v: VentaEnCurso): boolean => v.renglones.some(es_vendido);

export function venta_nueva(numero: number): VentaEnCurso {
  return { renglones: [], seleccionadoId: null, ajusteGeneral: null, cliente: CONSUMIDOR_FINAL, modoDevolucion: false, numero, autorizaciones: [] };
}

export function seleccionado(v: VentaEnCurso): Renglon | null {
  return v.renglones.find((r) => r.id === v.seleccionadoId) ?? null;
}

export type AccionDeVenta =
  | { tipo: 'agregar'; producto: Producto; id: string; cantidadMili?: number; precioCents?: number }
  | { tipo: 'departamento'; departamento: Departamento; importeCents: number; id: string }
  | { tipo: 'quitar'; id?: string }
  | { tipo: 'cantidad'; id: string; cantidadMili: number }
  | { tipo: 'sumarCantidad'; id?: string; delta: number }
  | { tipo: 'ajusteItem'; id: string; ajuste: Ajuste | null }
  | { tipo: 'ajusteGeneral'; ajuste: Ajuste | null }
  | { tipo: 'autorizar'; autorizacion: { token: string; nombre: string; venceAt: string }; sentido: Direccion; hastaBp: number }
  | { tipo: 'seleccionar'; id: string }
  | { tipo: 'mover'; delta: number }
  | { tipo: 'cliente'; cliente: Cliente }
  | { tipo: 'devolucion' }
  | { tipo: 'devolverRenglones'; renglones: Renglon[] }
  | { tipo: 'nueva'; numero: number }
  | { tipo: 'cancelar' };

function quitar(v: VentaEnCurso, id: string | null | undefined): VentaEnCurso {
  const i = v.renglones.findIndex((r) => r.id === (id ?? v.seleccionadoId));
  if (i < 0) return v;
  const renglones = v.renglones.filter((_, k) => k !== i);
  const marca = renglones[i] ?? renglones[i - 1] ?? null;
  const ajusteGeneral = renglones.some(es_vendido) ? v.ajusteGeneral : null;
  return { ...v, renglones, seleccionadoId: marca?.id ?? null, ajusteGeneral };
}

function cambiar_cantidad(v: VentaEnCurso, id: string, cantidadMili: number): VentaEnCurso {
  const r = v.renglones.find((x) => x.id === id);
  if (!r) return v;
  if (cantidadMili <= 0) return quitar(v, id);
  const tope = r.origenDevolucion ? Math.min(cantidadMili, r.origenDevolucion.disponibleMili) : cantidadMili;
  return { ...v, renglones: v.renglones.map((x) => (x.id === id ? { ...x, cantidadMili: tope } : x)), seleccionadoId: id };
}

export function renglon_de_producto(p: Producto, id: string, cantidadMili: number, devolucion: boolean, precioCents?: number): Renglon {
  return {
    id,
    productoId: p.id,
    departamentoId: null,
    codigo: p.codigo || p.codigoBarras || '',
    descripcion: p.nombre,
    unidad: p.unidad,
    cantidadMili,
    precioUnitarioCents: precioCents ?? p.precioFinalCents,
    precioManual: precioCents !== undefined,
    alicuotaIva: p.alicuotaIva,
    ajuste: null,
    devolucion,
    origenDevolucion: null,
  };
}

// La marca de una lista que se recorre con las flechas (los renglones, las sugerencias, los
// clientes de la agenda): sin marca, hacia abajo va al primero y hacia arriba al último;
// con marca se mueve sin salirse de la lista. Una lista vacía no tiene marca.
export function marca_mover(marcado: number | null, delta: number, cantidad: number): number | null {
  if (cantidad === 0) return null;
  if (marcado === null) return delta > 0 ? 0 : cantidad - 1;
  return Math.min(Math.max(marcado + delta, 0), cantidad - 1);
}

export function venta_reducir(v: VentaEnCurso, a: AccionDeVenta): VentaEnCurso {
  switch (a.tipo) {
    case 'agregar': {
      const cantidad = a.cantidadMili ?? 1000;
      const igual = v.renglones.find((r) => r.productoId === a.producto.id && r.devolucion === v.modoDevolucion && !r.origenDevolucion);
      if (igual) {
        const renglones = v.renglones.map((r) => (r === igual ? { ...r, cantidadMili: r.cantidadMili + cantidad } : r));
        return { ...v, renglones, seleccionadoId: igual.id };
      }
      const nuevo = renglon_de_producto(a.producto, a.id, cantidad, v.modoDevolucion, a.precioCents);
      return { ...v, renglones: [...v.renglones, nuevo], seleccionadoId: a.id };
    }
    case 'departamento': {
      const d = a.departamento;
      const nuevo: Renglon = {
        id: a.id,
        productoId: '',
        departamentoId: d.id,
        codigo: '',
        descripcion: d.nombre,
        unidad: '',
        cantidadMili: 1000,
        precioUnitarioCents: a.importeCents,
        precioManual: false,
        alicuotaIva: d.alicuotaIva,
        ajuste: null,
        devolucion: false,
        origenDevolucion: null,
      };
      return { ...v, renglones: [...v.renglones, nuevo], seleccionadoId: a.id };
    }
    case 'quitar':
      return quitar(v, a.id);
    case 'cantidad':
      return cambiar_cantidad(v, a.id, a.cantidadMili);
    case 'sumarCantidad': {
      const r = v.renglones.find((x) => x.id === (a.id ?? v.seleccionadoId));
      return r ? cambiar_cantidad(v, r.id, r.cantidadMili + a.delta * 1000) : v;
    }
    case 'ajusteItem': {
      const r = v.renglones.find((x) => x.id === a.id);
      if (!r || !es_vendido(r)) return v;
      return { ...v, renglones: v.renglones.map((x) => (x === r ? { ...x, ajuste: a.ajuste } : x)) };
    }
    case 'ajusteGeneral':
      return hay_vendido(v) ? { ...v, ajusteGeneral: a.ajuste } : v;
    case 'autorizar':
      return { ...v, autorizaciones: [...v.autorizaciones, { ...a.autorizacion, tipo: a.sentido, hastaBp: a.hastaBp }] };
    case 'seleccionar':
      return v.renglones.some((r) => r.id === a.id) ? { ...v, seleccionadoId: a.id } : v;
    case 'mover': {
      if (a.delta === 0) return v;
      const i = v.renglones.findIndex((r) => r.id === v.seleccionadoId);
      const destino = marca_mover(i < 0 ? null : i, a.delta, v.renglones.length);
      return destino === null ? v : { ...v, seleccionadoId: v.renglones[destino].id };
    }
    case 'cliente':
      return { ...v, cliente: a.cliente };
    case 'devolucion':
      return { ...v, modoDevolucion: !v.modoDevolucion };
    case 'devolverRenglones': {
      if (a.renglones.length === 0) return v;
      let renglones = v.renglones;
      let ultimo = '';
      // Un ítem ya devuelto en esta venta suma cantidad, con el tope de lo que queda.
      for (const nuevo of a.renglones) {
        const mismo = renglones.find((r) => r.origenDevolucion && r.origenDevolucion.ventaItemId === nuevo.origenDevolucion?.ventaItemId);
        if (mismo) {
          const tope = Math.min(mismo.cantidadMili + nuevo.cantidadMili, nuevo.origenDevolucion!.disponibleMili);
          renglones = renglones.map((r) => (r === mismo ? { ...r, cantidadMili: tope } : r));
          ultimo = mismo.id;
        } else {
          renglones = [...renglones, nuevo];
          ultimo = nuevo.id;
        }
      }
      return { ...v, renglones, seleccionadoId: ultimo };
    }
    case 'nueva':
      return venta_nueva(a.numero);
    case 'cancelar':
      return venta_nueva(v.numero);
  }
}

export function autorizado_vigente(autorizaciones: AutorizacionDeVenta[], ahora = Date.now()): AutorizacionDeVenta[] {
  return autorizaciones.filter((a) => Date.parse(a.venceAt) > ahora);
}

// Lo más alto que autorizó un administrador de cada lado, entre lo que no venció.
export function autorizado_hasta(autorizaciones: AutorizacionDeVenta[], ahora = Date.now()): Record<Direccion, number> {
  const hasta = { descuento: 0, recargo: 0 };
  for (const a of autorizado_vigente(autorizaciones, ahora)) hasta[a.tipo] = Math.max(hasta[a.tipo], a.hastaBp);
  return hasta;
}

// Lo que la pestaña necesita guardar mientras existe: una venta por id de pestaña. Cuándo se
// descartan al cambiar la persona lo decide el cambio de persona de la aplicación: con el
// relevo anunciado (otro que desbloquea la pantalla o recibe el turno) siguen.
const ventas = new Map<string, VentaEnCurso>();

const oyentes = new Set<() => void>();
const avisar_cambio = () => [...oyentes].forEach((f) => f());

export function venta_de_pestana(pestanaId: string): VentaEnCurso {
  return ventas.get(pestanaId) ?? venta_nueva(1);
}

export function venta_guardar(pestanaId: string, v: VentaEnCurso): void {
  ventas.set(pestanaId, v);
  avisar_cambio();
}

// Al cerrar su pestaña: la venta se va con ella.
export function venta_descartar(pestanaId: string): void {
  if (ventas.delete(pestanaId)) avisar_cambio();
}

// Al cerrar la sesión: todas las pestañas de venta quedan vacías.
export function ventas_vaciar(): void {
  ventas.clear();
  avisar_cambio();
}

// Los renglones sin cobrar de las pestañas de venta que siguen abiertas.
export function renglones_sin_cobrar(pestanas: readonly string[]): number {
  return pestanas.reduce((n, id) => n + (ventas.get(id)?.renglones.length ?? 0), 0);
}

export function ventas_escuchar(f: () => void): () => void {
  oyentes.add(f);
  return () => {
    oyentes.delete(f);
  };
}
