// Cuenta falsa de Brasvolen para las pruebas de la caja. Escucha en 127.0.0.1 en un
// puerto libre y lo anuncia en la primera línea de su salida ({"puerto":N}). Revisa lo
// mismo que revisaría la cuenta de verdad: la firma Ed25519 de cada pedido con la clave
// pública de la instalación registrada, que el id de instalación salga de esa clave, que
// la hora esté en plazo, que el nonce no se repita, que las cabeceras de quien llama sean
// las de la ruta y que la clave de caja (Bearer) sea una emitida. Contesta con el envelope
// de la cuenta, anota cada pedido y acepta respuestas guionadas por ruta a través de
// /_control/… en el mismo puerto.
//
// Está escrita sólo con la biblioteca estándar de Node y no comparte código con la caja:
// lo único común son las constantes de pruebas/casos/firma.json.
//
// Se termina sola: cuando se cierra su entrada estándar (el proceso que la lanzó murió o
// la soltó), cuando cambia su padre, o tras --ocioso-ms sin pedidos (120 s por omisión).
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { rutas, controles } from './rutas.mjs';
import { canalInstalar } from './canal.mjs';
import { controlesFiscales } from './rutas_fiscales.mjs';
import { controlesSincronizacion } from './rutas_sincronizacion.mjs';

// Los controles que suman las rutas de cada tema (los de lo fiscal y la sincronización
// reciben el estado y el cuerpo por separado).
const CONTROLES = { ...controlesFiscales, ...controlesSincronizacion };

const CONSTANTES = JSON.parse(fs.readFileSync(new URL('../casos/firma.json', import.meta.url), 'utf8'));
const [CAB_INSTALACION, CAB_HORA, CAB_NONCE, CAB_FIRMA] = CONSTANTES.cabeceras.map((c) => c.toLowerCase());

function argumento(nombre, porOmision) {
  const i = process.argv.indexOf(nombre);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : porOmision;
}
const OCIOSO_MS = Number(argumento('--ocioso-ms', '120000'));

// El estado entero de la cuenta falsa. Las rutas de rutas.mjs lo reciben y lo amplían.
const estado = {
  instalaciones: new Map(), // id -> KeyObject de la clave pública
  claves: new Map(), // clave de caja -> { caja }
  nonces: new Set(), // `${instalacion} ${nonce}` ya vistos
  registro: [],
  guiones: new Map(), // `${METODO} ${ruta}` -> [respuesta guionada]
  retenidas: new Map(), // nombre -> [soltar()]
  constantes: CONSTANTES,
  clave_nueva() {
    const clave = CONSTANTES.prefijoClave + crypto.randomBytes(32).toString('hex');
    return clave;
  },
};

function envelope(datos) {
  return { ok: true, data: datos };
}
function errorDeLaCuenta(codigo, mensaje) {
  return { error: { codigo, mensaje } };
}

function instalacionId(clavePublica) {
  return 'ins_' + crypto.createHash('sha256').update(clavePublica).digest('hex').slice(0, 32);
}

function instalacionRegistrar(clavePublicaTexto) {
  const cruda = Buffer.from(clavePublicaTexto, 'base64url');
  if (cruda.length !== 32) throw new Error('la clave pública no tiene 32 bytes');
  const id = instalacionId(cruda);
  const objeto = crypto.createPublicKey({
    key: { kty: 'OKP', crv: 'Ed25519', x: cruda.toString('base64url') },
    format: 'jwk',
  });
  estado.instalaciones.set(id, objeto);
  return id;
}
estado.instalacion_registrar = instalacionRegistrar;

