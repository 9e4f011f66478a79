// Lo que la sección de la cuenta decide sin tocar la pantalla: la máquina de la
// vinculación, los textos de sus fallas, las filas de la tarjeta de la cuenta, por qué no
// se puede desvincular todavía y cómo se muestran el código y la dirección del celular.
import type { EstadoVinculacion } from '../../../contexto/instantanea';
import { cuit_mostrar, fecha_hora_mostrar } from '../../../formato/formato';
import type { ResultadoDeComando } from '../../../puente/comando';

export type FalloDeComando = Extract<ResultadoDeComando, { ok: false }>;

// La respuesta de vinculacion_iniciar_codigo; la sección usa las tres primeras.
export type CodigoDeDispositivo = {
  userCode: string;
  verificationUri: string;
  verificationUriComplete: string;
  expiraEnSegundos?: number;
  intervaloSegundos?: number;
};

export type EstadoDeVinculacion =
  | { tag: 'inicial'; fallo: FalloDeComando | null }
  | { tag: 'pidiendo-codigo' }
  | { tag: 'esperando-navegador'; cancelando: boolean; fallo: FalloDeComando | null }
  | { tag: 'esperando-codigo'; codigo: CodigoDeDispositivo; cancelando: boolean; fallo: FalloDeComando | null }
  | { tag: 'codigo-vencido' };

export type AccionDeVinculacion =
  | { tipo: 'iniciar-navegador' }
  | { tipo: 'pedir-codigo' }
  | { tipo: 'codigo-recibido'; codigo: CodigoDeDispositivo }
  | { tipo: 'codigo-no-recibido'; fallo: FalloDeComando }
  | { tipo: 'cancelar' }
  | { tipo: 'cancelacion-fallida'; fallo: FalloDeComando }
  | { tipo: 'terminar'; resultado: ResultadoDeComando }
  | { tipo: 'volver' };

export const VINCULACION_INICIAL: EstadoDeVinculacion = { tag: 'inicial', fallo: null };

export const AVISOS_DE_VINCULACION: Readonly<Record<string, { error: string; ayuda: string }>> = {
  sin_conexion: {
    error: 'No se pudo conectar con Brasvolen.',
    ayuda: 'Revisá la conexión a internet de esta computadora y probá de nuevo.',
  },
  vinculacion_rechazada: { error: 'Se rechazó la vinculación.', ayuda: 'Si fue un error, volvé a vincular la caja.' },
  vinculacion_vencida: {
    error: 'Se terminó el tiempo para completar la vinculación.',
    ayuda: 'Volvé a vincular la caja.',
  },
};

// Las tres fallas conocidas cambian su texto; el resto se muestra como la mandó la caja.
export function fallo_traducir(fallo: FalloDeComando): FalloDeComando {
  const aviso = Object.hasOwn(AVISOS_DE_VINCULACION, fallo.codigo) ? AVISOS_DE_VINCULACION[fallo.codigo] : null;
  return aviso ? { ...fallo, error: aviso.error, ayuda: aviso.ayuda } : fallo;
}

// Una cancelación pedida por el usuario no es algo que haya que contarle.
export function fallo_visible(fallo: FalloDeComando | null): FalloDeComando | null {
  return fallo && fallo.codigo !== 'vinculacion_cancelada' ? fallo : null;
}

export function se_puede_vincular(e: EstadoDeVinculacion): boolean {
  return e.tag === 'inicial' || e.tag === 'codigo-vencido';
}

export function vinculacion_transicion(e: EstadoDeVinculacion, a: AccionDeVinculacion): EstadoDeVinculacion {
  const esperando = e.tag === 'esperando-navegador' || e.tag === 'esperando-codigo';
  switch (a.tipo) {
    case 'iniciar-navegador':
      return se_puede_vincular(e) ? { tag: 'esperando-navegador', cancelando: false, fallo: null } : e;
    case 'pedir-codigo':
      return se_puede_vincular(e) ? { tag: 'pidiendo-codigo' } : e;
    case 'codigo-recibido':
      return e.tag === 'pidiendo-codigo' ? { tag: 'esperando-codigo', codigo: a.codigo, cancelando: false, fallo: null } : e;
    case 'codigo-no-recibido':
      return e.tag === 'pidiendo-codigo' ? { tag: 'inicial', fallo: fallo_traducir(a.fallo) } : e;
    case 'cancelar':
      return esperando ? { ...e, cancelando: true, fallo: null } : e;
    case 'cancelacion-fallida':
      return esperando ? { ...e, cancelando: false, fallo: fallo_traducir(a.fallo) } : e;
    case 'terminar': {
      if (!esperando) return e;
      const r = a.resultado;
      if (r.ok || r.codigo === 'vinculacion_cancelada') return VINCULACION_INICIAL;
      if (e.tag === 'esperando-codigo' && r.codigo === 'vinculacion_vencida') return { tag: 'codigo-vencido' };
      return { tag: 'inicial', fallo: fallo_traducir(r) };
    }
    case 'volver':
      return e.tag === 'codigo-vencido' ? VINCULACION_INICIAL : e;
  }
}

const CONSONANTES_DEL_CODIGO = /^[BCDFGHJKLMNPQRSTVWXZ]{8}$/;

export function codigo_de_usuario_mostrar(texto: string): string {
  const limpio = texto.toUpperCase().replace(/[\s\p{Pd}]/gu, '');
  if (CONSONANTES_DEL_CODIGO.test(limpio)) return `${limpio.slice(0, 4)}-${limpio.slice(4)}`;
  return texto.trim().toUpperCase();
}

