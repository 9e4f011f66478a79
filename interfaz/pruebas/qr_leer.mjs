// Lee de vuelta el QR que dibuja la sección de la cuenta: pinta su camino módulo por
// módulo, agrandado, y se lo da a un lector de QR. Lo usan la prueba de unidad y la del
// navegador (con el camino que quedó en la página).
import decodeQR from 'qr/decode.js';

export function qr_leer(lado, camino) {
  const escala = 4;
  const ancho = lado * escala;
  const data = new Uint8ClampedArray(ancho * ancho * 4).fill(255);
  for (const [, x, y, largo] of camino.matchAll(/M(\d+) (\d+)h(\d+)v1h-\d+z/g))
    for (let dy = 0; dy < escala; dy++)
      for (let dx = 0; dx < Number(largo) * escala; dx++) {
        const i = ((Number(y) * escala + dy) * ancho + Number(x) * escala + dx) * 4;
        data[i] = data[i + 1] = data[i + 2] = 0;
      }
  return decodeQR({ width: ancho, height: ancho, data });
}
