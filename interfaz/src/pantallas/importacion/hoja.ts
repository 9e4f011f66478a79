// Lo que sale de leer una planilla, sea CSV o libro .xlsx: sus filas con sus celdas, y la
// falla que se le muestra a quien la eligió.

export type Celda = null | number | string;
// `celdas` va por posición de columna; una posición sin celda puede quedar sin elemento
// (un libro con una celda en la columna XFD no llena las 16.384 de su fila).
export type FilaDeHoja = { numero: number; celdas: Celda[] };

export class FallaDeLectura extends Error {
  constructor(
    readonly error: string,
    readonly ayuda?: string,
  ) {
    super(error);
  }
}

export const NO_SE_PUDO = () => new FallaDeLectura('No se pudo leer el archivo.', 'Tiene que ser una planilla de Excel (.xlsx) o un CSV.');

export const PESO_MAXIMO = 25 * 1024 * 1024;
export const FILAS_POR_IMPORTACION = 20000;
export const FILAS_PARA_EL_ENCABEZADO = 10;

// Las filas con algún dato, en el orden de la planilla; `conDatos` las cuenta a todas,
// también las que no se guardaron.
export type Lectura = { filas: FilaDeHoja[]; conDatos: number };

// Junta las filas con datos. Una importación usa a lo sumo las primeras filas (hasta el
// encabezado) y 20.000 más: de las que siguen sólo se lleva la cuenta, para decir cuántas
// trae la planilla sin guardar un millón de filas.
export class Recolector {
  readonly lectura: Lectura = { filas: [], conDatos: 0 };

  get lleno(): boolean {
    return this.lectura.filas.length >= FILAS_POR_IMPORTACION + FILAS_PARA_EL_ENCABEZADO;
  }

  // Una fila con algún dato: se cuenta, y se guarda mientras quepa.
  agregar(numero: number, celdas: Celda[]): void {
    this.lectura.conDatos++;
    if (!this.lleno) this.lectura.filas.push({ numero, celdas });
  }
}
