// La barra de pestañas, con el botón "+" que abre una pestaña de las clases ofrecidas.
import { useEffect, useRef, useState } from 'react';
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
  const [menu, setMenu] = useState(false);
  const caja = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menu) return;
    caja.current?.querySelector<HTMLButtonElement>('[role="menuitem"]:not([disabled])')?.focus();
    const fuera = (e: PointerEvent) => {
      if (!caja.current?.contains(e.target as Node)) setMenu(false);
    };
    window.addEventListener('pointerdown', fuera);
    return () => window.removeEventListener('pointerdown', fuera);
  }, [menu]);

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
          type="button"
          aria-label="Abrir pestaña"
          aria-haspopup="menu"
          aria-expanded={menu}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => setMenu(!menu)}
        >
          +
        </button>
        {menu && (
          <div
            role="menu"
            aria-label="Abrir pestaña"
            className="menu-de-pestanas"
            onKeyDown={(e) => {
              if (e.key === 'Escape') setMenu(false);
              if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
              e.preventDefault();
              const items = [...(caja.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not([disabled])') ?? [])];
              const i = items.indexOf(document.activeElement as HTMLButtonElement);
              items[(i + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length]?.focus();
            }}
          >
            <div className="encabezado-de-menu">Abrir pestaña</div>
            {TIPOS.filter((t) => ofrecidas.includes(t.tipo)).map((t) => (
              <button
                key={t.tipo}
                type="button"
                role="menuitem"
                disabled={abrir_no_entra(pestanas, t.tipo)}
                onClick={() => {
                  setMenu(false);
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
                setMenu(false);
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
