// Los avisos de las ventas cobradas: uno por página, compartido por todas las pestañas de
// venta, el más nuevo primero y a lo sumo dos. Cada uno se va solo cuando vence.
import { useEffect, useState } from 'react';

export type AvisoDeVentaCobrada = { ventaId: string; titulo: string; comprobante: string | null; advertencias: string[]; hastaMs: number };

const VIDA_MS = 5000;
const VIDA_CON_ADVERTENCIAS_MS = 15000;
const MAXIMO = 2;

let avisos: AvisoDeVentaCobrada[] = [];
const oyentes = new Set<(a: AvisoDeVentaCobrada[]) => void>();
const relojes = new Map<string, ReturnType<typeof setTimeout>>();

function publicar(lista: AvisoDeVentaCobrada[]) {
  avisos = lista;
  for (const f of [...oyentes]) f(avisos);
}

function vencer(a: AvisoDeVentaCobrada) {
  clearTimeout(relojes.get(a.ventaId));
  relojes.set(
    a.ventaId,
    setTimeout(() => {
      relojes.delete(a.ventaId);
      publicar(avisos.filter((x) => x.ventaId !== a.ventaId));
    }, a.hastaMs - Date.now()),
  );
}

export function aviso_de_venta_poner(a: Omit<AvisoDeVentaCobrada, 'hastaMs'>, ahora = Date.now()): void {
  const nuevo = { ...a, hastaMs: ahora + (a.advertencias.length > 0 ? VIDA_CON_ADVERTENCIAS_MS : VIDA_MS) };
  publicar([nuevo, ...avisos.filter((x) => x.ventaId !== a.ventaId)].slice(0, MAXIMO));
  vencer(nuevo);
}

// Lo que agregó la impresión: el aviso se rehace con todas las advertencias, en su lugar si
// todavía se ve, o primero si ya se fue.
export function aviso_de_venta_sumar(base: Omit<AvisoDeVentaCobrada, 'hastaMs'>, advertencias: string[], ahora = Date.now()): void {
  if (advertencias.length === 0) return;
  const nuevo = { ...base, advertencias: [...base.advertencias, ...advertencias], hastaMs: ahora + VIDA_CON_ADVERTENCIAS_MS };
  const i = avisos.findIndex((x) => x.ventaId === base.ventaId);
  publicar(i >= 0 ? avisos.map((x, k) => (k === i ? nuevo : x)) : [nuevo, ...avisos].slice(0, MAXIMO));
  vencer(nuevo);
}

export function useAvisosDeVenta(): AvisoDeVentaCobrada[] {
  const [lista, setLista] = useState(avisos);
  useEffect(() => {
    oyentes.add(setLista);
    setLista(avisos);
    return () => {
      oyentes.delete(setLista);
    };
  }, []);
  return lista;
}

// "Sin una cuenta … no factura: la venta sale sin factura." → "Sin una cuenta … no factura."
export function motivo_sin_factura(motivo: string): string {
  return motivo.trim().replace(/:\s*la venta sale sin factura\.?$/, '.').trim();
}
