// El canal de la cuenta falsa: el websocket de "/zoq/ws" con su saludo firmado (protocolo
// "3", firma Ed25519 de la instalación, hora en plazo, clave si viene), el "hola", la
// verificación de la cadena de cada lote con su "ack", ping/pong, avisos empujados y las
// malas conductas que las pruebas piden (silencio, frames enormes, binarios, JSON roto, un
// saludo que no se contesta o se contesta de a un byte, dejar de leer, una inundación).
//
// Como la cuenta de verdad, guarda sólo lo que confirmó: lo recibido y no confirmado se
// olvida al reconectar, y el saludo siguiente retoma la cadena desde la huella de lo último
// confirmado. Un lote con un evento fuera de orden o con la cadena rota se rechaza entero.
//
// Lo maneja estado.canal; las pruebas lo cambian con POST /_control/canal, empujan
// mensajes con POST /_control/canal/empujar y confirman tarde con POST /_control/canal/ack.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';

function canalEstado(estado) {
  estado.canal ??= {
    ultimoAck: 0,
    cAck: '', // la huella de lo último confirmado: de ahí retoma la cadena al reconectar
    ultimaC: '',
    ultimaS: 0, // la s de lo último recibido en esta conexión: cada evento viene después
    recibidos: [], // {s, k, d, c} recibidos en esta conexión y todavía sin confirmar
    guardados: [], // {s, k, d} confirmados, en orden: lo único que la cuenta tiene
    lotes: [], // [[s…]] aceptados, en el orden en que llegaron
    errores: [],
    conexiones: new Set(),
    saludos: 0,
    // Lo que hace al conectar y al recibir, cambiable por las pruebas.
    holaAdelantoMs: 0,
    relojDesfaseMs: 0, // cuánto adelanta el reloj de la cuenta al revisar la hora del saludo
    sinHola: false,
    sinPong: false,
    ackear: true,
    caja: null,
    // Tras revisar el pedido: 'muda' no contesta nada, 'goteo' manda el 101 de a un byte
    // cada goteoMs. aperturas cuenta los pedidos de websocket que llegaron a revisarse.
    apertura: null,
    goteoMs: 2000,
    aperturas: 0,
    noLeer: false, // tras el hola deja de leer el socket
    inundados: 0, // los acks de relleno que ya tomó el socket
  };
  return estado.canal;
}

function rechazar(socket, codigo, cuerpo) {
  const texto = JSON.stringify(cuerpo);
  socket.end(
    `HTTP/1.1 ${codigo} Rechazado\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(texto)}\r\n` +
      `Connection: close\r\n\r\n${texto}`,
  );
}

function aperturaHostil(canal, req, socket) {
  socket.on('error', () => {});
  if (canal.apertura !== 'goteo') return; // 'muda': el socket queda abierto, sin respuesta
  const aceptar = crypto
    .createHash('sha1')
    .update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
    .digest('base64');
  const respuesta = Buffer.from(
    `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${aceptar}\r\n\r\n`,
  );
  let i = 0;
  const goteo = setInterval(() => {
    if (i < respuesta.length) socket.write(respuesta.subarray(i, ++i));
    else socket.destroy();
  }, canal.goteoMs);
  socket.on('close', () => clearInterval(goteo));
}

// Acks válidos rellenados hasta `bytes`, uno detrás del otro a medida que el socket los toma.
function inundar(ws, canal, cuantos, bytes) {
  const base = JSON.stringify({ t: 'ack', s: canal.ultimoAck, relleno: '' });
  const texto = base.replace('"relleno":""', `"relleno":"${'a'.repeat(Math.max(0, bytes - base.length))}"`);
  const mandar = (i) => {
    if (i < cuantos && ws.readyState === ws.OPEN)
      ws.send(texto, (error) => {
        if (error) return;
        canal.inundados += 1;
        mandar(i + 1);
      });
  };
  mandar(0);
}

