// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { estado_fiscal_texto, veredicto_fiscal } from '../comunes/textos_fiscales';
import { actualizacion_item, reinicio_impedido, respaldo_fallido } from './barra_de_estado';

const vinculada = (cambios: object) => ({ vinculada: true, ultimaSincronizacionOk: true, requiereActualizar: false, datosFiscales: { puedeEmitir: true }, ...cambios });

describe('estado fiscal de la barra', () => {
  it.each([
    ['sin vincular', { vinculada: false }, 'La caja no está vinculada a Brasvolen.'],
    // La sincronización caída gana aunque los datos fiscales dejen facturar.
    ['última sincronización fallida', { ultimaSincronizacionOk: false }, 'Sin conexión con Brasvolen.'],
    ['pide actualizar', { requiereActualizar: true }, 'La caja necesita actualizarse.'],
    ['sin datos fiscales', { datosFiscales: null }, 'Faltan los datos de facturación de la cuenta.'],
    ['puede emitir', {}, null],
    ['sin motivos', { datosFiscales: { puedeEmitir: false, motivos: [] } }, 'La caja no está habilitada para facturar.'],
    [
      'motivos repetidos y uno desconocido',
      { datosFiscales: { puedeEmitir: false, motivos: ['sin_punto_venta', 'raro', 'sin_punto_venta', 'otro_raro'] } },
      'La caja no tiene punto de venta. La caja no está habilitada para facturar.',
    ],
    [
      'los textos de la cuenta, no los de la factura',
      { datosFiscales: { puedeEmitir: false, motivos: ['sin_datos_fiscales'] } },
      'La cuenta no tiene sus datos fiscales cargados.',
    ],
  ])('%s', (_, cambios, esperado) => {
    const texto = estado_fiscal_texto(vinculada(cambios));
    expect(texto).toBe(esperado);
    expect(veredicto_fiscal(texto)).toBe(esperado === null ? 'Puede facturar' : 'No puede facturar');
  });
});

describe('ítems de la barra', () => {
  it('el respaldo fallido distingue la caja de su copia y junta los textos', () => {
    expect(respaldo_fallido([])).toBeNull();
    expect(respaldo_fallido([{ donde: 'carpeta_externa', mensaje: 'No se pudo copiar.', ayuda: 'Revisá el disco.' }])).toEqual({
      texto: 'Falló la copia del respaldo',
      detalle: 'No se pudo copiar. Revisá el disco.',
    });
    expect(
      respaldo_fallido([
        { donde: 'carpeta_externa', mensaje: 'A.', ayuda: null },
        { donde: 'caja', mensaje: 'B.', ayuda: 'C.' },
      ]),
    ).toEqual({ texto: 'Falló el respaldo', detalle: 'A. B. C.' });
  });

  it('la actualización: exigida o lista, y qué impide reiniciar', () => {
    const lista = { versionActual: '1.0.0', fase: 'lista', version: '1.1.0', notas: null, mensaje: null } as const;
    expect(actualizacion_item(null, false)).toBeNull();
    expect(actualizacion_item({ ...lista, fase: 'descargando' }, false)).toBeNull();
    expect(actualizacion_item(lista, false)).toEqual({ texto: 'Versión 1.1.0 lista', exigida: false, lista: '1.1.0' });
    expect(actualizacion_item(lista, true)).toEqual({ texto: 'Actualizá la caja para sincronizar y facturar', exigida: true, lista: '1.1.0' });
    expect([reinicio_impedido(1, 1), reinicio_impedido(0, 1), reinicio_impedido(0, 0)]).toEqual([
      'Hay una venta sin cobrar.',
      'Hay un cobro en curso.',
      null,
    ]);
  });
});
