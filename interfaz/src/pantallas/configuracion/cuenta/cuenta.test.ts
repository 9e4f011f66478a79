// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { qr_leer } from '../../../../pruebas/qr_leer.mjs';
import type { EstadoVinculacion } from '../../../contexto/instantanea';
import {
  VINCULACION_INICIAL,
  caja_vinculada_mostrar,
  codigo_de_usuario_mostrar,
  desvinculacion_impedida,
  direccion_sin_esquema,
  fallo_visible,
  ficha_de_vinculacion_armar,
  titulo_de_desvinculacion,
  vinculacion_transicion,
  type AccionDeVinculacion,
  type EstadoDeVinculacion,
  type FalloDeComando,
} from './cuenta';
import {
  ajustes_transicion,
  resumen_de_fichas_mostrar,
  type AjustesDeFichas,
  type ConfigSincronizacionFichas,
} from './fichas';
import { MARGEN_DEL_QR, qr_dibujar } from './qr';
import { oferta_de_comercio } from './ComercioDeLaCuenta';

const falla = (codigo: FalloDeComando['codigo'], error = 'de la caja'): FalloDeComando => ({ ok: false, error, codigo });
const CODIGO = { userCode: 'BCDF-GHJK', verificationUri: 'https://app.example/vincular', verificationUriComplete: 'https://app.example/vincular?c=1' };

function correr(...acciones: AccionDeVinculacion[]): EstadoDeVinculacion {
  return acciones.reduce(vinculacion_transicion, VINCULACION_INICIAL);
}

describe('la vinculación', () => {
  it('un segundo inicio mientras se espera no cambia nada', () => {
    const esperando = correr({ tipo: 'iniciar-navegador' });
    expect(vinculacion_transicion(esperando, { tipo: 'iniciar-navegador' })).toBe(esperando);
    expect(vinculacion_transicion(esperando, { tipo: 'pedir-codigo' })).toBe(esperando);
  });

  it.each<[string, AccionDeVinculacion[], EstadoDeVinculacion]>([
    ['el navegador cancelado vuelve sin mensaje', [{ tipo: 'iniciar-navegador' }, { tipo: 'cancelar' }, { tipo: 'terminar', resultado: falla('vinculacion_cancelada') }], VINCULACION_INICIAL],
    [
      'el navegador vencido vuelve con el aviso del plazo',
      [{ tipo: 'iniciar-navegador' }, { tipo: 'terminar', resultado: falla('vinculacion_vencida') }],
      { tag: 'inicial', fallo: { ok: false, codigo: 'vinculacion_vencida', error: 'Se terminó el tiempo para completar la vinculación.', ayuda: 'Volvé a vincular la caja.' } },
    ],
    ['el código vencido pasa a "codigo-vencido"', [{ tipo: 'pedir-codigo' }, { tipo: 'codigo-recibido', codigo: CODIGO }, { tipo: 'terminar', resultado: falla('vinculacion_vencida') }], { tag: 'codigo-vencido' }],
    ['"volver" desde el código vencido', [{ tipo: 'pedir-codigo' }, { tipo: 'codigo-recibido', codigo: CODIGO }, { tipo: 'terminar', resultado: falla('vinculacion_vencida') }, { tipo: 'volver' }], VINCULACION_INICIAL],
    [
      'un código que no llegó por la red',
      [{ tipo: 'pedir-codigo' }, { tipo: 'codigo-no-recibido', fallo: falla('sin_conexion') }],
      { tag: 'inicial', fallo: { ok: false, codigo: 'sin_conexion', error: 'No se pudo conectar con Brasvolen.', ayuda: 'Revisá la conexión a internet de esta computadora y probá de nuevo.' } },
    ],
    [
      'la cancelación rechazada sigue esperando y muestra la falla tal cual',
      [{ tipo: 'pedir-codigo' }, { tipo: 'codigo-recibido', codigo: CODIGO }, { tipo: 'cancelar' }, { tipo: 'cancelacion-fallida', fallo: falla('no_autorizado', 'No podés.') }],
      { tag: 'esperando-codigo', codigo: CODIGO, cancelando: false, fallo: falla('no_autorizado', 'No podés.') },
    ],
    ['una vinculación que salió bien', [{ tipo: 'pedir-codigo' }, { tipo: 'codigo-recibido', codigo: CODIGO }, { tipo: 'terminar', resultado: { ok: true, data: {} } }], VINCULACION_INICIAL],
    [
      'el código rechazado en la cuenta',
      [{ tipo: 'pedir-codigo' }, { tipo: 'codigo-recibido', codigo: CODIGO }, { tipo: 'terminar', resultado: falla('vinculacion_rechazada') }],
      { tag: 'inicial', fallo: { ok: false, codigo: 'vinculacion_rechazada', error: 'Se rechazó la vinculación.', ayuda: 'Si fue un error, volvé a vincular la caja.' } },
    ],
  ])('%s', (_, acciones, esperado) => {
    expect(correr(...acciones)).toEqual(esperado);
  });

  it('una falla de cancelación no se muestra', () => {
    expect(fallo_visible(falla('vinculacion_cancelada'))).toBeNull();
    expect(fallo_visible(falla('interno'))).not.toBeNull();
  });
});

