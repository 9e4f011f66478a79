// Lo que sale de leer una planilla, sea CSV o libro .xlsx: sus filas con sus celdas, y la
// falla que se le muestra a quien la eligió.

export type Celda = null | number | string;
export type FilaDeHoja = { numero: number; celdas: Celda[] };

export class FallaDeLectura extends Error {
  constructor(
    readonly error: string,
    readonly ayuda?: string,
  ) {
    super(error);
  }
}
