// Lo fiscal de la cuenta falsa: los datos fiscales de cada caja (con ETag), las facturas
// y notas de crédito pedidas por venta (la misma respuesta para la misma venta, siempre),
// la numeración correlativa "PPPP-NNNNNNNN", el CAE de 14 dígitos, la URL del QR, los
// resultados guionados por venta (pendiente, error, vencida, con demora) y la bajada de
// resultados con cursor.
import crypto from 'node:crypto';

const DATOS_POR_OMISION = {
  emisor: {
    razonSocial: 'Almacén Don Tito SRL',
    cuit: '30712345674',
    condicionIva: 'responsable_inscripto',
    domicilio: 'Av. Siempre Viva 742, Rosario',
    ingresosBrutos: '0211234567',
    inicioActividades: '2015-06-01',
  },
  puntoVenta: { numero: 3 },
  puedeEmitir: true,
  motivos: [],
  topeIdentificacionCents: 10000000,
  ventanaDias: 10,
};

const ALICUOTAS = { NO_GRAVADO: 1, EXENTO: 2, CERO: 3, CINCO: 8, DIEZ_CINCO: 4, VEINTIUNO: 5, VEINTISIETE: 6 };
const TIPOS = { factura: { A: 1, B: 6, C: 11 }, nota_credito: { A: 3, B: 8, C: 13 } };

function fiscal(estado) {
  if (!estado.fiscal) {
    estado.fiscal = {
      datos: new Map(), // caja -> datos fiscales (o null para 404)
      numeros: new Map(), // `${clase} ${letra}` -> último número
      resultados: new Map(), // ventaId -> resultado final ya decidido (idempotencia)
      guiones: new Map(), // ventaId -> [resultado guionado]
      renglones: new Map(), // id de renglón -> ventaId
      bajada: [], // resultados que la bajada entrega, en orden
      pedidos: 0,
    };
  }
  return estado.fiscal;
}

function datosDe(f, caja) {
  return f.datos.has(caja) ? f.datos.get(caja) : DATOS_POR_OMISION;
}

function etagDe(valor) {
  return crypto.createHash('sha256').update(JSON.stringify(valor)).digest('hex').slice(0, 16);
}

function numeroSiguiente(f, clase, letra) {
  const llave = `${clase} ${letra}`;
  const n = (f.numeros.get(llave) ?? 0) + 1;
  f.numeros.set(llave, n);
  return n;
}

// Un comprobante por los renglones que le tocan, con sus importes en positivo como los
// emite ARCA: la factura, los vendidos; una nota de crédito, los devueltos de una venta.
function comprobanteEmitir(f, caja, venta, clase, items, asociado) {
  const datos = datosDe(f, caja);
  const emisor = datos.emisor;
  const ri = emisor.condicionIva === 'responsable_inscripto';
  const receptor = venta.receptor ?? { docTipo: 99, docNro: '0', condicionIva: 'consumidor_final', nombre: 'Consumidor final' };
  const letra = !ri ? 'C' : receptor.condicionIva === 'responsable_inscripto' ? 'A' : 'B';
  const pto = datos.puntoVenta?.numero ?? 1;
  const numero = numeroSiguiente(f, clase, letra);
  const signo = clase === 'nota_credito' ? -1 : 1;
  const porAlicuota = new Map();
  const suma = { netoCents: 0, ivaCents: 0, totalCents: 0 };
  for (const i of items) {
    const id = ALICUOTAS[i.alicuotaIva] ?? 5;
    const a = porAlicuota.get(id) ?? { alicuotaId: id, baseCents: 0, importeCents: 0 };
    a.baseCents += signo * i.netoCents;
    a.importeCents += signo * i.ivaCents;
    porAlicuota.set(id, a);
    for (const k of Object.keys(suma)) suma[k] += signo * i[k];
  }
  const numeroFormateado = `${String(pto).padStart(4, '0')}-${String(numero).padStart(8, '0')}`;
  const cae = String(70000000000000 + crypto.randomInt(0, 9999999999999)).padStart(14, '0');
  const fecha = new Date().toISOString().slice(0, 10);
  const qr = Buffer.from(JSON.stringify({ ver: 1, fecha, cuit: emisor.cuit, ptoVta: pto, nroCmp: numero, codAut: cae })).toString('base64url');
  const comprobante = {
    id: `cbte-${crypto.randomUUID()}`,
    clase,
    tipo: TIPOS[clase][letra],
    letra,
    ptoVenta: pto,
    numero,
    numeroFormateado,
    fecha,
    tipoAutorizacion: 'CAE',
    cae,
    caeVencimiento: new Date(Date.now() + 10 * 86400000).toISOString().slice(0, 10),
    emisor,
    receptor,
    importes: {
      netoGravadoCents: suma.netoCents,
      noGravadoCents: 0,
      exentoCents: 0,
      ivaCents: suma.ivaCents,
      tributosCents: 0,
      totalCents: suma.totalCents,
      iva: [...porAlicuota.values()],
    },
    qrUrl: `https://comprobantes.example.com/qr/?p=${qr}`,
  };
  if (asociado) comprobante.asociado = asociado;
  return comprobante;
}

