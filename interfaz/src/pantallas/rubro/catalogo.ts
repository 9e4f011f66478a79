// Los datos del catálogo de referencia, leídos una vez por página: un éxito queda para
// todos los que pregunten después; una falla no se guarda, así el próximo vuelve a pedir.
import { comando_llamar } from '../../puente/comando';

export type CatalogoInfo = { version: string; atribucion: string; productos?: number };

let guardado: Promise<CatalogoInfo | null> | null = null;

export function catalogo_info_leer(): Promise<CatalogoInfo | null> {
  if (guardado) return guardado;
  const pedido = comando_llamar('catalogo_info').then((r) => {
    if (!r.ok) {
      guardado = null;
      return null;
    }
    return r.data;
  });
  guardado = pedido;
  return pedido;
}
