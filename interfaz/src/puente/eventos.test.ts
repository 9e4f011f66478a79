/// <reference types="vite/client" />
import { expect, it } from 'vitest';
import { EVENTOS_DE_LA_PAGINA } from './eventos';

// Las fuentes de la interfaz como texto, sin las pruebas ni eventos.ts, que es donde se
// definen las dos funciones (las rutas quedan relativas a esta carpeta).
const fuentes = Object.entries(
  import.meta.glob<string>(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx', '!./eventos.ts'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }),
);

function nombres(patron: RegExp): Set<string> {
  const vistos = new Set<string>();
  for (const [, texto] of fuentes) for (const m of texto.matchAll(patron)) vistos.add(m[1]);
  return vistos;
}

it('cada aviso de la página tiene quien lo mande y quien lo escuche, y no hay otros', () => {
  const declarados = Object.keys(EVENTOS_DE_LA_PAGINA).sort();
  expect([...nombres(/pagina_avisar\(\s*(\w+)/g)].sort()).toEqual(declarados);
  expect([...nombres(/pagina_escuchar\(\s*(\w+)/g)].sort()).toEqual(declarados);
});

it('nadie manda ni escucha un evento propio de la ventana por fuera de eventos.ts', () => {
  const sueltos: string[] = [];
  for (const [archivo, texto] of fuentes) {
    // Un evento propio se arma con Event o CustomEvent; los de teclado y de escritura que
    // reparten las teclas retenidas son los del navegador.
    if (/new (?:Custom)?Event\(/.test(texto)) sueltos.push(`${archivo}: manda un evento`);
    // Los de la ventana que se escuchan a mano son los del navegador: sólo letras.
    for (const m of texto.matchAll(/addEventListener\(\s*(['"`])([^'"`]*)\1/g))
      if (!/^[a-z]+$/.test(m[2])) sueltos.push(`${archivo}: escucha «${m[2]}»`);
    if (/addEventListener\(\s*EVENTO_/.test(texto)) sueltos.push(`${archivo}: escucha un aviso de la página a mano`);
  }
  expect(sueltos).toEqual([]);
});
