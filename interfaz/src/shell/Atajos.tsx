import { Dialogo } from '../comunes/Dialogo';

const GRUPOS: [string, [string, string][]][] = [
  [
    'Ventana',
    [
      ['Ctrl+T', 'Nueva venta'],
      ['Ctrl+W', 'Cerrar la pestaña'],
      ['Ctrl+Tab', 'Ir a la pestaña siguiente'],
      ['Ctrl+Shift+Tab', 'Ir a la pestaña anterior'],
      ['Ctrl+1 … Ctrl+9', 'Ir a la pestaña por posición'],
      ['Ctrl+R', 'Sincronizar ahora'],
    ],
  ],
  [
    'Pestañas',
    [
      ['Ctrl+P', 'Productos'],
      ['Ctrl+L', 'Clientes'],
      ['Ctrl+K', 'Caja'],
      ['Ctrl+I', 'Informes'],
    ],
  ],
  ['Caja', [['Ctrl+M', 'Movimiento de caja']]],
  [
    'Venta',
    [
      ['F1', 'Buscar producto'],
      ['F2', 'Consultar un precio sin agregarlo a la venta'],
      ['F3', 'Cambiar la cantidad del ítem marcado'],
      ['F4', 'Descuento o recargo del ítem'],
      ['F5', 'Descuento o recargo de la venta'],
      ['F6', 'Elegir cliente'],
      ['F7', 'Devolución'],
      ['F8', 'Reimprimir el último ticket'],
      ['F12', 'Cobrar un importe suelto por rubro'],
      ['+ o Ctrl+↑', 'Sumar una unidad al ítem marcado'],
      ['− o Ctrl+↓', 'Restar una unidad (en cero, sacar el renglón)'],
      ['Supr', 'Sacar el ítem marcado'],
      ['Enter', 'Cobrar'],
      ['Esc', 'Cancelar la venta'],
    ],
  ],
  [
    'Cobro',
    [
      ['F1 … F9', 'Elegir el medio de pago (en el paso de los pagos)'],
      ['Enter', 'Confirmar; en el último paso, cobrar con la factura'],
      ['F9', 'En el último paso, cobrar sin factura'],
      ['Esc', 'Volver a la venta'],
    ],
  ],
];

export function AyudaDeTeclado({ alCerrar }: { alCerrar: () => void }) {
  return (
    <Dialogo
      titulo="Atajos del teclado"
      alCerrar={alCerrar}
      ancho="min(44rem, 92vw)"
      acciones={
        <button type="button" className="primario" onClick={alCerrar} data-foco-inicial>
          Cerrar
        </button>
      }
    >
      <p>Los mismos que figuran en el menú de arriba.</p>
      <div className="grupos-de-atajos">
        {GRUPOS.map(([grupo, filas]) => (
          <section key={grupo}>
            <h3>{grupo}</h3>
            <dl>
              {filas.map(([teclas, que]) => (
                <div key={grupo + teclas} className="atajo">
                  <dt>
                    <kbd>{teclas}</kbd>
                  </dt>
                  <dd>{que}</dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
    </Dialogo>
  );
}
