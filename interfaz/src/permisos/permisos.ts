// La misma regla de permisos que aplica la caja, para decidir qué se muestra: un
// administrador puede todo lo de la tabla; un cajero, lo delegable que su perfil le da.
// La caja igual revisa cada comando: esto sólo esconde lo que no va a andar.
import type { InfoApp, Sesion } from '../contexto/instantanea';

export type Accion = { id: string; etiqueta: string; grupo: string; delegable: boolean };

// En el orden de la caja (pruebas/casos/acciones_de_permiso.json revisa las dos contra la
// misma lista), que es el de la lista del administrador y del editor de perfiles.
const FILAS: [string, string, string, boolean][] = [
  ['producto_crear', 'Cargar productos en el catálogo', 'catalogo', true],
  ['producto_precio', 'Cambiar el precio de un producto', 'catalogo', true],
  ['producto_baja', 'Dar de baja un producto', 'catalogo', true],
  ['producto_importar', 'Importar productos desde una planilla', 'catalogo', true],
  ['producto_precios_masivos', 'Actualizar precios en masa', 'catalogo', true],
  ['cliente_importar', 'Importar clientes desde una planilla', 'fichas', true],
  ['proveedor_importar', 'Importar proveedores desde una planilla', 'fichas', true],
  ['stock_ajustar', 'Ajustar el stock de un producto', 'catalogo', true],
  ['cliente_baja', 'Dar de baja un cliente', 'fichas', true],
  ['cliente_alta', 'Reactivar un cliente', 'fichas', true],
  ['proveedor_baja', 'Dar de baja un proveedor', 'fichas', true],
  ['proveedor_alta', 'Reactivar un proveedor', 'fichas', true],
  ['usuario_crear', 'Dar de alta usuarios de la caja', 'usuarios', false],
  ['usuario_listar', 'Ver los usuarios de la caja', 'usuarios', false],
  ['usuario_baja', 'Dar de baja usuarios de la caja', 'usuarios', false],
  ['usuario_reactivar', 'Reactivar usuarios de la caja', 'usuarios', false],
  ['usuario_restablecer_clave', 'Restablecer la contraseña de un usuario', 'usuarios', false],
  ['usuario_asignar_perfil', 'Asignar el perfil de un cajero', 'usuarios', false],
  ['perfil_listar', 'Ver los perfiles de la caja', 'perfiles', false],
  ['perfil_crear', 'Crear un perfil de permisos', 'perfiles', false],
  ['perfil_editar', 'Editar un perfil de permisos', 'perfiles', false],
  ['perfil_baja', 'Borrar un perfil de permisos', 'perfiles', false],
  ['departamento_crear', 'Cargar departamentos', 'catalogo', true],
  ['departamento_editar', 'Cambiar un departamento', 'catalogo', true],
  ['departamento_baja', 'Dar de baja un departamento', 'catalogo', true],
  ['venta_devolucion_sin_original', 'Devolver mercadería sin la venta original', 'ventas', true],
  ['turno_resumen', 'Ver el resumen de un turno', 'turnos', true],
  ['turno_listar', 'Ver el historial de turnos', 'turnos', true],
  ['movimiento_caja_pago_proveedor', 'Registrar un pago a proveedor', 'turnos', true],
  ['respaldo_listar', 'Ver los respaldos de la caja', 'respaldos', true],
  ['respaldo_crear', 'Crear un respaldo', 'respaldos', true],
  ['respaldo_restaurar', 'Restaurar un respaldo', 'respaldos', false],
  ['caja_reiniciar', 'Reiniciar la caja', 'respaldos', false],
  ['venta_anular', 'Anular una venta', 'ventas', true],
  ['general_configurar', 'Cambiar la configuración general de la caja', 'comercio', false],
  ['vinculacion_iniciar', 'Vincular la caja con una cuenta de Brasvolen', 'vinculacion', false],
  ['catalogo_subir_a_la_cuenta', 'Subir el catálogo a la cuenta de Brasvolen', 'vinculacion', false],
  ['sincronizacion_reintentar_rechazadas', 'Volver a mandar las ventas rechazadas', 'sincronizacion', true],
  ['sincronizacion_fichas_guardar', 'Cambiar la sincronización de clientes y proveedores', 'sincronizacion', true],
  ['facturacion_configurar', 'Cambiar la facturación de la caja', 'facturacion', true],
  ['ticket_impuestos_guardar', 'Cambiar los impuestos del ticket', 'facturacion', true],
  ['comercio_guardar', 'Cambiar los datos del comercio', 'comercio', false],
  ['medio_pago_crear', 'Cargar medios de pago', 'medios_pago', false],
  ['medio_pago_editar', 'Cambiar un medio de pago', 'medios_pago', false],
  ['medio_pago_reordenar', 'Reordenar los medios de pago', 'medios_pago', false],
  ['primeros_pasos_terminar_asistente', 'Terminar el asistente de primeros pasos', 'primeros_pasos', true],
  ['primeros_pasos_ocultar', 'Ocultar los pendientes de configuración', 'primeros_pasos', true],
  ['primeros_pasos_sin_impresora', 'Marcar que la caja no usa impresora', 'primeros_pasos', true],
  ['informe_ver', 'Ver los informes de la caja', 'informes', true],
  ['vinculacion_comercio_estado', 'Ver los datos del comercio de la cuenta', 'vinculacion', false],
  ['vinculacion_comercio_subir', 'Subir los datos del comercio a la cuenta', 'vinculacion', false],
  ['ventas_previas_contar', 'Ver las ventas de antes de vincular', 'vinculacion', false],
  ['ventas_previas_subir', 'Subir las ventas de antes de vincular', 'vinculacion', false],
  ['vinculacion_desvincular', 'Desvincular la caja de la cuenta de Brasvolen', 'vinculacion', false],
  ['introduccion_siguiente', 'Avanzar la introducción de la caja', 'primeros_pasos', false],
  ['introduccion_omitir', 'Omitir la introducción de la caja', 'primeros_pasos', false],
  ['introduccion_retomar', 'Retomar la introducción de la caja', 'primeros_pasos', false],
  ['telemetria_configurar', 'Cambiar el envío de datos de uso de la caja', 'respaldos', false],
  ['venta_descuento', 'Hacer descuentos y recargos', 'ventas', true],
  ['venta_precio_manual', 'Cambiar el precio de un producto en la venta', 'ventas', true],
  ['bitacora_ver', 'Ver la actividad de la caja (quién hizo qué)', 'informes', false],
  ['admin_pin_crear', 'Crear su PIN de autorización', 'usuarios', false],
];

