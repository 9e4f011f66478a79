// El canal de la cuenta falsa: el websocket de "/zoq/ws" con su saludo firmado (protocolo
// "3", firma Ed25519 de la instalación, hora en plazo, clave si viene), el "hola", la
// verificación de la cadena de cada lote con su "ack", ping/pong, avisos empujados y las
// malas conductas que las pruebas piden (silencio, frames enormes, binarios, JSON roto).
//
// Lo maneja estado.canal; las pruebas lo cambian con POST /_control/canal y empujan
// mensajes con POST /_control/canal/empujar.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';

function canalEstado(estado) {
  estado.canal ??= {
    ultimoAck: 0,
    huellas: new Map(), // s -> c de lo recibido, para retomar la cadena tras un ack
    ultimaC: '',
    lotes: [], // [[s…]] en el orden en que llegaron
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

function huella(previo, e) {
  return crypto.createHash('sha256').update(`${previo}\n${e.s}\n${e.k}\n${e.h}\n${e.d}`, 'utf8').digest('hex');
}

function loteAtender(canal, ws, lote) {
  const ss = [];
  for (const e of lote.e) {
    const esperada = huella(canal.ultimaC, e);
    if (e.c !== esperada) {
      canal.errores.push({ s: e.s, motivo: 'cadena_rota' });
      ws.send(JSON.stringify({ t: 'error', codigo: 'cadena_rota', s: e.s }));
      return;
    }
    canal.ultimaC = e.c;
    canal.huellas.set(e.s, e.c);
    ss.push(e.s);
  }
  canal.lotes.push(ss);
  if (canal.ackear && ss.length) {
    canal.ultimoAck = ss[ss.length - 1];
    ws.send(JSON.stringify({ t: 'ack', s: canal.ultimoAck }));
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
    wss.handleUpgrade(req, socket, head, (ws) => {
      canal.conexiones.add(ws);
      ws.on('close', () => canal.conexiones.delete(ws));
      // Una conexión nueva retoma la cadena desde lo último confirmado.
      canal.ultimaC = canal.huellas.get(canal.ultimoAck) ?? (canal.ultimoAck === 0 ? '' : canal.ultimaC);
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
    });
  });
}

export const controlesDelCanal = {
  'POST /_control/canal': ({ estado, cuerpo }) => {
    Object.assign(canalEstado(estado), cuerpo);
    return { ok: true };
  },
  'GET /_control/canal': ({ estado }) => {
    const canal = canalEstado(estado);
    return { lotes: canal.lotes, errores: canal.errores, conexiones: canal.conexiones.size, saludos: canal.saludos,
             ultimoAck: canal.ultimoAck };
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
};
