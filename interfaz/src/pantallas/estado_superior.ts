// Qué pantalla ocupa la ventana, elegida de nuevo con cada instantánea; gana la primera
// regla que vale. El asistente y la elección de rubro llegan con sus pantallas.
import type { InfoApp } from '../contexto/instantanea';

export type EstadoSuperior = 'bloqueada' | 'primer-admin' | 'login' | 'app';

export function estado_superior(info: InfoApp | null): EstadoSuperior {
  if (!info) return 'app';
  if (info.bloqueada) return 'bloqueada';
  if (info.necesitaAdmin) return 'primer-admin';
  if (info.requiereLogin || !info.sesion) return 'login';
  return 'app';
}
