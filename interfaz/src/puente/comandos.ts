// Los comandos de la caja que llama la interfaz: nombre → lo que lleva y lo que contesta.
// Un solo mapa, así dos pantallas no pueden creer cosas distintas del mismo comando. El
// puente lo declara vacío y lo usa; lo llena src/comandos.ts, que está encima de todas las
// pantallas y puede nombrar los tipos que ellas declaran. Los nombres se revisan contra
// pruebas/casos/comandos.json, que la caja revisa contra su tabla.

export type Firma<A, R> = { argumentos: A; resultado: R };

export interface Comandos {}

type Nada = Record<never, never>;
export type NombreDeComando = keyof Comandos;
export type ArgumentosDe<N extends NombreDeComando> = Comandos[N] extends Firma<infer A, unknown> ? A : never;
export type ResultadoDe<N extends NombreDeComando> = Comandos[N] extends Firma<unknown, infer R> ? R : never;
// Un comando que no lleva nada obligatorio se puede llamar sin argumentos.
export type ArgumentosDeLlamada<N extends NombreDeComando> = Nada extends ArgumentosDe<N>
  ? [argumentos?: ArgumentosDe<N>]
  : [argumentos: ArgumentosDe<N>];
