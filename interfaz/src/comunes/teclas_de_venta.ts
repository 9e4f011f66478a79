// La barra de teclas de la venta: una entrada por operación, con su tecla, sus dos
// etiquetas, el detalle del globo y si va en el modo simple. La dibujan la pantalla de
// venta y su miniatura en la apariencia.

export type Operacion =
  | 'buscar'
  | 'consultarPrecio'
  | 'cantidad'
  | 'ajusteItem'
  | 'ajusteTotal'
  | 'cliente'
  | 'devolucion'
  | 'reimprimir'
  | 'departamento'
  | 'quitar'
  | 'cancelar';

export type Condicion = 'siempre' | 'marcado' | 'marcadoVendido' | 'hayVendido' | 'hayLineasOConsulta';

export type EntradaDeBarra = {
  tecla: string;
  corta: string;
  larga: string;
  detalle: string;
  simple: boolean;
  condicion: Condicion;
  operacion: Operacion;
};

export const BARRA_DE_TECLAS: readonly EntradaDeBarra[] = [
  { tecla: 'F1', corta: 'Buscar', larga: 'Buscar producto', detalle: 'Buscar un producto por nombre o código', simple: true, condicion: 'siempre', operacion: 'buscar' },
  { tecla: 'F2', corta: 'Precio', larga: 'Consultar precio', detalle: 'Consultar un precio sin agregarlo a la venta', simple: false, condicion: 'siempre', operacion: 'consultarPrecio' },
  { tecla: 'F3', corta: 'Cantidad', larga: 'Cambiar cantidad', detalle: 'Cambiar la cantidad del renglón marcado', simple: true, condicion: 'marcado', operacion: 'cantidad' },
  { tecla: 'F4', corta: 'Desc./rec. ítem', larga: 'Descuento del ítem', detalle: 'Descuento o recargo del renglón marcado', simple: false, condicion: 'marcadoVendido', operacion: 'ajusteItem' },
  { tecla: 'F5', corta: 'Desc./rec. venta', larga: 'Descuento de la venta', detalle: 'Descuento o recargo de toda la venta', simple: false, condicion: 'hayVendido', operacion: 'ajusteTotal' },
  { tecla: 'F6', corta: 'Cliente', larga: 'Elegir cliente', detalle: 'A nombre de quién va la venta', simple: true, condicion: 'siempre', operacion: 'cliente' },
  { tecla: 'F7', corta: 'Devolución', larga: 'Devolución', detalle: 'Devolver renglones de una venta cobrada', simple: true, condicion: 'siempre', operacion: 'devolucion' },
  { tecla: 'F8', corta: 'Reimprimir', larga: 'Reimprimir ticket', detalle: 'Sacar otra vez el ticket de la última venta', simple: false, condicion: 'siempre', operacion: 'reimprimir' },
  { tecla: 'F12', corta: 'Rubro', larga: 'Importe por rubro', detalle: 'Cobrar un importe suelto cargado a un rubro', simple: false, condicion: 'siempre', operacion: 'departamento' },
  { tecla: 'Supr', corta: 'Quitar ítem', larga: 'Quitar ítem', detalle: 'Sacar el renglón marcado', simple: true, condicion: 'marcado', operacion: 'quitar' },
  { tecla: 'Esc', corta: 'Cancelar', larga: 'Cancelar venta', detalle: 'Cancelar la venta entera', simple: true, condicion: 'hayLineasOConsulta', operacion: 'cancelar' },
];

export const OPERACION_DE_TECLA_F: Readonly<Record<string, Operacion>> = {
  F1: 'buscar',
  F2: 'consultarPrecio',
  F3: 'cantidad',
  F4: 'ajusteItem',
  F5: 'ajusteTotal',
  F6: 'cliente',
  F7: 'devolucion',
  F8: 'reimprimir',
  F12: 'departamento',
};

// Los ítems del menú nativo que atiende la venta activa.
export const OPERACION_DEL_MENU: Readonly<Record<string, Operacion | 'cobrar'>> = {
  'venta.buscar': 'buscar',
  'venta.cantidad': 'cantidad',
  'venta.descuento_item': 'ajusteItem',
  'venta.descuento_total': 'ajusteTotal',
  'venta.cliente': 'cliente',
  'venta.cobrar': 'cobrar',
  'venta.cancelar': 'cancelar',
  'venta.devolucion': 'devolucion',
};