// Los renglones devueltos de una devolución o una contraventa, por la venta de donde salieron.
function devueltosPorOriginal(f, venta) {
  const r = new Map();
  for (const i of venta.items) {
    if (i.cantidadMili >= 0 || !i.devuelveVentaItemId || !f.renglones.has(i.devuelveVentaItemId)) continue;
    const original = f.renglones.get(i.devuelveVentaItemId);
    r.set(original, [...(r.get(original) ?? []), i]);
  }
  return r;
}

// El resultado de una venta: el guionado si queda alguno; si no, el que ya se decidió;
// si no, se emite: la factura de lo vendido y una nota de crédito por cada venta de donde
// sale lo devuelto, que tiene que estar facturada.
function resultadoDe(f, caja, venta) {
  for (const i of venta.items) if (!i.devuelveVentaItemId) f.renglones.set(i.id, venta.id);
  const vendidos = venta.items.filter((i) => i.cantidadMili >= 0);
  const guion = f.guiones.get(venta.id);
  // Un guion con sólo `demoraMs` o `retener` es la respuesta de siempre, tarde.
  if (guion?.length && guion[0].estadoFiscal === undefined && guion[0].crudo === undefined) {
    const { demoraMs, retener } = guion.shift();
    return { resultado: resultadoDe(f, caja, venta).resultado, demoraMs, retener };
  }
  if (guion?.length) {
    const g = guion.shift();
    const r = { ventaId: venta.id, estadoFiscal: g.estadoFiscal ?? 'pendiente', motivo: g.motivo ?? null, detalle: g.detalle ?? null };
    if (r.estadoFiscal === 'emitida') {
      r.comprobante = comprobanteEmitir(f, caja, venta, 'factura', vendidos);
      f.resultados.set(venta.id, r);
    }
    return { resultado: g.crudo ?? r, demoraMs: g.demoraMs ?? 0 };
  }
  if (f.resultados.has(venta.id)) return { resultado: f.resultados.get(venta.id), demoraMs: 0 };
  const devueltos = devueltosPorOriginal(f, venta);
  for (const original of devueltos.keys()) {
    if (!f.resultados.get(original)?.comprobante) {
      return { resultado: { ventaId: venta.id, estadoFiscal: 'pendiente', motivo: 'espera_factura_original', detalle: null }, demoraMs: 0 };
    }
  }
  const r = { ventaId: venta.id, estadoFiscal: 'emitida', motivo: null, detalle: null };
  if (vendidos.length > 0 || devueltos.size === 0) r.comprobante = comprobanteEmitir(f, caja, venta, 'factura', vendidos);
  r.notasCredito = [...devueltos].map(([original, items]) => {
    const { tipo, letra, ptoVenta, numero, numeroFormateado } = f.resultados.get(original).comprobante;
    return comprobanteEmitir(f, caja, venta, 'nota_credito', items, { tipo, letra, ptoVenta, numero, numeroFormateado, ventaId: original });
  });
  f.resultados.set(venta.id, r);
  return { resultado: r, demoraMs: 0 };
}

