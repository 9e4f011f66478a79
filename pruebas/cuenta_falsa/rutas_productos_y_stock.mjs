// Productos y stock de la cuenta falsa: los cambios de productos (cada uno "aplicado"), los
// movimientos de stock (idempotentes por id: uno repetido contesta "duplicado"), las
// páginas del stock de la cuenta y los aportes al catálogo de referencia, que van firmados
// por la instalación pero sin clave de caja.
function pys(estado) {
  estado.productosYStock ??= { cambios: [], movimientos: new Map(), paginasDeStock: [], aportes: [] };
  return estado.productosYStock;
}

export const rutasProductosYStock = [
  {
    metodo: 'POST',
    ruta: '/cajas/:caja/productos/cambios',
    clave: true,
    atender: ({ estado, cuerpo }) => {
      const productos = cuerpo?.productos ?? [];
      pys(estado).cambios.push(...productos);
      return { datos: { resultados: productos.map((p) => ({ productoId: p.productoId, resultado: 'aplicado', motivo: null })) } };
    },
  },
  {
    metodo: 'POST',
    ruta: '/cajas/:caja/stock-movimientos',
    clave: true,
    atender: ({ estado, cuerpo }) => {
      const recibidos = pys(estado).movimientos;
      const resultados = (cuerpo?.movimientos ?? []).map((m) => {
        const ya = recibidos.has(m.id);
        recibidos.set(m.id, m);
        return { id: m.id, resultado: ya ? 'duplicado' : 'guardado', detalle: null };
      });
      return { datos: { resultados } };
    },
  },
  {
    metodo: 'GET',
    ruta: '/cajas/:caja/stock',
    clave: true,
    atender: ({ estado, url }) => {
      // El cursor es el número de la página siguiente.
      const cursor = url.searchParams.get('cursor');
      const i = cursor === null ? 0 : Number(cursor);
      return { datos: pys(estado).paginasDeStock[i] ?? { saldos: [], siguienteCursor: null, hasta: null } };
    },
  },
  {
    metodo: 'POST',
    ruta: '/zoq/catalogo/aportes',
    clave: false,
    atender: ({ estado, cuerpo }) => {
      pys(estado).aportes.push(cuerpo);
      return { datos: { recibidos: cuerpo?.aportes?.length ?? 0 } };
    },
  },
];

export const controlesProductosYStock = {
  // [{saldos, siguienteCursor, hasta}]: lo que contesta GET /stock, por número de página.
  'POST /_control/stock/paginas': ({ estado, cuerpo }) => {
    pys(estado).paginasDeStock = cuerpo.paginas;
    return { ok: true };
  },
  'GET /_control/productos-y-stock': ({ estado }) => {
    const p = pys(estado);
    return { cambios: p.cambios, movimientos: [...p.movimientos.keys()], aportes: p.aportes };
  },
};