describe('lo que se muestra de la cuenta', () => {
  it.each([
    ['bcdf ghjk', 'BCDF-GHJK'],
    ['bcdf–ghjk', 'BCDF-GHJK'],
    [' abcd-1234 ', 'ABCD-1234'],
    ['bcdfghj', 'BCDFGHJ'],
    ['aeio uxyz', 'AEIO UXYZ'],
  ])('el código %j', (texto, esperado) => expect(codigo_de_usuario_mostrar(texto)).toBe(esperado));

  it.each([
    ['https://app.example/vincular/', 'app.example/vincular'],
    ['HTTP://app.example//', 'app.example'],
    ['app.example/x', 'app.example/x'],
  ])('la dirección %j', (d, esperado) => expect(direccion_sin_esquema(d)).toBe(esperado));

  it.each([
    [{ numero: 3, nombre: 'caja 3' }, 'Caja 3'],
    [{ numero: 3, nombre: '  ' }, 'Caja 3'],
    [{ numero: 3, nombre: null }, 'Caja 3'],
    [{ numero: 3, nombre: ' Mostrador ' }, 'Caja 3 · Mostrador'],
  ])('la caja %j', (caja, esperado) => expect(caja_vinculada_mostrar(caja)).toBe(esperado));
});

const VINCULADA: EstadoVinculacion = {
  vinculada: true,
  caja: { id: 'caja-1', numero: 1, nombre: 'Mostrador' },
  sucursal: { id: 'suc-1', nombre: 'Centro' },
  organizacion: { id: 'org-1', nombre: 'Almacén', cuit: '20123456786' },
  admin: { userId: 'u', nombre: 'Dueña', email: 'd@example.com' },
  vinculadaAt: '2026-03-01T15:00:00.000Z',
  ultimoContactoAt: null,
  ultimaSincronizacionOk: null,
  ultimaSincronizacionAt: null,
  datosFiscales: null,
  productosSinSubir: 0,
  ventasPendientes: 0,
  ventasDeOtraCuenta: 0,
  facturasPendientes: 0,
  facturasConProblema: 0,
  turnosYMovimientosPendientes: 0,
  ventasRechazadas: [],
  requiereActualizar: false,
};

describe('la tarjeta de la cuenta', () => {
  it('sin último contacto muestra la hora del vínculo y avisa cuando no hubo respuesta', () => {
    const filas = Object.fromEntries(ficha_de_vinculacion_armar({ ...VINCULADA, ultimaSincronizacionOk: false }));
    expect(filas).toMatchObject({
      Organización: 'Almacén',
      CUIT: '20-12345678-6',
      Sucursal: 'Centro',
      Caja: 'Caja 1 · Mostrador',
      'Vinculada por': 'Dueña (d@example.com)',
    });
    expect(filas['Último contacto con Brasvolen']).toBe(`${filas['Vinculada el']} · sin respuesta desde entonces`);
    const sin = Object.fromEntries(ficha_de_vinculacion_armar({ ...VINCULADA, organizacion: { nombre: 'X', cuit: '' }, admin: null }));
    expect([sin.CUIT, sin['Vinculada por']]).toEqual(['—', '—']);
  });

  it.each<[Partial<EstadoVinculacion>, boolean, string | null]>([
    [{ ultimaSincronizacionOk: false, ventasPendientes: 2 }, true, 'Cerrá el turno para desvincular la caja.'],
    [{ ultimaSincronizacionOk: false, ventasPendientes: 2 }, false, 'Conectá la caja a internet para desvincularla.'],
    [{ turnosYMovimientosPendientes: 1, facturasPendientes: 1 }, false, 'Esperá a que termine de subir lo pendiente para desvincular la caja.'],
    [{ facturasPendientes: 1 }, false, 'Esperá a que las facturas tengan su CAE para desvincular la caja.'],
    [{ ventasRechazadas: [{}], ventasDeOtraCuenta: 3, facturasConProblema: 2 }, false, null],
  ])('desvincular con %j (turno abierto: %s)', (cambio, turno, esperado) => {
    expect(desvinculacion_impedida({ ...VINCULADA, ...cambio }, turno)).toBe(esperado);
  });

  it('una organización en blanco se pregunta como "la cuenta"', () => {
    expect(titulo_de_desvinculacion({ ...VINCULADA, organizacion: { nombre: '   ' } })).toBe('¿Desvincular la caja de la cuenta?');
    expect(titulo_de_desvinculacion(VINCULADA)).toBe('¿Desvincular la caja de Almacén?');
  });
});

