// Los descuidos del mostrador, contra la caja de verdad: un producto pasado por el lector
// con un campo de importe abierto (cobrar por rubro, la cantidad, el cobro) no se toma
// como importe, ni como PIN en un campo de PIN ("Creá tu PIN", que sale solo y se la pasa
// a la venta; el ingreso del cajero; la autorización); el total más grande que la caja
// guarda entra en su panel; y la barra de teclas muestra cada nombre entero con cada
// tamaño de letra y ancho de ventana.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { abrir_pestana, caja_con_admin, capturas as capturas_en, con_servidor_de_prueba, en_la_caja as en, escanear } from './apoyo_caja.mjs';
import {
  PIN_DEL_ADMIN,
  TEXTO_DEL_LECTOR_EN_PIN,
  cobro_esperar,
  entrar_con_clave,
  enviados_anotar,
  foco_esperar,
  pasar_por_el_lector as pasar_en,
  sesion_cerrar,
} from './arnes.mjs';

const saltar = { skip: con_servidor_de_prueba };
const CODIGO = '7791234510009';
// El precio más alto que toma la caja; por 92.233.720 unidades, un total de 26 caracteres,
// cerca del tope de 64 bits (más de lo que se cobra en una venta, pero la pantalla lo
// muestra igual antes de cobrar).
const PRECIO_ENORME = 99_999_999_999;
const CANTIDAD_ENORME = '92233720';
const TEXTO_DEL_LECTOR = 'Eso lo pasó el lector de códigos, y acá no va un código: escribí el número con el teclado.';
const TEXTO_A_LA_VENTA = 'Eso lo pasó el lector de códigos y fue a la venta: el PIN escribilo con el teclado.';

let caja;
let pagina;
let enviados;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const capturas = (nombre) => capturas_en(pagina, nombre);
const lector = () => pagina.getByLabel('Escaneá o escribí el código del producto');
const total = () => pagina.locator('[data-total]').textContent();
const filas = () => pagina.locator('.renglones tbody tr');
// Las veces que la página mandó `comando` desde la marca `desde` de lo enviado.
const mandados = (comando, desde) => enviados.slice(desde).filter((e) => e.comando === comando).length;

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_con_admin({ reloj: true });
  pagina = caja.pagina;
  enviados = enviados_anotar(pagina);
  for (const nombre of ['Almacén', 'Bazar', 'Electricidad', 'Ferretería', 'Jardín', 'Pinturería', 'Plomería'])
    await en_la_caja('departamento_crear', { datos: { nombre } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Tornillo 8 x 1"', codigoBarras: CODIGO, precioFinalCents: 12000 } });
  await en_la_caja('producto_crear', { datos: { nombre: 'Grupo electrógeno', codigoBarras: '7790099000019', precioFinalCents: PRECIO_ENORME } });
  await en_la_caja('turno_abrir', { datos: { inicialCents: 0 } });
  await pagina.reload();
  await foco_esperar(lector());
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

const pasar_por_el_lector = (codigo) => pasar_en(pagina, codigo);
// A mano: una tecla cada 120 ms, con el reloj andando.
const teclear = (texto) => pagina.keyboard.type(texto, { delay: 120 });

test('un código pasado por el lector no es un importe: ni por rubro, ni cantidad, ni con cuánto paga', saltar, async () => {
  // F12 por error y el lector: el 7 elige el séptimo rubro y el resto no se toma.
  await pagina.keyboard.press('F12');
  await pagina.getByRole('dialog', { name: 'Cobrar por rubro' }).getByRole('option', { name: /Plomería/ }).waitFor();
  await pasar_por_el_lector(CODIGO);
  const rubro = pagina.getByRole('dialog', { name: 'Rubro: Plomería' });
  await rubro.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR }).waitFor();
  assert.equal(await rubro.getByLabel('Importe').inputValue(), '');
  await capturas('lector-en-rubro');
  // Escrito a mano, entra.
  await teclear('1500');
  await pagina.keyboard.press('Enter');
  await rubro.waitFor({ state: 'detached' });
  await pagina.getByRole('cell', { name: 'Plomería' }).waitFor();
  assert.equal(await total(), '$\u00a01.500,00');

  // En la cantidad, lo del lector deja la que había.
  await pagina.keyboard.press('F3');
  const cantidad = pagina.getByRole('dialog', { name: 'Cantidad' });
  await foco_esperar(cantidad.getByRole('textbox'));
  await pasar_por_el_lector(CODIGO);
  await cantidad.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR }).waitFor();
  assert.equal(await cantidad.getByRole('textbox').inputValue(), '1');
  await pagina.keyboard.press('Escape');
  await cantidad.waitFor({ state: 'detached' });

  // En el cobro, "Paga con" vuelve a lo propuesto y el cobro sigue en los pagos.
  await foco_esperar(lector());
  await pagina.keyboard.press('Enter');
  const cobro = await cobro_esperar(pagina);
  await foco_esperar(cobro.getByLabel('Paga con'));
  await pasar_por_el_lector(CODIGO);
  await cobro.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR }).waitFor();
  assert.equal(await cobro.getByLabel('Paga con').inputValue(), '1.500,00');
  assert.equal(await pagina.getByRole('dialog', { name: 'Comprobante' }).count(), 0);
  assert.equal(await cobro.locator('.vuelto').count(), 0);
  await capturas('lector-en-cobro');
  await pagina.keyboard.press('Escape');
  await cobro.waitFor({ state: 'detached' });
  assert.equal(await pagina.locator('.renglones tbody tr').count(), 1);
});

