// Los avisos que aparecen abajo a la derecha y se van solos.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';

export type Aviso = { id: number; titulo: string; descripcion?: string; tipo: 'info' | 'error' };
export type Avisar = (titulo: string, descripcion?: string, tipo?: Aviso['tipo']) => void;

const DURACION_MS = 6000;
const Contexto = createContext<Avisar>(() => {});

export function useAvisar(): Avisar {
  return useContext(Contexto);
}

export function ProveedorDeAvisos({ children }: { children: ReactNode }) {
  const [avisos, setAvisos] = useState<Aviso[]>([]);
  const siguiente = useRef(0);
  const quitar = useCallback((id: number) => setAvisos((l) => l.filter((a) => a.id !== id)), []);
  const avisar = useCallback<Avisar>(
    (titulo, descripcion, tipo = 'info') => {
      const id = ++siguiente.current;
      setAvisos((l) => [...l, { id, titulo, descripcion, tipo }]);
      setTimeout(() => quitar(id), DURACION_MS);
    },
    [quitar],
  );
  const valor = useMemo(() => avisar, [avisar]);
  return (
    <Contexto.Provider value={valor}>
      {children}
      <div className="avisos" role="status" aria-live="polite">
        {avisos.map((a) => (
          <div key={a.id} className={`aviso aviso-${a.tipo}`}>
            <strong>{a.titulo}</strong>
            {a.descripcion && <p>{a.descripcion}</p>}
          </div>
        ))}
      </div>
    </Contexto.Provider>
  );
}
