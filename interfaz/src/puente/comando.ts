// El puente de comandos: toda llamada a la caja pasa por comando_llamar, que nunca tira.
// La caja atiende en su propio servidor local (POST /comando/<nombre>): 200 con el
// resultado, 422 con el ErrorZoq, y cualquier otra cosa es una falla inesperada.

import type { ArgumentosDe, ArgumentosDeLlamada, NombreDeComando, ResultadoDe } from './comandos';

export const CODIGOS_DE_ERROR = [
  'validacion',
  'no_encontrado',
  'duplicado',
  'modo_prueba',
  'no_autorizado',
  'ya_hay_usuarios',
  'baja_propia',
  'ultimo_admin',
  'turno_ya_abierto',
  'sin_turno_abierto',
  'base',
  'interno',
  'sin_conexion',
  'vinculacion_cancelada',
  'vinculacion_rechazada',
  'vinculacion_vencida',
  'caja_bloqueada',
  'medio_pago_cambiado',
] as const;

export type CodigoDeError = (typeof CODIGOS_DE_ERROR)[number];

export type ResultadoDeComando<T = unknown> =
  | { ok: true; data: T }
  | { ok: false; error: string; codigo: CodigoDeError; ayuda?: string; campo?: string };

export type Argumentos = Record<string, unknown>;

const SEGUNDO = 1000;
const MINUTO = 60 * SEGUNDO;
const PLAZO_COMUN = 20 * SEGUNDO;

// null: se espera lo que haga falta.
export const PLAZOS_POR_COMANDO: Readonly<Record<string, number | null>> = {
  vinculacion_iniciar_navegador: null,
  vinculacion_esperar_codigo: null,
  general_elegir_carpeta: null,
  venta_facturar: 45 * SEGUNDO,
  ticket_imprimir: 30 * SEGUNDO,
  anulacion_imprimir: 30 * SEGUNDO,
  impresora_imprimir_prueba: 30 * SEGUNDO,
  etiquetas_imprimir_termica: 60 * SEGUNDO,
  cajon_abrir: 30 * SEGUNDO,
  impresora_listar_del_sistema: 30 * SEGUNDO,
  vinculacion_iniciar_codigo: 45 * SEGUNDO,
  vinculacion_desvincular: 90 * SEGUNDO,
  vinculacion_comercio_subir: 90 * SEGUNDO,
  catalogo_subir_a_la_cuenta: 5 * MINUTO,
  sincronizacion_ahora: 5 * MINUTO,
  sincronizacion_reintentar_rechazadas: 5 * MINUTO,
  ventas_previas_subir: 5 * MINUTO,
  sincronizar_fichas_ahora: 2 * MINUTO,
  respaldo_crear: 5 * MINUTO,
  respaldo_restaurar: 10 * MINUTO,
  caja_reiniciar: 5 * MINUTO,
  importacion_previsualizar: 5 * MINUTO,
  importacion_confirmar: 10 * MINUTO,
  exportacion_planilla: 5 * MINUTO,
  precios_masivos_aplicar: 5 * MINUTO,
  informe_exportar_excel: 2 * MINUTO,
  turno_exportar_excel: 2 * MINUTO,
  bitacora_exportar_excel: 2 * MINUTO,
  actualizacion_buscar: 2 * MINUTO,
  actualizacion_aplicar: 15 * MINUTO,
} satisfies Partial<Record<NombreDeComando, number | null>>;

export function plazo_del_comando(nombre: string): number | null {
  return Object.hasOwn(PLAZOS_POR_COMANDO, nombre) ? PLAZOS_POR_COMANDO[nombre] : PLAZO_COMUN;
}

const PLAZO_AGOTADO = 'La caja tardó demasiado en responder';
const AYUDA_INESPERADA = 'Probá de nuevo. Si sigue pasando, cerrá y volvé a abrir Brasvolen ZOQ.';

const SIN_ESCRITORIO: ResultadoDeComando<never> = {
  ok: false,
  error: 'Esta pantalla necesita la app de escritorio de Brasvolen ZOQ.',
  codigo: 'interno',
  ayuda: 'El catálogo y el stock viven en la caja: abrí Brasvolen ZOQ desde el escritorio.',
};

// La caja deja esta cookie (sin secreto, legible) junto con la de la llave al entrar.
const MARCA_DE_ESCRITORIO = 'zoq_escritorio=1';

export function hay_escritorio(): boolean {
  if (typeof document === 'undefined') return false;
  return document.cookie.split(';').some((c) => c.trim() === MARCA_DE_ESCRITORIO);
}

class PlazoAgotado extends Error {
  constructor(nombre: string) {
    super(`${PLAZO_AGOTADO}: ${nombre}`);
  }
}

// El rechazo de la caja: el ErrorZoq tal cual, o un texto plano (comando desconocido,
// argumento que no se decodifica), que cuenta como inesperado.
class RechazoDelPuente extends Error {
  constructor(
    readonly estado: number,
    readonly cuerpo: unknown,
  ) {
    super(`HTTP ${estado}`);
  }
}

