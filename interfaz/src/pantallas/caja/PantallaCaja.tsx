// La pestaña de caja: las últimas ventas de la caja.
import { useCallback, useEffect, useRef, useState } from 'react';
import { comando_llamar } from '../../puente/comando';
import { LIMITE_DE_RECIENTES, VentasRecientes, type VentaReciente } from './VentasRecientes';
import './caja.css';

export function PantallaCaja({ irAVenta }: { irAVenta: () => void }) {
  const [ventas, setVentas] = useState<VentaReciente[] | null>(null);
  const [falla, setFalla] = useState<{ error: string; ayuda?: string } | null>(null);
  const lectura = useRef(0);
  const leer = useCallback(() => {
    const n = ++lectura.current;
    void comando_llamar<VentaReciente[]>('ventas_recientes_listar', { limite: LIMITE_DE_RECIENTES }).then((r) => {
      if (n !== lectura.current) return;
      if (r.ok) {
        setVentas(r.data);
        setFalla(null);
      } else {
        setVentas([]);
        setFalla({ error: r.error, ayuda: r.ayuda });
      }
    });
  }, []);
  useEffect(() => {
    leer();
    return () => {
      lectura.current++;
    };
  }, [leer]);
  return (
    <section className="contenido pantalla-caja" aria-label="Caja">
      <VentasRecientes ventas={ventas} falla={falla} alCambiar={leer} alIrAVenta={irAVenta} />
    </section>
  );
}
