// La falla de un comando con su ayuda. Al lado de lo que falló va en una caja; con
// reintentar va en lugar de lo que no se pudo leer (una lista, una sección) y lo lee de nuevo.
import type { ResultadoDeComando } from '../puente/comando';

export type Falla = { error: string; ayuda?: string; campo?: string };

export function falla_de(r: ResultadoDeComando): Falla | null {
  return r.ok ? null : { error: r.error, ayuda: r.ayuda, campo: r.campo };
}

export function CajaDeFalla({ falla, reintentar }: { falla: Pick<Falla, 'error' | 'ayuda'> | null | undefined; reintentar?: () => void }) {
  if (!falla) return null;
  return (
    <div className={reintentar ? 'panel-de-falla' : 'falla'} role="alert">
      <strong>{falla.error}</strong>
      {falla.ayuda && <p>{falla.ayuda}</p>}
      {reintentar && (
        <button type="button" onClick={reintentar}>
          Reintentar
        </button>
      )}
    </div>
  );
}
