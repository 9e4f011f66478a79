// @vitest-environment node
import { expect, it } from 'vitest';
import { registros_de } from './telemetria';

const ok = (data: unknown = {}) => ({ ok: true as const, data });
const mal = (codigo: 'validacion' | 'interno', campo?: string) => ({ ok: false as const, error: 'x', codigo, campo });

it.each([
  ['cliente_crear', {}, ok(), [{ k: 'accion', datos: { accion: 'alta_de_cliente', resultado: 'ok' } }]],
  ['producto_crear', {}, ok(), []],
  ['canal_registrar', {}, mal('interno'), []],
  ['app_info', {}, ok(), []],
  [
    'ticket_imprimir',
    {},
    mal('validacion', 'habilitada'),
    [
      { k: 'accion', datos: { accion: 'imprimir_ticket', resultado: 'error' } },
      { k: 'error', datos: { motivo: null, categoria: 'validacion', comando: 'ticket_imprimir' } },
      { k: 'impresora.error', datos: { motivo: 'impresora_apagada', categoria: 'validacion', comando: 'ticket_imprimir' } },
    ],
  ],
  [
    'importacion_confirmar',
    { entidad: 'clientes' },
    ok({ creados: 3, actualizados: 2 }),
    [{ k: 'accion', datos: { accion: 'importar_planilla', resultado: 'ok', entidad: 'clientes', cantidad: 5 } }],
  ],
  [
    'venta_registrar',
    { datos: { items: [{ devuelveVentaItemId: 'v1' }], modoFactura: 'facturar' } },
    mal('interno'),
    [
      { k: 'accion', datos: { accion: 'devolucion', resultado: 'error' } },
      { k: 'error', datos: { motivo: null, categoria: 'interno', comando: 'venta_registrar' } },
    ],
  ],
])('%s %j', (comando, args, r, esperado) => {
  expect(registros_de(comando, args, r)).toEqual(esperado);
});
