// La instantánea de la caja: la respuesta de app_info, releída al montar, con cada evento
// que anuncia un cambio, con cada no_autorizado y cuando una pantalla lo pide. Las
// lecturas se numeran y sólo se aplica la más nueva, así una respuesta lenta y vieja no
// pisa un estado más nuevo.
import { comando_llamar, hay_escritorio, no_autorizado_escuchar } from '../puente/comando';
import { evento_escuchar, eventos_al_reconectar } from '../puente/eventos';

export type Sesion = {
  usuarioId: string | null;
  usuario: string;
  nombre: string;
  rol: 'admin' | 'cajero';
  modo: string;
  iniciadaAt: string;
  acciones: string[];
};

export type TurnoAbierto = {
  id: string;
  numero: number | null;
  abiertoAt: string;
  abiertoPorUsuarioId: string;
  abiertoPorNombre: string;
};

export type EstadoVinculacion = {
  vinculada: boolean;
  caja: unknown;
  sucursal: unknown;
  organizacion: { id?: string; nombre?: string; cuit?: string | null } | null;
  admin: unknown;
  vinculadaAt: string | null;
  ultimoContactoAt: string | null;
  ultimaSincronizacionOk: boolean | null;
  ultimaSincronizacionAt: string | null;
  datosFiscales: unknown;
  productosSinSubir: number;
  ventasPendientes: number;
  ventasDeOtraCuenta: number;
  facturasPendientes: number;
  facturasConProblema: number;
  turnosYMovimientosPendientes: number;
  ventasRechazadas: unknown[];
  requiereActualizar: boolean;
};

export type InfoApp = {
  version: string;
  modo: 'produccion' | 'prueba';
  versionEsquema: number;
  catalogoVacio: boolean;
  rubro: string | null;
  requiereLogin: boolean;
  necesitaAdmin: boolean;
  bloqueada: boolean;
  sesion: Sesion | null;
  turnoAbierto: TurnoAbierto | null;
  vinculacion: EstadoVinculacion | null;
  comercio: { origen: 'local' | 'cuenta'; datos: unknown; discriminaIva: boolean } | null;
};

export type EstadoInstantanea =
  | { tag: 'cargando' }
  | { tag: 'ok'; info: InfoApp }
  | { tag: 'sin-escritorio' };

// Los eventos que sólo piden releer la instantánea.
export const EVENTOS_QUE_REFRESCAN = [
  'vinculacion-cambio',
  'vinculacion-revocada',
  'caja-bloqueada',
  'caja-desbloqueada',
  'sesion-cerrada-remotamente',
  'venta-fiscal-cambio',
  'configuracion-cambio',
] as const;

function vinculacion_por_omision(vinculada: boolean): EstadoVinculacion {
  return {
    vinculada,
    caja: null,
    sucursal: null,
    organizacion: null,
    admin: null,
    vinculadaAt: null,
    ultimoContactoAt: null,
    ultimaSincronizacionOk: null,
    ultimaSincronizacionAt: null,
    datosFiscales: null,
    productosSinSubir: 0,
    ventasPendientes: 0,
    ventasDeOtraCuenta: 0,
    facturasPendientes: 0,
    facturasConProblema: 0,
    turnosYMovimientosPendientes: 0,
    ventasRechazadas: [],
    requiereActualizar: false,
  };
}

// La regla única del estado de vinculación que leen las pantallas.
export function vinculacion_de(estado: EstadoInstantanea): EstadoVinculacion {
  if (estado.tag !== 'ok') return vinculacion_por_omision(false);
  return estado.info.vinculacion ?? vinculacion_por_omision(estado.info.modo === 'produccion');
}

export class FuenteDeInstantanea {
  private estado_: EstadoInstantanea = { tag: 'cargando' };
  private numero = 0;
  private activa = true;
  private refresco_por_no_autorizado: Promise<void> | null = null;
  private readonly oyentes = new Set<(e: EstadoInstantanea) => void>();
  private readonly bajas: (() => void)[] = [];

  constructor() {
    if (!hay_escritorio()) {
      this.estado_ = { tag: 'sin-escritorio' };
      return;
    }
    for (const nombre of EVENTOS_QUE_REFRESCAN)
      this.bajas.push(evento_escuchar(nombre, () => void this.refrescar()));
    this.bajas.push(eventos_al_reconectar(() => void this.refrescar()));
    this.bajas.push(
      no_autorizado_escuchar(() => {
        // Una ráfaga de no_autorizado mientras se relee dispara una sola lectura.
        if (this.refresco_por_no_autorizado) return;
        this.refresco_por_no_autorizado = this.refrescar().finally(() => {
          this.refresco_por_no_autorizado = null;
        });
      }),
    );
    void this.refrescar();
  }

  get estado(): EstadoInstantanea {
    return this.estado_;
  }

  escuchar(f: (e: EstadoInstantanea) => void): () => void {
    this.oyentes.add(f);
    return () => {
      this.oyentes.delete(f);
    };
  }

  async refrescar(): Promise<void> {
    if (!hay_escritorio()) return;
    const mio = ++this.numero;
    const r = await comando_llamar('app_info');
    if (!this.activa || mio !== this.numero) return;
    this.estado_ = r.ok ? { tag: 'ok', info: r.data } : { tag: 'sin-escritorio' };
    for (const f of [...this.oyentes]) f(this.estado_);
  }

  cerrar(): void {
    this.activa = false;
    for (const baja of this.bajas.splice(0)) baja();
  }
}
