// Los comandos de la caja que llama la interfaz: nombre → lo que lleva y lo que contesta.
// Un solo lugar, así dos pantallas no pueden creer cosas distintas del mismo comando.
// Los nombres se revisan contra pruebas/casos/comandos.json, que la caja revisa contra su tabla.
import type { Cambio } from './comunes/preferencias';
import type { AjustesGenerales } from './comunes/ajustes_generales';
import type { EstadoDeActualizacion } from './contexto/ContextoApp';
import type { InfoApp } from './contexto/instantanea';
import type { Direccion, Rango } from './formato/formato';
import type { Cajero } from './ingreso/TecladoPin';
import type { PrimerosPasos } from './pantallas/asistente/primeros_pasos';
import type { ADevolver, VentaReciente, VentaVista } from './pantallas/caja/VentasRecientes';
import type { Ficha } from './pantallas/clientes/ficha';
import type { Respuesta as Actividad } from './pantallas/configuracion/Actividad';
import type { Encendido } from './pantallas/configuracion/AcercaDe';
import type { DatosComercio } from './pantallas/configuracion/comercio';
import type { CodigoDeDispositivo, FacturaPendiente, ResultadoDelCatalogo } from './pantallas/configuracion/cuenta/cuenta';
import type { ConfigFacturacion, EstadoDelComercio, ResultadoDeSubida } from './pantallas/configuracion/cuenta/ComercioDeLaCuenta';
import type { ConfigSincronizacionFichas, DominioDeFichas, ResumenDeFichas } from './pantallas/configuracion/cuenta/fichas';
import type { Impuestos, Prueba } from './pantallas/configuracion/Impresora';
import type { ConfigImpresora, ImpresoraDelSistema } from './pantallas/configuracion/impresora';
import type { MedioDePago } from './pantallas/configuracion/medios_pago';
import type { EstadoDeRespaldos, Respaldo } from './pantallas/configuracion/respaldos';
import type { CajeroLocal, Choque, Perfil, Usuario } from './pantallas/configuracion/usuarios';
import type { Resumen as ResumenDeImportacion, Vista as VistaDeImportacion, Entidad } from './pantallas/importacion/Asistente';
import type { Columna, FilaPlanilla } from './pantallas/importacion/planilla';
import type { Datos as DatosDelInforme, Resumen as ResumenDelInforme, Tablero } from './pantallas/informes/PantallaInformes';
import type { FilaDeHora, MedioDelInforme } from './pantallas/informes/informe';
import type { Stock, VentasDeHoy } from './pantallas/inicio/Inicio';
import type { EstadoDeIntroduccion } from './pantallas/inicio/Introduccion';
import type { Producto as ProductoDelCatalogo } from './pantallas/productos/catalogo';
import type { Omitida } from './pantallas/productos/Etiquetas';
import type { Movimiento as MovimientoDeStock } from './pantallas/productos/FichaDeProducto';
import type { AjusteRevisado, AltaRevisada, CambioDeFicha, RecepcionRevisada } from './pantallas/productos/formularios';
import type { ResultadoDeCatalogo } from './pantallas/productos/NuevoProducto';
import type { Criterio, Operacion, Vista as VistaDePrecios } from './pantallas/productos/PreciosMasivos';
import type { Departamento } from './pantallas/productos/rubros';
import type { Cuenta, Recepcion } from './pantallas/proveedores/CuentaCorriente';
import type { CatalogoInfo } from './pantallas/rubro/catalogo';
import type { Resumen as ResumenDeSemilla } from './pantallas/rubro/ElegirRubro';
import type { RegistroDeRubro } from './pantallas/rubro/rubros';
import type { CabeceraListada, VentaDevolvible } from './pantallas/venta/DevolucionDeVenta';
import type { Facturada, NuevaVenta, VentaRegistrada } from './pantallas/venta/registro';
import type { Producto as ProductoDeVenta } from './pantallas/venta/venta_en_curso';
import type { ContextoMenu } from './shell/menu';
import type { Movimiento as MovimientoDeCaja, ResumenDeTurno, TableroDeTurnoDatos } from './turno/TableroDeTurno';
import type { MovimientoRevisado, Turno } from './turno/turnos';

import type { Firma } from './puente/comandos';

// Sin valor en tiempo de ejecución: sólo lleva los tipos, y el objeto deja las claves a la prueba.
function firma<A extends object, R>(): Firma<A, R> {
  return {} as Firma<A, R>;
}

