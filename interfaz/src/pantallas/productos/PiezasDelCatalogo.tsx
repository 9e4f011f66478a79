// Las piezas de la tabla del catálogo: el precio que se cambia en la misma fila, el stock
// con su aviso, el encabezado que ordena y el paginador. El orden, las páginas y las filas
// por página son enlaces "#tabla:" (enlaces_de_tabla.ts).
import { useRef, useState, type ReactNode } from 'react';
import { Insignia, MenuDeAcciones } from '../../comunes/piezas';
import { cifra_entra, fuera_de_cota } from '../../dinero/cotas';
import { cantidad_mostrar, centavos_leer, importe_mostrar, importe_para_editar } from '../../formato/formato';
import {
  TAMANOS_DE_PAGINA,
  bajo_minimo,
  enlace_de_tabla,
  numeros_de_pagina,
  orden_pedido,
  rango_del_paginador,
  sin_stock,
  type Orden,
  type Producto,
} from './catalogo';

// Un precio que no se lee, o que la caja no toma, no se guarda: el campo queda marcado.
function precio_en_cota_leer(texto: string): number | null {
  const cents = centavos_leer(texto);
  return cents !== null && cifra_entra('precio', cents) ? cents : null;
}

export function PrecioEnLinea({ producto, guardar }: { producto: Producto; guardar: (cents: number) => void }) {
  const [editando, setEditando] = useState(false);
  const [texto, setTexto] = useState('');
  const boton = useRef<HTMLButtonElement>(null);
  const resuelto = useRef(false);

  function terminar(como: 'confirmar' | 'cancelar' | 'abandonar') {
    if (resuelto.current) return;
    const cents = precio_en_cota_leer(texto);
    if (como !== 'cancelar' && texto.trim() !== '' && cents === null) {
      // Confirmar algo que no se lee deja el campo abierto; abandonarlo lo descarta.
      if (como === 'confirmar') return;
    } else if (como !== 'cancelar' && cents !== null && texto.trim() !== '' && cents !== producto.precioFinalCents) {
      resuelto.current = true;
      setEditando(false);
      guardar(cents);
      if (como === 'confirmar') setTimeout(() => boton.current?.focus());
      return;
    }
    resuelto.current = true;
    setEditando(false);
    if (como !== 'abandonar') setTimeout(() => boton.current?.focus());
  }

  if (editando) {
    const invalido = texto.trim() !== '' && precio_en_cota_leer(texto) === null;
    const leido = centavos_leer(texto);
    return (
      <input
        className="precio-en-linea cifra"
        aria-label={`Precio de ${producto.nombre}`}
        aria-invalid={invalido}
        title={invalido && leido !== null ? fuera_de_cota('El precio', 'precio') : undefined}
        placeholder="1500,00"
        autoFocus
        value={texto}
        onFocus={(e) => e.target.select()}
        onChange={(e) => setTexto(e.target.value)}
        onBlur={() => terminar('abandonar')}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            terminar('confirmar');
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            terminar('cancelar');
          }
        }}
      />
    );
  }
  return (
    <button
      ref={boton}
      type="button"
      className="precio-boton cifra"
      title="Cambiar el precio"
      onClick={() => {
        resuelto.current = false;
        setTexto(importe_para_editar(producto.precioFinalCents));
        setEditando(true);
      }}
    >
      {producto.precioFinalCents === 0 ? (
        <>
          Sin precio <Insignia tipo="aviso">Pendiente</Insignia>
        </>
      ) : (
        importe_mostrar(producto.precioFinalCents)
      )}
    </button>
  );
}

export function Stock({ p }: { p: Producto }) {
  if (!p.controlaStock) return <>—</>;
  const cantidad = <span className="cifra">{cantidad_mostrar(p.stockMili)}</span>;
  if (sin_stock(p))
    return (
      <>
        {cantidad} <Insignia tipo="peligro">Sin stock</Insignia>
      </>
    );
  if (bajo_minimo(p))
    return (
      <>
        {cantidad} <Insignia tipo="aviso">Bajo el mínimo</Insignia>
      </>
    );
  return cantidad;
}

export function Encabezado({ columna, orden, children, numero }: { columna: string; orden: Orden; children: ReactNode; numero?: boolean }) {
  const activo = orden.columna === columna;
  return (
    <th aria-sort={activo ? (orden.direccion === 'asc' ? 'ascending' : 'descending') : 'none'} className={numero ? 'numero' : undefined}>
      <a href={enlace_de_tabla('orden', orden_pedido(orden, columna))} className="orden">
        {children}
        {activo && <span aria-hidden="true">{orden.direccion === 'asc' ? ' ▲' : ' ▼'}</span>}
      </a>
    </th>
  );
}

export function Paginador({ pagina, paginas, desde, hasta, total, porPagina }: { pagina: number; paginas: number; desde: number; hasta: number; total: number; porPagina: number }) {
  return (
    <nav className="paginador" aria-label="Páginas">
      <span className="cifra" aria-live="polite">
        {rango_del_paginador({ desde, hasta, total })}
      </span>
      <MenuDeAcciones
        etiqueta="Filas por página"
        items={TAMANOS_DE_PAGINA.map((n) => ({ etiqueta: `${n} por página`, href: enlace_de_tabla('porPagina', n) }))}
      >
        {porPagina} por página
      </MenuDeAcciones>
      {paginas > 1 && (
        <span className="paginas">
          <a href={enlace_de_tabla('pagina', pagina - 1)} aria-disabled={pagina === 1} aria-label="Página anterior" className={pagina === 1 ? 'apagado' : undefined}>
            ‹
          </a>
          {numeros_de_pagina(pagina, paginas).map((n, i) =>
            n === '…' ? (
              <span key={`s${i}`}>…</span>
            ) : (
              <a key={n} href={enlace_de_tabla('pagina', n)} aria-current={n === pagina ? 'page' : undefined}>
                {n}
              </a>
            ),
          )}
          <a
            href={enlace_de_tabla('pagina', pagina + 1)}
            aria-disabled={pagina === paginas}
            aria-label="Página siguiente"
            className={pagina === paginas ? 'apagado' : undefined}
          >
            ›
          </a>
        </span>
      )}
    </nav>
  );
}
