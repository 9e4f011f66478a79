// Las rutas de la vinculación de la cuenta falsa: la página de vinculación de la
// plataforma web (que devuelve el navegador a la escucha de la caja), el canje del código
// con la revisión PKCE S256, los códigos de dispositivo con sus respuestas guionadas, el
// desvincular, los cajeros con ETag, las páginas del catálogo y la promoción.
//
// Lo que la cuenta tiene de cada caja vive en estado.vinculacion; las pruebas lo cambian
// con POST /_control/vinculacion (se mezcla con lo que haya).
import crypto from 'node:crypto';

const b64url = (buffer) => buffer.toString('base64url');

function vinculacionEstado(estado) {
  estado.vinculacion ??= {
    // Lo que devuelve un canje aprobado, salvo la clave, que se emite en cada canje.
    cuenta: {
      caja: { id: 'caja-1', numero: 1, nombre: 'Mostrador' },
      sucursal: { id: 'suc-1', nombre: 'Centro' },
      organizacion: { id: 'org-1', nombre: 'Almacén de prueba', cuit: '20123456786' },
      admin: { userId: 'usr-1', nombre: 'Dueña', email: 'duena@example.com' },
    },
    // La página de vinculación: 'aprobar', 'denegar' o 'otro_state'.
    pagina: 'aprobar',
    codigos: new Map(), // código de autorización -> { challenge, redirect, instalacion }
    dispositivo: { interval: 5, expires_in: 600 },
    // Respuestas del canje de un código de dispositivo, en orden; después, aprobado.
    // Cada una: 'pendiente', 'slow_down', '429', 'denegado', 'vencido' o 'aprobado'.
    sondeos: [],
    dispositivos: new Map(), // device_code -> instalacion
    cajeros: null, // { version, datos }
    catalogo: [], // páginas (los datos de cada una), en orden
    promociones: [], // los lotes recibidos
  };
  return estado.vinculacion;
}

function errorDeToken(codigo) {
  return { estado: 400, json: { error: codigo } };
}

function vinculoEmitir(estado) {
  const v = vinculacionEstado(estado);
  const clave = estado.clave_nueva();
  estado.claves.set(clave, { caja: v.cuenta.caja.id });
  return { datos: { clave, ...v.cuenta } };
}

function canjeDelNavegador(estado, cuerpo) {
  const v = vinculacionEstado(estado);
  const pedido = v.codigos.get(cuerpo.code);
  if (!pedido) return errorDeToken('invalid_grant');
  v.codigos.delete(cuerpo.code); // un código sirve una sola vez
  const challenge = b64url(crypto.createHash('sha256').update(String(cuerpo.code_verifier ?? ''), 'ascii').digest());
  if (challenge !== pedido.challenge) return errorDeToken('invalid_grant');
  if (cuerpo.redirect_uri !== pedido.redirect || cuerpo.instalacion_id !== pedido.instalacion)
    return errorDeToken('invalid_grant');
  return vinculoEmitir(estado);
}

function canjeDelDispositivo(estado, cuerpo) {
  const v = vinculacionEstado(estado);
  if (v.dispositivos.get(cuerpo.device_code) !== cuerpo.instalacion_id) return errorDeToken('invalid_grant');
  const siguiente = v.sondeos.shift() ?? 'aprobado';
  switch (siguiente) {
    case 'pendiente':
      return errorDeToken('authorization_pending');
    case 'slow_down':
      return errorDeToken('slow_down');
    case '429':
      return { estado: 429, json: { error: { codigo: 'demasiados_pedidos', mensaje: 'Más despacio.' } } };
    case 'denegado':
      return errorDeToken('access_denied');
    case 'vencido':
      return errorDeToken('expired_token');
    default:
      v.dispositivos.delete(cuerpo.device_code);
      return vinculoEmitir(estado);
  }
}

function bearer(cabeceras) {
  return /^Bearer (.+)$/.exec(cabeceras.authorization ?? '')?.[1];
}

