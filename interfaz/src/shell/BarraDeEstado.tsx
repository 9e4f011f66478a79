// La barra de estado de la pantalla principal: si la caja factura, las facturas que
// esperan, los productos bajo su mínimo, los respaldos que fallaron, la actualización, el
// turno y quién atiende. Apretar el mouse sobre ella no le saca el foco a nadie (el lector
// de la venta lo conserva).
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import './barra_de_estado.css';
import { CajaDeFalla } from '../comunes/CajaDeFalla';
import { Dialogo } from '../comunes/Dialogo';
import { useUltimaLlamada } from '../comunes/lectura';
import { MenuDeAcciones, type ItemDeMenu } from '../comunes/piezas';
import { estado_fiscal_texto, veredicto_fiscal } from '../comunes/textos_fiscales';
import { useContextoApp } from '../contexto/ContextoApp';
import type { FallaDeActualizacion } from '../contexto/actualizacion';
import { vinculacion_de, type InfoApp } from '../contexto/instantanea';
import { cobro_en_curso, stock_bajo_minimo_escuchar } from '../contexto/registros';
import { permiso_tiene, secciones_visibles, type Seccion } from '../permisos/permisos';
import { comando_llamar } from '../puente/comando';
import { evento_escuchar } from '../puente/eventos';
import { clic_de_vinculacion_registrar } from '../telemetria/telemetria';
import { useCaja } from '../turno/ControlDeCaja';
import {
  actualizacion_item,
  bajo_minimo_texto,
  facturas_pendientes_texto,
  quien_texto,
  reinicio_impedido,
  respaldo_fallido,
  turno_texto,
  type FalloDeRespaldo,
} from './barra_de_estado';

const CADA_RESPALDO_MS = 120_000;

function useContador(c: typeof cobro_en_curso): number {
  const [n, setN] = useState(c.cantidad);
  useEffect(() => c.escuchar(setN), [c]);
  return n;
}

// Los productos bajo su mínimo: se cuentan al activarse, con cada cambio de pestaña y
// cuando una pantalla avisa que tocó el stock. Una lectura fallida da 0.
function useBajoMinimo(activo: boolean, pestana: string): number {
  const [n, setN] = useState(0);
  const nueva = useUltimaLlamada();
  const contar = useCallback(() => {
    const vigente = nueva();
    void comando_llamar('stock_bajo_minimo_contar').then((r) => {
      if (vigente()) setN(r.ok ? r.data.bajoMinimo : 0);
    });
  }, [nueva]);
  useEffect(() => {
    if (!activo) {
      nueva();
      setN(0);
      return;
    }
    contar();
    return stock_bajo_minimo_escuchar(contar);
  }, [activo, pestana, contar]);
  return n;
}

// El estado de los respaldos: al activarse, con cada "respaldos-cambio", cada dos minutos
// y cuando crece el contador de cambios del turno. Una lectura fallida deja lo último.
function useFallosDeRespaldo(activo: boolean, cambios: number): FalloDeRespaldo[] {
  const [fallos, setFallos] = useState<FalloDeRespaldo[]>([]);
  const nueva = useUltimaLlamada();
  useEffect(() => {
    if (!activo) {
      nueva();
      setFallos([]);
      return;
    }
    const leer = () => {
      const vigente = nueva();
      void comando_llamar('respaldo_estado').then((r) => {
        if (vigente() && r.ok) setFallos(r.data.fallos ?? []);
      });
    };
    leer();
    const reloj = setInterval(leer, CADA_RESPALDO_MS);
    const baja = evento_escuchar('respaldos-cambio', leer);
    return () => {
      clearInterval(reloj);
      baja();
    };
  }, [activo, cambios]);
  return fallos;
}