export const rutasFiscales = [
  {
    metodo: 'GET',
    ruta: '/cajas/:caja/datos-fiscales',
    clave: true,
    atender: ({ estado, parametros, cabeceras }) => {
      const datos = datosDe(fiscal(estado), parametros.caja);
      if (datos === null) return { estado: 404, json: { error: { codigo: 'sin_datos', mensaje: 'La caja no tiene datos fiscales.' } } };
      const etag = etagDe(datos);
      if (cabeceras['if-none-match'] === `"${etag}"`) return { estado: 304 };
      return { datos, cabeceras: { ETag: `"${etag}"` } };
    },
  },
  {
    metodo: 'POST',
    ruta: '/cajas/:caja/facturas',
    clave: true,
    protocolo: '2',
    reloj: true,
    atender: ({ estado, parametros, cuerpo }) => {
      const f = fiscal(estado);
      f.pedidos += 1;
      let demoraMs = 0;
      let retener;
      const resultados = (cuerpo?.ventas ?? []).map((v) => {
        const r = resultadoDe(f, parametros.caja, v);
        demoraMs = Math.max(demoraMs, r.demoraMs);
        retener ??= r.retener;
        return r.resultado;
      });
      return retener ? { datos: { resultados }, demoraMs, retener } : { datos: { resultados }, demoraMs };
    },
  },
  {
    metodo: 'GET',
    ruta: '/cajas/:caja/comprobantes',
    clave: true,
    atender: ({ estado, url }) => {
      const f = fiscal(estado);
      const limite = f.tamanoDePagina ?? Number(url.searchParams.get('limite') ?? '200');
      const desde = Number(url.searchParams.get('cursor') ?? '0');
      const ventas = f.bajada.slice(desde, desde + limite);
      const siguiente = desde + limite < f.bajada.length ? String(desde + limite) : null;
      return { datos: { ventas, siguienteCursor: siguiente, hasta: siguiente ? null : `marca-${f.bajada.length}` } };
    },
  },
];

// La API de control de lo fiscal (los guiones de resultados: `demoraMs` o `retener` solos
// son la respuesta de siempre, tarde): `${METODO} ${ruta}` -> atender(estado, cuerpo).
export const controlesFiscales = {
  // { caja, datos }: los datos fiscales de una caja (null: la cuenta no los tiene).
  'POST /_control/fiscal/datos': (estado, c) => {
    fiscal(estado).datos.set(c.caja, c.datos);
    return { ok: true };
  },
  // { ventaId, resultados: [{ estadoFiscal, motivo, detalle, demoraMs, retener, crudo }] }: lo que
  // contestan los próximos pedidos de esa venta, uno por pedido.
  'POST /_control/fiscal/venta': (estado, c) => {
    const f = fiscal(estado);
    f.guiones.set(c.ventaId, [...(f.guiones.get(c.ventaId) ?? []), ...c.resultados]);
    return { ok: true };
  },
  // { resultados: [valor crudo], tamanoDePagina }: lo que la bajada entrega, al final de lo que
  // ya había; con tamanoDePagina, las páginas son de ese tamaño aunque se pida otro.
  'POST /_control/fiscal/bajada': (estado, c) => {
    const f = fiscal(estado);
    f.bajada.push(...c.resultados);
    if (c.tamanoDePagina !== undefined) f.tamanoDePagina = c.tamanoDePagina;
    return { ok: true };
  },
  'GET /_control/fiscal/estado': (estado) => {
    const f = fiscal(estado);
    return { pedidos: f.pedidos, resultados: Object.fromEntries(f.resultados) };
  },
};

// Los datos del comercio que sube la caja: la primera vez "guardado", después "ya_tenia".
rutasFiscales.push({
  metodo: 'PUT',
  ruta: '/cajas/:caja/comercio',
  clave: true,
  atender: ({ estado, parametros, cuerpo }) => {
    const f = fiscal(estado);
    f.comercios ??= new Map();
    const resultado = f.comercios.has(parametros.caja) ? 'ya_tenia' : 'guardado';
    f.comercios.set(parametros.caja, cuerpo);
    return { datos: { resultado } };
  },
});
