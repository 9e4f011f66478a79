// Los datos del catálogo de referencia, leídos una vez por página: el catálogo que está
// queda para todos los que pregunten después. Una falla o un "no hay" no se guardan, así el
// próximo vuelve a pedir: la caja pone el catálogo recién cuando termina de revisarlo, un
// rato después de arrancar.
import { comando_llamar } from '../../puente/comando';

export type CatalogoInfo = { version: string; atribucion: string; productos?: number };

let guardado: Promise<CatalogoInfo | null> | null = null;

export function catalogo_info_leer(): Promise<CatalogoInfo | null> {
  if (guardado) return guardado;
  const pedido = comando_llamar('catalogo_info').then((r) => {
    if (!r.ok || r.data === null) {
      guardado = null;
      return null;
    }
    return r.data;
  });
  guardado = pedido;
  return pedido;
}
