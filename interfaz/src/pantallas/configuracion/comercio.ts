// Los datos del comercio: el formulario (todo texto) y su revisión antes de mandar.
// Lo comparten la sección de la configuración y el primer paso del asistente.
import { alicuota_leer, alicuota_mostrar, cuit_valido } from '../../formato/formato';

export type IngresosBrutos = {
  jurisdiccion: string;
  regimen: string;
  alicuotaBp: number | null;
  tratamiento: string;
};

export type DatosComercio = {
  razonSocial: string | null;
  cuit: string | null;
  domicilio: string | null;
  condicionIva: string;
  ingresosBrutos: string | null;
  inicioActividades: string | null;
  ingresosBrutosDelComercio: IngresosBrutos | null;
};

export type FormularioComercio = {
  razonSocial: string;
  cuit: string;
  domicilio: string;
  condicionIva: string;
  ingresosBrutos: string;
  inicioActividades: string;
  regimenIngresosBrutos: string;
  jurisdiccionIngresosBrutos: string;
  alicuotaIngresosBrutos: string;
  tratamientoIngresosBrutos: string;
};

export const CONDICIONES_IVA = [
  ['responsable_inscripto', 'Responsable inscripto'],
  ['monotributo', 'Monotributo'],
  ['exento', 'Exento'],
  ['no_responsable', 'No estoy inscripto'],
] as const;

export const REGIMENES = [
  ['local', 'Contribuyente local'],
  ['convenio_multilateral', 'Convenio Multilateral'],
  ['simplificado', 'Régimen Simplificado'],
] as const;

export const TRATAMIENTOS = [
  ['gravada', 'Gravada'],
  ['exenta', 'Exenta'],
  ['beneficio', 'Con beneficio fiscal'],
] as const;

export const JURISDICCIONES = [
  ['caba', 'Ciudad Autónoma de Buenos Aires'],
  ['buenos_aires', 'Buenos Aires'],
  ['catamarca', 'Catamarca'],
  ['chaco', 'Chaco'],
  ['chubut', 'Chubut'],
  ['cordoba', 'Córdoba'],
  ['corrientes', 'Corrientes'],
  ['entre_rios', 'Entre Ríos'],
  ['formosa', 'Formosa'],
  ['jujuy', 'Jujuy'],
  ['la_pampa', 'La Pampa'],
  ['la_rioja', 'La Rioja'],
  ['mendoza', 'Mendoza'],
  ['misiones', 'Misiones'],
  ['neuquen', 'Neuquén'],
  ['rio_negro', 'Río Negro'],
  ['salta', 'Salta'],
  ['san_juan', 'San Juan'],
  ['san_luis', 'San Luis'],
  ['santa_cruz', 'Santa Cruz'],
  ['santa_fe', 'Santa Fe'],
  ['santiago_del_estero', 'Santiago del Estero'],
  ['tierra_del_fuego', 'Tierra del Fuego, Antártida e Islas del Atlántico Sur'],
  ['tucuman', 'Tucumán'],
] as const;

export function etiqueta_de(tabla: readonly (readonly [string, string])[], id: string | null | undefined): string {
  return tabla.find(([k]) => k === id)?.[1] ?? '';
}

const CON_ALICUOTA = new Set(['caba', 'mendoza', 'entre_rios']);
const REGIMEN_CON_ALICUOTA = new Set(['local', 'convenio_multilateral']);

export function lleva_alicuota(jurisdiccion: string, regimen: string): boolean {
  return CON_ALICUOTA.has(jurisdiccion) && REGIMEN_CON_ALICUOTA.has(regimen);
}

// 350 → "3,50": los puntos básicos como por ciento con dos decimales, sin el signo.
export function alicuota_para_editar(bp: number | null): string {
  return bp === null ? '' : alicuota_mostrar(bp).replace('%', '');
}

