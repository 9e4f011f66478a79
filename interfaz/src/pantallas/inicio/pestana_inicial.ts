// La pestaña con que arranca cada ingreso: un cajero, en la venta; un administrador, en
// Inicio cuando el ajuste general lo dice (o no se pudo leer), salvo la clave vieja del
// equipo que pedía empezar en la venta.
import { useEffect, useRef } from 'react';
import { ajustes_generales_leer } from '../../comunes/ajustes_generales';
import type { InfoApp } from '../../contexto/instantanea';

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
  const r = await ajustes_generales_leer();
  return !r.ok || r.data.empezarEn === 'inicio' ? 'inicio' : 'venta';
}

// Corre una vez por ingreso que sigue a un estado sin sesión, cuando la pantalla principal
// aparece con él; un cambio de persona en el bloqueo o en el pase de turno no cuenta. Cada
// ingreso aplica su pestaña, también cuando antes hubo otra persona con otras pestañas
// abiertas. Si mientras tanto quien entró ya fue a otra pestaña (por ejemplo "Ver mis
// productos" de la bienvenida), no se la saca: `activa` dice cuál está activa y si la que
// estaba al ingresar se cerró (la de una clase que quien entró no ve).
export function usePestanaInicial(
  info: InfoApp | null,
  enLaPrincipal: boolean,
  aplicar: (p: 'inicio' | 'venta') => void,
  activa: () => { id: string; existe: (id: string) => boolean },
): void {
  const pendiente = useRef<string | null>(null);
  const alEntrar = useRef('');
  const conSesion = useRef(false);
  const actual = useRef<string | null>(null);
  const aplicarRef = useRef(aplicar);
  aplicarRef.current = aplicar;
  const activaRef = useRef(activa);
  activaRef.current = activa;
  const s = info?.sesion ?? null;
  const ingreso = s ? `${s.usuario}|${s.iniciadaAt}` : null;
  actual.current = ingreso;
  useEffect(() => {
    if (ingreso && !conSesion.current) {
      pendiente.current = ingreso;
      alEntrar.current = activaRef.current().id;
    }
    conSesion.current = ingreso !== null;
  }, [ingreso]);
  useEffect(() => {
    if (!enLaPrincipal || !s || pendiente.current !== ingreso) return;
    pendiente.current = null;
    const desde = alEntrar.current;
    void pestana_inicial(s.rol).then((p) => {
      const ahora = activaRef.current();
      const quieto = ahora.id === desde || !ahora.existe(desde);
      if (actual.current === ingreso && quieto) aplicarRef.current(p);
    });
  }, [enLaPrincipal, ingreso, s]);
}
