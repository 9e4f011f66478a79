// El lector de códigos de barras escribe como un teclado, pero una tecla tras otra a pocos
// milisegundos y con un Enter al final. Si eso cae en un campo de importe (un producto
// pasado con un diálogo abierto), no es un importe: tomarlo convierte un código de trece
// cifras en cientos de miles de millones de pesos. Los campos de importe lo reconocen por
// el ritmo y lo devuelven a como estaba.
//
// Una persona no teclea cuatro caracteres seguidos con menos de 40 ms entre cada uno y el
// siguiente, ni el Enter a ese ritmo; una tecla apretada que se repite sola no cuenta
// (sus repeticiones cortan la ráfaga, y el Enter que sigue llega a mano, más tarde).
import { useRef } from 'react';
import type { KeyboardEvent } from 'react';

export const PAUSA_DEL_LECTOR_MS = 40;
export const LARGO_DEL_LECTOR = 4;

export const TEXTO_CODIGO_EN_IMPORTE = 'Eso lo pasó el lector de códigos, y acá no va un código: escribí el número con el teclado.';

type Tecla = Pick<KeyboardEvent, 'key' | 'repeat' | 'ctrlKey' | 'altKey' | 'metaKey'>;

// La ráfaga que se viene tecleando en un campo: los instantes de sus teclas y el texto que
// tenía el campo antes de la primera.
export class Rafaga {
  private instantes: number[] = [];
  private antes = '';

  // Anota una tecla. Devuelve el texto de antes de la ráfaga cuando la tecla es el Enter
  // que cierra una pasada del lector; si no, null.
  tecla(t: Tecla, ahora: number, valor: string): string | null {
    const ultimo = this.instantes.at(-1);
    const seguida = ultimo !== undefined && ahora - ultimo <= PAUSA_DEL_LECTOR_MS;
    if (t.key === 'Enter') {
      const delLector = seguida && this.instantes.length >= LARGO_DEL_LECTOR && !t.repeat;
      const antes = this.antes;
      this.instantes = [];
      return delLector ? antes : null;
    }
    if (t.key.length !== 1 || t.repeat || t.ctrlKey || t.altKey || t.metaKey) {
      this.instantes = [];
      return null;
    }
    if (!seguida) {
      this.instantes = [];
      this.antes = valor;
    }
    this.instantes.push(ahora);
    return null;
  }
}

// Para el onKeyDown de un campo de importe: con el Enter de una pasada del lector, frena
// la tecla (nadie más la ve: ni el campo, ni el diálogo, ni la venta) y llama a `alLeer`
// con el texto que el campo tenía antes. Devuelve si la frenó.
export function useCampoSinLector(alLeer: (antes: string) => void): (e: KeyboardEvent<HTMLInputElement>) => boolean {
  const rafaga = useRef(new Rafaga());
  return (e) => {
    // El reloj de la página, no el del evento: las pruebas lo detienen para teclear a
    // ritmo de lector sin depender de lo cargada que esté la máquina.
    const antes = rafaga.current.tecla(e, performance.now(), e.currentTarget.value);
    if (antes === null) return false;
    e.preventDefault();
    e.stopPropagation();
    alLeer(antes);
    return true;
  };
}
