import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

declare const process: { env: Record<string, string | undefined> };

// La versión es una sola, la del proyecto de CMake: la compilación la pasa en
// VITE_ZOQ_VERSION y Vite la escribe en index.html. Fuera de CMake queda "desarrollo".
process.env.VITE_ZOQ_VERSION ??= 'desarrollo';

export default defineConfig({
  plugins: [react()],
  base: '/',
  server: { port: 4204, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0 },
  test: {
    // jsdom tarda en armarse: sólo lo piden, con su comentario al principio, los archivos
    // que usan el documento; los demás corren en Node.
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // ctest corre esta suite al lado de las demás y le reserva dos procesadores: dos hilos
    // arrancan enseguida aun con la máquina cargada, donde un proceso por núcleo tardaba
    // más que el plazo de arranque de Vitest. Los plazos de cada prueba son para una
    // máquina ocupada; una prueba colgada igual falla.
    pool: 'threads',
    maxWorkers: 2,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
