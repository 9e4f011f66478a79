// scripts/revisar-capas-interfaz sobre árboles chicos: cada caso arma un src con su
// capas.txt (abajo "a", arriba "b") y dice qué tiene que contestar el revisor.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const REVISOR = fileURLToPath(new URL('../../scripts/revisar-capas-interfaz', import.meta.url));
const CAPAS = 'a\nb\n';
const HOJAS = { 'a/x.ts': 'export const x = 1;\n', 'b/y.ts': 'export const y = 2;\n' };

// [caso, archivos además de las dos hojas, las faltas esperadas (vacío: en orden)]
const CASOS = [
  ['el de arriba importa al de abajo', { 'b/z.ts': "import { x } from '../a/x';\n" }, []],
  ['el de abajo importa al de arriba', { 'a/z.ts': "import { y } from '../b/y';\n" }, [/^src\/a\/z\.ts:1: a importa "\.\.\/b\/y", pero b está encima de a/]],
  [
    'los nombres en varios renglones, con comentarios',
    { 'a/z.ts': "// arriba\nimport type {\n  Y, // la de arriba\n  W,\n} from '../b/y';\nexport {\n  // también\n  y,\n} from '../b/y';\n" },
    [/^src\/a\/z\.ts:5: a importa "\.\.\/b\/y"/, /^src\/a\/z\.ts:9: a importa "\.\.\/b\/y"/],
  ],
  ['lo reexporta', { 'a/z.ts': "export { y } from '../b/y';\n" }, [/^src\/a\/z\.ts:1: a importa/]],
  ['todo reexportado', { 'a/z.ts': "export * from '../b/y';\n" }, [/^src\/a\/z\.ts:1: a importa/]],
  ['lo importa en el momento', { 'a/z.ts': "export const f = () => import('../b/y');\n" }, [/^src\/a\/z\.ts:1: a importa/]],
  ['la hoja de estilos de arriba', { 'b/y.css': '.y {}\n', 'a/z.ts': "import '../b/y.css';\n" }, [/^src\/a\/z\.ts:1: a importa "\.\.\/b\/y\.css"/]],
  ['con extensión', { 'a/z.tsx': "import { y } from '../b/y.ts';\n" }, [/^src\/a\/z\.tsx:1: a importa/]],
  ['la carpeta con su index', { 'b/w/index.ts': 'export const w = 3;\n', 'a/z.ts': "import { w } from '../b/w';\n" }, [/^src\/a\/z\.ts:1: a importa "\.\.\/b\/w"/]],
  [
    'un comentario, un texto y un paquete no cuentan',
    { 'a/z.ts': "import { useState } from 'react';\n// import { y } from '../b/y';\nconst t = \"import { y } from '../b/y'\";\nexport { t, useState };\n" },
    [],
  ],
  ['una subcarpeta es del módulo de arriba', { 'b/sub/v.ts': "import { y } from '../y';\nimport { x } from '../../a/x';\n" }, []],
  ['la subcarpeta de arriba tampoco', { 'a/z.ts': "import { v } from '../b/sub/v';\n", 'b/sub/v.ts': 'export const v = 4;\n' }, [/^src\/a\/z\.ts:1: a importa/]],
  ['un suelto importa todo', { 'main.tsx': "import { y } from './b/y';\nimport { x } from './a/x';\n" }, []],
  ['nadie importa a un suelto', { 'version.ts': 'export const v = 1;\n', 'b/z.ts': "import { v } from '../version';\n" }, [/^src\/b\/z\.ts:1: b importa "\.\.\/version", pero la raíz de src está encima de b/]],
  [
    'dos archivos que se importan',
    { 'a/p.ts': "import { q } from './q';\nexport const p = q;\n", 'a/q.ts': "import { p } from './p';\nexport const q = () => p;\n" },
    [/^ciclo entre archivos: src\/a\/p\.ts -> src\/a\/q\.ts -> src\/a\/p\.ts$/],
  ],
  [
    'un ciclo de tres, de un módulo al otro',
    {
      'b/p.ts': "import { q } from './q';\nexport const p = q;\n",
      'b/q.ts': "import { r } from '../a/r';\nexport const q = r;\n",
      'a/r.ts': "import { p } from '../b/p';\nexport const r = p;\n",
    },
    [/^src\/a\/r\.ts:1: a importa "\.\.\/b\/p"/, /^ciclo entre archivos: src\/a\/r\.ts -> src\/b\/p\.ts -> src\/b\/q\.ts -> src\/a\/r\.ts$/],
  ],
  ['uno que se importa a sí mismo', { 'a/p.ts': "import { p as yo } from './p';\nexport const p = () => yo;\n" }, [/^ciclo entre archivos: src\/a\/p\.ts -> src\/a\/p\.ts$/]],
  ['una carpeta fuera de la lista', { 'c/w.ts': "import { x } from '../a/x';\n" }, [/^src\/c: la carpeta no está en src\/capas\.txt/]],
];

function revisar(archivos, capas = CAPAS) {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'capas-'));
  try {
    for (const [nombre, texto] of Object.entries({ 'capas.txt': capas, ...HOJAS, ...archivos })) {
      fs.mkdirSync(path.dirname(path.join(raiz, 'src', nombre)), { recursive: true });
      fs.writeFileSync(path.join(raiz, 'src', nombre), texto);
    }
    const r = spawnSync(process.execPath, [REVISOR, 'src'], { cwd: raiz, encoding: 'utf8' });
    return { codigo: r.status, faltas: r.stderr.split('\n').filter(Boolean) };
  } finally {
    fs.rmSync(raiz, { recursive: true, force: true });
  }
}

for (const [caso, archivos, esperadas] of CASOS) {
  test(caso, () => {
    const { codigo, faltas } = revisar(archivos);
    assert.equal(faltas.length, esperadas.length, faltas.join('\n'));
    esperadas.forEach((e, i) => assert.match(faltas[i], e));
    assert.equal(codigo, esperadas.length ? 1 : 0);
  });
}

test('la lista misma: un módulo dos veces y uno sin fuentes', () => {
  const { codigo, faltas } = revisar({}, 'a\nb\na\nvacio\n');
  assert.deepEqual(faltas, ['src/capas.txt:3: a aparece dos veces', 'src/capas.txt: vacio no es una carpeta con fuentes']);
  assert.equal(codigo, 1);
});
