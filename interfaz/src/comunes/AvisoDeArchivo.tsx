// El aviso de un archivo guardado: el título, el nombre del archivo y dos botones, "Abrir"
// y "Mostrar en la carpeta". Se va solo a los 15 segundos o al tocar un botón. Los avisos
// son de la página: cualquier pantalla los pide con aviso_de_archivo_mostrar.
import { useEffect, useState } from 'react';
import { comando_llamar } from '../puente/comando';
import { useAvisar } from './Avisos';
import './avisos_de_archivo.css';

const DURACION_MS = 15000;

type AvisoDeArchivo = { id: number; titulo: string; ruta: string };

let avisos: AvisoDeArchivo[] = [];
let siguiente = 0;
const oyentes = new Set<(a: AvisoDeArchivo[]) => void>();

function publicar(lista: AvisoDeArchivo[]) {
  avisos = lista;
  for (const f of [...oyentes]) f(avisos);
}
const quitar = (id: number) => publicar(avisos.filter((a) => a.id !== id));

// La última parte de la ruta, con barras de cualquiera de los dos lados.
export function nombre_de_archivo(ruta: string): string {
  const parte = ruta.split(/[\\/]/).pop() ?? '';
  return parte === '' ? ruta : parte;
}

export function aviso_de_archivo_mostrar(titulo: string, ruta: string): void {
  const id = ++siguiente;
  publicar([...avisos, { id, titulo, ruta }]);
  setTimeout(() => quitar(id), DURACION_MS);
}

export function AvisosDeArchivo() {
  const avisar = useAvisar();
  const [lista, setLista] = useState(avisos);
  useEffect(() => {
    oyentes.add(setLista);
    return () => {
      oyentes.delete(setLista);
    };
  }, []);
  const abrir = (a: AvisoDeArchivo, enLaCarpeta: boolean) => {
    quitar(a.id);
    void comando_llamar('archivo_abrir', { ruta: a.ruta, enLaCarpeta }).then((r) => {
      if (!r.ok) avisar(r.error, r.ayuda, 'error');
    });
  };
  if (lista.length === 0) return null;
  return (
    <div className="avisos avisos-de-archivo" role="status">
      {lista.map((a) => (
        <div key={a.id} className="aviso">
          <strong>✓ {a.titulo}</strong>
          <p className="nombre-de-archivo">{nombre_de_archivo(a.ruta)}</p>
          <div className="acciones" onMouseDown={(e) => e.preventDefault()}>
            <button type="button" onClick={() => abrir(a, true)}>
              Mostrar en la carpeta
            </button>
            <button type="button" className="primario" onClick={() => abrir(a, false)}>
              Abrir
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}