export function formulario_de(d: DatosComercio): FormularioComercio {
  const ib = d.ingresosBrutosDelComercio;
  return {
    razonSocial: d.razonSocial ?? '',
    cuit: d.cuit ?? '',
    domicilio: d.domicilio ?? '',
    condicionIva: d.condicionIva ?? '',
    ingresosBrutos: d.ingresosBrutos ?? '',
    inicioActividades: d.inicioActividades ?? '',
    regimenIngresosBrutos: ib?.regimen ?? '',
    jurisdiccionIngresosBrutos: ib?.jurisdiccion ?? '',
    alicuotaIngresosBrutos: alicuota_para_editar(ib?.alicuotaBp ?? null),
    tratamientoIngresosBrutos: ib?.tratamiento ?? 'gravada',
  };
}

export const FORMULARIO_VACIO: FormularioComercio = formulario_de({
  razonSocial: null,
  cuit: null,
  domicilio: null,
  condicionIva: '',
  ingresosBrutos: null,
  inicioActividades: null,
  ingresosBrutosDelComercio: null,
});

type FallaDeCampo = { error: string; campo: keyof FormularioComercio };
const nulo = (t: string) => (t.trim() === '' ? null : t.trim());

export function comercio_revisar(f: FormularioComercio): { datos: DatosComercio } | { falla: FallaDeCampo } {
  const cuit = f.cuit.replace(/\D/g, '');
  if (cuit !== '' && !cuit_valido(cuit))
    return { falla: { error: 'Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.', campo: 'cuit' } };
  if (!CONDICIONES_IVA.some(([k]) => k === f.condicionIva))
    return { falla: { error: 'Elegí tu condición frente al IVA.', campo: 'condicionIva' } };
  let ib: IngresosBrutos | null = null;
  const regimen = f.regimenIngresosBrutos;
  const jurisdiccion = f.jurisdiccionIngresosBrutos;
  if (regimen !== '' || jurisdiccion !== '') {
    if (regimen === '') return { falla: { error: 'Elegí el régimen.', campo: 'regimenIngresosBrutos' } };
    if (jurisdiccion === '') return { falla: { error: 'Elegí la jurisdicción.', campo: 'jurisdiccionIngresosBrutos' } };
    if (!lleva_alicuota(jurisdiccion, regimen)) ib = { jurisdiccion, regimen, alicuotaBp: null, tratamiento: 'gravada' };
    else {
      const tratamiento = f.tratamientoIngresosBrutos;
      if (!TRATAMIENTOS.some(([k]) => k === tratamiento))
        return { falla: { error: 'Elegí cómo está la operación.', campo: 'tratamientoIngresosBrutos' } };
      let alicuotaBp: number | null = null;
      if (tratamiento !== 'exenta') {
        if (f.alicuotaIngresosBrutos.trim() === '')
          return { falla: { error: 'Escribí la alícuota.', campo: 'alicuotaIngresosBrutos' } };
        alicuotaBp = alicuota_leer(f.alicuotaIngresosBrutos);
        if (alicuotaBp === null)
          return {
            falla: { error: 'La alícuota va de 0 a 100, con hasta dos decimales.', campo: 'alicuotaIngresosBrutos' },
          };
      }
      ib = { jurisdiccion, regimen, alicuotaBp, tratamiento };
    }
  }
  return {
    datos: {
      razonSocial: nulo(f.razonSocial),
      cuit: cuit === '' ? null : cuit,
      domicilio: nulo(f.domicilio),
      condicionIva: f.condicionIva,
      ingresosBrutos: nulo(f.ingresosBrutos),
      inicioActividades: nulo(f.inicioActividades),
      ingresosBrutosDelComercio: ib,
    },
  };
}

// Los campos que el asistente pliega bajo "Más datos del comercio".
export const CAMPOS_PLEGADOS: ReadonlySet<string> = new Set([
  'domicilio',
  'ingresosBrutos',
  'inicioActividades',
  'regimenIngresosBrutos',
  'jurisdiccionIngresosBrutos',
  'alicuotaIngresosBrutos',
  'tratamientoIngresosBrutos',
]);
