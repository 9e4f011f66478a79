// Adónde lleva cada ítem del menú nativo (y su atajo del modo simple): la sección de la
// configuración, la pestaña, la venta, la caja o el diálogo. Con un diálogo abierto sólo
// se atiende "Salir"; el pedido de cierre de la ventana es un "Salir" más.
import { useCallback, useEffect, useRef } from 'react';
import { tema_alternar } from '../apariencia/apariencia';
import { useAvisar } from '../comunes/Avisos';
import { useContextoApp } from '../contexto/ContextoApp';
import type { InfoApp } from '../contexto/instantanea';
import type { Seccion } from '../permisos/permisos';
import { TIPOS, type TipoDePestana } from '../pestanas/pestanas';
import { evento_escuchar } from '../puente/eventos';
import { clic_de_vinculacion_registrar } from '../telemetria/telemetria';
import { accion_de_caja, cajon_sin_venta_abrir } from '../turno/ControlDeCaja';
import { menu_de_venta_atender } from './menu_de_venta';

const SECCION_DEL_MENU: Record<string, Seccion> = {
  'configuracion.general': 'general',
  'configuracion.impresora': 'impresora',
  'configuracion.comercio': 'comercio',
  'configuracion.medios_pago': 'medios-pago',
  'configuracion.usuarios': 'usuarios',
  'configuracion.perfiles': 'perfiles',
  'configuracion.mi_clave': 'mi-clave',
  'configuracion.cuenta': 'cuenta',
  'configuracion.respaldos': 'respaldos',
  'ayuda.estado': 'cuenta',
};

function acerca_de(info: InfoApp | null): string {
  if (!info) return 'Brasvolen ZOQ · la interfaz está corriendo sin la caja.';
  const cuenta = info.modo === 'prueba' ? 'sin cuenta de Brasvolen' : 'cuenta de Brasvolen vinculada';
  return `Brasvolen ZOQ ${info.version} · ${cuenta} · esquema ${info.versionEsquema}`;
}

export function useRutaDelMenu({
  info,
  dialogos,
  abrir,
  abrirSeccion,
  cerrarPestana,
  salir,
  cerrarSesion,
  verAtajos,
}: {
  info: InfoApp | null;
  dialogos: number;
  abrir: (t: TipoDePestana) => boolean;
  abrirSeccion: (s: Seccion) => void;
  // El pedido de cierre de la pestaña activa.
  cerrarPestana: () => void;
  salir: () => void;
  cerrarSesion: () => void;
  verAtajos: () => void;
}): (id: string) => void {
  const ctx = useContextoApp();
  const avisar = useAvisar();
  // El cuerpo se rehace en cada dibujo con lo último que hay; quien llama (el menú, el
  // cierre de la ventana, los atajos, los botones) tiene siempre la misma función, que
  // llega a ese cuerpo.
  const accionRef = useRef<(id: string) => void>(() => {});
  accionRef.current = (id: string) => {
    if (id === 'archivo.salir') return salir();
    if (dialogos > 0) return;
    const seccionDelMenu = SECCION_DEL_MENU[id];
    if (seccionDelMenu) {
      // Ir a la cuenta desde el menú con la caja en práctica es un clic para vincularla;
      // ayuda.estado lleva al mismo lugar y no lo es.
      if (id === 'configuracion.cuenta' && info?.modo !== 'produccion') clic_de_vinculacion_registrar('menu');
      return abrirSeccion(seccionDelMenu);
    }
    if (id.startsWith('ver.') && id !== 'ver.tema') {
      const tipo = id.slice(4) as TipoDePestana;
      if (TIPOS.some((t) => t.tipo === tipo)) abrir(tipo);
      return;
    }
    if (id.startsWith('venta.') && id !== 'venta.nueva') {
      menu_de_venta_atender(id);
      return;
    }
    switch (id) {
      case 'venta.nueva':
        return void abrir('venta');
      case 'app.sincronizar':
        return ctx.sincronizacion.sincronizarAhora();
      case 'pestana.cerrar':
        return cerrarPestana();
      case 'archivo.cerrar_sesion':
        return cerrarSesion();
      case 'caja.abrir_turno':
      case 'caja.movimiento':
      case 'caja.cerrar_turno':
        return accion_de_caja(id);
      case 'caja.abrir_cajon':
        return void cajon_sin_venta_abrir(avisar);
      case 'ver.tema':
        return void tema_alternar();
      case 'ayuda.atajos':
        return verAtajos();
      case 'ayuda.acerca':
        return avisar(acerca_de(info));
    }
    console.warn(`El menú mandó «${id}» y esta interfaz no lo conoce.`);
  };
  const accion = useCallback((id: string) => accionRef.current(id), []);
  useEffect(() => {
    const bajas = [
      evento_escuchar('menu', (d) => typeof d === 'string' && accion(d)),
      evento_escuchar('ventana-cierre-solicitado', () => accion('archivo.salir')),
    ];
    return () => bajas.forEach((b) => b());
  }, [accion]);
  return accion;
}
