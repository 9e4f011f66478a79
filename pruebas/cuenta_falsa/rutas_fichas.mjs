// Las fichas de la cuenta falsa: clientes, proveedores y los movimientos de sus cuentas
// corrientes. Las subidas guardan lo que llega (una ficha nueva contesta "creado" con el id
// "cta-" + su id local; una ya conocida, "actualizado"; un movimiento repetido,
// "duplicado") y las bajadas devuelven lo que cambió desde `desde`, lo subido por la caja
// incluido, de a páginas con un cursor que es la posición siguiente.
//
// Controles: /_control/fichas/agregar ({ dominio, registro }: algo cargado en la cuenta),
// /_control/fichas/opciones ({ retenerSubida, sinMovimientoId, tamanoDePagina }) y
// /_control/fichas/estado.
function fichas(estado) {
  estado.fichas ??= {
    clientes: new Map(), // id de la cuenta -> { ficha, localId, actualizadoAt, cambio }
    proveedores: new Map(),
    movimientos: new Map(), // id de la cuenta -> movimiento con su localId y su cambio
    cambio: 0,
    opciones: {},
  };
  return estado.fichas;
}

const CAMPOS = {
  clientes: ['nombre', 'docTipo', 'docNro', 'condicionIva', 'email', 'telefono', 'domicilio', 'notas', 'activo'],
  proveedores: ['nombre', 'nombreFantasia', 'docTipo', 'docNro', 'condicionIva', 'email', 'telefono', 'domicilio',
    'notas', 'cbu', 'aliasCbu', 'activo'],
};

function sello(f) {
  f.cambio += 1;
  return { cambio: f.cambio, actualizadoAt: `2026-03-14T10:00:00.${String(f.cambio).padStart(3, '0')}Z` };
}

// La opción de retener se gasta en la primera subida que la ve.
function conRetencion(f, datos) {
  const retener = f.opciones.retenerSubida;
  delete f.opciones.retenerSubida;
  return retener ? { datos, retener } : { datos };
}

function subidaDeFichas(dominio) {
  return ({ estado, cuerpo }) => {
    const f = fichas(estado);
    const tabla = f[dominio];
    const resultados = (cuerpo?.[dominio] ?? []).map((r) => {
      let id = [...tabla.values()].find((x) => x.localId === r.id)?.ficha.id;
      const nueva = id === undefined;
      if (nueva) id = `cta-${r.id}`;
      const ficha = { id };
      for (const c of CAMPOS[dominio]) ficha[c] = r[c] ?? null;
      const s = sello(f);
      tabla.set(id, { ficha, localId: r.id, ...s });
      return { localId: r.id, resultado: nueva ? 'creado' : 'actualizado', cuentaId: id, actualizadoAt: s.actualizadoAt };
    });
    return conRetencion(f, { resultados });
  };
}

function subidaDeMovimientos({ estado, cuerpo }) {
  const f = fichas(estado);
  const resultados = (cuerpo?.movimientos ?? []).map((m) => {
    const ya = [...f.movimientos.values()].find((x) => x.localId === m.id);
    const proveedor = [...f.proveedores.values()].find((p) => p.localId === m.proveedorLocalId);
    let id = ya?.id;
    if (!ya) {
      id = `mov-${m.id}`;
      const { cambio, actualizadoAt } = sello(f);
      f.movimientos.set(id, {
        id,
        proveedorId: proveedor?.ficha.id ?? 'desconocido',
        proveedorLocalId: m.proveedorLocalId,
        fecha: m.fecha,
        tipo: m.tipo,
        concepto: m.concepto,
        importeCents: m.importeCents,
        creadoAt: actualizadoAt,
        localId: m.id,
        cambio,
      });
    }
    const r = { localId: m.id, resultado: ya ? 'duplicado' : 'aceptado' };
    if (!f.opciones.sinMovimientoId) r.movimientoId = id;
    return r;
  });
  return conRetencion(f, { resultados });
}

// Lo cambiado después de `desde`, en orden de cambio; el cursor es la posición que sigue.
function bajada(tabla, clave, armar) {
  return ({ estado, url }) => {
    const f = fichas(estado);
    const desde = Number(url.searchParams.get('desde') ?? '0');
    const limite = f.opciones.tamanoDePagina ?? Number(url.searchParams.get('limite') ?? '500');
    const desdeAca = Number(url.searchParams.get('cursor') ?? '0');
    const todos = [...f[tabla].values()]
      .filter((x) => x.cambio > desde)
      .sort((a, b) => a.cambio - b.cambio);
    const pagina = todos.slice(desdeAca, desdeAca + limite);
    const quedan = desdeAca + limite < todos.length;
    return {
      datos: {
        [clave]: pagina.map(armar),
        siguienteCursor: quedan ? String(desdeAca + limite) : null,
        hasta: String(f.cambio),
      },
    };
  };
}

const fichaDeLaCuenta = (x) => ({ ...x.ficha, localId: x.localId, actualizadoAt: x.actualizadoAt });
const movimientoDeLaCuenta = ({ localId, cambio, ...m }) => m;

export const rutasFichas = [
  { metodo: 'POST', ruta: '/cajas/:caja/clientes', clave: true, atender: subidaDeFichas('clientes') },
  { metodo: 'POST', ruta: '/cajas/:caja/proveedores', clave: true, atender: subidaDeFichas('proveedores') },
  { metodo: 'POST', ruta: '/cajas/:caja/proveedores/movimientos', clave: true, atender: subidaDeMovimientos },
  { metodo: 'GET', ruta: '/cajas/:caja/clientes', clave: true, atender: bajada('clientes', 'fichas', fichaDeLaCuenta) },
  { metodo: 'GET', ruta: '/cajas/:caja/proveedores', clave: true, atender: bajada('proveedores', 'fichas', fichaDeLaCuenta) },
  { metodo: 'GET', ruta: '/cajas/:caja/proveedores/movimientos', clave: true, atender: bajada('movimientos', 'movimientos', movimientoDeLaCuenta) },
];

export const controlesFichas = {
  'POST /_control/fichas/agregar': ({ estado, cuerpo }) => {
    const f = fichas(estado);
    const { dominio, registro } = cuerpo;
    const s = sello(f);
    if (dominio === 'movimientos') f.movimientos.set(registro.id, { creadoAt: s.actualizadoAt, ...registro, localId: null, cambio: s.cambio });
    else f[dominio].set(registro.id, { ficha: registro, localId: null, ...s });
    return { ok: true };
  },
  'POST /_control/fichas/opciones': ({ estado, cuerpo }) => {
    Object.assign(fichas(estado).opciones, cuerpo);
    return { ok: true };
  },
  'GET /_control/fichas/estado': ({ estado }) => {
    const f = fichas(estado);
    return {
      clientes: [...f.clientes.values()].map(fichaDeLaCuenta),
      proveedores: [...f.proveedores.values()].map(fichaDeLaCuenta),
      movimientos: [...f.movimientos.values()],
    };
  },
};
