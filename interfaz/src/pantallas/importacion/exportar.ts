// Exportar las fichas activas de una entidad a una planilla: la caja la escribe en la
// carpeta de archivos y el aviso del archivo guardado dice cuántas filas quedaron y la abre.
import { useState } from 'react';
import { aviso_de_archivo_mostrar } from '../../comunes/AvisoDeArchivo';
import { useAvisar } from '../../comunes/Avisos';
import { numero_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { ENTIDADES, type Entidad } from './Asistente';

export function useExportar(entidad: Entidad): { exportando: boolean; exportar: () => Promise<void> } {
  const avisar = useAvisar();
  const [exportando, setExportando] = useState(false);
  const exportar = async () => {
    setExportando(true);
    const r = await comando_llamar('exportacion_planilla', { entidad });
    setExportando(false);
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    const { filas, ruta } = r.data;
    const { singular, plural } = ENTIDADES[entidad];
    aviso_de_archivo_mostrar(`Exportamos ${numero_mostrar(filas)} ${filas === 1 ? singular : plural}`, ruta);
  };
  return { exportando, exportar };
}
