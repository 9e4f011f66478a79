// El foco en todos los diálogos, pasos y resultados, contra la caja de verdad: cada uno toma
// el foco cuando aparece y lo tiene hasta cerrarse (Tab y Mayús+Tab no lo sacan, nada lo
// deja en la página) y al cerrarse lo devuelve: en la venta, siempre al lector. Una sola
// prueba recorre la tabla de cómo se abre cada uno, qué tiene que tener el foco, cómo se
// cierra y adónde vuelve; junta las fallas de todas las filas y las dice juntas.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CAPTURAS, con_servidor_de_prueba, en_la_caja as en, escanear as escanear_en } from './apoyo_caja.mjs';
import { caja_abrir, cobro_esperar, foco_esperar, introduccion_omitir, pestana_abrir, pin_del_admin_crear } from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;
let archivos;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const lector = () => pagina.getByLabel('Escaneá o escribí el código del producto');
const escanear = (codigo) => escanear_en(pagina, codigo);
const tecla = (t) => () => pagina.keyboard.press(t);
const dialogo = (nombre) => pagina.getByRole('dialog', { name: nombre });
const boton = (nombre) => pagina.getByRole('button', { name: nombre, exact: true });
const menu_elegir = async (menu, item) => {
  await boton(menu).click();
  await pagina.getByRole('menuitem', { name: item }).click();
};
const en_la_pestana = async (nombre) => {
  if (await pagina.getByRole('tab', { name: nombre, selected: true }).count()) return;
  await pestana_abrir(pagina, new RegExp(`^${nombre}`));
};
const en_la_venta = async () => {
  await pagina.getByRole('tab', { name: 'Venta' }).first().click();
  await lector().waitFor();
};
// Con renglones: lo que pide cada diálogo de la venta.
const con_renglon = async () => {
  await en_la_venta();
  if ((await pagina.locator('.renglones tbody tr').count()) === 0) await escanear('7790002000011');
};

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_abrir();
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1366, height: 768 });
  await mkdir(CAPTURAS, { recursive: true });
  archivos = await mkdtemp(join(tmpdir(), 'zoq-archivos-'));
  await pagina.goto(caja.entrada);
  // El primer administrador por su pantalla: la caja nueva sigue con el asistente.
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  for (const [id, valor] of [['nombre', 'Ana Gómez'], ['usuario', 'ana'], ['clave', 'secreto1'], ['repetir', 'secreto1']])
    await pagina.locator(`#${id}`).fill(valor);
  await pagina.getByRole('button', { name: 'Crear usuario' }).click();
  await pin_del_admin_crear(pagina);
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
  if (archivos) await rm(archivos, { recursive: true, force: true });
});

// Los pasos del asistente de una caja nueva: cada uno, con el foco en lo suyo. Se pasa de
// uno a otro con "Saltear este paso", que queda abajo, fuera del paso.
const paso = (titulo, foco) => ({
  nombre: `asistente: ${titulo}`,
  abrir: async () => pagina.getByRole('heading', { name: titulo }).waitFor(),
  // No es un diálogo: Tab sale del paso a lo de abajo, dentro del asistente.
  caja: () => pagina.locator('.asistente'),
  foco,
  cerrar: () => boton('Saltear este paso').click(),
  cerrado: () => pagina.getByRole('heading', { name: titulo }),
});
const ASISTENTE = [
  paso('Tu comercio', () => pagina.getByLabel('Razón social')),
  paso('Impresora', () => pagina.getByRole('switch', { name: 'Imprimir el ticket de cada venta' })),
  paso('Rubro y precios', () => pagina.locator('.paso-del-asistente').getByRole('radio').first()),
  paso('Tu caja', () => pagina.locator('.paso-del-asistente').getByRole('radio', { checked: true }).first()),
  paso('Cajeros', () => pagina.getByLabel('Nombre')),
  paso('Abrir el turno', () => pagina.getByLabel('Efectivo inicial')),
];