type Nada = Record<never, never>;
type ConId = { id: string };
type ConVenta = { ventaId: string };
type ConRango = { rango: Rango };
type Busqueda = { texto: string; limite: number };
type ListaDeFichas = { busqueda: string | null; incluirInactivos: boolean };
type ConRuta = { ruta: string };

// La caja manda el producto entero: cada pantalla mira la parte que usa.
type Producto = ProductoDelCatalogo & ProductoDeVenta;
// La caja guarda la condición frente al IVA siempre como texto; el proveedor trae además sus
// datos bancarios y el nombre de fantasía, aunque vacíos.
type Cliente = Ficha & { condicionIva: string };
type Proveedor = Cliente & Required<Pick<Ficha, 'nombreFantasia' | 'cbu' | 'aliasCbu'>>;
type Entrante = { tipo: 'clave'; usuario: string; clave: string } | { tipo: 'pin'; cajeroId: string; pin: string };
type DatosDeFicha = Record<string, unknown>;
type DatosDePerfil = { nombre: string; acciones: string[]; descuentoMaxBp: number | null };
type DatosDeCajero = { nombre: string; pin: string | null; perfilId?: string | null };
type PedidoDeEtiquetas = {
  pedido: { productoIds: string[]; copias: number; columnas: number | null; filas: number | null; conBordes: boolean | null };
};
type Etiquetas = { etiquetas: number; paginas?: number; ruta?: string; omitidas: Omitida[] };
type FiltroDeActividad = {
  usuarioId: string | null;
  categoria: string | null;
  limite: number | null;
  desde: string | null;
  hasta: string | null;
  antesDe?: string | null;
};

