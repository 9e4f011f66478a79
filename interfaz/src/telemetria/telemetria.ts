// Lo que sólo la interfaz ve y la caja anota con canal_registrar: qué acción intentó una
// persona y si anduvo, los códigos de falla que llegaron a la pantalla, las fallas de la
// impresora, los clics en las ofertas de vincular y las fallas de la propia interfaz.
import { comando_llamar, comandos_observar, hay_escritorio, type Argumentos, type ResultadoDeComando } from '../puente/comando';
import type { NombreDeComando } from '../puente/comandos';

type Registro = { k: string; datos: Record<string, unknown> };

// Comando → [acción, se anota también cuando anda]. Lo que no está, no anota acciones.
const ACCIONES: Record<string, [string, boolean]> = {
  venta_facturar: ['facturar', false],
  ticket_imprimir: ['imprimir_ticket', false],
  anulacion_imprimir: ['imprimir_ticket', false],
  turno_abrir: ['abrir_turno', false],
  turno_cerrar: ['cerrar_turno', false],
  movimiento_caja_registrar: ['movimiento_de_caja', false],
  producto_crear: ['alta_de_producto', false],
  producto_editar: ['edicion_de_producto', false],
  producto_editar_ficha: ['edicion_de_producto', false],
  producto_baja: ['baja_de_producto', false],
  stock_registrar_movimiento: ['movimiento_de_stock', true],
  stock_ajustar: ['ajuste_de_stock', false],
  recepcion_registrar: ['recepcion_de_mercaderia', true],
  cliente_crear: ['alta_de_cliente', true],
  cliente_editar: ['edicion_de_cliente', true],
  cliente_baja: ['baja_de_cliente', true],
  cliente_alta: ['reactivar_cliente', true],
  proveedor_crear: ['alta_de_proveedor', true],
  proveedor_editar: ['edicion_de_proveedor', true],
  proveedor_baja: ['baja_de_proveedor', true],
  proveedor_alta: ['reactivar_proveedor', true],
  usuario_crear: ['alta_de_usuario', false],
  usuario_crear_primer_admin: ['crear_primer_admin', false],
  usuario_baja: ['baja_de_usuario', false],
  usuario_reactivar: ['reactivar_usuario', false],
  usuario_cambiar_clave: ['cambiar_clave', true],
  usuario_restablecer_clave: ['restablecer_clave', false],
  usuario_asignar_perfil: ['asignar_perfil', false],
  perfil_crear: ['alta_de_perfil', false],
  perfil_editar: ['edicion_de_perfil', false],
  perfil_baja: ['baja_de_perfil', false],
  cajero_local_crear: ['alta_de_cajero_local', false],
  cajero_local_editar: ['edicion_de_cajero_local', false],
  cajero_local_baja: ['baja_de_cajero_local', false],
  cajero_local_reactivar: ['reactivar_cajero_local', false],
  departamento_crear: ['alta_de_departamento', true],
  departamento_editar: ['edicion_de_departamento', true],
  departamento_baja: ['baja_de_departamento', true],
  departamento_reactivar: ['reactivar_departamento', true],
  semilla_cargar: ['carga_de_rubro', true],
  comercio_guardar: ['guardar_comercio', false],
  general_guardar: ['guardar_configuracion_general', false],
  archivo_abrir: ['abrir_archivo', true],
  medio_pago_crear: ['alta_de_medio_de_pago', false],
  medio_pago_editar: ['edicion_de_medio_de_pago', false],
  medio_pago_reordenar: ['reordenar_medios_de_pago', false],
  impresora_guardar_config: ['guardar_impresora', false],
  ticket_impuestos_guardar: ['guardar_impuestos_del_ticket', false],
  facturacion_config_guardar: ['guardar_facturacion', false],
  impresora_imprimir_prueba: ['imprimir_prueba', true],
  primeros_pasos_terminar_asistente: ['terminar_asistente', true],
  primeros_pasos_ocultar: ['ocultar_primeros_pasos', true],
  primeros_pasos_sin_impresora: ['marcar_sin_impresora', true],
  venta_anular: ['anular_venta', false],
  etiquetas_imprimir_termica: ['imprimir_etiquetas', true],
  etiquetas_generar_hoja: ['imprimir_etiquetas', true],
  importacion_confirmar: ['importar_planilla', true],
  importacion_plantilla: ['descargar_plantilla', true],
  exportacion_planilla: ['exportar_planilla', true],
  precios_masivos_aplicar: ['precios_en_masa', false],
  informe_exportar_excel: ['exportar_informe', true],
  informe_tablero: ['ver_tablero', true],
  informe_por_hora: ['ver_ventas_por_hora', true],
  respaldo_crear: ['crear_respaldo', false],
  respaldo_restaurar: ['restaurar_respaldo', true],
  caja_reiniciar: ['borrar_datos', true],
  sincronizacion_ahora: ['sincronizar_ahora', true],
  sincronizacion_reintentar_rechazadas: ['reintentar_rechazadas', true],
  sincronizacion_fichas_guardar: ['guardar_sincronizacion_de_fichas', false],
  sincronizar_fichas_ahora: ['sincronizar_fichas', true],
  catalogo_subir_a_la_cuenta: ['subir_catalogo', true],
  vinculacion_comercio_subir: ['subir_comercio', true],
  ventas_previas_subir: ['subir_ventas_previas', true],
  catalogo_aportes_configurar: ['configurar_aportes_de_catalogo', false],
  venta_aplicar_correccion_receptor: ['corregir_receptor_de_factura', true],
  vinculacion_desvincular: ['desvincular', false],
  actualizacion_buscar: ['buscar_actualizacion', true],
  actualizacion_aplicar: ['aplicar_actualizacion', true],
  usuario_login: ['iniciar_sesion', true],
  usuario_login_pin: ['iniciar_sesion', true],
  usuario_logout: ['cerrar_sesion', true],
  turno_exportar_excel: ['exportar_informe', true],
  bitacora_exportar_excel: ['exportar_informe', true],
} satisfies Partial<Record<NombreDeComando, [string, boolean]>>;