// La tabla de la pantalla principal. Cada fila: cómo se abre (`abrir`), el diálogo
// (`caja`), qué tiene el foco (`foco`), cómo se cierra (`cerrar`, Escape si no dice; sin
// cerrar, la fila siguiente sigue en el mismo diálogo) y adónde vuelve (`vuelve`).
const VENTA = { vuelve: lector };
const PRINCIPAL = [
  // La venta: cerrado como sea, el foco vuelve al lector.
  { ...VENTA, nombre: 'Abrir turno, desde la venta', abrir: async () => (await con_renglon(), pagina.keyboard.press('Enter')), caja: () => dialogo('Abrir turno'), foco: () => dialogo('Abrir turno').getByLabel('Efectivo inicial') },
  {
    ...VENTA,
    nombre: 'Cobrar, después de abrir el turno',
    abrir: async () => {
      await pagina.keyboard.press('Enter');
      await dialogo('Abrir turno').getByLabel('Efectivo inicial').fill('0');
      await pagina.keyboard.press('Enter');
    },
    caja: () => dialogo('Cobrar'),
    foco: () => dialogo('Cobrar').getByLabel('Paga con', { exact: true }),
  },
  { ...VENTA, nombre: 'Buscar producto (F1)', abrir: tecla('F1'), caja: () => dialogo('Buscar producto'), foco: () => dialogo('Buscar producto').getByRole('textbox') },
  { ...VENTA, nombre: 'Cantidad (F3)', abrir: tecla('F3'), caja: () => dialogo('Cantidad'), foco: () => dialogo('Cantidad').getByRole('textbox') },
  { ...VENTA, nombre: 'Descuento del ítem (F4)', abrir: tecla('F4'), caja: () => dialogo('Descuento o recargo del ítem'), foco: () => dialogo('Descuento o recargo del ítem').getByRole('textbox') },
  { ...VENTA, nombre: 'Descuento de la venta (F5)', abrir: tecla('F5'), caja: () => dialogo('Descuento o recargo de la venta'), foco: () => dialogo('Descuento o recargo de la venta').getByRole('textbox') },
  { ...VENTA, nombre: 'Cliente (F6)', abrir: tecla('F6'), caja: () => dialogo('Cliente de la venta'), foco: () => dialogo('Cliente de la venta').getByLabel('Buscar en la agenda') },
  { ...VENTA, nombre: 'Devolución (F7)', abrir: tecla('F7'), caja: () => dialogo('Devolución'), foco: () => dialogo('Devolución').getByLabel('Número de venta') },
  { nombre: 'Cobrar por rubro (F12)', abrir: tecla('F12'), caja: () => dialogo('Cobrar por rubro'), foco: () => dialogo('Cobrar por rubro').locator('[data-foco-inicial]'), cerrar: null },
  { ...VENTA, nombre: 'Cobrar por rubro: el importe', abrir: tecla('1'), caja: () => dialogo(/^Rubro: /), foco: () => dialogo(/^Rubro: /).getByLabel('Importe'), cerrar: async () => (await pagina.keyboard.press('Escape'), pagina.keyboard.press('Escape')) },
  {
    ...VENTA,
    nombre: 'Consulta de precio (F2)',
    abrir: async () => {
      await pagina.keyboard.press('F2');
      await escanear('7790002000011');
    },
    caja: () => dialogo('Yerba mate'),
    foco: () => boton('Listo · Enter'),
    cerrar: tecla('Enter'),
  },
  { ...VENTA, nombre: 'Poné el precio', abrir: () => escanear('7790002000028'), caja: () => dialogo('Poné el precio'), foco: () => dialogo('Poné el precio').getByLabel('Precio') },
  { ...VENTA, nombre: '¿Cancelar la venta?', abrir: tecla('Escape'), caja: () => dialogo('¿Cancelar la venta?'), foco: () => boton('Seguir vendiendo'), cerrar: () => boton('Seguir vendiendo').click() },
  {
    nombre: 'Comprobante',
    abrir: async () => {
      await pagina.keyboard.press('Enter');
      await cobro_esperar(pagina);
      await pagina.keyboard.press('Enter');
    },
    caja: () => dialogo('Comprobante'), foco: () => dialogo('Comprobante').getByRole('button', { name: /^Sin factura/ }), cerrar: null },
  { nombre: '¿Cancelar la venta?, desde el comprobante', abrir: tecla('Escape'), caja: () => dialogo('¿Cancelar la venta?'), foco: () => boton('Cancelar la venta · Enter'), cerrar: tecla('Escape'), vuelve: () => dialogo('Comprobante').getByRole('button', { name: /^Sin factura/ }) },
  { ...VENTA, nombre: 'Comprobante, cobrado con Enter', abrir: async () => {}, caja: () => dialogo('Comprobante'), foco: () => dialogo('Comprobante').getByRole('button', { name: /^Sin factura/ }), cerrar: tecla('Enter') },
  { ...VENTA, nombre: 'Atajos del teclado', abrir: () => menu_elegir('Abrir pestaña', 'Atajos del teclado'), caja: () => dialogo('Atajos del teclado'), foco: () => boton('Cerrar') },
  {
    ...VENTA,
    nombre: '¿Cerrar la sesión?',
    abrir: async () => {
      await con_renglon();
      await pagina.locator('.barra-de-estado').getByRole('button', { name: /^Atiende / }).click();
      await pagina.getByRole('menuitem', { name: 'Cerrar sesión' }).click();
    },
    caja: () => dialogo('¿Cerrar la sesión?'),
    foco: () => boton('Cancelar'),
    cerrar: () => boton('Cancelar').click(),
  },

  // La caja: vuelve al botón que lo abrió.
  {
    nombre: 'Movimiento de caja',
    abrir: async () => (await en_la_pestana('Caja'), boton('Movimiento de caja').click()),
    caja: () => dialogo('Movimiento de caja'),
    foco: () => dialogo('Movimiento de caja').getByLabel('Importe'),
    vuelve: () => boton('Movimiento de caja'),
  },
  { nombre: 'Venta de la lista', abrir: () => pagina.locator('.ventas-recientes tbody tr').first().click(), caja: () => dialogo(/^Venta N° /), foco: () => dialogo(/^Venta N° /).getByRole('button', { name: 'Cerrar' }), cerrar: null },
  { nombre: 'Anular la venta', abrir: () => dialogo(/^Venta N° /).getByRole('button', { name: 'Anular venta…' }).click(), caja: () => dialogo(/^Anular la venta/), foco: () => dialogo(/^Anular la venta/).getByRole('radio').first() },
  { nombre: 'Pasar el turno: contar', abrir: () => boton('Cerrar y pasar el turno').click(), caja: () => dialogo('Contá el efectivo de la caja'), foco: () => dialogo('Contá el efectivo de la caja').getByLabel('Efectivo contado'), cerrar: null },
  {
    nombre: 'Pasar el turno: quién sigue',
    abrir: async () => (await pagina.keyboard.type('100'), pagina.keyboard.press('Enter')),
    caja: () => dialogo('¿Quién sigue?'),
    foco: () => dialogo('¿Quién sigue?').getByLabel('Usuario'),
    cerrar: null,
  },
  {
    nombre: 'Pasar el turno: con cuánto arranca',
    abrir: async () => {
      await pagina.keyboard.type('ana');
      await pagina.keyboard.press('Enter');
      await pagina.keyboard.type('secreto1');
      await pagina.keyboard.press('Enter');
    },
    caja: () => dialogo('¿Con cuánto arranca?'),
    foco: () => dialogo('¿Con cuánto arranca?').getByLabel('Efectivo inicial'),
    vuelve: () => boton('Cerrar y pasar el turno'),
  },
  { nombre: 'Cerrar el turno: contar', abrir: () => boton('Cerrar turno y arqueo').click(), caja: () => dialogo('Contá el efectivo de la caja'), foco: () => dialogo('Contá el efectivo de la caja').getByLabel('Efectivo contado'), cerrar: null },
  { nombre: 'Cerrar el turno: el resultado', abrir: async () => (await pagina.keyboard.type('0'), pagina.keyboard.press('Enter')), caja: () => dialogo(/^Turno \d+ cerrado$/), foco: () => boton('Listo'), cerrar: tecla('Enter') },
  {
    nombre: 'Turno de la lista',
    abrir: async () => {
      // El primer turno cerrado trae, una sola vez, la invitación a vincular, cuando no queda
      // ningún diálogo: se la contesta antes de abrir otro, que la taparía.
      await caja.invitacionAVincular.getByRole('button', { name: 'Ahora no' }).click();
      await caja.invitacionAVincular.waitFor({ state: 'detached' });
      await pagina.getByRole('tab', { name: 'Turnos' }).click();
      await pagina.locator('.tarjeta-de-caja tbody tr').first().click();
    },
    caja: () => dialogo(/^Turno \d+$/),
    foco: () => dialogo(/^Turno \d+$/).getByRole('button', { name: 'Cerrar' }),
  },

  // Productos: vuelve al botón o al menú que lo abrió.
  { nombre: 'Nuevo producto', abrir: async () => (await en_la_pestana('Productos'), boton('Nuevo producto').click()), caja: () => dialogo('Nuevo producto'), foco: () => dialogo('Nuevo producto').getByLabel('Nombre', { exact: true }), vuelve: () => boton('Nuevo producto') },
  { nombre: 'Ficha de un producto', abrir: () => menu_elegir('Acciones de Yerba mate', 'Editar'), caja: () => dialogo(/Yerba mate/), foco: () => dialogo(/Yerba mate/).getByLabel('Nombre', { exact: true }), vuelve: () => boton('Acciones de Yerba mate') },
  { nombre: 'Ajustar stock', abrir: () => menu_elegir('Acciones de Yerba mate', 'Ajustar stock'), caja: () => dialogo('Ajustar stock'), foco: () => dialogo('Ajustar stock').locator('[data-foco-inicial]'), vuelve: () => boton('Acciones de Yerba mate') },
  { nombre: 'Recibir mercadería', abrir: () => boton('Recibir mercadería').click(), caja: () => dialogo('Recibir mercadería'), foco: () => dialogo('Recibir mercadería').getByRole('combobox').first(), vuelve: () => boton('Recibir mercadería') },
  { nombre: 'Actualizar precios', abrir: () => menu_elegir('Más', 'Actualizar precios'), caja: () => dialogo('Actualizar precios'), foco: () => dialogo('Actualizar precios').locator('#precios-valor'), cerrar: null },
  {
    nombre: 'Actualizar precios: los cambios',
    abrir: async () => (await pagina.keyboard.type('10'), boton('Ver cambios').click()),
    caja: () => dialogo('Actualizar precios'),
    foco: () => dialogo('Actualizar precios').getByRole('button', { name: /^Cambiar \d+ precio/ }),
    cerrar: null,
  },
  { nombre: 'Actualizar precios: listo', abrir: tecla('Enter'), caja: () => dialogo('Actualizar precios'), foco: () => boton('Listo'), cerrar: tecla('Enter'), vuelve: () => boton('Más') },
  { nombre: 'Etiquetas', abrir: () => menu_elegir('Más', 'Etiquetas'), caja: () => dialogo('Etiquetas de precio'), foco: () => dialogo('Etiquetas de precio').getByLabel('Copias de cada una'), cerrar: null },
  { nombre: 'Etiquetas: la hoja armada', abrir: () => boton('Armar la hoja').click(), caja: () => dialogo('Etiquetas de precio'), foco: () => boton('Listo'), cerrar: tecla('Enter'), vuelve: () => boton('Más') },
  { nombre: 'Importar productos: elegir', abrir: () => menu_elegir('Más', 'Importar desde Excel'), caja: () => dialogo('Importar productos'), foco: () => boton('Elegir archivo'), cerrar: null },
  {
    nombre: 'Importar productos: las columnas',
    // Sin ningún título conocido, la planilla va a las columnas.
    abrir: () => dialogo('Importar productos').locator('input[type="file"]').setInputFiles({ name: 'lista.csv', mimeType: 'text/csv', buffer: Buffer.from('Cosa;Monto\nFideos;900\n') }),
    caja: () => dialogo('Importar productos'),
    foco: () => pagina.getByLabel('A qué campo va la columna Cosa'),
    cerrar: null,
  },
  {
    nombre: 'Importar productos: la vista previa',
    abrir: async () => {
      await pagina.getByLabel('A qué campo va la columna Cosa').selectOption({ label: 'Nombre' });
      await boton('Ver vista previa').click();
    },
    caja: () => dialogo('Importar productos'),
    foco: () => boton('Importar 1 producto'),
    cerrar: null,
  },
  { nombre: 'Importar productos: listo', abrir: tecla('Enter'), caja: () => dialogo('Importar productos'), foco: () => boton('Listo'), cerrar: tecla('Enter'), vuelve: () => boton('Más') },
  { nombre: 'Nuevo rubro', abrir: async () => (await pagina.getByRole('tab', { name: 'Rubros' }).click(), boton('Nuevo rubro').click()), caja: () => dialogo('Nuevo rubro'), foco: () => dialogo('Nuevo rubro').getByRole('textbox').first(), vuelve: () => boton('Nuevo rubro') },

  // Clientes y proveedores.
  { nombre: 'Nuevo cliente', abrir: async () => (await en_la_pestana('Clientes'), boton('Nuevo cliente').first().click()), caja: () => dialogo('Nuevo cliente'), foco: () => dialogo('Nuevo cliente').getByLabel('Nombre o razón social') },
  { nombre: 'Importar clientes', abrir: () => boton('Importar').click(), caja: () => dialogo('Importar clientes'), foco: () => boton('Elegir archivo'), vuelve: () => boton('Importar') },
  { nombre: 'Nuevo proveedor', abrir: async () => (await en_la_pestana('Proveedores'), boton('Nuevo proveedor').first().click()), caja: () => dialogo('Nuevo proveedor'), foco: () => dialogo('Nuevo proveedor').getByRole('textbox').first() },
];

