// Las reglas de PIN y contraseña que la interfaz revisa antes de llamar a la caja, para
// que un PIN fácil o dos entradas distintas se frenen sin ida y vuelta.
import type { ResultadoDeComando } from '../puente/comando';

export const PIN_MINIMO = 4;
export const PIN_MAXIMO = 6;
export const CLAVE_MINIMA = 6;

type Falla = Extract<ResultadoDeComando, { ok: false }>;

function falla(campo: string, error: string, ayuda?: string): Falla {
  return ayuda ? { ok: false, codigo: 'validacion', error, ayuda, campo } : { ok: false, codigo: 'validacion', error, campo };
}

// Lo que queda de lo tipeado en un campo de PIN: sólo cifras, a lo sumo seis.
export function pin_limpiar(texto: string): string {
  return texto.replace(/\D/g, '').slice(0, PIN_MAXIMO);
}

function es_escalera(pin: string): boolean {
  const d = [...pin].map(Number);
  const sube = d.every((x, i) => i === 0 || x === d[i - 1] + 1);
  const baja = d.every((x, i) => i === 0 || x === d[i - 1] - 1);
  return sube || baja;
}

export function pin_revisar(pin: string, repetir: string): Falla | null {
  if (!new RegExp(`^\\d{${PIN_MINIMO},${PIN_MAXIMO}}$`).test(pin))
    return falla('pin', 'El PIN tiene que tener de 4 a 6 números.');
  if (/^(\d)\1*$/.test(pin)) return falla('pin', 'El PIN no puede tener todos los números iguales.');
  if (es_escalera(pin)) return falla('pin', 'El PIN no puede ser una escalera, como 1234 o 4321.');
  if (pin !== repetir) return falla('repetir', 'Los dos PIN no coinciden.', 'Escribí el mismo PIN en los dos campos.');
  return null;
}

export function clave_revisar(clave: string, repetir: string, campos = { clave: 'clave', repetir: 'repetir' }): Falla | null {
  if ([...clave].length < CLAVE_MINIMA) return falla(campos.clave, 'La contraseña tiene que tener al menos 6 caracteres.');
  if (clave !== repetir)
    return falla(campos.repetir, 'Las dos contraseñas no coinciden.', 'Escribí la misma contraseña en los dos campos.');
  return null;
}

// El relevo: quien desbloquea o recibe el turno lo anuncia antes de identificarse, así el
// cambio de persona que sigue no tira las ventas sin cobrar.
const RELEVO_MS = 15000;
let relevo_hasta = 0;
export function relevo_anunciar(ahora = Date.now()): void {
  relevo_hasta = ahora + RELEVO_MS;
}
export function relevo_cancelar(): void {
  relevo_hasta = 0;
}
export function relevo_consumir(ahora = Date.now()): boolean {
  const vale = ahora < relevo_hasta;
  relevo_hasta = 0;
  return vale;
}