const IMPRESORA = new Set(['ticket_imprimir', 'impresora_imprimir_prueba', 'cajon_abrir', 'anulacion_imprimir', 'etiquetas_imprimir_termica']);
const MOTIVOS_DE_IMPRESORA = new Set(['impresora_apagada', 'sin_papel', 'sin_conexion']);
const MOTIVOS_DE_ANULACION = new Set(['error_de_carga', 'cliente_se_arrepintio', 'producto_equivocado', 'cobro_repetido', 'otro']);
const ENTIDADES = new Set(['productos', 'clientes', 'proveedores']);

// El cajón sin venta (cajon_sin_venta_abrir, del menú y de la pestaña de caja) se marca
// mientras corre su llamada: así se anota "abrir_cajon" y no el de después de cobrar.
let cajon_sin_venta = 0;
export function cajon_sin_venta_marcar(): () => void {
  cajon_sin_venta++;
  return () => void cajon_sin_venta--;
}

const objeto = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : {});
const numero = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function accion_de(comando: string, args: Argumentos): [string, boolean] | null {
  if (comando === 'venta_registrar') {
    const datos = objeto(args.datos);
    const items = Array.isArray(datos.items) ? datos.items : [];
    if (items.some((i) => typeof objeto(i).devuelveVentaItemId === 'string')) return ['devolucion', false];
    return [datos.modoFactura === 'facturar' ? 'cobrar_con_factura' : 'cobrar_sin_factura', false];
  }
  if (comando === 'cajon_abrir') return [cajon_sin_venta > 0 ? 'abrir_cajon' : 'abrir_cajon_de_la_venta', false];
  return ACCIONES[comando] ?? null;
}

