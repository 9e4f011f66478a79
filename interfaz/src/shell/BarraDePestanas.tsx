// La barra de pestañas, con el botón "+" que abre una pestaña de las clases ofrecidas.
import { useRef } from 'react';
import { useMenu } from '../comunes/piezas';
import { ATAJOS_DE_TIPO, TIPOS, abrir_no_entra, type Pestanas, type TipoDePestana } from '../pestanas/pestanas';

export function BarraDePestanas({
  pestanas,
  ofrecidas,
  activar,
  cerrar,
  abrir,
  verAtajos,
}: {
  pestanas: Pestanas;
  ofrecidas: TipoDePestana[];
  activar: (id: string) => void;
  cerrar: (id: string) => void;
  abrir: (tipo: TipoDePestana) => void;
  verAtajos: () => void;
}) {
  const caja = useRef<HTMLDivElement>(null);
  const boton = useRef<HTMLButtonElement>(null);
  const menu = useMenu(caja, boton);

  return (
    <nav className="barra-de-pestanas">
      <div role="tablist" aria-label="Pestañas" className="pestanas">
        {pestanas.lista.map((p, i) => {
          const activa = p.id === pestanas.activaId;
          return (
            <div key={p.id} className={'pestana' + (activa ? ' activa' : '')}>
              <button
                type="button"
                role="tab"
                aria-selected={activa}
                title={`${p.titulo} · Ctrl+${i + 1}`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => activar(p.id)}
              >
                {p.titulo}
              </button>
              {!p.fija && (
                <button
                  type="button"
                  className="cerrar-pestana"
                  aria-label={`Cerrar ${p.titulo}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => cerrar(p.id)}
                >
                  ×
                </button>
              )}
            </div>
          );
        })}
      </div>
      <div className="abrir-pestana" ref={caja}>
        <button
          ref={boton}
          type="button"
          aria-label="Abrir pestaña"
          aria-haspopup="menu"
          aria-expanded={menu.abierto}
          onMouseDown={(e) => e.preventDefault()}
          onClick={menu.alternar}
        >
          +
        </button>
        {menu.abierto && (
          <div role="menu" aria-label="Abrir pestaña" className="menu-de-pestanas" onKeyDown={menu.teclas}>
            <div className="encabezado-de-menu">Abrir pestaña</div>
            {TIPOS.filter((t) => ofrecidas.includes(t.tipo)).map((t) => (
              <button
                key={t.tipo}
                type="button"
                role="menuitem"
                disabled={abrir_no_entra(pestanas, t.tipo)}
                onClick={() => {
                  menu.cerrar();
                  abrir(t.tipo);
                }}
              >
                <span>{t.tipo === 'venta' ? 'Nueva venta' : t.titulo}</span>
                {ATAJOS_DE_TIPO[t.tipo] && <kbd>{ATAJOS_DE_TIPO[t.tipo]}</kbd>}
              </button>
            ))}
            <hr />
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                menu.cerrar();
                verAtajos();
              }}
            >
              Atajos del teclado
            </button>
          </div>
        )}
      </div>
    </nav>
  );
}