// null si la firma vale; si no, el código del rechazo.
function firmaRevisar(metodo, ruta, cabeceras) {
  const id = cabeceras[CAB_INSTALACION];
  const hora = cabeceras[CAB_HORA];
  const nonce = cabeceras[CAB_NONCE];
  const firma = cabeceras[CAB_FIRMA];
  if (!id || !hora || !nonce || !firma) return 'firma_faltante';
  const clave = estado.instalaciones.get(id);
  if (!clave) return 'instalacion_desconocida';
  if (!/^-?[0-9]+$/.test(hora) || Math.abs(Date.now() - Number(hora)) > CONSTANTES.toleranciaDeHoraMs)
    return 'hora_fuera_de_plazo';
  if (!/^[A-Za-z0-9_-]{22}$/.test(nonce)) return 'nonce_invalido';
  if (!/^[A-Za-z0-9_-]{86}$/.test(firma)) return 'firma_invalida';
  const mensaje = `${CONSTANTES.prefijoHttp}${metodo}\n${ruta}\n${id}\n${hora}\n${nonce}`;
  const valida = crypto.verify(null, Buffer.from(mensaje, 'utf8'), clave, Buffer.from(firma, 'base64url'));
  if (!valida) return 'firma_invalida';
  // El nonce se gasta sólo con una firma buena: uno inventado no quema el de otro.
  const usado = `${id} ${nonce}`;
  if (estado.nonces.has(usado)) return 'nonce_repetido';
  estado.nonces.add(usado);
  return null;
}

// La firma del saludo del canal: sin método ni ruta. `ahora` es la hora de la cuenta.
function firmaDelCanalRevisar(cabeceras, ahora) {
  const id = cabeceras[CAB_INSTALACION];
  const hora = cabeceras[CAB_HORA];
  const nonce = cabeceras[CAB_NONCE];
  const firma = cabeceras[CAB_FIRMA];
  if (!id || !hora || !nonce || !firma) return 'firma_faltante';
  const clave = estado.instalaciones.get(id);
  if (!clave) return 'instalacion_desconocida';
  if (!/^-?[0-9]+$/.test(hora) || Math.abs(ahora - Number(hora)) > CONSTANTES.toleranciaDeHoraMs)
    return 'hora_fuera_de_rango';
  const mensaje = `${CONSTANTES.prefijoCanal}${id}\n${hora}\n${nonce}`;
  if (!/^[A-Za-z0-9_-]{86}$/.test(firma)) return 'firma_invalida';
  if (!crypto.verify(null, Buffer.from(mensaje, 'utf8'), clave, Buffer.from(firma, 'base64url'))) return 'firma_invalida';
  const usado = `${id} ${nonce}`;
  if (estado.nonces.has(usado)) return 'nonce_repetido';
  estado.nonces.add(usado);
  return null;
}

// Las cabeceras que arma quien llama, como las manda la caja: Accept siempre,
// Content-Type con cuerpo, If-None-Match sólo en un GET, Brasvolen-Protocolo "2" sólo en
// las rutas que lo declaran (las subidas de ventas, turnos y movimientos de caja y el
// pedido de facturas) y Brasvolen-Reloj, una hora guardada de la caja, sólo en las que
// declaran `reloj` (el pedido de facturas). En las demás, las dos sobran. null si están
// bien; si no, el código del rechazo (todos empiezan con "cabecera_").
const HORA_DE_LA_CAJA = /^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$/;
function cabecerasRevisar(metodo, ruta, cabeceras, conCuerpo) {
  if (cabeceras['accept'] !== 'application/json') return 'cabecera_accept';
  if (conCuerpo && cabeceras['content-type'] !== 'application/json') return 'cabecera_content_type';
  if (metodo !== 'GET' && cabeceras['if-none-match'] !== undefined) return 'cabecera_if_none_match';
  if (cabeceras['brasvolen-protocolo'] !== ruta?.protocolo) return 'cabecera_protocolo';
  const reloj = cabeceras['brasvolen-reloj'];
  if (ruta?.reloj ? !HORA_DE_LA_CAJA.test(reloj ?? '') : reloj !== undefined) return 'cabecera_reloj';
  return null;
}

// null si la clave alcanza; si no, el código del rechazo.
function claveRevisar(cabeceras, exigida) {
  const auth = cabeceras['authorization'];
  if (auth === undefined) return exigida ? 'clave_faltante' : null;
  const m = /^Bearer (.+)$/.exec(auth);
  if (!m || !estado.claves.has(m[1])) return 'clave_rechazada';
  return null;
}

function rutaBuscar(metodo, ruta) {
  for (const r of rutas) {
    if (r.metodo !== metodo) continue;
    const partes = r.ruta.split('/');
    const pedidas = ruta.split('/');
    if (partes.length !== pedidas.length) continue;
    const parametros = {};
    const coincide = partes.every((p, i) => {
      if (p.startsWith(':')) {
        parametros[p.slice(1)] = decodeURIComponent(pedidas[i]);
        return true;
      }
      return p === pedidas[i];
    });
    if (coincide) return { r, parametros };
  }
  return null;
}

