// Lo que sale de leer una planilla, sea CSV o libro .xlsx: sus filas con sus celdas, y la
// falla que se le muestra a quien la eligió.

export type Celda = null | number | string;
// `celdas` va por posición de columna; una posición sin celda puede quedar sin elemento
// (un libro con una celda en la columna XFD no llena las 16.384 de su fila): lo que la
// recorre entera pasa sólo por sus celdas (for-in), no por todas sus posiciones.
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

// Del Worker a la página cada fila viaja como sus posiciones con celda y sus valores: al
// copiar un arreglo con huecos el navegador lo llena hasta el final, y una fila con una
// celda en XFD llegaría con 16.384 lugares (veinte mil así, más de un giga).
export type LecturaEnViaje = { filas: { numero: number; posiciones: number[]; valores: Celda[] }[]; conDatos: number };

export function lectura_empacar({ filas, conDatos }: Lectura): LecturaEnViaje {
  return {
    conDatos,
    filas: filas.map(({ numero, celdas }) => {
      const posiciones: number[] = [];
      const valores: Celda[] = [];
      // for-in pasa sólo por los lugares con celda; forEach recorre la fila hasta el final.
      for (const k in celdas) {
        posiciones.push(Number(k));
        valores.push(celdas[Number(k)]);
      }
      return { numero, posiciones, valores };
    }),
  };
}

export function lectura_desempacar({ filas, conDatos }: LecturaEnViaje): Lectura {
  return {
    conDatos,
    filas: filas.map(({ numero, posiciones, valores }) => {
      const celdas: Celda[] = [];
      posiciones.forEach((p, i) => (celdas[p] = valores[i]));
      return { numero, celdas };
    }),
  };
}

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