describe('los interruptores de clientes y proveedores', () => {
  const GUARDADO: ConfigSincronizacionFichas = { clientes: true, proveedores: true, receptor: false };
  const lista = ajustes_transicion({ tag: 'cargando' }, { tipo: 'leida', config: GUARDADO });
  const guardando = ajustes_transicion(lista, { tipo: 'cambiar', campo: 'receptor', valor: true });

  it('mientras se guarda no se cambia otro ni lo pisa una lectura', () => {
    expect(guardando).toMatchObject({ tag: 'lista', guardando: true, config: { receptor: true } });
    expect(ajustes_transicion(guardando, { tipo: 'cambiar', campo: 'clientes', valor: false })).toBe(guardando);
    expect(ajustes_transicion(guardando, { tipo: 'leida', config: GUARDADO })).toBe(guardando);
  });

  it('un guardado que falla vuelve el interruptor a lo guardado y el próximo cambio borra la falla', () => {
    const fallado = ajustes_transicion(guardando, { tipo: 'falloGuardado', fallo: falla('no_autorizado') });
    expect(fallado).toEqual({ tag: 'lista', config: GUARDADO, guardado: GUARDADO, guardando: false, fallo: falla('no_autorizado') });
    expect(ajustes_transicion(fallado, { tipo: 'cambiar', campo: 'clientes', valor: false })).toMatchObject({ fallo: null, guardando: true });
    // Cambiar a lo que ya está no guarda nada.
    expect(ajustes_transicion(fallado, { tipo: 'cambiar', campo: 'clientes', valor: true })).toBe(fallado);
  });

  it('una lectura de "configuracion-cambio" reemplaza los tres; una falla después de la primera no toca nada', () => {
    const otra = { clientes: false, proveedores: false, receptor: true };
    expect(ajustes_transicion(lista, { tipo: 'leida', config: otra })).toMatchObject({ config: otra, guardado: otra });
    expect(ajustes_transicion(lista, { tipo: 'falloLectura', fallo: falla('base') })).toBe(lista);
    expect(ajustes_transicion({ tag: 'cargando' }, { tipo: 'falloLectura', fallo: falla('base') })).toEqual({ tag: 'sin-leer', fallo: falla('base') });
  });

  it('el resumen muestra sólo lo que pasó', () => {
    const r = { subidas: 2, bajadas: 0, movimientosSubidos: 0, movimientosBajados: 0, rechazadas: [{ nombre: 'Ana', motivo: 'Falta el CUIT.' }] };
    expect(resumen_de_fichas_mostrar(r)).toEqual({ cuentas: [['Subidas', 2]], rechazadas: r.rechazadas });
    expect(resumen_de_fichas_mostrar({ ...r, subidas: 0, rechazadas: [] })).toBeNull();
  });

  it('un estado que no es "lista" no guarda', () => {
    const sin: AjustesDeFichas = { tag: 'sin-leer', fallo: falla('base') };
    expect(ajustes_transicion(sin, { tipo: 'cambiar', campo: 'clientes', valor: false })).toBe(sin);
  });
});

describe('el QR de la vinculación', () => {
  it('se lee de vuelta, con el margen blanco alrededor', () => {
    const direccion = 'https://app.example/vincular?codigo=BCDF-GHJK';
    const { lado, camino } = qr_dibujar(direccion);
    expect(qr_leer(lado, camino)).toBe(direccion);
    const tramos = [...camino.matchAll(/M(\d+) (\d+)h(\d+)/g)].map(([, x, y, l]) => [Number(x), Number(y), Number(l)]);
    expect(Math.min(...tramos.map(([x]) => x), ...tramos.map(([, y]) => y))).toBe(MARGEN_DEL_QR);
    expect(Math.max(...tramos.map(([x, , l]) => x + l), ...tramos.map(([, y]) => y + 1))).toBe(lado - MARGEN_DEL_QR);
  });
});

describe('la oferta de mandarle a la cuenta los datos del comercio', () => {
  const SIN_DATOS = { cuentaTieneDatos: false, cajaTieneDatos: true, cuitCoincide: null as boolean | null };
  it.each<[typeof SIN_DATOS | null, Parameters<typeof oferta_de_comercio>[1], ReturnType<typeof oferta_de_comercio>]>([
    [null, null, null],
    [SIN_DATOS, null, { aviso: null }],
    [{ ...SIN_DATOS, cuentaTieneDatos: true }, null, null],
    [{ ...SIN_DATOS, cajaTieneDatos: false }, null, null],
    [SIN_DATOS, 'guardado', null],
    [{ ...SIN_DATOS, cuitCoincide: false }, null, { aviso: 'El CUIT de la caja no es el de tu cuenta.' }],
    [SIN_DATOS, 'cuit_distinto', { aviso: 'El CUIT de la caja no es el de tu cuenta.' }],
    [{ ...SIN_DATOS, cuitCoincide: false }, 'sin_cuenta_fiscal', { aviso: 'Tu cuenta de Brasvolen no tiene su situación fiscal configurada.' }],
  ])('%j con la última subida %j', (estado, resultado, esperado) => {
    expect(oferta_de_comercio(estado, resultado)).toEqual(esperado);
  });
});