// Los tamaños de la letra de "Mi usuario", las vistas y los anchos de ventana, desde el
// mínimo de la caja.
const TAMANOS = ['Normal', 'Grande', 'Muy grande'];
const VISTAS = ['completa', 'simple'];
const VENTANAS = [
  [1024, 640],
  [1280, 720],
  [1366, 768],
  [1440, 900],
  [1600, 900],
  [1920, 1080],
  [2560, 1440],
];

// Las teclas cortadas y lo que se sale del panel de los totales, tal como se ve ahora.
function lo_que_no_entra() {
  const cortada = (e) => e.scrollWidth > e.clientWidth;
  const teclas = [...document.querySelectorAll('.barra-de-teclas button')]
    .filter((b) => cortada(b) || [...b.children].some(cortada))
    .map((b) => b.textContent);
  const panel = document.querySelector('.totales');
  const { left, right } = panel.getBoundingClientRect();
  const afuera = [...panel.querySelectorAll('*')]
    .filter((e) => {
      const r = e.getBoundingClientRect();
      return r.left < left - 0.5 || r.right > right + 0.5 || (e.matches('[data-total]') && cortada(e));
    })
    .map((e) => e.textContent);
  return teclas.length === 0 && afuera.length === 0 ? null : { teclas, afuera };
}

async function tamano_elegir(tamano) {
  await abrir_pestana(pagina, 'Configuración');
  await pagina.getByRole('navigation', { name: 'Secciones de Configuración' }).getByRole('button', { name: 'Mi usuario' }).click();
  await pagina.getByRole('radiogroup', { name: 'Tamaño de la letra' }).getByText(tamano, { exact: true }).click();
  const escala = { Normal: '1', Grande: '1.15', 'Muy grande': '1.3' }[tamano];
  await pagina.waitForFunction((e) => document.documentElement.style.getPropertyValue('--escala-letra') === e, escala);
  await pagina.getByRole('tab', { name: 'Venta', exact: true }).click();
  await lector().waitFor();
}

