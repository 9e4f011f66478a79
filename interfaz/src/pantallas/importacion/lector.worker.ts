// La lectura del archivo, fuera del hilo de la página: un libro de veinte mil filas, o uno
// armado para trabar, se lee acá mientras la página sigue atendiendo.
import { csv_leer, texto_decodificar } from './csv';
import { FallaDeLectura, lectura_empacar, NO_SE_PUDO, type LecturaEnViaje } from './hoja';
import { libro_leer } from './xlsx';

export type PedidoDeLectura = { bytes: Uint8Array; csv: boolean };
export type RespuestaDeLectura = { lectura: LecturaEnViaje } | { error: string; ayuda?: string };

const ambito = self as unknown as {
  onmessage: ((e: MessageEvent<PedidoDeLectura>) => void) | null;
  postMessage(r: RespuestaDeLectura): void;
};

ambito.onmessage = ({ data }) => {
  let respuesta: RespuestaDeLectura;
  try {
    respuesta = { lectura: lectura_empacar(data.csv ? csv_leer(texto_decodificar(data.bytes)) : libro_leer(data.bytes)) };
  } catch (x) {
    // Un error que el lector no previó tampoco deja leer el archivo.
    const f = x instanceof FallaDeLectura ? x : NO_SE_PUDO();
    respuesta = { error: f.error, ayuda: f.ayuda };
  }
  ambito.postMessage(respuesta);
};
