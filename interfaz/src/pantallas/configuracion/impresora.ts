import { LARGOS } from '../../comunes/largos';
// El formulario de la impresora: se edita todo como texto y se revisa antes de mandar.
// Lo comparten la sección de la configuración y el paso del asistente.
export type Destino = 'sistema' | 'red' | 'archivo';

export type ConfigImpresora = {
  habilitada: boolean;
  destino: Destino;
  nombre: string | null;
  host: string | null;
  puerto: number | null;
  anchoMm: number;
  copias: number;
  abrirCajon: boolean;
  encabezado: string | null;
  pie: string | null;
  qr: 'nativo' | 'imagen';
};

export type FormularioImpresora = {
  habilitada: boolean;
  destino: Destino;
  nombre: string;
  host: string;
  puerto: string;
  anchoMm: string;
  copias: string;
  abrirCajon: boolean;
  encabezado: string;
  pie: string;
  qr: 'nativo' | 'imagen';
};

export type ImpresoraDelSistema = { nombre: string; predeterminada: boolean };

export const PUERTO_COMUN = 9100;
export const COPIAS_MAXIMAS = 5;
// El sistema que nombran los textos de la impresora.
export const SISTEMA = 'Windows';

export const DESTINOS: { id: Destino; etiqueta: string; detalle: string }[] = [
  { id: 'sistema', etiqueta: 'Conectada a esta computadora', detalle: `La que está enchufada acá y ${SISTEMA} ya conoce.` },
  { id: 'red', etiqueta: 'Por la red (IP)', detalle: 'La que está en otro lado del local y tiene su propia dirección.' },
  { id: 'archivo', etiqueta: 'Un archivo', detalle: 'Para ver cómo sale el ticket sin impresora.' },
];

export function formulario_de(c: ConfigImpresora): FormularioImpresora {
  return {
    habilitada: c.habilitada,
    destino: c.destino,
    nombre: c.nombre ?? '',
    host: c.host ?? '',
    puerto: c.puerto === null ? '' : String(c.puerto),
    anchoMm: String(c.anchoMm),
    copias: String(c.copias),
    abrirCajon: c.abrirCajon,
    encabezado: c.encabezado ?? '',
    pie: c.pie ?? '',
    qr: c.qr,
  };
}

export function nombre_predeterminado(impresoras: readonly ImpresoraDelSistema[]): string {
  return (impresoras.find((i) => i.predeterminada) ?? impresoras[0])?.nombre ?? '';
}

// Elegir otro destino limpia el nombre; volver a elegir el mismo lo deja.
export function destino_elegir(
  f: FormularioImpresora,
  destino: Destino,
  impresoras: readonly ImpresoraDelSistema[],
): FormularioImpresora {
  if (destino === f.destino) return f;
  return { ...f, destino, nombre: destino === 'sistema' ? nombre_predeterminado(impresoras) : '' };
}

type FallaDeFormulario = { error: string; campo: string };
const nulo_si_vacio = (t: string) => (t.trim() === '' ? null : t.trim());
const entero_entre = (t: string, min: number, max: number) => /^\d+$/.test(t) && Number(t) >= min && Number(t) <= max;

export function impresora_revisar(f: FormularioImpresora): { datos: ConfigImpresora } | { falla: FallaDeFormulario } {
  let puerto: number | null = null;
  if (f.destino === 'red') {
    if (f.host.trim() === '') return { falla: { error: 'Poné la dirección de la impresora de red.', campo: 'host' } };
    const p = f.puerto.trim();
    if (p === '') puerto = PUERTO_COMUN;
    else if (entero_entre(p, 1, 65535)) puerto = Number(p);
    else
      return {
        falla: { error: `Ese puerto no existe. Si no sabés cuál es, dejalo en ${PUERTO_COMUN}.`, campo: 'puerto' },
      };
  }
  const ancho = f.anchoMm.trim();
  if (ancho !== '58' && ancho !== '80') return { falla: { error: 'El papel es de 58 u 80 milímetros.', campo: 'anchoMm' } };
  const copias = f.copias.trim();
  if (!entero_entre(copias, 1, COPIAS_MAXIMAS))
    return { falla: { error: `Se imprime de 1 a ${COPIAS_MAXIMAS} veces el mismo ticket.`, campo: 'copias' } };
  const con_nombre = f.destino === 'sistema' || f.destino === 'archivo';
  return {
    datos: {
      habilitada: f.habilitada,
      destino: f.destino,
      nombre: con_nombre ? nulo_si_vacio(f.nombre) : null,
      host: f.destino === 'red' ? f.host.trim() : null,
      puerto,
      anchoMm: Number(ancho),
      copias: Number(copias),
      abrirCajon: f.abrirCajon,
      encabezado: nulo_si_vacio(f.encabezado),
      pie: nulo_si_vacio(f.pie),
      qr: f.qr,
    },
  };
}

export const LINEAS_DE_IMPUESTOS = 5;
export const LARGO_DE_LINEA = LARGOS['impuestos.renglon'];

export function impuestos_revisar(lineas: readonly string[]): { lineas: string[] } | { error: string; indice: number } {
  if (lineas.length > LINEAS_DE_IMPUESTOS) return { error: `Hasta ${LINEAS_DE_IMPUESTOS} líneas.`, indice: LINEAS_DE_IMPUESTOS };
  const limpias = lineas.map((l) => l.trim());
  for (const [i, l] of limpias.entries()) {
    if (l === '') return { error: 'Escribí el texto de la línea, o quitala.', indice: i };
    if ([...l].length > LARGO_DE_LINEA) return { error: `Hasta ${LARGO_DE_LINEA} caracteres.`, indice: i };
  }
  return { lineas: limpias };
}
