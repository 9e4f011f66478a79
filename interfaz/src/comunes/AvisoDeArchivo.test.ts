import { describe, expect, it } from 'vitest';
import { nombre_de_archivo } from './AvisoDeArchivo';

describe('aviso de archivo', () => {
  it.each([
    ['/home/caja/Archivos/turno-12.xlsx', 'turno-12.xlsx'],
    ['C:\\Users\\caja\\Archivos\\informe.xlsx', 'informe.xlsx'],
    ['/carpeta/', '/carpeta/'],
  ])('%s → %s', (ruta, nombre) => {
    expect(nombre_de_archivo(ruta)).toBe(nombre);
  });
});
