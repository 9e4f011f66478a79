// Los productos que trae la caja para la búsqueda y el filtro: la búsqueda se asienta
// antes de pedir, los dados de baja tienen su propio comando, cambiar de filtro también
// relee, y una lectura que falla deja la lista vacía. Un pedido de filtro de otra pantalla
// (la barra de estado, Inicio) se toma al abrir y mientras está abierta.
import { useCallback, useEffect, useState } from 'react';
import { useLectura, useTextoAsentado } from '../../comunes/lectura';
import { LIMITE_DE_LA_LISTA, type Filtro, type Producto } from './catalogo';
import { pedido_de_filtro_escuchar, pedido_de_filtro_tomar } from './comun';

export function useListaDelCatalogo() {
  const [texto, setTexto] = useState('');
  const asentado = useTextoAsentado(texto, 200);
  const [filtro, setFiltro] = useState<Filtro>(() => pedido_de_filtro_tomar() ?? 'todos');
  const [recargas, setRecargas] = useState(0);

  useEffect(
    () =>
      pedido_de_filtro_escuchar(() => {
        const f = pedido_de_filtro_tomar();
        if (f) setFiltro(f);
      }),
    [],
  );

  const comando = filtro === 'bajas' ? 'producto_buscar_dados_de_baja' : 'producto_buscar';
  const tanda = `${asentado}|${filtro}|${recargas}`;
  const { dato, falla, leyendo, cambiar } = useLectura(comando, { texto: asentado, limite: LIMITE_DE_LA_LISTA }, { version: tanda });
  const recargar = useCallback(() => setRecargas((n) => n + 1), []);
  const cambiarFila = useCallback((p: Producto) => cambiar((l) => l.map((x) => (x.id === p.id ? { ...x, ...p } : x))), [cambiar]);

  return {
    texto,
    setTexto,
    asentado,
    filtro,
    setFiltro,
    filas: falla ? [] : (dato ?? []),
    falla,
    cargando: leyendo,
    recargar,
    cambiarFila,
    // Cambia con cada lectura nueva: la tabla vuelve a la primera página.
    tanda,
  };
}
