// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { comercio_revisar, formulario_de as comercio_formulario, FORMULARIO_VACIO, type FormularioComercio } from './comercio';
import { bloqueo_etiqueta, opciones_de_bloqueo } from './general';
import { destino_elegir, impresora_revisar, impuestos_revisar, type FormularioImpresora } from './impresora';
import { ajuste_texto, lista_de_nombres, medio_mover, tecla_de, type MedioDePago } from './medios_pago';
import { dias_ofrecidos, tamano_mostrar } from './respaldos';
import { confirmacion_vale, fase_de } from './AreaProtegida';
import { grupos_del_editor, tope_etiqueta, topes_de } from './usuarios';

const IMPRESORA: FormularioImpresora = {
  habilitada: true,
  destino: 'red',
  nombre: '',
  host: ' 192.168.0.50 ',
  puerto: '',
  anchoMm: '80',
  copias: '1',
  abrirCajon: false,
  encabezado: '  ',
  pie: ' Gracias ',
  qr: 'nativo',
};

describe('impresora', () => {
  it.each([
    ['', { puerto: 9100 }],
    ['9101', { puerto: 9101 }],
    ['0', { campo: 'puerto' }],
    ['70000', { campo: 'puerto' }],
    ['91a', { campo: 'puerto' }],
  ])('el puerto %j', (puerto, esperado) => {
    const r = impresora_revisar({ ...IMPRESORA, puerto });
    if ('campo' in esperado) expect('falla' in r && r.falla.campo).toBe('puerto');
    else expect('datos' in r && r.datos.puerto).toBe(esperado.puerto);
  });

  it('manda lo del destino elegido, recortado y con vacíos en null', () => {
    const r = impresora_revisar({ ...IMPRESORA, nombre: 'vieja' });
    expect(r).toEqual({
      datos: expect.objectContaining({ host: '192.168.0.50', nombre: null, encabezado: null, pie: 'Gracias' }),
    });
    const sistema = impresora_revisar({ ...IMPRESORA, destino: 'sistema', nombre: ' EPSON ' });
    expect(sistema).toEqual({ datos: expect.objectContaining({ host: null, puerto: null, nombre: 'EPSON' }) });
  });

  it.each([
    [{ host: '  ' }, 'host'],
    [{ anchoMm: '70' }, 'anchoMm'],
    [{ copias: '6' }, 'copias'],
    [{ copias: '0' }, 'copias'],
  ])('rechaza %j en %s', (cambio, campo) => {
    const r = impresora_revisar({ ...IMPRESORA, ...cambio });
    expect('falla' in r && r.falla.campo).toBe(campo);
  });

  it('sistema → red → sistema vuelve a la predeterminada, no a lo tipeado', () => {
    const impresoras = [
      { nombre: 'A', predeterminada: false },
      { nombre: 'B', predeterminada: true },
    ];
    let f: FormularioImpresora = { ...IMPRESORA, destino: 'sistema', nombre: 'tipeada' };
    f = destino_elegir(f, 'red', impresoras);
    expect(f.nombre).toBe('');
    f = destino_elegir(f, 'sistema', impresoras);
    expect(f.nombre).toBe('B');
    expect(destino_elegir({ ...f, nombre: 'X' }, 'sistema', impresoras).nombre).toBe('X');
  });

  it('las líneas de impuestos: blancos, largo y cantidad', () => {
    expect(impuestos_revisar([' IVA 21 % '])).toEqual({ lineas: ['IVA 21 %'] });
    expect(impuestos_revisar(['a', '   '])).toEqual({ error: 'Escribí el texto de la línea, o quitala.', indice: 1 });
    expect(impuestos_revisar(['x'.repeat(61)])).toEqual({ error: 'Hasta 60 caracteres.', indice: 0 });
    expect('error' in impuestos_revisar(Array(6).fill('a'))).toBe(true);
  });
});

