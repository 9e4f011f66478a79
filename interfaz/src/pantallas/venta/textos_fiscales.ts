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
