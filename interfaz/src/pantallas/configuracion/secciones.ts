// Lo que cada sección de la configuración muestra en la lista y en su encabezado.
import type { Seccion } from '../../permisos/permisos';

export const DESCRIPCIONES: Record<Seccion, string> = {
  general: 'Cómo abre la caja y dónde guarda tus archivos.',
  impresora: 'Cómo se imprime el ticket de cada venta y qué dice.',
  comercio: 'Razón social, CUIT y el resto del encabezado del ticket.',
  rubro: 'A qué se dedica el negocio y qué sabe hacer la caja por eso.',
  'medios-pago': 'Lo que ve el vendedor en el panel de cobro.',
  usuarios: 'Quién puede entrar a esta caja: con usuario y contraseña, o con un PIN.',
  perfiles: 'Qué puede además un cajero, más allá de vender y manejar su turno.',
  'mi-clave': 'Cómo ves la caja y la contraseña con la que entrás.',
  cuenta: 'Vinculá esta caja con tu cuenta de Brasvolen.',
  respaldos: 'Se guardan solos en esta computadora al cerrar cada turno.',
  actividad: 'Quién hizo qué: precios, descuentos, el cajón, anulaciones y cambios.',
  'acerca-de': 'La versión de esta caja y sus actualizaciones.',
  avanzado: 'Lo que casi nunca hace falta cambiar.',
  'area-protegida': 'Lo que no se puede deshacer.',
};

// Símbolos de texto que trae cualquier fuente común, sin imágenes aparte.
export const ICONOS: Record<Seccion, string> = {
  general: '⚙',
  impresora: '☰',
  comercio: '⌂',
  rubro: '◆',
  'medios-pago': '¤',
  usuarios: '☺',
  perfiles: '⚑',
  'mi-clave': '⚷',
  cuenta: '☁',
  respaldos: '⛁',
  actividad: '≡',
  'acerca-de': 'ℹ',
  avanzado: '⚒',
  'area-protegida': '⚠',
};

// Las que arman sus propias tarjetas; las demás van en una tarjeta con su encabezado.
export const CON_TARJETAS_PROPIAS: ReadonlySet<Seccion> = new Set<Seccion>([
  'impresora',
  'cuenta',
  'respaldos',
  'actividad',
  'area-protegida',
]);

