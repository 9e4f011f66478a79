// La ficha de un cliente o de un proveedor sin React: el formulario, el tipo de documento
// que se deduce al escribir el número, la regla de la condición frente al IVA, las
// revisiones y el registro que se manda a la caja.
import { documento_formatear, documento_tipo_sugerir, documento_validar } from '../../formato/formato';

export const CONDICIONES = [
  { valor: 'consumidor_final', etiqueta: 'Consumidor final' },
  { valor: 'responsable_inscripto', etiqueta: 'Responsable inscripto' },
  { valor: 'monotributo', etiqueta: 'Monotributo' },
  { valor: 'exento', etiqueta: 'Exento' },
  { valor: 'no_responsable', etiqueta: 'No responsable' },
];
export function condicion_etiqueta(valor: string | null | undefined): string {
  return (CONDICIONES.find((c) => c.valor === valor) ?? CONDICIONES[0]).etiqueta;
}

export type Ficha = {
  id: string;
  nombre: string;
  docTipo: number;
  docNro: string;
  condicionIva: string | null;
  email: string | null;
  telefono: string | null;
  domicilio: string | null;
  notas: string | null;
  activo: boolean;
  nombreFantasia?: string | null;
  cbu?: string | null;
  aliasCbu?: string | null;
};

export type FormularioDeFicha = {
  nombre: string;
  docTipo: number;
  docNro: string;
  condicionIva: string;
  email: string;
  telefono: string;
  domicilio: string;
  notas: string;
  nombreFantasia: string;
  cbu: string;
  aliasCbu: string;
};

export const FICHA_NUEVA: FormularioDeFicha = {
  nombre: '',
  docTipo: 99,
  docNro: '',
  condicionIva: 'consumidor_final',
  email: '',
  telefono: '',
  domicilio: '',
  notas: '',
  nombreFantasia: '',
  cbu: '',
  aliasCbu: '',
};

export function formulario_desde(f: Ficha): FormularioDeFicha {
  return {
    nombre: f.nombre,
    docTipo: f.docTipo,
    docNro: f.docNro ?? '',
    condicionIva: f.condicionIva ?? 'consumidor_final',
    email: f.email ?? '',
    telefono: f.telefono ?? '',
    domicilio: f.domicilio ?? '',
    notas: f.notas ?? '',
    nombreFantasia: f.nombreFantasia ?? '',
    cbu: f.cbu ?? '',
    aliasCbu: f.aliasCbu ?? '',
  };
}

const con_clave = (tipo: number) => tipo === 80 || tipo === 86;

function condicion_por_tipo(tipo: number, condicion: string): string {
  if (con_clave(tipo)) return condicion === 'consumidor_final' ? 'responsable_inscripto' : condicion;
  return 'consumidor_final';
}

export function numero_cambiar(f: FormularioDeFicha, texto: string): FormularioDeFicha {
  const docTipo = documento_tipo_sugerir(texto, f.docTipo);
  return { ...f, docNro: texto, docTipo, condicionIva: condicion_por_tipo(docTipo, f.condicionIva) };
}

export function tipo_elegir(f: FormularioDeFicha, docTipo: number): FormularioDeFicha {
  return { ...f, docTipo, condicionIva: condicion_por_tipo(docTipo, f.condicionIva) };
}

export function documento_mostrar(tipo: number, nro: string | null | undefined): string {
  return nro ? documento_formatear(tipo, nro) : '—';
}

const recortado = (t: string) => (t.trim() === '' ? null : t.trim());

export type Revisada = { ok: true; datos: Record<string, unknown> } | { ok: false; error: string; campo: 'nombre' | 'docNro' };

export function ficha_revisar(f: FormularioDeFicha, conDatosDeProveedor: boolean): Revisada {
  const nombre = f.nombre.trim().replace(/\s+/g, ' ');
  if (nombre === '') return { ok: false, error: 'Poné un nombre.', campo: 'nombre' };
  const doc = documento_validar(f.docTipo, f.docNro);
  if (doc) return { ok: false, error: doc, campo: 'docNro' };
  const digitos = f.docNro.replace(/\D/g, '');
  const datos: Record<string, unknown> = {
    nombre,
    docTipo: digitos === '' ? 99 : f.docTipo,
    docNro: digitos,
    condicionIva: f.condicionIva,
    email: recortado(f.email),
    telefono: recortado(f.telefono),
    domicilio: recortado(f.domicilio),
    notas: recortado(f.notas),
  };
  if (conDatosDeProveedor) {
    datos.nombreFantasia = recortado(f.nombreFantasia);
    datos.cbu = recortado(f.cbu);
    datos.aliasCbu = recortado(f.aliasCbu);
  }
  return { ok: true, datos };
}
