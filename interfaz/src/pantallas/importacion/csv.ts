// El CSV del usuario: UTF-8 estricto o, si no, Windows-1252; coma, punto y coma o
// tabulador; comillas dobles como en las planillas.
import { Recolector, type Celda, type Lectura } from './hoja';

export function texto_decodificar(bytes: Uint8Array): string {
  let t: string;
  try {
    t = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    t = new TextDecoder('windows-1252').decode(bytes);
  }
  return t.startsWith('\uFEFF') ? t.slice(1) : t;
}

export function separador_elegir(texto: string): string {
  const muestra = texto.split(/\r\n|\r|\n/, 10).join('\n');
  const contar = (c: string) => muestra.split(c).length - 1;
  let elegido = ',';
  let cuenta = contar(',');
  for (const c of [';', '\t']) {
    const n = contar(c);
    if (n > cuenta) {
      elegido = c;
      cuenta = n;
    }
  }
  return elegido;
}

// Cada línea es una fila, numerada desde 1 aunque esté en blanco; se guardan las que
// tienen algún campo.
export function csv_leer(texto: string): Lectura {
  const sep = separador_elegir(texto);
  const recolector = new Recolector();
  let numero = 0;
  let celdas: Celda[] = [];
  let campo = '';
  let entreComillas = false;
  let alPrincipio = true;
  const cerrarCampo = () => {
    celdas.push(campo === '' ? null : campo);
    campo = '';
    alPrincipio = true;
  };
  const cerrarFila = () => {
    cerrarCampo();
    numero++;
    if (celdas.some((c) => c !== null)) recolector.agregar(numero, celdas);
    celdas = [];
  };
  for (let i = 0; i < texto.length; i++) {
    const ch = texto[i];
    if (entreComillas) {
      if (ch === '"') {
        if (texto[i + 1] === '"') {
          campo += '"';
          i++;
        } else entreComillas = false;
      } else campo += ch;
      continue;
    }
    if (ch === '"' && alPrincipio) {
      entreComillas = true;
      alPrincipio = false;
    } else if (ch === sep) cerrarCampo();
    else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && texto[i + 1] === '\n') i++;
      cerrarFila();
    } else {
      campo += ch;
      alPrincipio = false;
    }
  }
  // La última fila sin salto de línea también cuenta.
  if (!alPrincipio || celdas.length > 0 || entreComillas) cerrarFila();
  return recolector.lectura;
}