// Un evento que la cuenta puede guardar: un tipo, una carga que es un objeto JSON escrito como
// texto, números enteros.
function eventoValido(e) {
  if (typeof e.k !== 'string' || e.k === '' || typeof e.d !== 'string') return false;
  if (!Number.isInteger(e.s) || !Number.isInteger(e.h)) return false;
  try {
    const d = JSON.parse(e.d);
    return d !== null && typeof d === 'object' && !Array.isArray(d);
  } catch {
    return false;
  }
}

function huella(previo, e) {
  return crypto.createHash('sha256').update(`${previo}\n${e.s}\n${e.k}\n${e.h}\n${e.d}`, 'utf8').digest('hex');
}

// Confirma lo recibido hasta s: pasa a lo guardado, y su huella es desde donde sigue la
// cadena tras reconectar.
function confirmar(canal, s) {
  const hasta = canal.recibidos.filter((e) => e.s <= s);
  canal.recibidos = canal.recibidos.filter((e) => e.s > s);
  for (const e of hasta) canal.guardados.push({ s: e.s, k: e.k, d: e.d });
  if (hasta.length) canal.cAck = hasta[hasta.length - 1].c;
  canal.ultimoAck = Math.max(canal.ultimoAck, s);
}

// Como la cuenta de verdad: cada evento llega después del anterior (lo confirmado no vuelve,
// lo recibido y no confirmado sólo vuelve tras reconectar) y su huella se ata a la de él. Un
// lote que no verifica entero no cambia nada.
function loteAtender(canal, ws, lote) {
  let previa = canal.ultimaC;
  let ultima = canal.ultimaS;
  for (const e of lote.e) {
    const motivo = !eventoValido(e)
      ? 'evento_invalido'
      : !(e.s > ultima)
        ? 'fuera_de_orden'
        : e.c !== huella(previa, e)
          ? 'cadena_rota'
          : null;
    if (motivo) {
      canal.errores.push({ s: e.s, motivo, anterior: ultima });
      ws.send(JSON.stringify({ t: 'error', codigo: motivo, s: e.s }));
      return;
    }
    previa = e.c;
    ultima = e.s;
  }
  canal.ultimaC = previa;
  canal.ultimaS = ultima;
  for (const e of lote.e) canal.recibidos.push({ s: e.s, k: e.k, d: e.d, c: e.c });
  canal.lotes.push(lote.e.map((e) => e.s));
  if (canal.ackear && lote.e.length) {
    confirmar(canal, ultima);
    ws.send(JSON.stringify({ t: 'ack', s: ultima }));
  }
}

export function canalInstalar(servidor, estado, revisar) {
  const wss = new WebSocketServer({ noServer: true });
  servidor.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const canal = canalEstado(estado);
    if (url.pathname !== '/zoq/ws') return rechazar(socket, 404, { error: { codigo: 'no_encontrado' } });
    const c = req.headers;
    if (c['brasvolen-protocolo'] !== '3') return rechazar(socket, 400, { error: { codigo: 'protocolo' } });
    const ahora = Date.now() + canal.relojDesfaseMs;
    const problema = revisar.firmaDelCanal(c, ahora);
    if (problema === 'hora_fuera_de_rango')
      return rechazar(socket, 401, { error: { codigo: 'hora_fuera_de_rango', ahora } });
    if (problema) return rechazar(socket, 401, { error: { codigo: problema } });
    if (c.authorization !== undefined && revisar.clave(c, true)) return rechazar(socket, 401, { error: { codigo: 'clave_rechazada' } });
    canal.aperturas += 1;
    if (canal.apertura) return aperturaHostil(canal, req, socket);
    wss.handleUpgrade(req, socket, head, (ws) => {
      canal.conexiones.add(ws);
      ws.on('close', () => canal.conexiones.delete(ws));
      // Una conexión nueva retoma la cadena desde lo último confirmado; lo que recibió la
      // anterior sin confirmarlo no lo guardó.
      canal.ultimaC = canal.cAck;
      canal.ultimaS = canal.ultimoAck;
      canal.recibidos = [];
      ws.on('message', (datos, binario) => {
        revisar.ocio();
        if (binario) return;
        const texto = datos.toString('utf8');
        if (texto === 'ping') return canal.sinPong ? undefined : ws.send('pong');
        let mensaje;
        try {
          mensaje = JSON.parse(texto);
        } catch {
          return ws.send(JSON.stringify({ t: 'error', codigo: 'json_invalido' }));
        }
        if (mensaje.t === 'ev') loteAtender(canal, ws, mensaje);
      });
      if (!canal.sinHola) {
        canal.saludos += 1;
        ws.send(
          JSON.stringify({
            t: 'hola',
            ahora: Date.now() + canal.holaAdelantoMs,
            instalacion: c['brasvolen-instalacion'],
            ultimoAck: canal.ultimoAck,
            caja: canal.caja,
          }),
        );
      }
      if (canal.noLeer) ws.pause();
    });
  });
}

