// Lo que la sección de la cuenta necesita de la cuenta falsa: decidir, venta por venta,
// qué contesta la subida de ventas. Una venta puede quedar esperando (la respuesta no la
// nombra, así la caja la vuelve a mandar en otra vuelta) o rechazada con un motivo; las
// demás siguen a la ruta de siempre de la sincronización. Las pruebas lo fijan con
// POST /_control/cuenta/ventas { porOmision: 'esperar' | null, ventas: { id: decisión } }.
import { rutasSincronizacion } from './rutas_sincronizacion.mjs';

const RUTA = '/cajas/:caja/ventas';
const deSiempre = rutasSincronizacion.find((r) => r.metodo === 'POST' && r.ruta === RUTA);

function decisiones(estado) {
  estado.cuentaVentas ??= { porOmision: null, ventas: {} };
  return estado.cuentaVentas;
}

export const rutasDeCuenta = [
  {
    metodo: 'POST',
    ruta: RUTA,
    clave: true,
    protocolo: deSiempre.protocolo,
    atender: (ctx) => {
      const d = decisiones(ctx.estado);
      const ventas = ctx.cuerpo?.ventas ?? [];
      const decision = (v) => d.ventas[v.id] ?? d.porOmision;
      const resultados = ventas
        .filter((v) => decision(v)?.rechazar)
        .map((v) => ({ ventaId: v.id, resultado: 'rechazada', motivo: decision(v).rechazar }));
      const libres = ventas.filter((v) => !decision(v));
      if (libres.length > 0)
        resultados.push(...deSiempre.atender({ ...ctx, cuerpo: { ...ctx.cuerpo, ventas: libres } }).datos.resultados);
      return { datos: { resultados } };
    },
  },
];

export const controlesDeCuenta = {
  'POST /_control/cuenta/ventas': ({ estado, cuerpo }) => {
    const d = decisiones(estado);
    if ('porOmision' in cuerpo) d.porOmision = cuerpo.porOmision === 'esperar' ? { esperar: true } : null;
    Object.assign(d.ventas, cuerpo.ventas ?? {});
    for (const [id, valor] of Object.entries(cuerpo.ventas ?? {})) if (valor === null) delete d.ventas[id];
    return { ok: true };
  },
};
