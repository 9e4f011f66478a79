// Las pestañas de la pantalla principal: abrir una (si entra), ir a la venta, la sección
// de la configuración pedida, las clases que puede ver quien está adentro y la pestaña con
// que empieza.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import type { InfoApp } from '../contexto/instantanea';
import { usePestanaInicial } from '../pantallas/inicio/pestana_inicial';
import { permiso_tiene, type Seccion } from '../permisos/permisos';
import { PESTANA_INICIAL, TIPOS, abrir_no_entra, pestanas_iniciales, pestanas_reducir, type TipoDePestana } from '../pestanas/pestanas';

export function tipos_ofrecidos(info: InfoApp): TipoDePestana[] {
  return TIPOS.map((t) => t.tipo).filter((t) => {
    if (t === 'informes') return permiso_tiene(info.sesion, 'informe_ver');
    if (t === 'inicio') return info.sesion?.rol === 'admin';
    return true;
  });
}

export function usePestanasDeLaAplicacion(info: InfoApp | null, enLaPrincipal: boolean) {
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
  usePestanaInicial(
    info,
    enLaPrincipal,
    (p) => (p === 'inicio' ? abrir('inicio') : despachar({ tipo: 'activar', id: PESTANA_INICIAL })),
    () => ({ id: pestanasRef.current.activaId, existe: (id) => pestanasRef.current.lista.some((t) => t.id === id) }),
  );

  return { pestanas, despachar, activa, abrir, irAVenta, seccion, atenderSeccion: () => setSeccion(null), abrirSeccion };
}
