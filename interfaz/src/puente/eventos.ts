// Los eventos de la caja llegan por un solo WebSocket (/eventos), cada uno como
// {"evento": nombre, "datos": carga}. Si la conexión se corta se vuelve a abrir con
// espera creciente; los que se perdieron mientras tanto no se recuperan, así que al
// reconectar se avisa a quien quiera releer su estado.
import { hay_escritorio } from './comando';

type Manejador = (datos: unknown) => void;

const suscripciones = new Map<string, Set<Manejador>>();
const al_reconectar = new Set<() => void>();
let socket: WebSocket | null = null;
let espera_ms = 250;
let ya_conecto = false;

const ESPERA_MAXIMA_MS = 5000;

function conectar(): void {
  const ws = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/eventos`);
  socket = ws;
  ws.onopen = () => {
    espera_ms = 250;
    if (ya_conecto) for (const f of [...al_reconectar]) f();
    ya_conecto = true;
  };
  ws.onmessage = (m) => {
    let mensaje: { evento?: unknown; datos?: unknown };
    try {
      mensaje = JSON.parse(String(m.data));
    } catch {
      return;
    }
    if (typeof mensaje.evento !== 'string') return;
    for (const f of [...(suscripciones.get(mensaje.evento) ?? [])]) {
      try {
        f(mensaje.datos ?? null);
      } catch (e) {
        console.error(`[zoq] el manejador de «${mensaje.evento}» falló`, e);
      }
    }
  };
  ws.onclose = () => {
    socket = null;
    setTimeout(conectar, espera_ms);
    espera_ms = Math.min(espera_ms * 2, ESPERA_MAXIMA_MS);
  };
}

function asegurar_conexion(): void {
  if (!socket) {
    try {
      conectar();
    } catch (e) {
      console.warn('No se pudo escuchar los eventos de la caja:', e);
    }
  }
}

export function evento_escuchar(nombre: string, manejador: Manejador): () => void {
  if (!hay_escritorio()) return () => {};
  asegurar_conexion();
  let lista = suscripciones.get(nombre);
  if (!lista) suscripciones.set(nombre, (lista = new Set()));
  // Un envoltorio propio: el mismo manejador suscrito dos veces se quita de a uno.
  const propio: Manejador = (d) => manejador(d);
  lista.add(propio);
  return () => {
    lista.delete(propio);
  };
}

export function eventos_al_reconectar(f: () => void): () => void {
  al_reconectar.add(f);
  return () => {
    al_reconectar.delete(f);
  };
}

// Los avisos que la página se manda a sí misma, por eventos de la ventana y sin carga.
// Cada nombre vive sólo acá, y se avisa y se escucha sólo con estas dos funciones: así
// eventos.test.ts revisa en las fuentes que cada aviso tenga quien lo mande y quien lo
// escuche. Un nombre escrito a mano en otro lado sería un aviso que nadie oye.
export const EVENTOS_DE_LA_PAGINA = {
  // Se guardó un ajuste general: el bloqueo y el pase rápido lo vuelven a leer.
  EVENTO_GENERAL_CAMBIO: 'brasvolen:general-cambio',
  // Cambió algo de lo que falta configurar (un producto, el turno abierto desde el panel):
  // el panel de primeros pasos vuelve a leer qué falta.
  EVENTO_PRIMEROS_PASOS: 'brasvolen:primeros-pasos-releer',
} as const;
export const { EVENTO_GENERAL_CAMBIO, EVENTO_PRIMEROS_PASOS } = EVENTOS_DE_LA_PAGINA;
export type EventoDeLaPagina = (typeof EVENTOS_DE_LA_PAGINA)[keyof typeof EVENTOS_DE_LA_PAGINA];

export function pagina_avisar(evento: EventoDeLaPagina): void {
  window.dispatchEvent(new Event(evento));
}

export function pagina_escuchar(evento: EventoDeLaPagina, f: () => void): () => void {
  // Un envoltorio propio, como en evento_escuchar: la misma función anotada dos veces se
  // quita de a una.
  const propio = () => f();
  window.addEventListener(evento, propio);
  return () => window.removeEventListener(evento, propio);
}
