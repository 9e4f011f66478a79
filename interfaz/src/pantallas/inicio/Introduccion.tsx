// La introducción guiada (cinco pasos que van mostrando las pestañas) y el panel de
// primeros pasos con lo que falta configurar. La caja decide el paso; acá sólo se pregunta
// y se muestra.
import { useCallback, useEffect, useState } from 'react';
import { Dialogo } from '../../comunes/Dialogo';
import { useUltimaLlamada } from '../../comunes/lectura';
import { permiso_tiene } from '../../permisos/permisos';
import type { Seccion } from '../../permisos/permisos';
import type { Sesion } from '../../contexto/instantanea';
import type { TipoDePestana } from '../../pestanas/pestanas';
import { comando_llamar, comando_llamar_de } from '../../puente/comando';
import type { ArgumentosDe, NombreDeComando } from '../../puente/comandos';
import { EVENTO_PRIMEROS_PASOS, pagina_escuchar } from '../../puente/eventos';
import { clic_de_vinculacion_registrar } from '../../telemetria/telemetria';
import type { PrimerosPasos } from '../asistente/primeros_pasos';

export type EstadoDeIntroduccion = { estado: 'en_curso' | 'omitida' | 'terminada'; paso: string };

export const PASOS_DE_INTRODUCCION: { id: string; titulo: string; texto: string; ir?: [string, TipoDePestana, Seccion?] }[] = [
  { id: 'primer_producto', titulo: 'Cargá tus productos', texto: 'Con su precio, listos para vender.', ir: ['Ir a Productos', 'productos'] },
  { id: 'primera_venta', titulo: 'Hacé tu primera venta', texto: 'Escaneá un producto y cobrá.' },
  { id: 'primer_arqueo', titulo: 'Cerrá el turno con el arqueo', texto: 'Contás el efectivo y queda el resumen del día.', ir: ['Ir a Caja', 'caja'] },
  {
    id: 'vincula_la_caja',
    titulo: 'Vinculá la caja con Brasvolen',
    texto: 'Facturás desde el mostrador.',
    ir: ['Ir a Cuenta de Brasvolen', 'configuracion', 'cuenta'],
  },
  { id: 'listo', titulo: 'Listo', texto: 'Ya tenés todas las pestañas a mano.' },
];

// Las pestañas que muestra cada paso: las de los pasos ya pasados más las del actual.
const REVELA: Record<string, TipoDePestana[]> = {
  primer_producto: ['productos'],
  primer_arqueo: ['caja'],
  listo: ['clientes', 'proveedores', 'informes'],
};
export function pestanas_de_la_introduccion(paso: string): { visibles: TipoDePestana[]; nuevas: TipoDePestana[] } {
  const i = PASOS_DE_INTRODUCCION.findIndex((p) => p.id === paso);
  const visibles: TipoDePestana[] = ['venta', 'configuracion'];
  PASOS_DE_INTRODUCCION.slice(0, i + 1).forEach((p) => visibles.push(...(REVELA[p.id] ?? [])));
  return { visibles, nuevas: REVELA[paso] ?? [] };
}

// El estado de la introducción mientras hay un administrador en la pantalla principal:
// de las lecturas y acciones sólo se aplica la respuesta más nueva.
type ComandoDeIntroduccion = Extract<NombreDeComando, `introduccion_${string}`>;

export function useIntroduccion(activa: boolean) {
  const [estado, setEstado] = useState<EstadoDeIntroduccion | null>(null);
  const [falla, setFalla] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);
  const nueva = useUltimaLlamada();
  const llamar = useCallback(async <N extends ComandoDeIntroduccion,>(comando: N, args?: ArgumentosDe<N>, esAccion = false) => {
    const vigente = nueva();
    if (esAccion) setGuardando(true);
    const r = await comando_llamar_de(comando, args);
    if (esAccion) setGuardando(false);
    if (!vigente()) return;
    if (r.ok) {
      // Todos los comandos de la introducción contestan su estado.
      setEstado(r.data as EstadoDeIntroduccion);
      setFalla(null);
    } else if (esAccion) setFalla(r.error || 'No se pudo guardar el cambio.');
  }, []);
  useEffect(() => {
    if (!activa) {
      nueva();
      setEstado(null);
    }
  }, [activa]);
  const revisar = useCallback(() => {
    if (activa) void llamar('introduccion_estado');
  }, [activa, llamar]);
  const paso = activa && estado?.estado === 'en_curso' ? estado.paso : null;
  return {
    estado,
    paso,
    falla,
    guardando,
    revisar,
    siguiente: () => void llamar('introduccion_siguiente', { desde: paso }, true),
    omitir: () => void llamar('introduccion_omitir', undefined, true),
    retomar: () => void llamar('introduccion_retomar', undefined, true),
  };
}