export const COMANDOS = {
  actualizacion_aplicar: firma<Nada, unknown>(),
  actualizacion_buscar: firma<Nada, EstadoDeActualizacion>(),
  actualizacion_estado: firma<Nada, EstadoDeActualizacion>(),
  admin_pin_crear: firma<{ pin: string }, unknown>(),
  admin_pin_estado: firma<Nada, { faltaCrearlo: boolean }>(),
  anulacion_imprimir: firma<ConVenta, unknown>(),
  app_info: firma<Nada, InfoApp>(),
  archivo_abrir: firma<{ ruta: string; enLaCarpeta: boolean }, unknown>(),
  bitacora_anotar_venta: firma<{ datos: { quePaso: string; descripcion: string; renglones: number; totalCents: number } }, unknown>(),
  bitacora_exportar_excel: firma<{ filtro: FiltroDeActividad }, ConRuta>(),
  bitacora_listar: firma<{ filtro: FiltroDeActividad }, Actividad>(),
  caja_reiniciar: firma<{ confirmacion: string }, unknown>(),
  cajero_listar_para_ingreso: firma<Nada, Cajero[]>(),
  cajero_local_baja: firma<ConId, unknown>(),
  cajero_local_crear: firma<{ datos: DatosDeCajero }, unknown>(),
  cajero_local_editar: firma<ConId & { datos: DatosDeCajero }, unknown>(),
  cajero_local_listar: firma<Nada, { cajeros: CajeroLocal[]; choques: Choque[] }>(),
  cajero_local_reactivar: firma<ConId & { pin: string }, unknown>(),
  cajon_abrir: firma<{ conVenta?: boolean }, unknown>(),
  canal_registrar: firma<{ k: string; datos: Record<string, unknown> }, unknown>(),
  catalogo_aportes_configurar: firma<Encendido, Encendido>(),
  catalogo_aportes_estado: firma<Nada, Encendido>(),
  catalogo_buscar_por_codigo: firma<{ codigo: string }, ResultadoDeCatalogo | null>(),
  catalogo_buscar_por_texto: firma<Busqueda, ResultadoDeCatalogo[]>(),
  catalogo_info: firma<Nada, CatalogoInfo | null>(),
  catalogo_subir_a_la_cuenta: firma<Nada, ResultadoDelCatalogo>(),
  cliente_alta: firma<ConId, Cliente>(),
  cliente_baja: firma<ConId, Cliente>(),
  cliente_crear: firma<{ datos: DatosDeFicha }, Cliente>(),
  cliente_editar: firma<ConId & { datos: DatosDeFicha }, Cliente>(),
  cliente_listar: firma<ListaDeFichas, Cliente[]>(),
  comercio_guardar: firma<{ datos: DatosComercio }, DatosComercio>(),
  comercio_ver: firma<Nada, DatosComercio>(),
  cuenta_abrir_en_el_navegador: firma<Nada, unknown>(),
  departamento_baja: firma<ConId, unknown>(),
  departamento_crear: firma<{ datos: { nombre: string; alicuotaIva: string } }, Departamento>(),
  departamento_editar: firma<ConId & { datos: Record<string, unknown> }, Departamento>(),
  departamento_listar: firma<Nada, Departamento[]>(),
  departamento_listar_todos: firma<Nada, Departamento[]>(),
  departamento_reactivar: firma<ConId, Departamento>(),
  enlace_abrir: firma<{ enlace: string }, unknown>(),
  etiquetas_generar_hoja: firma<PedidoDeEtiquetas, Etiquetas>(),
  etiquetas_imprimir_termica: firma<PedidoDeEtiquetas, Etiquetas>(),
  exportacion_planilla: firma<{ entidad: string }, ConRuta & { filas: number }>(),
  factura_listar_pendientes: firma<{ limite: number }, FacturaPendiente[]>(),
  facturacion_config_guardar: firma<{ datos: ConfigFacturacion }, ConfigFacturacion>(),
  facturacion_config_ver: firma<Nada, ConfigFacturacion>(),
  general_elegir_carpeta: firma<Nada, string | null>(),
  general_guardar: firma<{ cambio: Partial<AjustesGenerales> }, AjustesGenerales>(),
  general_ver: firma<Nada, AjustesGenerales>(),
  importacion_columnas: firma<{ entidad: Entidad }, Columna[]>(),
  importacion_confirmar: firma<{ entidad: Entidad; filas: FilaPlanilla[] }, ResumenDeImportacion>(),
  importacion_plantilla: firma<{ entidad: Entidad }, ConRuta>(),
  importacion_previsualizar: firma<{ entidad: Entidad; filas: FilaPlanilla[] }, VistaDeImportacion>(),
  impresora_guardar_config: firma<{ datos: ConfigImpresora }, ConfigImpresora>(),
  impresora_imprimir_prueba: firma<Nada, Prueba>(),
  impresora_leer_config: firma<Nada, ConfigImpresora>(),
  impresora_listar_del_sistema: firma<Nada, ImpresoraDelSistema[]>(),
  informe_cajeros: firma<ConRango, DatosDelInforme['cajeros']>(),
  informe_exportar_excel: firma<ConRango, ConRuta>(),
  informe_medios_pago: firma<ConRango, MedioDelInforme[]>(),
  informe_por_hora: firma<ConRango, FilaDeHora[]>(),
  informe_resumen: firma<ConRango, ResumenDelInforme>(),
  informe_rubros: firma<ConRango, DatosDelInforme['rubros']>(),
  informe_tablero: firma<ConRango & { limite: number }, Tablero>(),
  informe_ver_en_platform: firma<ConRango, unknown>(),
  inicio_ventas_de_hoy: firma<Nada, VentasDeHoy>(),
  introduccion_estado: firma<Nada, EstadoDeIntroduccion>(),
  introduccion_omitir: firma<Nada, EstadoDeIntroduccion>(),
  introduccion_retomar: firma<Nada, EstadoDeIntroduccion>(),
  introduccion_siguiente: firma<{ desde: string | null }, EstadoDeIntroduccion>(),
  invitacion_vincular_pendiente: firma<Nada, unknown>(),
  medio_pago_crear: firma<{ datos: { nombre: string; tipo: string; descuentoBp: number } }, MedioDePago>(),
  medio_pago_editar: firma<ConId & { datos: Record<string, unknown> }, MedioDePago>(),
  medio_pago_reordenar: firma<{ ids: string[] }, unknown>(),
  medios_pago_aviso_recargos: firma<Nada, string[]>(),
  medios_pago_aviso_recargos_cerrar: firma<Nada, unknown>(),
  medios_pago_listar: firma<{ incluirInactivos: boolean }, MedioDePago[]>(),
  menu_aplicar_contexto: firma<{ contexto: ContextoMenu }, unknown>(),
  movimiento_caja_listar: firma<{ turnoId: string }, MovimientoDeCaja[]>(),
  movimiento_caja_registrar: firma<{ datos: MovimientoRevisado }, unknown>(),
  perfil_baja: firma<ConId, unknown>(),
  perfil_crear: firma<{ datos: DatosDePerfil }, Perfil>(),
  perfil_editar: firma<ConId & { datos: DatosDePerfil }, Perfil>(),
  perfil_listar: firma<Nada, Perfil[]>(),
  precios_masivos_aplicar: firma<{ criterio: Criterio }, { cambiados: number }>(),
  precios_masivos_historial: firma<{ limite: number }, Operacion[]>(),
  precios_masivos_previsualizar: firma<{ criterio: Criterio }, VistaDePrecios>(),
  preferencias_guardar: firma<{ cambio: Cambio }, unknown>(),
  preferencias_leer: firma<Nada, unknown>(),
  primeros_pasos_estado: firma<Nada, PrimerosPasos>(),
  primeros_pasos_ocultar: firma<Nada, PrimerosPasos>(),
  primeros_pasos_sin_impresora: firma<Nada, unknown>(),
  primeros_pasos_terminar_asistente: firma<Nada, unknown>(),
  producto_baja: firma<ConId, unknown>(),
  producto_buscar: firma<Busqueda, Producto[]>(),
  producto_buscar_dados_de_baja: firma<Busqueda, Producto[]>(),
  producto_crear: firma<Pick<AltaRevisada, 'datos'>, Producto>(),
  producto_editar: firma<ConId & { datos: { precioFinalCents: number } }, Producto>(),
  producto_editar_ficha: firma<ConId & { datos: CambioDeFicha }, Producto>(),
  producto_por_codigo_barras: firma<{ codigo: string }, Producto | null>(),
  proveedor_alta: firma<ConId, Proveedor>(),
  proveedor_baja: firma<ConId, Proveedor>(),
  proveedor_crear: firma<{ datos: DatosDeFicha }, Proveedor>(),
  proveedor_cuenta_corriente: firma<ConId, Cuenta>(),
  proveedor_editar: firma<ConId & { datos: DatosDeFicha }, Proveedor>(),
  proveedor_listar: firma<ListaDeFichas, Proveedor[]>(),
  recepcion_listar: firma<{ proveedorId: string; limite: number }, Recepcion[]>(),
  recepcion_registrar: firma<{ datos: RecepcionRevisada }, { totalCents: number; proveedorNombre: string }>(),
  respaldo_abrir_carpeta: firma<Nada, unknown>(),
  respaldo_configurar: firma<{ cambio: Record<string, unknown> }, EstadoDeRespaldos>(),
  respaldo_crear: firma<Nada, unknown>(),
  respaldo_estado: firma<Nada, EstadoDeRespaldos>(),
  respaldo_listar: firma<Nada, Respaldo[]>(),
  respaldo_restaurar: firma<{ nombre: string }, unknown>(),
  rubro_guardar: firma<{ cambio: { rubro: string; capacidades: string[] } }, RegistroDeRubro>(),
  rubro_leer: firma<Nada, RegistroDeRubro>(),
  semilla_cargar: firma<{ rubro: string }, number>(),
  semilla_listar_rubros: firma<Nada, ResumenDeSemilla[]>(),
  sincronizacion_ahora: firma<Nada, unknown>(),
  sincronizacion_fichas_guardar: firma<{ datos: ConfigSincronizacionFichas }, ConfigSincronizacionFichas>(),
  sincronizacion_fichas_ver: firma<Nada, ConfigSincronizacionFichas>(),
  sincronizacion_reintentar_rechazadas: firma<Nada, unknown>(),
  sincronizar_fichas_ahora: firma<{ dominio: DominioDeFichas }, ResumenDeFichas>(),
  stock_ajustar: firma<{ datos: AjusteRevisado }, { saldoMili: number }>(),
  stock_bajo_minimo_contar: firma<Nada, Stock>(),
  stock_movimientos_del_producto: firma<{ productoId: string; limite: number }, MovimientoDeStock[]>(),
  stock_registrar_movimiento: firma<
    {
      datos: {
        productoId: string;
        tipo: string;
        cantidadMili: number;
        costoUnitarioCents: number | null;
        origen: string;
        nota: string;
      };
    },
    unknown
  >(),
  telemetria_configurar: firma<Encendido, Encendido>(),
  telemetria_estado: firma<Nada, Encendido>(),
  ticket_imprimir: firma<ConVenta, unknown>(),
  ticket_impuestos_guardar: firma<{ datos: Impuestos }, Impuestos>(),
  ticket_impuestos_ver: firma<Nada, Impuestos>(),
  turno_abrir: firma<{ datos: { inicialCents: number } }, unknown>(),
  turno_cerrar: firma<{ datos: { contadoCents: number; nota: string | null; turnoId: string } }, Turno>(),
  turno_exportar_excel: firma<{ turnoId: string }, ConRuta>(),
  turno_listar: firma<{ limite: number }, Turno[]>(),
  turno_pasar: firma<
    {
      datos: {
        inicialCents: number;
        entrante: Entrante;
        contadoCents: number;
        nota: string | null;
        retiradoCents: number;
        turnoId: string;
      };
    },
    { numeroCerrado: number | null; turnoAbierto: Turno }
  >(),
  turno_pasar_verificar: firma<{ entrante: Entrante }, { nombre: string }>(),
  turno_resumen: firma<ConId, ResumenDeTurno>(),
  turno_tablero: firma<{ turnoId: string }, TableroDeTurnoDatos>(),
  usuario_asignar_perfil: firma<{ usuarioId: string; perfilId: string | null }, Usuario>(),
  usuario_baja: firma<ConId, Usuario>(),
  usuario_cambiar_clave: firma<{ id: string | null | undefined; actual: string; nueva: string }, unknown>(),
  usuario_crear: firma<{ datos: { nombre: string; usuario: string; clave: string; rol: string } }, Usuario>(),
  usuario_crear_primer_admin: firma<{ datos: { nombre: string; usuario: string; clave: string } }, unknown>(),
  usuario_listar: firma<Nada, Usuario[]>(),
  usuario_login: firma<{ usuario: string; clave: string }, unknown>(),
  usuario_login_pin: firma<{ cajeroId: string; pin: string }, unknown>(),
  usuario_logout: firma<Nada, unknown>(),
  usuario_reactivar: firma<ConId, Usuario>(),
  usuario_restablecer_clave: firma<ConId & { nueva: string }, unknown>(),
  venta_anular: firma<
    { datos: { ventaId: string; motivo: string | null; detalle: string | null } },
    { ventaId: string; numeroLocal: number; aDevolver: ADevolver[]; notaDeCreditoVentaId: string | null }
  >(),
  venta_aplicar_correccion_receptor: firma<ConVenta, unknown>(),
  venta_autorizar: firma<{ pin: string; alcance: { tipo: Direccion; hastaBp: number } }, { token: string; nombre: string; venceAt: string }>(),
  venta_descuento_permitido: firma<Nada, { maximoBp: number }>(),
  venta_devolvible: firma<ConId, VentaDevolvible>(),
  venta_facturar: firma<ConVenta, Facturada>(),
  venta_listar: firma<{ limite: number; desde: string | null; hasta: string | null }, CabeceraListada[]>(),
  venta_por_numero: firma<{ numeroLocal: number }, CabeceraListada | null>(),
  venta_registrar: firma<{ datos: NuevaVenta }, VentaRegistrada>(),
  venta_ver: firma<ConId, VentaVista>(),
  ventana_cerrar: firma<Nada, unknown>(),
  ventas_previas_contar: firma<Nada, number>(),
  ventas_previas_subir: firma<Nada, number>(),
  ventas_recientes_listar: firma<{ limite: number }, VentaReciente[]>(),
  vinculacion_cancelar: firma<Nada, unknown>(),
  vinculacion_comercio_estado: firma<Nada, EstadoDelComercio>(),
  vinculacion_comercio_subir: firma<Nada, { resultado: ResultadoDeSubida }>(),
  vinculacion_desvincular: firma<Nada, unknown>(),
  vinculacion_esperar_codigo: firma<Nada, unknown>(),
  vinculacion_iniciar_codigo: firma<Nada, CodigoDeDispositivo>(),
  vinculacion_iniciar_navegador: firma<Nada, unknown>(),
};

// El puente declara el mapa vacío y lo usa; acá se lo llena, encima de todas las pantallas,
// que son las que declaran los tipos de lo que contestan.
type MapaDeComandos = typeof COMANDOS;
declare module './puente/comandos' {
  interface Comandos extends MapaDeComandos {}
}
