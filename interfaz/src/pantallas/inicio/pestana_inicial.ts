// La pestaña con que arranca cada ingreso: un cajero, en la venta; un administrador, en
// Inicio cuando el ajuste general lo dice (o no se pudo leer), salvo la clave vieja del
// equipo que pedía empezar en la venta.
import { useEffect, useRef } from 'react';
import type { InfoApp } from '../../contexto/instantanea';
import { comando_llamar } from '../../puente/comando';

export const CLAVE_VIEJA_EMPEZAR_EN_VENTA = 'brasvolen.zoq.empezar-en-venta';

function clave_vieja(): boolean {
  try {
    return localStorage.getItem(CLAVE_VIEJA_EMPEZAR_EN_VENTA) === '1';
  } catch {
    return false;
  }
}

export async function pestana_inicial(rol: string): Promise<'inicio' | 'venta'> {
  if (rol !== 'admin' || clave_vieja()) return 'venta';
  const r = await comando_llamar<{ empezarEn: string }>('general_ver');
  return !r.ok || r.data.empezarEn === 'inicio' ? 'inicio' : 'venta';
}

// Corre una vez por ingreso que sigue a un estado sin sesión, cuando la pantalla principal
// aparece con él; un cambio de persona en el bloqueo o en el pase de turno no cuenta. Si
// mientras tanto la persona ya fue a otra pestaña (por ejemplo "Ver mis productos" de la
// bienvenida), Inicio no se la saca: sin_moverse dice si sigue en la pestaña de arranque.
export function usePestanaInicial(
  info: InfoApp | null,
  enLaPrincipal: boolean,
  abrirInicio: () => void,
  sin_moverse: () => boolean,
): void {
  const pendiente = useRef<string | null>(null);
  const conSesion = useRef(false);
  const actual = useRef<string | null>(null);
  const abrir = useRef(abrirInicio);
  abrir.current = abrirInicio;
  const quieto = useRef(sin_moverse);
  quieto.current = sin_moverse;
  const s = info?.sesion ?? null;
  const ingreso = s ? `${s.usuario}|${s.iniciadaAt}` : null;
  actual.current = ingreso;
  useEffect(() => {
    if (ingreso && !conSesion.current) pendiente.current = ingreso;
    conSesion.current = ingreso !== null;
  }, [ingreso]);
  useEffect(() => {
    if (!enLaPrincipal || !s || pendiente.current !== ingreso) return;
    pendiente.current = null;
    void pestana_inicial(s.rol).then((p) => {
      if (p === 'inicio' && actual.current === ingreso && quieto.current()) abrir.current();
    });
  }, [enLaPrincipal, ingreso, s]);
}
