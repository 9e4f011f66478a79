// Las etiquetas de las balanzas que imprimen: un EAN-13 cuyo prefijo dice que es de
// balanza, con el PLU del artículo y el peso en gramos o el precio en centavos.

export type FormatoBalanza = { tipo: 'peso' | 'precio'; prefijoDesde: number; prefijoHasta: number; largoPlu: number };

export const FORMATO_DE_FABRICA: FormatoBalanza = { tipo: 'peso', prefijoDesde: 20, prefijoHasta: 29, largoPlu: 5 };

export type EtiquetaDeBalanza = {
  prefijo: string;
  plu: string;
  pluSinCeros: string;
  codigoCorto: string;
  tipo: FormatoBalanza['tipo'];
  valor: number;
};

export function formato_valido(f: FormatoBalanza): boolean {
  const enteros = [f.prefijoDesde, f.prefijoHasta, f.largoPlu].every(Number.isInteger);
  return (
    enteros &&
    f.prefijoDesde >= 20 &&
    f.prefijoDesde <= f.prefijoHasta &&
    f.prefijoHasta <= 29 &&
    f.largoPlu >= 3 &&
    f.largoPlu <= 6 &&
    (f.tipo === 'peso' || f.tipo === 'precio')
  );
}

export function digito_verificador(doce: string): number {
  let suma = 0;
  for (let i = 0; i < 12; i++) suma += Number(doce[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (suma % 10)) % 10;
}

export function es_ean13(texto: string): boolean {
  const t = texto.trim();
  return /^\d{13}$/.test(t) && Number(t[12]) === digito_verificador(t);
}

export function etiqueta_leer(texto: string, f: FormatoBalanza): EtiquetaDeBalanza | null {
  if (!formato_valido(f) || !es_ean13(texto)) return null;
  const t = texto.trim();
  const prefijo = t.slice(0, 2);
  if (Number(prefijo) < f.prefijoDesde || Number(prefijo) > f.prefijoHasta) return null;
  const plu = t.slice(2, 2 + f.largoPlu);
  const valor = Number(t.slice(2 + f.largoPlu, 12));
  if (valor === 0) return null;
  return { prefijo, plu, pluSinCeros: plu.replace(/^0+(?=\d)/, ''), codigoCorto: prefijo + plu, tipo: f.tipo, valor };
}

type ProductoDeBalanza = { nombre: string; unidad: string; precioFinalCents: number; codigo?: string | null };

// La cantidad en milésimas que pone la etiqueta, o el texto de por qué no se vende.
export function cantidad_de_etiqueta(e: EtiquetaDeBalanza, p: ProductoDeBalanza): { cantidadMili: number } | { error: string } {
  const sinPrecio = `«${p.nombre}» no tiene precio. Ponéselo en Productos y volvé a pasar la etiqueta.`;
  if (p.precioFinalCents <= 0) return { error: sinPrecio };
  if (e.tipo === 'peso') {
    if (p.unidad !== 'kg') return { error: `La etiqueta trae el peso y «${p.nombre}» no se vende por kilo. Cambiale la unidad en Productos.` };
    return { cantidadMili: e.valor };
  }
  const precio = BigInt(p.precioFinalCents);
  const mili = Number((BigInt(e.valor) * 1000n * 2n + precio) / (2n * precio));
  return mili === 0 ? { error: sinPrecio } : { cantidadMili: mili };
}

// Un código numérico igual al PLU, con o sin ceros adelante.
export function codigo_es_el_plu(codigo: string | null | undefined, pluSinCeros: string): boolean {
  const c = (codigo ?? '').trim();
  return /^\d+$/.test(c) && c.replace(/^0+(?=\d)/, '') === pluSinCeros;
}

export const sin_producto_del_plu = (plu: string): string =>
  `La etiqueta de balanza trae el PLU ${plu} y ningún producto lo tiene. Cargalo como código o como código de barras corto.`;
