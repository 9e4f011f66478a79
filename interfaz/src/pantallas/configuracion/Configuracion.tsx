// La pestaña de configuración: la lista de secciones a la izquierda y la elegida a la
// derecha. Todas las secciones visibles se arman al abrir la pestaña y quedan armadas
// mientras viva; elegir una sólo esconde las demás, así cada una empieza a leer enseguida.
// La elegida la guarda la pestaña (`elegida`), porque la pantalla se desarma cuando se
// pasa a otra pestaña y al volver tiene que mostrar la misma.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useContextoApp } from '../../contexto/ContextoApp';
import { seccion_elegir, secciones_visibles, type Seccion } from '../../permisos/permisos';
import { AcercaDe, Avanzado } from './AcercaDe';
import { Actividad } from './Actividad';
import { AreaProtegida } from './AreaProtegida';
import { Comercio } from './Comercio';
import { General } from './General';
import { Impresora } from './Impresora';
import { MediosPago } from './MediosPago';
import { MiClave } from './MiClave';
import { Perfiles } from './Perfiles';
import { Respaldos } from './Respaldos';
import { Usuarios } from './Usuarios';
import { SeccionCuenta } from './cuenta/SeccionCuenta';
import { CON_TARJETAS_PROPIAS, DESCRIPCIONES, ICONOS } from './secciones';
import { TarjetaDeSeccion, type VentasSinCobrar } from './comunes';
import './configuracion.css';

const SELECTOR_DE_FOCO =
  'input:not([disabled]), button:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function cuerpo_de(id: Seccion, ventas: VentasSinCobrar): ReactNode {
  switch (id) {
    case 'general':
      return <General />;
    case 'impresora':
      return <Impresora />;
    case 'comercio':
      return <Comercio />;
    case 'medios-pago':
      return <MediosPago />;
    case 'usuarios':
      return <Usuarios />;
    case 'perfiles':
      return <Perfiles />;
    case 'mi-clave':
      return <MiClave />;
    case 'respaldos':
      return <Respaldos {...ventas} />;
    case 'actividad':
      return <Actividad />;
    case 'acerca-de':
      return <AcercaDe />;
    case 'avanzado':
      return <Avanzado />;
    case 'area-protegida':
      return <AreaProtegida {...ventas} />;
    case 'cuenta':
      return <SeccionCuenta />;
    default:
      // "rubro" no se ofrece en esta versión.
      return null;
  }
}

export function Configuracion({
  elegida,
  alElegir,
  pedido,
  alAtender,
  ...ventas
}: VentasSinCobrar & {
  elegida: Seccion | null;
  alElegir: (s: Seccion) => void;
  pedido: Seccion | null;
  alAtender: () => void;
}) {
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  const visibles = useMemo(() => secciones_visibles(info), [info]);
  const ids = visibles.map((s) => s.id);
  const [enfocar, setEnfocar] = useState<Seccion | null>(null);
  const mostrada = seccion_elegir(elegida, info);
  const area = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!pedido) return;
    if (ids.includes(pedido)) {
      alElegir(pedido);
      setEnfocar(pedido);
    }
    alAtender();
    // Una vez por pedido: que cambien las secciones visibles no lo vuelve a atender.
  }, [pedido]);

  useLayoutEffect(() => {
    area.current?.scrollTo?.({ top: 0 });
  }, [mostrada]);

  useEffect(() => {
    if (!enfocar || enfocar !== mostrada) return;
    const t = setTimeout(() => {
      const raiz = document.getElementById(`configuracion-${enfocar}`);
      const el = raiz?.querySelector<HTMLElement>(SELECTOR_DE_FOCO) ?? raiz;
      el?.focus({ preventScroll: true });
      setEnfocar(null);
    });
    return () => clearTimeout(t);
  }, [enfocar, mostrada]);

  return (
    <div className="configuracion">
      <aside>
        <h1>Configuración</h1>
        <p className="tenue">Cómo trabaja esta caja y quién la usa.</p>
        <nav aria-label="Secciones de Configuración">
          {visibles.map((s) => (
            <button
              key={s.id}
              type="button"
              aria-current={s.id === mostrada ? 'page' : undefined}
              onClick={() => alElegir(s.id)}
            >
              <span aria-hidden="true" className="icono">
                {ICONOS[s.id]}
              </span>
              {s.titulo}
            </button>
          ))}
        </nav>
      </aside>
      <div className="area-de-seccion" ref={area}>
        {visibles.map((s) => {
          const cuerpo = cuerpo_de(s.id, ventas);
          return (
            <div
              key={s.id}
              id={`configuracion-${s.id}`}
              hidden={s.id !== mostrada}
              tabIndex={-1}
              aria-label={s.titulo}
              role="region"
            >
              {CON_TARJETAS_PROPIAS.has(s.id) && cuerpo ? (
                cuerpo
              ) : (
                <TarjetaDeSeccion titulo={s.titulo} descripcion={DESCRIPCIONES[s.id]}>
                  {cuerpo}
                </TarjetaDeSeccion>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