describe('comercio', () => {
  const base: FormularioComercio = { ...FORMULARIO_VACIO, condicionIva: 'monotributo' };
  const ib = (f: Partial<FormularioComercio>) => comercio_revisar({ ...base, ...f });

  it('el CUIT se manda sin guiones si cierra; once iguales no', () => {
    expect(ib({ cuit: '20-12345678-6' })).toEqual({ datos: expect.objectContaining({ cuit: '20123456786' }) });
    expect(ib({ cuit: '11111111111' })).toEqual({ falla: expect.objectContaining({ campo: 'cuit' }) });
    expect(ib({ cuit: '20-12345678-9' })).toEqual({ falla: expect.objectContaining({ campo: 'cuit' }) });
  });

  it('la condición frente al IVA es obligatoria', () => {
    expect(ib({ condicionIva: '' })).toEqual({ falla: { error: 'Elegí tu condición frente al IVA.', campo: 'condicionIva' } });
  });

  it.each([
    [{ regimenIngresosBrutos: 'simplificado', jurisdiccionIngresosBrutos: 'caba', alicuotaIngresosBrutos: '9' }, { alicuotaBp: null, tratamiento: 'gravada' }],
    [{ regimenIngresosBrutos: 'local', jurisdiccionIngresosBrutos: 'mendoza', alicuotaIngresosBrutos: '3,5' }, { alicuotaBp: 350 }],
    [{ regimenIngresosBrutos: 'local', jurisdiccionIngresosBrutos: 'mendoza', alicuotaIngresosBrutos: '3.5 %' }, { alicuotaBp: 350 }],
    [{ regimenIngresosBrutos: 'local', jurisdiccionIngresosBrutos: 'caba', tratamientoIngresosBrutos: 'exenta', alicuotaIngresosBrutos: '3' }, { alicuotaBp: null, tratamiento: 'exenta' }],
  ])('ingresos brutos %j', (f, esperado) => {
    const r = ib(f);
    expect('datos' in r && r.datos.ingresosBrutosDelComercio).toEqual(expect.objectContaining(esperado));
  });

  it.each([
    [{ regimenIngresosBrutos: 'local', jurisdiccionIngresosBrutos: 'mendoza', alicuotaIngresosBrutos: '100,01' }, 'alicuotaIngresosBrutos'],
    [{ regimenIngresosBrutos: 'local', jurisdiccionIngresosBrutos: 'mendoza', alicuotaIngresosBrutos: '1000' }, 'alicuotaIngresosBrutos'],
    [{ regimenIngresosBrutos: 'local', jurisdiccionIngresosBrutos: 'mendoza', alicuotaIngresosBrutos: '' }, 'alicuotaIngresosBrutos'],
    [{ regimenIngresosBrutos: 'local' }, 'jurisdiccionIngresosBrutos'],
    [{ jurisdiccionIngresosBrutos: 'salta' }, 'regimenIngresosBrutos'],
  ])('rechaza %j en %s', (f, campo) => {
    const r = ib(f);
    expect('falla' in r && r.falla.campo).toBe(campo);
  });

  it('sin régimen ni jurisdicción no hay ingresos brutos, y la alícuota se edita con coma', () => {
    expect(ib({})).toEqual({ datos: expect.objectContaining({ ingresosBrutosDelComercio: null, razonSocial: null }) });
    const r = ib({});
    if (!('datos' in r)) throw new Error('tenía que pasar');
    const f = comercio_formulario({
      ...r.datos,
      ingresosBrutosDelComercio: { jurisdiccion: 'caba', regimen: 'local', alicuotaBp: 350, tratamiento: 'gravada' },
    });
    expect(f.alicuotaIngresosBrutos).toBe('3,50');
  });
});

describe('medios de pago', () => {
  const m = (id: string, orden: number, activo = true): MedioDePago => ({ id, nombre: id, tipo: 'otro', activo, orden, descuentoBp: 0 });
  const lista = [m('a', 1), m('b', 2), m('z', 0, false), m('c', 3)];

  it('mueve entre los activos, renumera y deja los inactivos al final', () => {
    const r = medio_mover(lista, 'c', -1)!;
    expect(r.map((x) => `${x.id}${x.orden}`)).toEqual(['a1', 'c2', 'b3', 'z0']);
    expect(medio_mover(lista, 'a', -1)).toBeNull();
    expect(medio_mover(lista, 'c', 1)).toBeNull();
  });

  it('teclas, ajustes y nombres', () => {
    expect([tecla_de(1), tecla_de(9), tecla_de(10)]).toEqual(['F1', 'F9', null]);
    expect([ajuste_texto(250), ajuste_texto(1050), ajuste_texto(0)]).toEqual(['−2,5 %', '−10,5 %', '—']);
    expect(lista_de_nombres(['A', 'B', 'C'])).toBe('«A», «B» y «C»');
    expect(lista_de_nombres(['A'])).toBe('«A»');
  });
});

describe('usuarios, general, respaldos y reinicio', () => {
  it('un tope guardado de 1500 se suma a las opciones', () => {
    expect(topes_de(1500).map(tope_etiqueta)).toEqual(['5 %', '10 %', '15 %', '20 %', 'Sin tope']);
    expect(topes_de(null)).toEqual([500, 1000, 2000, 10000]);
  });

  it('el editor de perfiles sólo trae acciones delegables, agrupadas', () => {
    const grupos = grupos_del_editor();
    expect(grupos[0].etiqueta).toBe('Catálogo');
    const ids = grupos.flatMap((g) => g.acciones.map((a) => a.id));
    expect(ids).toContain('venta_descuento');
    expect(ids).not.toContain('usuario_crear');
    expect(new Set(grupos.map((g) => g.grupo)).size).toBe(grupos.length);
  });

  it('el bloqueo de 20 minutos se suma en su lugar', () => {
    expect(opciones_de_bloqueo(20)).toEqual([0, 5, 10, 15, 20, 30, 60]);
    expect([0, 1, 60, 120, 20].map(bloqueo_etiqueta)).toEqual(['Nunca', '1 minuto', '1 hora', '2 horas', '20 minutos']);
  });

  it('tamaños y días de los respaldos', () => {
    expect([0, 1, 1024, 1025, 1047552, 1048575, 1572864].map(tamano_mostrar)).toEqual([
      '0 KB',
      '1 KB',
      '1 KB',
      '2 KB',
      '1023 KB',
      '1 MB',
      '1,5 MB',
    ]);
    expect(dias_ofrecidos(10)).toEqual([3, 7, 10, 14, 30]);
  });

  it('la palabra del reinicio y sus fases', () => {
    expect([' REINICIAR ', 'REINICIAR', 'reiniciar', 'REINICIA'].map(confirmacion_vale)).toEqual([true, true, false, false]);
    expect([{ fase: 'verificando' }, { fase: 'otra' }, 'exportando', null].map(fase_de)).toEqual(['verificando', null, null, null]);
  });
});