async function invocar(nombre: string, argumentos: Argumentos): Promise<unknown> {
  const respuesta = await fetch('/comando/' + encodeURIComponent(nombre), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(argumentos),
    credentials: 'same-origin',
  });
  if (respuesta.status === 200) return respuesta.json();
  const texto = await respuesta.text();
  let cuerpo: unknown = texto;
  if (respuesta.status === 422) {
    try {
      cuerpo = JSON.parse(texto);
    } catch {
      // queda el texto: es una falla inesperada
    }
  }
  throw new RechazoDelPuente(respuesta.status, cuerpo);
}

function con_plazo<T>(nombre: string, promesa: Promise<T>): Promise<T> {
  const plazo = plazo_del_comando(nombre);
  if (plazo === null) return promesa;
  let reloj: ReturnType<typeof setTimeout> | undefined;
  const vencimiento = new Promise<never>((_, rechazar) => {
    reloj = setTimeout(() => rechazar(new PlazoAgotado(nombre)), plazo);
  });
  return Promise.race([promesa, vencimiento]).finally(() => clearTimeout(reloj));
}

function es_error_de_la_caja(
  v: unknown,
): v is { codigo: CodigoDeError; mensaje: string; ayuda?: unknown; campo?: unknown } {
  if (typeof v !== 'object' || v === null) return false;
  const o = v as Record<string, unknown>;
  return (
    typeof o.mensaje === 'string' && (CODIGOS_DE_ERROR as readonly unknown[]).includes(o.codigo)
  );
}

type Observador = (nombre: string, argumentos: Argumentos | undefined, r: ResultadoDeComando) => void;
const observadores: Observador[] = [];
const oyentes_no_autorizado: (() => void)[] = [];

function quitar<T>(lista: T[], f: T): () => void {
  return () => {
    const i = lista.indexOf(f);
    if (i >= 0) lista.splice(i, 1);
  };
}

// Sobre una copia, para que uno pueda quitarse mientras corre; uno roto no corta a los
// demás ni a quien llamó.
function avisar_a<T>(lista: T[], llamar: (f: T) => void): void {
  for (const f of [...lista]) {
    try {
      llamar(f);
    } catch {
      // tragado a propósito
    }
  }
}

export function comandos_observar(f: Observador): () => void {
  observadores.push(f);
  return quitar(observadores, f);
}

export function no_autorizado_escuchar(f: () => void): () => void {
  oyentes_no_autorizado.push(f);
  return quitar(oyentes_no_autorizado, f);
}

export function es_plazo_agotado(r: ResultadoDeComando): boolean {
  return !r.ok && r.error === PLAZO_AGOTADO;
}

export function comando_llamar<N extends NombreDeComando>(
  nombre: N,
  ...[argumentos]: ArgumentosDeLlamada<N>
): Promise<ResultadoDeComando<ResultadoDe<N>>> {
  return comando_llamar_de(nombre, argumentos);
}

// Lo mismo para quien recibe el nombre como parámetro (las lecturas comunes de las pantallas):
// con el nombre genérico, los argumentos opcionales no se pueden resolver en la firma de arriba.
export async function comando_llamar_de<N extends NombreDeComando>(
  nombre: N,
  argumentos?: ArgumentosDe<N>,
): Promise<ResultadoDeComando<ResultadoDe<N>>> {
  if (!hay_escritorio()) return SIN_ESCRITORIO;

  let resultado: ResultadoDeComando<ResultadoDe<N>>;
  try {
    // La forma de la respuesta es la que declara el mapa de comandos; la caja no se revisa acá.
    const data = (await con_plazo(nombre, invocar(nombre, argumentos ?? {}))) as ResultadoDe<N>;
    resultado = { ok: true, data };
  } catch (causa) {
    const cuerpo = causa instanceof RechazoDelPuente ? causa.cuerpo : undefined;
    if (causa instanceof RechazoDelPuente && causa.estado === 422 && es_error_de_la_caja(cuerpo)) {
      resultado = { ok: false, error: cuerpo.mensaje, codigo: cuerpo.codigo };
      if (typeof cuerpo.ayuda === 'string') resultado.ayuda = cuerpo.ayuda;
      if (typeof cuerpo.campo === 'string') resultado.campo = cuerpo.campo;
      if (cuerpo.codigo === 'no_autorizado') avisar_a(oyentes_no_autorizado, (f) => f());
    } else {
      console.error(`[zoq] el comando ${nombre} falló de forma inesperada`, cuerpo ?? causa);
      resultado = {
        ok: false,
        error: causa instanceof PlazoAgotado ? PLAZO_AGOTADO : 'No se pudo completar la operación.',
        codigo: 'interno',
        ayuda: AYUDA_INESPERADA,
      };
    }
  }

  avisar_a(observadores, (f) => f(nombre, argumentos as Argumentos | undefined, resultado));
  return resultado;
}
