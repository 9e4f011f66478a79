// El QR de la dirección de vinculación: corrección M, con los 4 módulos de margen blanco
// que piden los lectores, y cada fila como tramos horizontales de módulos oscuros para que
// el dibujo sea un solo camino de bordes rectos.
import encodeQR from 'qr';

export const MARGEN_DEL_QR = 4;

export type DibujoQr = { lado: number; camino: string };

export function qr_dibujar(texto: string): DibujoQr {
  const modulos = encodeQR(texto, 'raw', { ecc: 'medium', border: MARGEN_DEL_QR });
  const partes: string[] = [];
  modulos.forEach((fila, y) => {
    let x = 0;
    while (x < fila.length) {
      if (!fila[x]) {
        x++;
        continue;
      }
      const desde = x;
      while (x < fila.length && fila[x]) x++;
      partes.push(`M${desde} ${y}h${x - desde}v1h-${x - desde}z`);
    }
  });
  return { lado: modulos.length, camino: partes.join('') };
}