function ActualizarCaja({
  version,
  aplicarActualizacion,
  turnoAbierto,
  impedido,
  alCerrar,
}: {
  version: string | null;
  aplicarActualizacion: () => Promise<FallaDeActualizacion>;
  turnoAbierto: boolean;
  impedido: string | null;
  alCerrar: () => void;
}) {
  const [aplicando, setAplicando] = useState(false);
  const [falla, setFalla] = useState<FallaDeActualizacion | null>(null);
  const aplicar = async () => {
    setAplicando(true);
    setFalla(null);
    const f = await aplicarActualizacion();
    setAplicando(false);
    setFalla(f);
  };
  return (
    <Dialogo
      titulo={`Actualizar a la versión ${version}`}
      alCerrar={aplicando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={aplicando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="button" className="primario" data-foco-inicial disabled={aplicando || impedido !== null} title={impedido ?? undefined} onClick={() => void aplicar()}>
            {aplicando ? 'Actualizando…' : 'Actualizar'}
          </button>
        </>
      }
    >
      <p>La caja se reinicia para actualizarse.{turnoAbierto ? ' El turno sigue abierto.' : ''}</p>
      {falla && <CajaDeFalla falla={falla} />}
    </Dialogo>
  );
}

export function BarraDeEstado({
  info,
  pestanaActiva,
  renglonesSinCobrar,
  introduccionOmitida,
  modoCaja,
  cambiarModoCaja,
  abrirSeccion,
  abrirProductosBajoMinimo,
  irACaja,
  retomarIntroduccion,
  cerrarSesion,
}: {
  info: InfoApp;
  pestanaActiva: string;
  renglonesSinCobrar: number;
  introduccionOmitida: boolean;
  modoCaja: 'simple' | 'completa';
  cambiarModoCaja: (m: 'simple' | 'completa') => void;
  abrirSeccion: (s: Seccion) => void;
  abrirProductosBajoMinimo: () => void;
  irACaja: () => void;
  retomarIntroduccion: () => void;
  cerrarSesion: () => void;
}) {
  const ctx = useContextoApp();
  const caja = useCaja();
  const sesion = info.sesion;
  const cobros = useContador(cobro_en_curso);
  const bajoMinimo = useBajoMinimo(sesion !== null, pestanaActiva);
  const fallos = useFallosDeRespaldo(sesion !== null, caja.cambios);
  const [actualizando, setActualizando] = useState(false);

  const v = vinculacion_de(ctx.estado);
  const fiscal = estado_fiscal_texto(v);
  const veredicto = veredicto_fiscal(fiscal);
  const puedeVincular = permiso_tiene(sesion, 'vinculacion_iniciar');
  const claseFiscal = `insignia${fiscal === null ? ' insignia-exito' : ''}`;
  let insigniaFiscal: ReactNode = (
    <span className={claseFiscal} title={fiscal ?? veredicto}>
      {veredicto}
    </span>
  );
  if (puedeVincular && !v.vinculada)
    insigniaFiscal = (
      <button
        type="button"
        className={claseFiscal}
        // El texto ya termina en punto: no se le suma otro.
        title={`${(fiscal ?? veredicto).replace(/\.$/, '')}. Vincular la caja`}
        onClick={() => {
          clic_de_vinculacion_registrar('barra_inferior');
          abrirSeccion('cuenta');
        }}
      >
        {veredicto}
      </button>
    );
  else if (puedeVincular)
    insigniaFiscal = (
      <span title={fiscal ?? veredicto}>
        <MenuDeAcciones clase={claseFiscal} etiqueta="Facturación" items={[{ etiqueta: 'Cuenta de Brasvolen', accion: () => abrirSeccion('cuenta') }]}>
          {veredicto}
        </MenuDeAcciones>
      </span>
    );

  const respaldo = sesion ? respaldo_fallido(fallos) : null;
  const actualizacion = actualizacion_item(ctx.actualizacion.estado, v.requiereActualizar);
  const impedido = reinicio_impedido(renglonesSinCobrar, cobros);

  const secciones = secciones_visibles(info).map((s) => s.id);
  const itemsDePersona: ItemDeMenu[] = [];
  if (secciones.includes('usuarios')) itemsDePersona.push({ etiqueta: 'Usuarios', accion: () => abrirSeccion('usuarios') });
  if (secciones.includes('mi-clave')) itemsDePersona.push({ etiqueta: 'Mi usuario', accion: () => abrirSeccion('mi-clave') });
  itemsDePersona.push(
    modoCaja === 'simple'
      ? { etiqueta: 'Pasar a la vista Completa', accion: () => cambiarModoCaja('completa') }
      : { etiqueta: 'Pasar a la vista Simple', accion: () => cambiarModoCaja('simple') },
  );
  if (introduccionOmitida && permiso_tiene(sesion, 'introduccion_retomar'))
    itemsDePersona.push({ etiqueta: 'Retomar la introducción', accion: retomarIntroduccion });
  itemsDePersona.push('separador', { etiqueta: 'Cerrar sesión', accion: cerrarSesion });

  return (
    <footer className="barra-de-estado" onMouseDown={(e) => e.preventDefault()}>
      <span className="items-de-estado">
        {insigniaFiscal}
        {v.facturasPendientes > 0 && (
          <span className="item-de-estado">
            <span className="punto punto-aviso" />
            {facturas_pendientes_texto(v.facturasPendientes)}
          </span>
        )}
        {sesion && bajoMinimo > 0 && (
          <button type="button" className="item-de-estado" title="Ver los productos con menos stock que su mínimo" onClick={abrirProductosBajoMinimo}>
            <span className="punto punto-aviso" />
            {bajo_minimo_texto(bajoMinimo)}
          </button>
        )}
        {respaldo &&
          (permiso_tiene(sesion, 'respaldo_listar') ? (
            <button type="button" className="item-de-estado" title={`${respaldo.detalle} Ver los respaldos`} onClick={() => abrirSeccion('respaldos')}>
              <span className="punto punto-aviso" />
              {respaldo.texto}
            </button>
          ) : (
            <span className="item-de-estado" title={respaldo.detalle}>
              <span className="punto punto-aviso" />
              {respaldo.texto}
            </span>
          ))}
        {sesion && actualizacion && (
          <span className="item-de-estado">
            <span className={`punto ${actualizacion.exigida ? 'punto-aviso' : 'punto-marca'}`} />
            {actualizacion.texto}
            {actualizacion.lista && (
              <>
                {' · '}
                <button type="button" className="enlace" disabled={impedido !== null} title={impedido ?? undefined} onClick={() => setActualizando(true)}>
                  Reiniciar y actualizar
                </button>
              </>
            )}
          </span>
        )}
        {sesion && (
          <>
            <button type="button" className="item-de-estado" title="Ir a Caja" onClick={irACaja}>
              <span className={`punto ${info.turnoAbierto ? 'punto-exito' : ''}`} />
              {info.turnoAbierto ? <strong>{turno_texto(info.turnoAbierto)}</strong> : turno_texto(null)}
            </button>
            <MenuDeAcciones clase="item-de-estado" etiqueta="Quien atiende" items={itemsDePersona}>
              {quien_texto(sesion)}
            </MenuDeAcciones>
          </>
        )}
      </span>
      <span>Brasvolen ZOQ {info.version}</span>
      {actualizando && ctx.actualizacion.estado && (
        <ActualizarCaja
          version={ctx.actualizacion.estado.version}
          aplicarActualizacion={ctx.actualizacion.aplicar}
          turnoAbierto={info.turnoAbierto !== null}
          impedido={impedido}
          alCerrar={() => setActualizando(false)}
        />
      )}
    </footer>
  );
}

// Lo que se ve antes de tener la instantánea o sin la caja de escritorio.
export function BarraDeEstadoSinCaja({ cargando }: { cargando: boolean }) {
  return (
    <footer className="barra-de-estado">
      {cargando ? (
        <span className="insignia">Abriendo la caja…</span>
      ) : (
        <span className="items-de-estado">
          <span className="insignia">Sin caja</span>
          <span>Esto es la interfaz sola: abrí la app de escritorio para vender.</span>
        </span>
      )}
      <span>Brasvolen ZOQ</span>
    </footer>
  );
}