export const controlesDelCanal = {
  // Un ultimoAck es una confirmación sin mensaje: lo recibido hasta ahí queda guardado.
  'POST /_control/canal': ({ estado, cuerpo }) => {
    const canal = canalEstado(estado);
    const { ultimoAck, ...resto } = cuerpo;
    Object.assign(canal, resto);
    if (ultimoAck !== undefined) confirmar(canal, ultimoAck);
    return { ok: true };
  },
  'GET /_control/canal': ({ estado }) => {
    const canal = canalEstado(estado);
    return { lotes: canal.lotes, errores: canal.errores, conexiones: canal.conexiones.size, saludos: canal.saludos,
             ultimoAck: canal.ultimoAck, aperturas: canal.aperturas, inundados: canal.inundados,
             recibidos: canal.recibidos.length, guardados: canal.guardados.length,
             ultimaRecibida: canal.recibidos.length ? canal.recibidos[canal.recibidos.length - 1].s : null };
  },
  // Lo guardado, {s, k, d} en orden; con { k } sólo los de ese tipo.
  'POST /_control/canal/guardados': ({ estado, cuerpo }) =>
    canalEstado(estado).guardados.filter((e) => cuerpo.k === undefined || e.k === cuerpo.k),
  // Un ack tardío: { s } (o, sin él, lo último recibido) a cada conexión.
  'POST /_control/canal/ack': ({ estado, cuerpo }) => {
    const canal = canalEstado(estado);
    const s = cuerpo.s ?? (canal.recibidos.length ? canal.recibidos[canal.recibidos.length - 1].s : canal.ultimoAck);
    confirmar(canal, s);
    for (const ws of canal.conexiones) ws.send(JSON.stringify({ t: 'ack', s }));
    return { s, enviados: canal.conexiones.size };
  },
  // { texto } tal cual, { json } serializado, { binario: n } o { enorme: n } bytes de texto.
  'POST /_control/canal/empujar': ({ estado, cuerpo }) => {
    const canal = canalEstado(estado);
    for (const ws of canal.conexiones) {
      if (cuerpo.binario) ws.send(Buffer.alloc(cuerpo.binario, 1), { binary: true });
      else if (cuerpo.enorme) ws.send('a'.repeat(cuerpo.enorme));
      else ws.send(cuerpo.texto ?? JSON.stringify(cuerpo.json));
    }
    return { enviados: canal.conexiones.size };
  },
  // { cuantos, bytes }: acks rellenados, a cada conexión.
  'POST /_control/canal/inundar': ({ estado, cuerpo }) => {
    const canal = canalEstado(estado);
    for (const ws of canal.conexiones) inundar(ws, canal, cuerpo.cuantos, cuerpo.bytes);
    return { enviados: canal.conexiones.size };
  },
};
