// Los ítems del menú nativo que son de la venta los atiende la pantalla de venta activa:
// la aplicación le pasa cómo anotarse al montarla y le reparte cada ítem que llega.
const manejadores = new Map<string, Set<() => void>>();

export function menu_de_venta_anotar(id: string, f: () => void): () => void {
  let lista = manejadores.get(id);
  if (!lista) manejadores.set(id, (lista = new Set()));
  lista.add(f);
  return () => lista.delete(f);
}

export function menu_de_venta_atender(id: string): void {
  for (const f of [...(manejadores.get(id) ?? [])]) f();
}
