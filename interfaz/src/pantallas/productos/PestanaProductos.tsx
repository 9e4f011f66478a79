// La pestaña "Productos": el catálogo y los rubros, cada uno en su solapa.
import { useState } from 'react';
import type { TipoDePestana } from '../../pestanas/pestanas';
import { Catalogo } from './Catalogo';
import { Rubros } from './Rubros';

export function PestanaProductos({ abrirPestana }: { abrirPestana?: (t: TipoDePestana) => void }) {
  const [solapa, setSolapa] = useState<'catalogo' | 'rubros'>('catalogo');
  return (
    <section className="contenido pantalla-de-lista" aria-label="Productos">
      <header className="cabecera">
        <h1>Productos</h1>
        <p>Lo que se vende en este mostrador: el catálogo y los rubros.</p>
      </header>
      <div role="tablist" className="solapas" aria-label="Productos">
        <button type="button" role="tab" aria-selected={solapa === 'catalogo'} onClick={() => setSolapa('catalogo')}>
          Catálogo
        </button>
        <button type="button" role="tab" aria-selected={solapa === 'rubros'} onClick={() => setSolapa('rubros')}>
          Rubros
        </button>
      </div>
      {solapa === 'catalogo' ? <Catalogo abrirPestana={abrirPestana} /> : <Rubros />}
    </section>
  );
}
