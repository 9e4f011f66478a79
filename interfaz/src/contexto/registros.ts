// Registros de toda la página: contadores simples con oyentes, leídos en el momento.

export class Contador {
  private valor = 0;
  private readonly oyentes = new Set<(n: number) => void>();

  get cantidad(): number {
    return this.valor;
  }
  get hay(): boolean {
    return this.valor > 0;
  }
  // Devuelve la baja; llamarla dos veces no descuenta dos veces.
  sumar(): () => void {
    this.cambiar(+1);
    let hecho = false;
    return () => {
      if (hecho) return;
      hecho = true;
      this.cambiar(-1);
    };
  }
  escuchar(f: (n: number) => void): () => void {
    this.oyentes.add(f);
    return () => {
      this.oyentes.delete(f);
    };
  }
  private cambiar(d: number): void {
    this.valor += d;
    for (const f of [...this.oyentes]) f(this.valor);
  }
}

export const dialogos_abiertos = new Contador();
export const cobro_en_curso = new Contador();

const oyentes_de_stock = new Set<() => void>();
export function stock_bajo_minimo_escuchar(f: () => void): () => void {
  oyentes_de_stock.add(f);
  return () => {
    oyentes_de_stock.delete(f);
  };
}
export function stock_bajo_minimo_releer(): void {
  for (const f of [...oyentes_de_stock]) f();
}
