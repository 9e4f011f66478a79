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
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
