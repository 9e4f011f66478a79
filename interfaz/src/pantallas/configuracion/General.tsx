// Los ajustes de toda la caja: dónde empieza, el bloqueo, el pase rápido, el arranque con
// el sistema y la carpeta de los archivos. Cada control guarda solo al cambiar.
import { useState } from 'react';
import { ajustes_generales_guardar, useAjustesGenerales, type CambioGeneral } from '../../comunes/ajustes_generales';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { comando_llamar } from '../../puente/comando';
import { Interruptor } from './comunes';
import { bloqueo_etiqueta, opciones_de_bloqueo } from './general';

export function General() {
  const { ajustes: dato, falla: fallaDeLectura, poner } = useAjustesGenerales('general');
  const [guardando, setGuardando] = useState(false);
  const [falla, setFalla] = useState<Falla | null>(null);
  const ocupado = !dato || guardando;

  async function guardar(cambio: CambioGeneral) {
    if (guardando) return;
    setGuardando(true);
    setFalla(null);
    const r = await ajustes_generales_guardar(cambio);
    setGuardando(false);
    if (!r.ok) return setFalla(falla_de(r));
    poner(r.data);
  }

  async function elegir_carpeta() {
    setFalla(null);
    const r = await comando_llamar('general_elegir_carpeta');
    if (!r.ok) return setFalla(falla_de(r));
    if (r.data) await guardar({ carpetaDeArchivos: r.data });
  }

  async function abrir_carpeta() {
    if (!dato) return;
    const r = await comando_llamar('archivo_abrir', { ruta: dato.carpetaDeArchivos, enLaCarpeta: false });
    if (!r.ok) setFalla(falla_de(r));
  }

  const fallaBloqueo = falla?.campo === 'bloqueoMinutos' ? falla : null;
  const fallaCarpeta = falla?.campo === 'carpetaDeArchivos' ? falla : null;
  const fallaSuelta = falla && !fallaBloqueo && !fallaCarpeta ? falla : null;
  const v = dato;

  return (
    <div className={'ajustes' + (ocupado ? ' ocupado' : '')} aria-busy={ocupado}>
      <fieldset disabled={ocupado}>
        <legend>Al abrir la caja, empezar en</legend>
        <small>Quien entra como cajero siempre empieza en Venta.</small>
        <div className="tarjetas-de-opcion" role="radiogroup" aria-label="Al abrir la caja, empezar en">
          {(
            [
              ['inicio', 'Inicio', 'El día de un vistazo'],
              ['venta', 'Venta', 'Directo a cobrar'],
            ] as const
          ).map(([id, nombre, detalle]) => (
            <label key={id} className="tarjeta-de-opcion">
              <input
                type="radio"
                name="empezarEn"
                checked={v?.empezarEn === id}
                onChange={() => void guardar({ empezarEn: id })}
              />
              <strong>{nombre}</strong>
              <small>{detalle}</small>
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset disabled={ocupado}>
        <legend>Bloquear la pantalla</legend>
        <small>Después de este tiempo sin usar la caja se pide el PIN o la contraseña. Con un cobro en curso, nunca.</small>
        <div className="tarjetas-de-opcion" role="radiogroup" aria-label="Bloquear la pantalla">
          {opciones_de_bloqueo(v?.bloqueoMinutos ?? 0).map((m) => (
            <label key={m} className="tarjeta-de-opcion chica">
              <input
                type="radio"
                name="bloqueoMinutos"
                checked={v?.bloqueoMinutos === m}
                onChange={() => void guardar({ bloqueoMinutos: m })}
              />
              <strong>{bloqueo_etiqueta(m)}</strong>
            </label>
          ))}
        </div>
        {fallaBloqueo && <p className="texto-peligro">{fallaBloqueo.error}</p>}
      </fieldset>
      <Interruptor
        id="general-pase-rapido"
        etiqueta="Pase de turno rápido (para comercios que abren las 24 horas)"
        nota="Suma «Cerrar y pasar el turno»: quien sale cuenta, quien entra se identifica y el turno nuevo abre en un solo paso."
        encendido={v?.paseRapido ?? false}
        deshabilitado={ocupado}
        alCambiar={(paseRapido) => void guardar({ paseRapido })}
      />
      <Interruptor
        id="general-arranque"
        etiqueta="Abrir la caja al iniciar Windows"
        nota="Así está lista apenas se prende la computadora."
        encendido={v?.arrancarConWindows ?? false}
        deshabilitado={ocupado}
        alCambiar={(arrancarConWindows) => void guardar({ arrancarConWindows })}
      />
      <div className="campo">
        <label htmlFor="general-carpeta">Carpeta para los archivos</label>
        <input id="general-carpeta" readOnly value={v?.carpetaDeArchivos ?? ''} />
        {fallaCarpeta || v?.aviso ? (
          <small className="texto-peligro">{fallaCarpeta?.error ?? v?.aviso}</small>
        ) : (
          <small>Ahí quedan las planillas, los informes y las etiquetas.</small>
        )}
        <div className="botonera">
          <button type="button" disabled={ocupado} onClick={() => void elegir_carpeta()}>
            Cambiar…
          </button>
          <button type="button" disabled={!dato} onClick={() => void abrir_carpeta()}>
            Abrir la carpeta
          </button>
          {v?.carpetaElegida && (
            <button type="button" disabled={ocupado} onClick={() => void guardar({ carpetaDeArchivos: '' })}>
              Volver a Descargas
            </button>
          )}
        </div>
      </div>
      <CajaDeFalla falla={fallaSuelta ?? fallaDeLectura} />
    </div>
  );
}