function esperar(ms) {
  return new Promise((listo) => setTimeout(listo, ms));
}

// Manda una respuesta guionada o armada por una ruta:
// { estado, cabeceras, datos | json | texto | relleno, demoraMs, retener, cortar, sinLargo }
async function responder(req, res, respuesta, anotado) {
  if (respuesta.demoraMs) await esperar(respuesta.demoraMs);
  if (respuesta.retener) {
    await new Promise((soltar) => {
      const lista = estado.retenidas.get(respuesta.retener) ?? [];
      lista.push(soltar);
      estado.retenidas.set(respuesta.retener, lista);
    });
  }
  if (respuesta.cortar) {
    anotado.estado = null;
    req.socket.destroy();
    return;
  }
  let cuerpo = '';
  if ('datos' in respuesta) cuerpo = JSON.stringify(envelope(respuesta.datos));
  else if ('json' in respuesta) cuerpo = JSON.stringify(respuesta.json);
  else if ('texto' in respuesta) cuerpo = respuesta.texto;
  else if ('relleno' in respuesta) {
    // Un envelope válido de exactamente `relleno` bytes.
    const marco = JSON.stringify(envelope('')).length;
    cuerpo = JSON.stringify(envelope('a'.repeat(Math.max(0, respuesta.relleno - marco))));
  }
  const buffer = Buffer.from(cuerpo, 'utf8');
  const cabeceras = { ...(respuesta.cabeceras ?? {}) };
  if (buffer.length > 0 && !Object.keys(cabeceras).some((c) => c.toLowerCase() === 'content-type'))
    cabeceras['Content-Type'] = 'application/json';
  if (!respuesta.sinLargo) cabeceras['Content-Length'] = String(buffer.length);
  const codigo = respuesta.estado ?? 200;
  anotado.estado = codigo;
  res.writeHead(codigo, cabeceras);
  res.end(codigo === 204 || codigo === 304 ? undefined : buffer);
}

function leerCuerpo(req) {
  return new Promise((listo, falla) => {
    const partes = [];
    req.on('data', (p) => partes.push(p));
    req.on('end', () => listo(Buffer.concat(partes).toString('utf8')));
    req.on('error', falla);
  });
}

function jsonResponder(res, codigo, valor) {
  const cuerpo = JSON.stringify(valor);
  res.writeHead(codigo, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(cuerpo) });
  res.end(cuerpo);
}

// La API de control de las pruebas: sin firma, sólo en este puerto de 127.0.0.1.
async function controlAtender(ruta, metodo, texto, res) {
  const cuerpo = texto ? JSON.parse(texto) : {};
  switch (`${metodo} ${ruta}`) {
    case 'POST /_control/instalaciones':
      return jsonResponder(res, 200, { id: instalacionRegistrar(cuerpo.clavePublica) });
    case 'POST /_control/claves':
      estado.claves.set(cuerpo.clave, { caja: cuerpo.caja ?? null });
      return jsonResponder(res, 200, { ok: true });
    case 'POST /_control/claves/revocar':
      estado.claves.delete(cuerpo.clave);
      return jsonResponder(res, 200, { ok: true });
    case 'POST /_control/guion': {
      const llave = `${cuerpo.metodo} ${cuerpo.ruta}`;
      const lista = estado.guiones.get(llave) ?? [];
      lista.push(...cuerpo.respuestas);
      estado.guiones.set(llave, lista);
      return jsonResponder(res, 200, { ok: true });
    }
    case 'POST /_control/soltar': {
      const lista = estado.retenidas.get(cuerpo.nombre) ?? [];
      estado.retenidas.delete(cuerpo.nombre);
      lista.forEach((soltar) => soltar());
      return jsonResponder(res, 200, { soltadas: lista.length });
    }
    case 'GET /_control/retenidas':
      return jsonResponder(
        res,
        200,
        Object.fromEntries([...estado.retenidas].map(([nombre, lista]) => [nombre, lista.length])),
      );
    case 'GET /_control/registro':
      return jsonResponder(res, 200, estado.registro);
    case 'POST /_control/registro/vaciar':
      estado.registro.length = 0;
      return jsonResponder(res, 200, { ok: true });
    case 'POST /_control/fin':
      jsonResponder(res, 200, { ok: true });
      return setImmediate(() => process.exit(0));
    default: {
      const propio = controles[`${metodo} ${ruta}`];
      if (propio) return jsonResponder(res, 200, propio({ estado, cuerpo }));
      if (CONTROLES[`${metodo} ${ruta}`]) return jsonResponder(res, 200, CONTROLES[`${metodo} ${ruta}`](estado, cuerpo));
      return jsonResponder(res, 404, { error: `no hay control ${metodo} ${ruta}` });
    }
  }
}