// Abre la fila, espera el foco donde va, lo revisa con Tab y Mayús+Tab, la cierra y mira
// adónde volvió. Devuelve la falla, si hubo.
async function revisar(f) {
  try {
    await f.abrir();
    const recuadro = f.caja();
    await recuadro.first().waitFor();
    await foco_esperar(f.foco(), 20000);
    for (const t of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await pagina.keyboard.press(t);
      const adentro = await recuadro.first().evaluate((d) => d.contains(document.activeElement));
      if (!adentro) throw new Error(`${t} sacó el foco`);
    }
    // Vuelve a lo que tenía el foco, para cerrar como lo haría quien atiende.
    await f.foco().focus();
    if (f.cerrar === null) return null;
    await (f.cerrar ?? tecla('Escape'))();
    await (f.cerrado?.() ?? recuadro).first().waitFor({ state: 'detached' });
    if (f.vuelve) await foco_esperar(f.vuelve(), 20000);
    return null;
  } catch (e) {
    return `${f.nombre}: ${e.message.split('\n')[0]}`;
  }
}

test('cada diálogo, paso y resultado toma el foco, lo tiene hasta cerrarse y lo devuelve', { ...saltar, timeout: 900000 }, async () => {
  const fallas = [];
  for (const f of ASISTENTE) {
    const falla = await revisar(f);
    if (!falla) continue;
    fallas.push(falla);
    // Al paso siguiente, para que la fila siguiente arranque en el suyo.
    if (await f.cerrado().count()) await f.cerrar();
  }
  await introduccion_omitir(pagina);
  await en_la_caja('general_guardar', { cambio: { empezarEn: 'venta', paseRapido: true, carpetaDeArchivos: archivos } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Yerba mate', codigoBarras: '7790002000011', precioFinalCents: 250000, alicuotaIva: 'VEINTIUNO', controlaStock: true } });
  await en_la_caja('departamento_crear', { datos: { nombre: 'Almacén', alicuotaIva: 'VEINTIUNO' } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Producto sin precio', codigoBarras: '7790002000028', precioFinalCents: 0, alicuotaIva: 'VEINTIUNO' } });
  await pagina.reload();
  await introduccion_omitir(pagina);
  for (const f of PRINCIPAL) {
    const falla = await revisar(f);
    if (!falla) continue;
    fallas.push(falla);
    // Lo que quedó abierto se cierra, para que la fila siguiente arranque de la pantalla.
    for (let i = 0; i < 3 && (await pagina.getByRole('dialog').count()) > 0; i++) await pagina.keyboard.press('Escape');
  }
  assert.deepEqual(fallas, []);
});