async function vista_elegir(vista) {
  const actual = await pagina.evaluate(() => document.querySelector('.barra-de-teclas').classList.contains('simple') ? 'simple' : 'completa');
  if (actual === vista) return;
  await pagina.locator('.barra-de-estado').getByRole('button', { name: /^Atiende / }).click();
  await pagina.getByRole('menuitem', { name: vista === 'simple' ? 'Pasar a la vista Simple' : 'Pasar a la vista Completa' }).click();
  await pagina.locator(`.barra-de-teclas.${vista}`).waitFor();
}

test('el total más grande entra en su panel y cada tecla se ve entera, con cada letra y cada ventana', saltar, async () => {
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('button', { name: 'Sí, cancelar' }).click();
  await escanear(pagina, '7790099000019');
  await pagina.keyboard.press('F3');
  await pagina.getByRole('dialog', { name: 'Cantidad' }).getByRole('textbox').fill(CANTIDAD_ENORME);
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog', { name: 'Cantidad' }).waitFor({ state: 'detached' });
  assert.equal(await total(), '$\u00a092.233.719.999.077.662,80');

  const fallas = [];
  for (const vista of VISTAS) {
    await vista_elegir(vista);
    for (const tamano of TAMANOS) {
      await tamano_elegir(tamano);
      for (const [ancho, alto] of VENTANAS) {
        await pagina.setViewportSize({ width: ancho, height: alto });
        // Lo que se acomoda al ancho lo hace al dibujarse: se espera a que entre, y si no
        // llega a entrar se anota cómo quedó.
        const entra = await pagina.waitForFunction(`(${lo_que_no_entra})() === null`, null, { timeout: 10000 }).then(
          () => true,
          () => false,
        );
        if (!entra) fallas.push({ vista, tamano, ancho, ...(await pagina.evaluate(lo_que_no_entra)) });
        if (vista === 'completa' && tamano === 'Grande' && ancho === 1920) await capturas('venta-total-enorme-1920-grande');
      }
    }
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
  assert.deepEqual(fallas, []);
});

async function venta_cancelar() {
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await pagina.getByText('Pasá un producto por el lector').waitFor();
}

test('«Creá tu PIN» sale solo sobre la venta: las pasadas del lector van a la venta y no son el PIN', saltar, async () => {
  await venta_cancelar();
  // Sin el turno de Ana, a Carla no le sale también el pedido del turno de otra persona.
  const [turno] = await en_la_caja('turno_listar', { limite: 1 });
  await en_la_caja('turno_cerrar', { datos: { turnoId: turno.id, contadoCents: 0, nota: null } });
  await en_la_caja('usuario_crear', { datos: { nombre: 'Carla Ríos', usuario: 'carla', clave: 'secreto2', rol: 'admin' } });
  await sesion_cerrar(pagina);
  await entrar_con_clave(pagina, 'carla', 'secreto2');
  const pedido = pagina.getByRole('dialog', { name: 'Creá tu PIN' });
  const pin = pedido.getByLabel('PIN', { exact: true });
  const repetir = pedido.getByLabel('Repetir PIN');
  await foco_esperar(pin);
  const desde = enviados.length;
  // La primera pasada cae en "PIN", la segunda en "Repetir PIN": ninguno la toma, y las dos
  // llegan a la venta de abajo.
  await pasar_por_el_lector(CODIGO);
  await pedido.getByRole('alert').filter({ hasText: TEXTO_A_LA_VENTA }).waitFor();
  await filas().first().getByText('Tornillo 8 x 1"').waitFor();
  assert.equal(await pin.inputValue(), '');
  await foco_esperar(pin);
  await pagina.keyboard.press('Tab');
  await foco_esperar(repetir);
  await pasar_por_el_lector(CODIGO);
  await pagina.getByRole('cell', { name: '2', exact: true }).waitFor();
  assert.equal(await repetir.inputValue(), '');
  assert.equal(await filas().count(), 1);
  assert.ok(await pedido.isVisible());
  assert.equal(mandados('admin_pin_crear', desde), 0);
  assert.deepEqual(await en_la_caja('admin_pin_estado'), { faltaCrearlo: true });
  await capturas('lector-en-pedido-de-pin');
  // Un código que ningún producto tiene abre la búsqueda de la venta, que queda encima del
  // pedido, con el foco; al cerrarla, el foco vuelve al pedido.
  await pasar_por_el_lector('7790000000017');
  const buscar = pagina.getByRole('dialog', { name: 'Buscar producto' });
  await foco_esperar(buscar.getByLabel('Buscar producto'));
  const arriba = (d) => {
    const r = d.getBoundingClientRect();
    return d.contains(document.elementFromPoint(r.left + 10, r.top + 10));
  };
  assert.ok(await buscar.evaluate(arriba), 'la búsqueda se ve encima del pedido');
  await pagina.keyboard.press('Escape');
  await buscar.waitFor({ state: 'detached' });
  await foco_esperar(repetir);
  // Tipeado a mano, el PIN se crea.
  await pin.click();
  await teclear('4826');
  await pagina.keyboard.press('Tab');
  await teclear('4826');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Listo, ya podés autorizar con tu PIN.').waitFor();
  await pedido.waitFor({ state: 'detached' });
  await foco_esperar(lector());
  await venta_cancelar();
});

test('el PIN del cajero y el del administrador que autoriza no toman lo que pasa el lector ni gastan un intento', saltar, async () => {
  const perfil = await en_la_caja('perfil_crear', { datos: { nombre: 'Mostrador', acciones: ['venta_descuento'], descuentoMaxBp: 1000 } });
  await en_la_caja('cajero_local_crear', { datos: { nombre: 'Beto', pin: '3690', perfilId: perfil.id } });
  await sesion_cerrar(pagina);
  await pagina.getByRole('listbox', { name: 'Cajeros' }).waitFor();
  await pagina.keyboard.press('Enter');
  const campo = pagina.getByLabel('PIN', { exact: true });
  await foco_esperar(campo);
  let desde = enviados.length;
  await pasar_por_el_lector(CODIGO);
  await pagina.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR_EN_PIN }).waitFor();
  assert.equal(await campo.inputValue(), '');
  await capturas('lector-en-pin-del-cajero');
  await teclear('3690');
  await pagina.keyboard.press('Enter');
  await pagina.locator('.barra-de-estado').getByRole('button', { name: 'Atiende Beto · Cajero' }).waitFor();
  assert.equal(mandados('usuario_login_pin', desde), 1);

  // Cinco pasadas mientras la autorización espera al dueño: ninguna se manda, así el PIN
  // bueno después autoriza (la quinta equivocada habría frenado las autorizaciones).
  await foco_esperar(lector());
  await escanear(pagina, CODIGO);
  await pagina.keyboard.press('F4');
  await pagina.getByRole('dialog', { name: 'Descuento o recargo del ítem' }).getByLabel('Descuento (−) o recargo (+)').fill('15%');
  await pagina.keyboard.press('Enter');
  const autorizar = pagina.getByRole('dialog', { name: 'Lo autoriza un administrador' });
  const pin = autorizar.getByLabel('PIN del administrador');
  await foco_esperar(pin);
  desde = enviados.length;
  for (let i = 0; i < 5; i++) {
    await pasar_por_el_lector(CODIGO);
    await autorizar.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR_EN_PIN }).waitFor();
    assert.equal(await pin.inputValue(), '');
  }
  await capturas('lector-en-autorizacion');
  await teclear(PIN_DEL_ADMIN);
  await pagina.keyboard.press('Enter');
  await autorizar.waitFor({ state: 'detached' });
  await filas().first().getByRole('cell', { name: '\u221215%' }).waitFor();
  assert.equal(mandados('venta_autorizar', desde), 1);
  assert.equal(await filas().count(), 1);

  await venta_cancelar();
  await sesion_cerrar(pagina);
  await entrar_con_clave(pagina, 'ana', 'secreto1');
  await foco_esperar(lector());
});
