// Las pestañas de la pantalla principal: abrir una (si entra), cerrarla por el pedido de
// cierre, ir a la venta, la sección de la configuración pedida, las clases que puede ver
// quien está adentro y la pestaña con que empieza.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import type { InfoApp } from '../contexto/instantanea';
import { usePestanaInicial } from '../pantallas/inicio/pestana_inicial';
import { renglones_sin_cobrar, venta_descartar } from '../pantallas/venta/venta_en_curso';
import { permiso_tiene, type Seccion } from '../permisos/permisos';
import {
  PESTANA_INICIAL,
  TIPOS,
  abrir_no_entra,
  cierre_de_pestana,
  pestanas_iniciales,
  pestanas_reducir,
  type AccionDePestanas,
  type TipoDePestana,
} from '../pestanas/pestanas';

// Lo que se despacha desde afuera: cerrar una pestaña no va por acá sino por `pedirCierre`,
// el único camino, que pregunta antes de tirar una venta con renglones.
export type AccionQueNoCierra = Exclude<AccionDePestanas, { tipo: 'cerrar' }>;

export function tipos_ofrecidos(info: InfoApp): TipoDePestana[] {
  return TIPOS.map((t) => t.tipo).filter((t) => {
    if (t === 'informes') return permiso_tiene(info.sesion, 'informe_ver');
    if (t === 'inicio') return info.sesion?.rol === 'admin';
    return true;
  });
}

// `preguntarCierre` abre la confirmación de cerrar esa venta; confirmada, `cerrarPestanaYa`.
export function usePestanasDeLaAplicacion(info: InfoApp | null, enLaPrincipal: boolean, preguntarCierre: (id: string) => void) {
  const [pestanas, despachar] = useReducer(pestanas_reducir, undefined, pestanas_iniciales);
  const [seccion, setSeccion] = useState<Seccion | null>(null);
  const activa = pestanas.lista.find((p) => p.id === pestanas.activaId)!;

  const abrir = useCallback(
    (tipo: TipoDePestana) => {
      if (abrir_no_entra(pestanas, tipo)) return false;
      despachar({ tipo: 'abrir', clase: tipo, id: crypto.randomUUID() });
      return true;
    },
    [pestanas],
  );

  const irAVenta = useCallback(() => {
    const venta = pestanas.lista.find((p) => p.tipo === 'venta');
    if (venta) despachar({ tipo: 'activar', id: venta.id });
    else abrir('venta');
  }, [pestanas, abrir]);

  const abrirSeccion = useCallback(
    (s: Seccion) => {
      setSeccion(s);
      abrir('configuracion');
    },
    [abrir],
  );

  // Quien entra se queda sólo con las pestañas que puede ver: un cajero no hereda el Inicio
  // ni los Informes de quien atendía antes.
  const clasesDeLaPersona = info?.sesion ? tipos_ofrecidos(info).join('|') : null;
  useEffect(() => {
    if (clasesDeLaPersona !== null) despachar({ tipo: 'quedarseCon', tipos: clasesDeLaPersona.split('|') as TipoDePestana[] });
  }, [clasesDeLaPersona]);
  const pestanasRef = useRef(pestanas);
  pestanasRef.current = pestanas;

  // La pestaña se va con su venta.
  const cerrarPestanaYa = (id: string) => {
    despachar({ tipo: 'cerrar', id });
    venta_descartar(id);
  };
  // Sin id, la activa.
  const pedirCierre = (id = pestanas.activaId) => {
    const cierre = cierre_de_pestana(pestanas, id, (v) => renglones_sin_cobrar([v]));
    if (cierre === 'preguntar') preguntarCierre(id);
    else if (cierre === 'cerrar') cerrarPestanaYa(id);
  };
  usePestanaInicial(
    info,
    enLaPrincipal,
    (p) => (p === 'inicio' ? abrir('inicio') : despachar({ tipo: 'activar', id: PESTANA_INICIAL })),
    () => ({ id: pestanasRef.current.activaId, existe: (id) => pestanasRef.current.lista.some((t) => t.id === id) }),
  );

  const despacharSinCerrar: (a: AccionQueNoCierra) => void = despachar;
  return {
    pestanas,
    despachar: despacharSinCerrar,
    pedirCierre,
    cerrarPestanaYa,
    activa,
    abrir,
    irAVenta,
    seccion,
    atenderSeccion: () => setSeccion(null),
    abrirSeccion,
  };
}
