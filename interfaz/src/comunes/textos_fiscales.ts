// Los textos de por qué la caja no factura o por qué no salió una factura.

const MOTIVOS_DE_FALLA: Readonly<Record<string, string>> = {
  sin_conexion_arca: 'No se pudo llegar a ARCA.',
  sin_certificado: 'La cuenta fiscal no tiene conexión con ARCA. Conectala desde Brasvolen.',
  certificado_vencido: 'La conexión con ARCA de la cuenta fiscal venció. Renovala desde Brasvolen.',
  sin_punto_venta: 'La caja no tiene punto de venta.',
  sin_datos_fiscales: 'La organización no tiene sus datos fiscales cargados.',
  sin_situacion_fiscal: 'La cuenta de Brasvolen no tiene su situación fiscal en condiciones. Hay que revisarla en Brasvolen.',
  punto_venta_inactivo: 'El punto de venta de la caja está dado de baja.',
  espera_factura_original: 'La venta original espera su factura.',
  rechazo_arca: 'ARCA rechazó el comprobante.',
  no_cierra: 'El comprobante no da el total cobrado.',
  reloj_de_la_caja: 'El reloj de la caja no está en hora.',
  receptor_invalido: 'Los datos del cliente no sirven para facturar.',
  fuera_de_ventana: 'Pasó el plazo de ARCA para facturar esa fecha.',
  fecha_anterior_al_ultimo: 'ARCA ya tiene un comprobante con fecha posterior.',
};

export function motivo_fiscal_texto(motivo: string | null | undefined, detalle?: string | null): string {
  const d = detalle?.trim() ?? '';
  if (motivo === 'rechazo_arca' && d !== '') return `ARCA rechazó el comprobante: ${d}`;
  if (motivo && Object.hasOwn(MOTIVOS_DE_FALLA, motivo)) return MOTIVOS_DE_FALLA[motivo];
  return d !== '' ? d : 'No se pudo emitir la factura.';
}

// Por qué la cuenta no deja facturar a la caja (los motivos de sus datos fiscales).
const MOTIVOS_DEL_ESTADO: Readonly<Record<string, string>> = {
  sin_situacion_fiscal: 'La cuenta no tiene su situación fiscal en condiciones.',
  sin_datos_fiscales: 'La cuenta no tiene sus datos fiscales cargados.',
  sin_punto_venta: 'La caja no tiene punto de venta.',
  punto_venta_inactivo: 'El punto de venta de la caja está dado de baja.',
  sin_certificado: 'La cuenta fiscal no tiene conexión con ARCA. Conectala desde Brasvolen.',
  certificado_vencido: 'La conexión con ARCA de la cuenta fiscal venció. Renovala desde Brasvolen.',
};
const NO_HABILITADA = 'La caja no está habilitada para facturar.';

type Vinculo = {
  vinculada: boolean;
  ultimaSincronizacionOk: boolean | null;
  requiereActualizar: boolean;
  datosFiscales: unknown;
};

// Null cuando la caja puede facturar; si no, el porqué, la primera regla que aplica.
export function estado_fiscal_texto(v: Vinculo | null): string | null {
  if (!v?.vinculada) return 'La caja no está vinculada a Brasvolen.';
  if (v.ultimaSincronizacionOk === false) return 'Sin conexión con Brasvolen.';
  if (v.requiereActualizar) return 'La caja necesita actualizarse.';
  const datos = v.datosFiscales as { puedeEmitir?: boolean; motivos?: unknown } | null;
  if (!datos) return 'Faltan los datos de facturación de la cuenta.';
  if (datos.puedeEmitir === true) return null;
  const motivos = Array.isArray(datos.motivos) ? datos.motivos : [];
  if (motivos.length === 0) return NO_HABILITADA;
  const textos = motivos.map((m) => (typeof m === 'string' && Object.hasOwn(MOTIVOS_DEL_ESTADO, m) ? MOTIVOS_DEL_ESTADO[m] : NO_HABILITADA));
  return [...new Set(textos)].join(' ');
}

export const veredicto_fiscal = (texto: string | null): string => (texto === null ? 'Puede facturar' : 'No puede facturar');
