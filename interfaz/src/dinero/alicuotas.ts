// Las claves de IVA de la caja con su tasa en puntos básicos, en el orden de su tabla
// (src/precio/precio.hpp); pruebas/casos/alicuotas_de_iva.json revisa las dos contra la
// misma lista. No gravado y exento no son una tasa: se muestran por su nombre.
export const ALICUOTAS_DE_IVA: readonly { clave: string; bp: number; nombre: string | null }[] = [
  { clave: 'NO_GRAVADO', bp: 0, nombre: 'No gravado' },
  { clave: 'EXENTO', bp: 0, nombre: 'Exento' },
  { clave: 'CERO', bp: 0, nombre: null },
  { clave: 'CINCO', bp: 500, nombre: null },
  { clave: 'DIEZ_CINCO', bp: 1050, nombre: null },
  { clave: 'VEINTIUNO', bp: 2100, nombre: null },
  { clave: 'VEINTISIETE', bp: 2700, nombre: null },
];

const POR_CLAVE = new Map(ALICUOTAS_DE_IVA.map((a) => [a.clave, a]));

export const ALICUOTAS: readonly string[] = ALICUOTAS_DE_IVA.map((a) => a.clave);

export function es_alicuota(clave: unknown): clave is string {
  return typeof clave === 'string' && POR_CLAVE.has(clave);
}

// La tasa de una clave; una que la caja no conoce cuenta como sin IVA.
export function alicuota_bp(clave: string): bigint {
  return BigInt(POR_CLAVE.get(clave)?.bp ?? 0);
}

// "No gravado", "10,5%"; una clave desconocida se muestra tal cual.
export function alicuota_etiqueta(clave: string): string {
  const a = POR_CLAVE.get(clave);
  if (!a) return clave;
  return a.nombre ?? `${String(a.bp / 100).replace('.', ',')}%`;
}