function extras(comando: string, args: Argumentos, r: ResultadoDeComando): Record<string, unknown> {
  const e: Record<string, unknown> = {};
  const data = r.ok ? objeto(r.data) : {};
  switch (comando) {
    case 'venta_anular': {
      const motivo = objeto(args.datos).motivo;
      if (typeof motivo === 'string' && MOTIVOS_DE_ANULACION.has(motivo)) e.motivo_de_anulacion = motivo;
      if (r.ok) e.con_factura = typeof data.notaDeCreditoVentaId === 'string' || data.facturaRetirada === true;
      break;
    }
    case 'importacion_confirmar':
    case 'importacion_plantilla':
    case 'exportacion_planilla':
      if (typeof args.entidad === 'string' && ENTIDADES.has(args.entidad)) e.entidad = args.entidad;
      if (comando === 'importacion_confirmar' && numero(data.creados) && numero(data.actualizados))
        e.cantidad = data.creados + data.actualizados;
      if (comando === 'exportacion_planilla' && numero(data.filas)) e.cantidad = data.filas;
      break;
    case 'precios_masivos_aplicar':
      if (numero(data.cambiados)) e.cantidad = data.cambiados;
      break;
    case 'etiquetas_imprimir_termica':
    case 'etiquetas_generar_hoja':
      e.formato = comando === 'etiquetas_generar_hoja' ? 'hoja' : 'termica';
      if (numero(data.etiquetas)) e.cantidad = data.etiquetas;
      break;
  }
  return e;
}

// Lo que anota una llamada, en el orden en que se manda.
export function registros_de(comando: string, args: Argumentos | undefined, r: ResultadoDeComando): Registro[] {
  if (comando === 'canal_registrar') return [];
  const a = args ?? {};
  const l: Registro[] = [];
  const accion = accion_de(comando, a);
  if (accion && (!r.ok || accion[1]))
    l.push({ k: 'accion', datos: { accion: accion[0], resultado: r.ok ? 'ok' : 'error', ...extras(comando, a, r) } });
  if (!r.ok) {
    l.push({ k: 'error', datos: { motivo: null, categoria: r.codigo, comando } });
    if (IMPRESORA.has(comando)) {
      const motivo = r.campo === 'habilitada' ? 'impresora_apagada' : r.campo && MOTIVOS_DE_IMPRESORA.has(r.campo) ? r.campo : 'otro';
      l.push({ k: 'impresora.error', datos: { motivo, categoria: r.codigo ?? null, comando } });
    }
  }
  return l;
}

// Una anotación que falla se pierde y nada más: no se reintenta ni se avisa, y no anota
// nada propio (registros_de no da ninguno para canal_registrar). Tampoco apaga las que
// siguen: una falla del puente (un plazo vencido, un corte) es de esa llamada sola. Sin la
// caja de escritorio no sale ninguna: comando_llamar contesta sin mandar nada.
export function telemetria_registrar(k: string, datos: Record<string, unknown>): void {
  void comando_llamar('canal_registrar', { k, datos });
}

const ORIGEN_DEL_CLIC: Record<string, string> = {
  barra_inferior: 'barra',
  menu: 'configuracion',
  configuracion: 'configuracion',
  cobro: 'invitacion',
  introduccion: 'invitacion',
  invitacion: 'invitacion',
};
export function clic_de_vinculacion_registrar(lugar: keyof typeof ORIGEN_DEL_CLIC): void {
  telemetria_registrar('vinculacion.clic', { origen: ORIGEN_DEL_CLIC[lugar] });
}

export function falla_de_interfaz_registrar(): void {
  telemetria_registrar('error', { motivo: null, categoria: 'interfaz', comando: null });
}

// El observador de comandos y los oyentes de fallas sueltas de la página. Devuelve la baja.
export function telemetria_instalar(): () => void {
  if (!hay_escritorio()) return () => {};
  const baja = comandos_observar((comando, args, r) => {
    // La respuesta sin caja no anota nada.
    if (!hay_escritorio()) return;
    for (const { k, datos } of registros_de(comando, args, r)) telemetria_registrar(k, datos);
  });
  const error = (e: ErrorEvent) => {
    if (typeof e.message === 'string' && e.message.startsWith('ResizeObserver loop')) return;
    falla_de_interfaz_registrar();
  };
  const rechazo = () => falla_de_interfaz_registrar();
  window.addEventListener('error', error);
  window.addEventListener('unhandledrejection', rechazo);
  return () => {
    baja();
    window.removeEventListener('error', error);
    window.removeEventListener('unhandledrejection', rechazo);
  };
}
