// Cómo se ve la caja: el modo, el tamaño de la letra y el color. Lo usan "Mi usuario" y el
// paso "Tu caja" del asistente, que guarda el modo y la letra para toda la caja.
import { useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { useContextoApp } from '../../contexto/ContextoApp';
import { MODOS, PALETAS, TAMANOS, paleta_efectiva, paleta_de_rubro, paleta_elegir, type Paleta } from '../../apariencia/apariencia';
import { usePreferencias } from '../../shell/preferencias';
import { rubro_actual } from '../rubro/rubros';

export function Apariencia({ paraLaCaja = false }: { paraLaCaja?: boolean }) {
  const avisar = useAvisar();
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const { preferencias, cambiar } = usePreferencias(info?.sesion?.usuarioId, avisar);
  const [paleta, setPaleta] = useState<Paleta>(() => paleta_efectiva(paleta_de_rubro(rubro_actual().rubro ?? info?.rubro)));
  return (
    <div className="apariencia">
      <fieldset>
        <legend>Modo de la caja</legend>
        <div className="tarjetas-de-opcion" role="radiogroup" aria-label="Modo de la caja">
          {MODOS.map((m) => (
            <label key={m.id} className="tarjeta-de-opcion">
              <input
                type="radio"
                name={`modo-${paraLaCaja}`}
                checked={preferencias.modoCaja === m.id}
                onChange={() => void cambiar({ modoCaja: m.id, paraLaCaja })}
              />
              <strong>{m.nombre}</strong>
              <small>{m.descripcion}</small>
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset>
        <legend>Tamaño de la letra</legend>
        <div className="tarjetas-de-opcion" role="radiogroup" aria-label="Tamaño de la letra">
          {TAMANOS.map((t) => (
            <label key={t.id} className="tarjeta-de-opcion chica">
              <input
                type="radio"
                name={`letra-${paraLaCaja}`}
                checked={preferencias.tamanoLetra === t.id}
                onChange={() => void cambiar({ tamanoLetra: t.id, paraLaCaja })}
              />
              <strong>{t.etiqueta}</strong>
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset>
        <legend>Color</legend>
        <div className="paletas" role="radiogroup" aria-label="Color">
          {PALETAS.map((p) => (
            <label key={p.id} className="muestra" data-muestra={p.id}>
              <input
                type="radio"
                name={`paleta-${paraLaCaja}`}
                checked={paleta === p.id}
                onChange={() => {
                  paleta_elegir(p.id);
                  setPaleta(p.id);
                }}
              />
              {p.etiqueta}
            </label>
          ))}
        </div>
      </fieldset>
    </div>
  );
}
