// La tarjeta "Clientes y proveedores" de una caja vinculada: prender o apagar la
// sincronización de cada tipo de ficha y la aplicación de las correcciones del receptor,
// y sincronizar un tipo en el momento viendo qué movió.
import { useRef, useState } from 'react';
import { CajaDeFalla } from '../../../comunes/CajaDeFalla';
import { useMontada } from '../../../comunes/lectura';
import { useContextoApp } from '../../../contexto/ContextoApp';
import { permiso_tiene } from '../../../permisos/permisos';
import { comando_llamar } from '../../../puente/comando';
import { Interruptor, Marcadores, TarjetaDeSeccion } from '../comunes';
import {
  CORRIDA_INICIAL,
  DOMINIOS_DE_FICHAS,
  resumen_de_fichas_mostrar,
  type CorridaDeFichas,
  type DominioDeFichas,
} from './fichas';
import { Girador, ListaDeRechazos, useAjustes } from './piezas';

const ETIQUETAS: Record<DominioDeFichas, string> = {
  clientes: 'Sincronizar clientes',
  proveedores: 'Sincronizar proveedores',
};

export function SincronizacionDeFichas() {
  const { estado } = useContextoApp();
  const sesion = estado.tag === 'ok' ? estado.info.sesion : null;
  const puede = permiso_tiene(sesion, 'sincronizacion_fichas_guardar');
  const { ajustes, cambiar } = useAjustes('sincronizacion_fichas_ver', 'sincronizacion_fichas_guardar');
  const [corridas, setCorridas] = useState<Record<DominioDeFichas, CorridaDeFichas>>({
    clientes: CORRIDA_INICIAL,
    proveedores: CORRIDA_INICIAL,
  });
  const corriendo = useRef(new Set<DominioDeFichas>());
  const montada = useMontada();

  async function sincronizar(dominio: DominioDeFichas) {
    if (corriendo.current.has(dominio)) return;
    corriendo.current.add(dominio);
    setCorridas((c) => ({ ...c, [dominio]: { tag: 'sincronizando' } }));
    const r = await comando_llamar('sincronizar_fichas_ahora', { dominio });
    corriendo.current.delete(dominio);
    if (!montada()) return;
    setCorridas((c) => ({
      ...c,
      [dominio]: r.ok ? { tag: 'inicial', resultado: r.data, fallo: null } : { tag: 'inicial', resultado: null, fallo: r },
    }));
  }

  return (
    <TarjetaDeSeccion titulo="Clientes y proveedores">
      {ajustes.tag === 'cargando' && <Marcadores cantidad={2} />}
      {ajustes.tag === 'sin-leer' && <CajaDeFalla falla={ajustes.fallo} />}
      {ajustes.tag === 'lista' && (
        <div className="fichas-de-la-cuenta" aria-busy={ajustes.guardando || undefined}>
          {DOMINIOS_DE_FICHAS.map((d) => {
            const corrida = corridas[d];
            const resumen = corrida.tag === 'inicial' && corrida.resultado ? resumen_de_fichas_mostrar(corrida.resultado) : null;
            return (
              <div key={d} className={d === 'proveedores' ? 'bloque-separado' : undefined}>
                <Interruptor
                  id={`sincronizacion-fichas-${d}`}
                  etiqueta={ETIQUETAS[d]}
                  encendido={ajustes.config[d]}
                  deshabilitado={!puede || ajustes.guardando}
                  ocupado={ajustes.guardando}
                  alCambiar={(v) => cambiar(d, v)}
                />
                <div className="accion-de-fichas">
                  {corrida.tag === 'sincronizando' ? (
                    <Girador texto="Sincronizando…" />
                  ) : (
                    <button type="button" className="chico" onClick={() => void sincronizar(d)}>
                      Sincronizar ahora
                    </button>
                  )}
                </div>
                {corrida.tag === 'inicial' && <CajaDeFalla falla={corrida.fallo} />}
                {resumen && (
                  <div className="resumen-de-fichas">
                    {resumen.cuentas.length > 0 && (
                      <dl className="cuentas-en-linea">
                        {resumen.cuentas.map(([k, n]) => (
                          <div key={k}>
                            <dt>{k}</dt>
                            <dd>{n}</dd>
                          </div>
                        ))}
                      </dl>
                    )}
                    <ListaDeRechazos rechazados={resumen.rechazadas} />
                  </div>
                )}
              </div>
            );
          })}
          <div className="bloque-separado">
            <Interruptor
              id="sincronizacion-fichas-receptor"
              etiqueta="Aplicar correcciones del receptor"
              encendido={ajustes.config.receptor}
              deshabilitado={!puede || ajustes.guardando}
              ocupado={ajustes.guardando}
              alCambiar={(v) => cambiar('receptor', v)}
            />
          </div>
          <CajaDeFalla falla={ajustes.fallo} />
        </div>
      )}
    </TarjetaDeSeccion>
  );
}