export const ACCIONES: readonly Accion[] = FILAS.map(([id, etiqueta, grupo, delegable]) => ({
  id,
  etiqueta,
  grupo,
  delegable,
}));
const POR_ID = new Map(ACCIONES.map((a) => [a.id, a]));

export const GRUPOS_DEL_EDITOR: Record<string, string> = {
  catalogo: 'Catálogo',
  fichas: 'Clientes y proveedores',
  ventas: 'Ventas',
  turnos: 'Turnos y caja',
  respaldos: 'Respaldos',
  sincronizacion: 'Sincronización',
  facturacion: 'Facturación',
  informes: 'Informes',
  primeros_pasos: 'Primeros pasos',
};

export function permiso_tiene(sesion: Sesion | null | undefined, accion: string): boolean {
  if (!sesion) return false;
  const fila = POR_ID.get(accion);
  if (!fila) return false;
  if (sesion.rol === 'admin') return true;
  return fila.delegable && sesion.acciones.includes(accion);
}

export function accion_describir(id: string): Accion {
  return POR_ID.get(id) ?? { id, etiqueta: id, grupo: 'otras', delegable: false };
}

export type Seccion =
  | 'general'
  | 'impresora'
  | 'comercio'
  | 'rubro'
  | 'medios-pago'
  | 'usuarios'
  | 'perfiles'
  | 'mi-clave'
  | 'cuenta'
  | 'respaldos'
  | 'actividad'
  | 'acerca-de'
  | 'avanzado'
  | 'area-protegida';

// El rubro queda apagado en esta versión: la llave de las capacidades por rubro está apagada.
export const CAPACIDADES_DE_RUBRO = false;

const SECCIONES: { id: Seccion; titulo: string; ofrecida: (s: Sesion | null) => boolean }[] = [
  { id: 'general', titulo: 'General', ofrecida: (s) => permiso_tiene(s, 'general_configurar') },
  { id: 'impresora', titulo: 'Impresora del ticket', ofrecida: () => true },
  { id: 'comercio', titulo: 'Comercio', ofrecida: () => true },
  { id: 'rubro', titulo: 'Tu rubro', ofrecida: (s) => CAPACIDADES_DE_RUBRO && permiso_tiene(s, 'general_configurar') },
  { id: 'medios-pago', titulo: 'Medios de pago', ofrecida: (s) => permiso_tiene(s, 'medio_pago_editar') },
  { id: 'usuarios', titulo: 'Usuarios', ofrecida: (s) => permiso_tiene(s, 'usuario_listar') },
  { id: 'perfiles', titulo: 'Perfiles', ofrecida: (s) => permiso_tiene(s, 'perfil_listar') },
  { id: 'mi-clave', titulo: 'Mi usuario', ofrecida: (s) => s !== null },
  { id: 'cuenta', titulo: 'Cuenta de Brasvolen', ofrecida: (s) => permiso_tiene(s, 'vinculacion_iniciar') },
  { id: 'respaldos', titulo: 'Respaldos y datos', ofrecida: (s) => permiso_tiene(s, 'respaldo_listar') },
  { id: 'actividad', titulo: 'Actividad', ofrecida: (s) => permiso_tiene(s, 'bitacora_ver') },
  { id: 'acerca-de', titulo: 'Acerca de', ofrecida: (s) => s !== null },
  { id: 'avanzado', titulo: 'Avanzado', ofrecida: (s) => permiso_tiene(s, 'telemetria_configurar') },
  { id: 'area-protegida', titulo: 'Área protegida', ofrecida: (s) => permiso_tiene(s, 'caja_reiniciar') },
];

export function secciones_visibles(info: InfoApp | null): { id: Seccion; titulo: string }[] {
  const sesion = info?.sesion ?? null;
  return SECCIONES.filter((s) => s.ofrecida(sesion)).map(({ id, titulo }) => ({ id, titulo }));
}

export function seccion_elegir(pedida: Seccion | null, info: InfoApp | null): Seccion | null {
  const visibles = secciones_visibles(info);
  return visibles.find((s) => s.id === pedida)?.id ?? visibles[0]?.id ?? null;
}
