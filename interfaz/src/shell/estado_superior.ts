// Qué pantalla ocupa la ventana, elegida de nuevo con cada instantánea; gana la primera
// regla que vale.
import type { InfoApp } from '../contexto/instantanea';
import type { EstadoDeSemilla } from '../pantallas/asistente/primeros_pasos';
import { permiso_tiene } from '../permisos/permisos';

export type EstadoSuperior = 'bloqueada' | 'primer-admin' | 'login' | 'asistente' | 'elegir-rubro' | 'app';

export function estado_superior(
  info: InfoApp | null,
  semilla: EstadoDeSemilla = 'pendiente',
  mostrar_asistente = false,
): EstadoSuperior {
  if (!info) return 'app';
  if (info.bloqueada) return 'bloqueada';
  if (info.necesitaAdmin) return 'primer-admin';
  if (info.requiereLogin || !info.sesion) return 'login';
  if (mostrar_asistente && info.sesion.rol === 'admin') return 'asistente';
  if (
    permiso_tiene(info.sesion, 'producto_crear') &&
    (semilla === 'cargada' || (semilla === 'pendiente' && info.catalogoVacio))
  )
    return 'elegir-rubro';
  return 'app';
}