export const rutasDeVinculacion = [
  {
    // La página de la plataforma web: la abre el navegador, no la caja, y no va firmada.
    metodo: 'GET',
    ruta: '/vincular-caja',
    publica: true,
    atender: ({ estado, url }) => {
      const v = vinculacionEstado(estado);
      const q = url.searchParams;
      const redirect = q.get('redirect_uri') ?? '';
      if (!/^http:\/\/127\.0\.0\.1:[0-9]+\/vinculacion$/.test(redirect) || q.get('code_challenge_method') !== 'S256')
        return { estado: 400, texto: 'pedido de vinculación inválido' };
      v.ultimaPagina = Object.fromEntries(q);
      const destino = new URL(redirect);
      if (v.pagina === 'denegar') {
        destino.searchParams.set('error', 'access_denied');
        destino.searchParams.set('state', q.get('state'));
      } else {
        const codigo = crypto.randomBytes(16).toString('base64url');
        v.codigos.set(codigo, { challenge: q.get('code_challenge'), redirect, instalacion: q.get('instalacion_id') });
        destino.searchParams.set('code', codigo);
        destino.searchParams.set('state', v.pagina === 'otro_state' ? q.get('state') + 'x' : q.get('state'));
      }
      // El destino también va en el cuerpo: el cliente de la caja no expone las cabeceras.
      return { estado: 302, cabeceras: { Location: destino.toString() }, texto: destino.toString() };
    },
  },
  {
    metodo: 'POST',
    ruta: '/caja/vinculacion/token',
    clave: false,
    atender: ({ estado, cuerpo }) =>
      cuerpo?.device_code !== undefined ? canjeDelDispositivo(estado, cuerpo) : canjeDelNavegador(estado, cuerpo ?? {}),
  },
  {
    metodo: 'POST',
    ruta: '/caja/vinculacion/dispositivo',
    clave: false,
    atender: ({ estado, cuerpo }) => {
      const v = vinculacionEstado(estado);
      const device_code = crypto.randomBytes(16).toString('hex');
      v.dispositivos.set(device_code, cuerpo?.instalacion_id);
      const user_code = 'ABCD-1234';
      return {
        datos: {
          device_code,
          user_code,
          verification_uri: 'https://app.example/vincular',
          verification_uri_complete: `https://app.example/vincular?codigo=${user_code}`,
          expires_in: v.dispositivo.expires_in,
          interval: v.dispositivo.interval,
        },
      };
    },
  },
  {
    metodo: 'POST',
    ruta: '/caja/desvincular',
    clave: true,
    atender: ({ estado, cabeceras }) => {
      estado.claves.delete(bearer(cabeceras));
      return { datos: {} };
    },
  },
  {
    metodo: 'GET',
    ruta: '/cajas/:caja/cajeros',
    clave: true,
    atender: ({ estado, cabeceras }) => {
      const { cajeros } = vinculacionEstado(estado);
      if (!cajeros) return { estado: 404, json: { error: { codigo: 'no_encontrado', mensaje: 'Sin cajeros.' } } };
      const etag = cajeros.version ? `"${cajeros.version}"` : null;
      if (etag && cabeceras['if-none-match'] === etag) return { estado: 304 };
      return { datos: cajeros.datos, cabeceras: etag ? { ETag: etag } : {} };
    },
  },
  {
    metodo: 'GET',
    ruta: '/cajas/:caja/catalogo',
    clave: true,
    atender: ({ estado, url }) => {
      const { catalogo } = vinculacionEstado(estado);
      // El cursor es el número de la página siguiente.
      const cursor = url.searchParams.get('cursor');
      const i = cursor === null ? 0 : Number(cursor);
      return { datos: catalogo[i] ?? { productos: [], siguienteCursor: null, hasta: null } };
    },
  },
  {
    metodo: 'POST',
    ruta: '/cajas/:caja/promocion',
    clave: true,
    atender: ({ estado, cuerpo }) => {
      const v = vinculacionEstado(estado);
      v.promociones.push(cuerpo.productos);
      return {
        datos: {
          resultados: cuerpo.productos.map((p) => ({ localId: p.id, resultado: 'creado', productoId: `cta-${p.id}` })),
        },
      };
    },
  },
];

export const controlesDeVinculacion = {
  'POST /_control/vinculacion': ({ estado, cuerpo }) => {
    Object.assign(vinculacionEstado(estado), cuerpo);
    return { ok: true };
  },
  'GET /_control/vinculacion': ({ estado }) => {
    const v = vinculacionEstado(estado);
    return { ultimaPagina: v.ultimaPagina ?? null, promociones: v.promociones, sondeos: v.sondeos };
  },
};
