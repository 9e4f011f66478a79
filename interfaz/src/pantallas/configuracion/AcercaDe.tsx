// "Acerca de" (la versión, las actualizaciones y el catálogo de referencia) y "Avanzado"
// (datos de uso, aportes al catálogo y la política de privacidad).
import { useEffect, useState } from 'react';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { useLectura, useMontada } from '../../comunes/lectura';
import { useContextoApp, type EstadoDeActualizacion } from '../../contexto/ContextoApp';
import { comando_llamar } from '../../puente/comando';
import { catalogo_info_leer, type CatalogoInfo } from '../rubro/catalogo';
import { Interruptor } from './comunes';

function texto_de_fase(e: EstadoDeActualizacion | null, buscado: boolean): string | null {
  switch (e?.fase) {
    case 'buscando':
      return 'Buscando…';
    case 'descargando':
      return `Descargando la versión ${e.version}…`;
    case 'lista':
      return `Versión ${e.version} lista.`;
    case 'apagado':
      return e.mensaje;
    case 'sin_novedades':
      return buscado ? 'Es la última versión.' : null;
    default:
      return null;
  }
}

export function useCatalogoInfo(): CatalogoInfo | null | undefined {
  const [info, setInfo] = useState<CatalogoInfo | null | undefined>(undefined);
  const montada = useMontada();
  useEffect(() => {
    void catalogo_info_leer().then((i) => montada() && setInfo(i));
  }, []);
  return info;
}

export function AcercaDe() {
  const ctx = useContextoApp();
  const { estado, buscando, falloAlBuscar, buscar } = ctx.actualizacion;
  // "Es la última versión." sólo si se buscó desde acá mientras la sección está a la vista.
  const [buscado, setBuscado] = useState(false);
  const catalogo = useCatalogoInfo();

  const version = estado?.versionActual ?? (ctx.estado.tag === 'ok' ? ctx.estado.info.version : '');
  const fase = estado?.fase;
  const texto = buscando ? null : texto_de_fase(estado, buscado);
  return (
    <div>
      <p className="version">{version && `Versión ${version}`}</p>
      <div className="botonera">
        <button
          type="button"
          disabled={buscando || fase === 'buscando' || fase === 'descargando' || fase === 'apagado'}
          onClick={() => {
            setBuscado(true);
            buscar();
          }}
        >
          {buscando ? 'Buscando…' : 'Buscar actualizaciones'}
        </button>
        {texto && <span className="tenue">{texto}</span>}
      </div>
      {fase === 'lista' && estado?.notas && <p className="notas">{estado.notas}</p>}
      <CajaDeFalla falla={falloAlBuscar ?? (fase === 'error' && estado?.mensaje ? { error: estado.mensaje } : null)} />
      {catalogo && (
        <div className="bloque-separado">
          <strong>Catálogo de productos {catalogo.version}</strong>
          <small className="bloque">{catalogo.atribucion}</small>
        </div>
      )}
    </div>
  );
}

export type Encendido = { encendida: boolean };

function InterruptorLeido({ id, etiqueta, leer, configurar }: {
  id: string;
  etiqueta: string;
  leer: 'telemetria_estado' | 'catalogo_aportes_estado';
  configurar: 'telemetria_configurar' | 'catalogo_aportes_configurar';
}) {
  const lectura = useLectura(leer);
  const [guardando, setGuardando] = useState(false);
  const [falla, setFalla] = useState<Falla | null>(null);
  async function cambiar(encendida: boolean) {
    setGuardando(true);
    const r = await comando_llamar(configurar, { encendida });
    setGuardando(false);
    setFalla(falla_de(r));
    if (r.ok) lectura.poner(r.data);
  }
  return (
    <>
      <Interruptor
        id={id}
        etiqueta={etiqueta}
        encendido={lectura.dato?.encendida ?? false}
        deshabilitado={!lectura.dato || guardando}
        alCambiar={(v) => void cambiar(v)}
      />
      <CajaDeFalla falla={falla ?? lectura.falla} />
    </>
  );
}

export function Avanzado() {
  const catalogo = useCatalogoInfo();
  const [falla, setFalla] = useState<Falla | null>(null);
  return (
    <div>
      <InterruptorLeido
        id="configuracion-avanzado-datos-de-uso"
        etiqueta="Enviar datos de uso"
        leer="telemetria_estado"
        configurar="telemetria_configurar"
      />
      {catalogo && (
        <InterruptorLeido
          id="configuracion-avanzado-aportes"
          etiqueta="Sumar los códigos nuevos que cargue al catálogo de Brasvolen (sin precios)"
          leer="catalogo_aportes_estado"
          configurar="catalogo_aportes_configurar"
        />
      )}
      <button
        type="button"
        className="enlace"
        onClick={() =>
          void comando_llamar('enlace_abrir', { enlace: 'politica_de_privacidad' }).then((r) => setFalla(falla_de(r)))
        }
      >
        Política de privacidad
      </button>
      <CajaDeFalla falla={falla} />
    </div>
  );
}