async function atender(req, res) {
  ocioRenovar();
  const url = new URL(req.url, 'http://127.0.0.1');
  const ruta = url.pathname;
  const texto = await leerCuerpo(req);
  if (ruta.startsWith('/_control/')) return controlAtender(ruta, req.method, texto, res);

  const anotado = {
    metodo: req.method,
    ruta,
    consulta: url.search,
    cabeceras: [],
    cuerpo: texto,
    rechazo: null,
    estado: null,
  };
  for (let i = 0; i < req.rawHeaders.length; i += 2) anotado.cabeceras.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  estado.registro.push(anotado);

  const cabeceras = req.headers;
  const encontrada = rutaBuscar(req.method, ruta);
  // Las páginas de la plataforma web las pide el navegador: no van firmadas.
  if (encontrada?.r.publica) {
    const respuesta = await encontrada.r.atender({ estado, parametros: encontrada.parametros, cuerpo: null, cabeceras, url });
    return responder(req, res, respuesta, anotado);
  }
  const rechazo = firmaRevisar(req.method, ruta, cabeceras);
  if (rechazo) {
    anotado.rechazo = rechazo;
    return responder(req, res, { estado: 401, json: errorDeLaCuenta(rechazo, 'La firma del pedido no vale.') }, anotado);
  }

  // Lo revisa también antes de una respuesta guionada: la ruta es la misma.
  const malaCabecera = cabecerasRevisar(req.method, encontrada?.r, cabeceras, texto.length > 0);
  if (malaCabecera) {
    anotado.rechazo = malaCabecera;
    return responder(req, res, { estado: 400, json: errorDeLaCuenta(malaCabecera, 'Las cabeceras no son las de esta ruta.') }, anotado);
  }

  const llave = `${req.method} ${ruta}`;
  const guion = estado.guiones.get(llave);
  const exigida = guion?.length ? Boolean(guion[0].exigirClave) : Boolean(encontrada?.r.clave);
  const sinClave = claveRevisar(cabeceras, exigida);
  if (sinClave) {
    anotado.rechazo = sinClave;
    return responder(req, res, { estado: 401, json: errorDeLaCuenta(sinClave, 'La clave de la caja no vale.') }, anotado);
  }

  if (guion?.length) return responder(req, res, guion.shift(), anotado);
  if (encontrada) {
    let cuerpo = null;
    try {
      cuerpo = texto ? JSON.parse(texto) : null;
    } catch {
      return responder(req, res, { estado: 400, json: errorDeLaCuenta('json_invalido', 'El cuerpo no es JSON.') }, anotado);
    }
    const respuesta = await encontrada.r.atender({ estado, parametros: encontrada.parametros, cuerpo, cabeceras, url });
    return responder(req, res, respuesta, anotado);
  }
  return responder(req, res, { estado: 404, json: errorDeLaCuenta('no_encontrado', `No existe ${llave}.`) }, anotado);
}

let ocio = null;
function ocioRenovar() {
  clearTimeout(ocio);
  ocio = setTimeout(() => process.exit(0), OCIOSO_MS);
}

const servidor = http.createServer((req, res) => {
  atender(req, res).catch((e) => {
    if (!res.headersSent) jsonResponder(res, 500, errorDeLaCuenta('falla_de_la_cuenta_falsa', String(e)));
  });
});
servidor.keepAliveTimeout = 1000;
canalInstalar(servidor, estado, { firmaDelCanal: firmaDelCanalRevisar, clave: claveRevisar, ocio: () => ocioRenovar() });
servidor.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ puerto: servidor.address().port }) + '\n');
  ocioRenovar();
});

// Sin quien la mire, se va.
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
const padre = process.ppid;
setInterval(() => {
  if (process.ppid !== padre) process.exit(0);
}, 500).unref();