export function BarraDeIntroduccion({
  intro,
  abrir,
  abrirSeccion,
}: {
  intro: ReturnType<typeof useIntroduccion>;
  abrir: (t: TipoDePestana) => void;
  abrirSeccion: (s: Seccion) => void;
}) {
  const [preguntando, setPreguntando] = useState(false);
  const i = PASOS_DE_INTRODUCCION.findIndex((p) => p.id === intro.paso);
  if (i < 0) return null;
  const p = PASOS_DE_INTRODUCCION[i];
  return (
    <section
      className="barra-de-introduccion"
      aria-label="Introducción a la caja"
      data-introduccion={p.id}
      onMouseDown={(e) => e.preventDefault()}
    >
      <span>
        <strong>
          Paso {i + 1} de 5 · {p.titulo}
        </strong>{' '}
        <span className={intro.falla ? 'texto-peligro' : 'tenue'}>{intro.falla ?? p.texto}</span>
      </span>
      <span className="botonera">
        {p.ir && (
          <button
            type="button"
            disabled={intro.guardando}
            onClick={() => {
              const [, tipo, seccion] = p.ir!;
              if (seccion) {
                clic_de_vinculacion_registrar('introduccion');
                abrirSeccion(seccion);
              } else abrir(tipo);
            }}
          >
            {p.ir[0]}
          </button>
        )}
        {p.id === 'listo' ? (
          <button type="button" className="primario" disabled={intro.guardando} onClick={intro.siguiente}>
            Terminar
          </button>
        ) : (
          <>
            <button type="button" className="primario" disabled={intro.guardando} onClick={intro.siguiente}>
              Siguiente
            </button>
            <button type="button" disabled={intro.guardando} onClick={() => setPreguntando(true)}>
              Omitir
            </button>
          </>
        )}
      </span>
      <span className="progreso-de-introduccion" style={{ width: `${((i + 1) / 5) * 100}%` }} />
      {preguntando && (
        <Dialogo
          titulo="¿Omitir la introducción?"
          alCerrar={() => setPreguntando(false)}
          acciones={
            <>
              <button type="button" data-foco-inicial onClick={() => setPreguntando(false)}>
                Seguir con la introducción
              </button>
              <button
                type="button"
                className="destructivo"
                onClick={() => {
                  setPreguntando(false);
                  intro.omitir();
                }}
              >
                Omitir
              </button>
            </>
          }
        >
          <p>Vas a ver todas las pestañas. Podés retomarla desde tu nombre, en la barra de abajo.</p>
        </Dialogo>
      )}
    </section>
  );
}

const ITEMS: [keyof PrimerosPasos, string][] = [
  ['comercio', 'Tu comercio'],
  ['impresora', 'Impresora'],
  ['precios', 'Rubro y precios'],
  ['turno', 'Abrir el turno'],
];

// El panel "Terminá de configurar la caja", para la venta vacía. Quien lo monta decide si
// la introducción permite mostrarlo; el panel lee su estado al montarse y otra vez con cada
// aviso de que algo de lo que falta pudo cambiar (un producto, el turno abierto desde acá).
export function PanelDePrimerosPasos({
  sesion,
  alElegir,
}: {
  sesion: Sesion | null;
  alElegir: (item: 'comercio' | 'impresora' | 'precios' | 'turno') => void;
}) {
  const [pasos, setPasos] = useState<PrimerosPasos | null>(null);
  const nueva = useUltimaLlamada();
  useEffect(() => {
    const leer = () => {
      const vigente = nueva();
      void comando_llamar('primeros_pasos_estado').then((r) => vigente() && r.ok && setPasos(r.data));
    };
    leer();
    return pagina_escuchar(EVENTO_PRIMEROS_PASOS, leer);
  }, []);
  if (!permiso_tiene(sesion, 'comercio_guardar') || !pasos || pasos.ocultos) return null;
  const pendientes = ITEMS.filter(([k]) => !pasos[k]);
  if (pendientes.length === 0) return null;
  return (
    <section className="tarjeta-de-seccion" aria-label="Terminá de configurar la caja">
      <header>
        <h2>Terminá de configurar la caja</h2>
        <button
          type="button"
          className="enlace"
          onClick={() => {
            const vigente = nueva();
            void comando_llamar('primeros_pasos_ocultar').then((r) => vigente() && r.ok && setPasos(r.data));
          }}
        >
          Ocultar
        </button>
      </header>
      <div className="botonera">
        {pendientes.map(([k, etiqueta]) => (
          <button key={k} type="button" onClick={() => alElegir(k as 'comercio' | 'impresora' | 'precios' | 'turno')}>
            {etiqueta}
          </button>
        ))}
      </div>
    </section>
  );
}