export function direccion_sin_esquema(direccion: string): string {
  return direccion.replace(/^https?:\/\//i, '').replace(/\/+$/, '');
}

export type CajaVinculada = { id?: string; numero: number; nombre?: string | null };
type Organizacion = { nombre?: string | null; cuit?: string | null };
type Nombrado = { nombre?: string | null };
type Admin = { nombre?: string | null; email?: string | null };

export function caja_vinculada_mostrar(caja: CajaVinculada): string {
  const etiqueta = `Caja ${caja.numero}`;
  const nombre = (caja.nombre ?? '').trim();
  if (nombre === '' || nombre.toLocaleLowerCase('es-AR') === etiqueta.toLocaleLowerCase('es-AR')) return etiqueta;
  return `${etiqueta} · ${nombre}`;
}

const NADA = '—';

function texto_o_nada(t: string | null | undefined): string {
  return t && t.trim() !== '' ? t : NADA;
}

export function ficha_de_vinculacion_armar(v: EstadoVinculacion): [string, string][] {
  const org = v.organizacion as Organizacion | null;
  const caja = v.caja as CajaVinculada | null;
  const admin = v.admin as Admin | null;
  const contacto = v.ultimoContactoAt ?? v.vinculadaAt;
  let ultimo = contacto ? fecha_hora_mostrar(contacto) : NADA;
  if (v.ultimaSincronizacionOk === false) ultimo += ' · sin respuesta desde entonces';
  return [
    ['Organización', texto_o_nada(org?.nombre)],
    ['CUIT', org?.cuit ? cuit_mostrar(org.cuit) : NADA],
    ['Sucursal', texto_o_nada((v.sucursal as Nombrado | null)?.nombre)],
    ['Caja', caja ? caja_vinculada_mostrar(caja) : NADA],
    ['Vinculada por', admin?.nombre ? `${admin.nombre} (${admin.email ?? ''})` : NADA],
    ['Vinculada el', v.vinculadaAt ? fecha_hora_mostrar(v.vinculadaAt) : NADA],
    ['Último contacto con Brasvolen', ultimo],
  ];
}

export function desvinculacion_impedida(v: EstadoVinculacion, turnoAbierto: boolean): string | null {
  if (turnoAbierto) return 'Cerrá el turno para desvincular la caja.';
  if (v.ultimaSincronizacionOk === false) return 'Conectá la caja a internet para desvincularla.';
  if (v.ventasPendientes > 0 || v.turnosYMovimientosPendientes > 0)
    return 'Esperá a que termine de subir lo pendiente para desvincular la caja.';
  if (v.facturasPendientes > 0) return 'Esperá a que las facturas tengan su CAE para desvincular la caja.';
  return null;
}

export function titulo_de_desvinculacion(v: EstadoVinculacion): string {
  const nombre = ((v.organizacion as Organizacion | null)?.nombre ?? '').trim();
  return `¿Desvincular la caja de ${nombre === '' ? 'la cuenta' : nombre}?`;
}

// --- Textos con número ---------------------------------------------------------------

export function ventas_pendientes_texto(n: number): string | null {
  if (n <= 0) return null;
  return n === 1 ? '1 venta esperando para subir.' : `${n} ventas esperando para subir.`;
}

export function ventas_de_otra_cuenta_texto(n: number): string {
  return n === 1
    ? '1 venta de una vinculación anterior no se sube a esta cuenta.'
    : `${n} ventas de una vinculación anterior no se suben a esta cuenta.`;
}

export function facturas_pendientes_texto(n: number): string | null {
  if (n <= 0) return null;
  return n === 1 ? '1 factura pendiente' : `${n} facturas pendientes`;
}

export function productos_sin_subir_texto(n: number): string {
  return n === 1
    ? 'Hay un producto de esta caja que no está en tu cuenta.'
    : `Hay ${n} productos de esta caja que no están en tu cuenta.`;
}

export function ventas_previas_texto(n: number): string {
  return n === 1
    ? '1 venta de antes de vincular quedó en esta caja.'
    : `${n} ventas de antes de vincular quedaron en esta caja.`;
}

export function ventas_subidas_texto(n: number): string {
  return n === 1 ? 'Se subió 1 venta.' : `Se subieron ${n} ventas.`;
}

// --- Bloques de la tarjeta -------------------------------------------------------------

export type VentaRechazada = { ventaId: string; numeroLocal: number; fecha: string; motivo: string };

export type FacturaPendiente = {
  ventaId: string;
  numeroLocal: number;
  fecha: string;
  estadoFiscal: string;
  motivo: string | null;
  detalle: string | null;
  correccionPendiente: { nombre?: string | null } | null;
};

export function con_problema(f: FacturaPendiente): boolean {
  return f.estadoFiscal === 'error' || f.estadoFiscal === 'vencida';
}

export function bloque_de_ventas_visible(v: EstadoVinculacion, falloDeSincronizar: unknown): boolean {
  return v.ventasPendientes > 0 || v.ventasRechazadas.length > 0 || v.ventasDeOtraCuenta > 0 || falloDeSincronizar != null;
}

export function bloque_de_facturas_visible(v: EstadoVinculacion, lista: FacturaPendiente[], falloDeLectura: unknown): boolean {
  return v.facturasPendientes > 0 || v.facturasConProblema > 0 || lista.some(con_problema) || falloDeLectura != null;
}

export type ResultadoDelCatalogo = {
  creados: number;
  vinculados: number;
  yaSubidos: number;
  stockIgnorado: { nombre: string; stockMili: number }[];
  rechazados: { nombre: string; motivo: string }[];
};

export function cuentas_del_catalogo(r: ResultadoDelCatalogo): [string, number][] {
  return (
    [
      ['Creados', r.creados],
      ['Vinculados', r.vinculados],
      ['Ya subidos', r.yaSubidos],
    ] as [string, number][]
  ).filter(([, n]) => n > 0);
}
