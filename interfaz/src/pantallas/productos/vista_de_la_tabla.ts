// Lo que se ve de la lista en la tabla: el orden, la página, las filas por página y las
// marcas. Los enlaces "#tabla:" la manejan; el de stock cambia el filtro de la lista.
import { useEffect, useMemo, useState } from 'react';
import { filtrar, marca_de_pagina, ordenar, paginar, type Filtro, type Orden, type Producto } from './catalogo';
import { useEnlacesDeTabla } from './enlaces_de_tabla';

export function useVistaDeLaTabla(filas: Producto[], filtro: Filtro, setFiltro: (f: Filtro) => void, tanda: string) {
  const [orden, setOrden] = useState<Orden>({ columna: 'nombre', direccion: 'asc' });
  const [pagina, setPagina] = useState(1);
  const [porPagina, setPorPagina] = useState(25);
  const [marcadas, setMarcadas] = useState<Set<string>>(new Set());

  useEffect(() => setPagina(1), [tanda]);

  useEnlacesDeTabla((pedido) => {
    switch (pedido.clave) {
      case 'orden':
        return setOrden(pedido.orden);
      case 'pagina':
        return setPagina(pedido.pagina);
      case 'porPagina':
        setPorPagina(pedido.porPagina);
        return setPagina(1);
      case 'stock':
        setFiltro(pedido.filtro);
        return setPagina(1);
    }
  });

  const filtradas = useMemo(() => ordenar(filtrar(filas, filtro), orden), [filas, filtro, orden]);
  const vista = paginar(filtradas, pagina, porPagina);
  const idsDePagina = vista.filas.map((p) => p.id);
  return { orden, porPagina, marcadas, setMarcadas, filtradas, vista, idsDePagina, marcaDePagina: marca_de_pagina(idsDePagina, marcadas) };
}
