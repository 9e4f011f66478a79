import type { ReactNode } from 'react';

export function Tarjeta({ titulo, children, pie }: { titulo: string; children?: ReactNode; pie?: ReactNode }) {
  return (
    <div className="centrado">
      <section className="tarjeta" aria-labelledby="titulo-tarjeta">
        <h1 id="titulo-tarjeta">{titulo}</h1>
        {children}
      </section>
      {pie && <footer className="pie">{pie}</footer>}
    </div>
  );
}
