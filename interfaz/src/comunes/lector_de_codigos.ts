// El lector de códigos de barras escribe como un teclado, pero una tecla tras otra a pocos
// milisegundos y con un Enter al final. Si eso cae en un campo de importe (un producto
// pasado con un diálogo abierto), no es un importe: tomarlo convierte un código de trece
// cifras en cientos de miles de millones de pesos. Los campos de importe lo reconocen por
// el ritmo y lo devuelven a como estaba.
//
// Un PIN tampoco: el campo se queda con las primeras seis cifras del código y el Enter lo
// manda, así un producto de la góndola termina siendo el PIN que autoriza. Los campos de
// PIN lo reconocen igual, por las teclas y no por lo que quedó en el campo (que corta a
// seis cifras), y no mandan nada.
//
// Una persona no teclea cuatro caracteres seguidos con menos de 40 ms entre cada uno y el
// siguiente, ni el Enter a ese ritmo; una tecla apretada que se repite sola no cuenta
// (sus repeticiones cortan la ráfaga, y el Enter que sigue llega a mano, más tarde).
import { useRef } from 'react';
import type { KeyboardEvent } from 'react';
import { dialogos_abiertos } from '../contexto/registros';
import { instante_de_la_tecla } from './teclas_retenidas';

export const PAUSA_DEL_LECTOR_MS = 40;
export const LARGO_DEL_LECTOR = 4;

export const TEXTO_CODIGO_EN_IMPORTE = 'Eso lo pasó el lector de códigos, y acá no va un código: escribí el número con el teclado.';
export const TEXTO_CODIGO_EN_PIN = 'Eso lo pasó el lector de códigos, y acá va un PIN: escribilo con el teclado.';
export const TEXTO_CODIGO_A_LA_VENTA = 'Eso lo pasó el lector de códigos y fue a la venta: el PIN escribilo con el teclado.';

type Tecla = Pick<KeyboardEvent, 'key' | 'repeat' | 'ctrlKey' | 'altKey' | 'metaKey'>;

// Una pasada del lector que cayó en un campo: el texto que tenía el campo antes y lo que
// tecleó el lector, entero (aunque el campo se haya quedado con menos).
export type Pasada = { antes: string; codigo: string };

// La ráfaga que se viene tecleando en un campo: los instantes de sus teclas, sus caracteres
// y el texto que tenía el campo antes de la primera.
export class Rafaga {
  private instantes: number[] = [];
  private codigo = '';
  private antes = '';

  // Anota una tecla. Devuelve la pasada cuando la tecla es el Enter que cierra una pasada
  // del lector; si no, null.
  tecla(t: Tecla, ahora: number, valor: string): Pasada | null {
    const ultimo = this.instantes.at(-1);
    const seguida = ultimo !== undefined && ahora - ultimo <= PAUSA_DEL_LECTOR_MS;
    if (t.key === 'Enter') {
      const delLector = seguida && this.instantes.length >= LARGO_DEL_LECTOR && !t.repeat;
      const pasada = { antes: this.antes, codigo: this.codigo };
      this.instantes = [];
      return delLector ? pasada : null;
    }
    if (t.key.length !== 1 || t.repeat || t.ctrlKey || t.altKey || t.metaKey) {
      this.instantes = [];
      return null;
    }
    if (!seguida) {
      this.instantes = [];
      this.codigo = '';
      this.antes = valor;
    }
    this.instantes.push(ahora);
    this.codigo += t.key;
    return null;
  }
}

// Para el onKeyDown de un campo de importe o de PIN: con el Enter de una pasada del lector,
// frena la tecla (nadie más la ve: ni el campo, ni el formulario, ni el diálogo, ni la
// venta) y llama a `alLeer` con la pasada y el campo donde cayó. Devuelve si la frenó.
export function useCampoSinLector(
  alLeer: (pasada: Pasada, campo: HTMLInputElement) => void,
): (e: KeyboardEvent<HTMLInputElement>) => boolean {
  const rafaga = useRef(new Rafaga());
  return (e) => {
    // Una tecla que esperó a la pantalla cuenta cuando se tipeó, no cuando le llegó.
    const pasada = rafaga.current.tecla(e, instante_de_la_tecla(e.nativeEvent), e.currentTarget.value);
    if (pasada === null) return false;
    e.preventDefault();
    e.stopPropagation();
    alLeer(pasada, e.currentTarget);
    return true;
  };
}

// La pasada que cae en un pedido que salió solo (el del PIN) no es de él: la toma la venta
// que está a la vista, como si el pedido no hubiera estado. La venta se anota mientras se
// muestra y contesta si la tomó. Con otro diálogo abierto debajo del pedido (de la venta o
// de la página), no: sin el pedido la pasada habría caído en ése, no en la venta.
let venta_que_lee: ((codigo: string) => boolean) | null = null;

export function lector_de_la_venta_anotar(leer: (codigo: string) => boolean): () => void {
  venta_que_lee = leer;
  return () => {
    if (venta_que_lee === leer) venta_que_lee = null;
  };
}

export function pasada_a_la_venta(codigo: string): boolean {
  if (dialogos_abiertos.cantidad > 1) return false;
  return venta_que_lee?.(codigo) ?? false;
}
