// Cómo se ve la caja: el modo, el tamaño de la letra y el color. Lo usan "Mi usuario" y el
// paso "Tu caja" del asistente, que guarda el modo y la letra para toda la caja.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { usePreferencias } from '../../comunes/preferencias';
import { useAvisar } from '../../comunes/Avisos';
import { BARRA_DE_TECLAS } from '../../comunes/teclas_de_venta';
import { useContextoApp } from '../../contexto/ContextoApp';
import {
  MODOS,
  PALETAS,
  TAMANOS,
  paleta_de_rubro,
  paleta_efectiva,
  paleta_elegir,
  paleta_guardada,
  type ModoCaja,
  type Paleta,
} from '../../apariencia/apariencia';
import { importe_mostrar } from '../../formato/formato';
import { rubro_actual } from '../rubro/rubros';

const MUESTRA_DE_IMPORTE = importe_mostrar(1250000);
// La pantalla de venta de muestra se arma a este tamaño fijo y se dibuja al ancho de la tarjeta.
const ANCHO = 1366;
const ALTO = 700;

// Enter elige, como el clic y la barra (que el botón de radio ya atiende).
const enter_elige = (elegir: () => void) => (e: KeyboardEvent) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  elegir();
};

function MuestraDeVenta({ modo }: { modo: ModoCaja }) {
  const marco = useRef<HTMLDivElement>(null);
  const [escala, setEscala] = useState(0.2);
  useEffect(() => {
    const el = marco.current;
    if (!el) return;
    const medir = () => el.clientWidth > 0 && setEscala(el.clientWidth / ANCHO);
    medir();
    if (typeof ResizeObserver === 'undefined') return;
    const r = new ResizeObserver(medir);
    r.observe(el);
    return () => r.disconnect();
  }, []);
  const teclas = modo === 'simple' ? BARRA_DE_TECLAS.filter((e) => e.simple) : BARRA_DE_TECLAS;
  return (
    <div className="muestra-de-venta" ref={marco} aria-hidden="true" style={{ height: ALTO * escala }}>
      <div className={`venta-en-miniatura ${modo}`} style={{ width: ANCHO, height: ALTO, transform: `scale(${escala})` }}>
        <div className="mini-pestanas">
          <span>Venta</span>
        </div>
        <div className="mini-cuerpo">
          <div className="mini-izquierda">
            <div className="mini-lector">Escaneá o escribí el código del producto</div>
            {['Yerba mate 1 kg', 'Galletitas de agua', 'Leche entera 1 l'].map((d, i) => (
              <div key={d} className={i === 2 ? 'mini-renglon marcado' : 'mini-renglon'}>
                <span>{d}</span>
                <span>{importe_mostrar([520000, 180000, 550000][i])}</span>
              </div>
            ))}
          </div>
          <div className="mini-total">
            <span>Total</span>
            <strong>{MUESTRA_DE_IMPORTE}</strong>
            <div className="mini-cobrar">Cobrar · Enter</div>
          </div>
        </div>
        <div className="mini-teclas">
          {teclas.map((e) => (
            <span key={e.tecla}>
              <kbd>{e.tecla}</kbd>
              {modo === 'simple' ? e.larga : e.corta}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

export function Apariencia({ paraLaCaja = false }: { paraLaCaja?: boolean }) {
  const avisar = useAvisar();
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const { preferencias, cambiar } = usePreferencias(info?.sesion?.usuarioId, avisar);
  const sugerida = paleta_de_rubro(rubro_actual().rubro ?? info?.rubro);
  const [paleta, setPaleta] = useState<Paleta>(() => paleta_efectiva(sugerida));
  const [guardada, setGuardada] = useState(() => paleta_guardada());
  const escalaActual = TAMANOS.find((t) => t.id === preferencias.tamanoLetra)!.escala;
  const elegirModo = (modoCaja: ModoCaja) => void cambiar({ modoCaja, paraLaCaja });
  return (
    <div className="apariencia">
      <fieldset>
        <legend>Cómo querés tu caja</legend>
        <div className="tarjetas-de-modo" role="radiogroup" aria-label="Cómo querés tu caja">
          {MODOS.map((m) => (
            <label key={m.id} className="tarjeta-de-opcion tarjeta-de-modo">
              <input
                type="radio"
                name={`modo-${paraLaCaja}`}
                checked={preferencias.modoCaja === m.id}
                onChange={() => elegirModo(m.id)}
                onKeyDown={enter_elige(() => elegirModo(m.id))}
              />
              <MuestraDeVenta modo={m.id} />
              <strong>
                {m.nombre}
                {preferencias.modoCaja === m.id && (
                  <span className="marca-elegida" aria-hidden="true">
                    ✓
                  </span>
                )}
              </strong>
              <small>{m.descripcion}</small>
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset>
        <legend>Tamaño de la letra</legend>
        <div className="tarjetas-de-opcion" role="radiogroup" aria-label="Tamaño de la letra">
          {TAMANOS.map((t) => (
            <label key={t.id} className="tarjeta-de-opcion tarjeta-de-letra">
              <input
                type="radio"
                name={`letra-${paraLaCaja}`}
                checked={preferencias.tamanoLetra === t.id}
                onChange={() => void cambiar({ tamanoLetra: t.id, paraLaCaja })}
                onKeyDown={enter_elige(() => void cambiar({ tamanoLetra: t.id, paraLaCaja }))}
              />
              {/* Al tamaño que tendría con esa letra: la de la página ya va con la actual. */}
              <span className="cifra muestra-de-letra" style={{ fontSize: `${(1.25 * t.escala) / escalaActual}rem` }}>
                {MUESTRA_DE_IMPORTE}
              </span>
              <strong>{t.etiqueta}</strong>
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset>
        <legend>Color de la caja</legend>
        <p className="ayuda">
          Cambia los botones y los resaltados. Es de este equipo.
          {sugerida && !guardada && ` Ahora tiene el que sugerimos para tu rubro (${PALETAS.find((p) => p.id === sugerida)!.etiqueta.toLowerCase()}).`}
        </p>
        <div className="paletas" role="group" aria-label="Color de la caja">
          {PALETAS.map((p) => (
            <button
              key={p.id}
              type="button"
              className="muestra"
              data-muestra={p.id}
              aria-pressed={paleta === p.id}
              onClick={() => {
                paleta_elegir(p.id);
                setPaleta(p.id);
                setGuardada(p.id);
              }}
            >
              <span className="punto-de-paleta" data-paleta={p.id} aria-hidden="true" />
              {p.etiqueta}
            </button>
          ))}
        </div>
      </fieldset>
    </div>
  );
}
