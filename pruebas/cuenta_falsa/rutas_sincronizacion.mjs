// La sincronización de la cuenta falsa: las subidas de ventas, turnos y movimientos de
// caja (idempotentes por id: una repetida contesta "duplicada"/"duplicado"), los cambios
// remotos con sus versiones y sus reportes, la configuración que informa la caja y la
// renovación de la clave.
function sinc(estado) {
  estado.sinc ??= {
    recibidos: { ventas: new Map(), turnos: new Map(), movimientos: new Map() },
    cambios: [],
    versionActual: 0,
    aplicados: [],
    configuraciones: [],
  };
  return estado.sinc;
}

function subida(clave, idDe, nuevo, repetido) {
  return ({ estado, cuerpo }) => {
    const recibidos = sinc(estado).recibidos[clave];
    const resultados = (cuerpo?.[clave] ?? []).map((r) => {
      const id = idDe(r);
      const ya = recibidos.has(id);
      recibidos.set(id, { registro: r, veces: (recibidos.get(id)?.veces ?? 0) + 1 });
      return idDe === idVenta ? { ventaId: id, resultado: ya ? repetido : nuevo, motivo: null } : { id, resultado: ya ? repetido : nuevo, detalle: null };
    });
    return { datos: { resultados } };
  };
}
const idVenta = (r) => r.id;
const idRegistro = (r) => r.id;

export const rutasSincronizacion = [
  { metodo: 'POST', ruta: '/cajas/:caja/ventas', clave: true, protocolo: '2', atender: subida('ventas', idVenta, 'aceptada', 'duplicada') },
  { metodo: 'POST', ruta: '/cajas/:caja/turnos', clave: true, protocolo: '2', atender: subida('turnos', idRegistro, 'guardado', 'duplicado') },
  { metodo: 'POST', ruta: '/cajas/:caja/movimientos-caja', clave: true, protocolo: '2', atender: subida('movimientos', idRegistro, 'guardado', 'duplicado') },
  {
    metodo: 'GET',
    ruta: '/cajas/:caja/cambios',
    clave: true,
    atender: ({ estado, url }) => {
      const s = sinc(estado);
      const desde = Number(url.searchParams.get('desde') ?? '0');
      return {
        datos: {
          cambios: s.cambios.filter((c) => c.version > desde),
          versionActual: s.versionActual,
          bloqueada: false,
          ahoraServidor: s.ahoraServidor ?? new Date().toISOString(),
        },
      };
    },
  },
  {
    metodo: 'POST',
    ruta: '/cajas/:caja/cambios/:cambioId/aplicado',
    clave: true,
    atender: ({ estado, parametros, cuerpo }) => {
      sinc(estado).aplicados.push({ cambioId: parametros.cambioId, ...cuerpo });
      return { datos: { ok: true } };
    },
  },
  {
    metodo: 'PUT',
    ruta: '/cajas/:caja/configuracion',
    clave: true,
    atender: ({ estado, cuerpo }) => {
      sinc(estado).configuraciones.push(cuerpo);
      return { datos: { ok: true } };
    },
  },
  {
    metodo: 'POST',
    ruta: '/caja/renovar',
    clave: true,
    atender: ({ estado, cabeceras }) => {
      const vieja = /^Bearer (.+)$/.exec(cabeceras.authorization ?? '')?.[1];
      const clave = estado.clave_nueva();
      estado.claves.set(clave, estado.claves.get(vieja) ?? { caja: null });
      return { datos: { clave } };
    },
  },
];

export const controlesSincronizacion = {
  // { cambios, versionActual, ahoraServidor? }: lo que contesta GET /cambios.
  'POST /_control/sincronizacion/cambios': (estado, c) => {
    const s = sinc(estado);
    s.cambios = c.cambios;
    s.versionActual = c.versionActual;
    s.ahoraServidor = c.ahoraServidor;
    return { ok: true };
  },
  'GET /_control/sincronizacion/estado': (estado) => {
    const s = sinc(estado);
    const veces = (m) => Object.fromEntries([...m].map(([id, v]) => [id, v.veces]));
    return {
      ventas: veces(s.recibidos.ventas),
      turnos: veces(s.recibidos.turnos),
      movimientos: veces(s.recibidos.movimientos),
      aplicados: s.aplicados,
      configuraciones: s.configuraciones,
    };
  },
};
