// La caja de verdad, sin ventana, sobre una carpeta de datos nueva: primer administrador,
// pantalla principal, salir y volver a entrar, un cajero con PIN, las pestañas con el
// teclado, el bloqueo por inactividad y las capturas de las pantallas en los dos temas.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { bienvenida_pasar, caja_abrir, capturas_tomar, introduccion_omitir, pestana_abrir, pin_del_admin_crear, sesion_cerrar, foco_esperar } from './arnes.mjs';

const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');
const CAPTURAS = process.env.ZOQ_CAPTURAS ?? resolve(import.meta.dirname, '../../../build/capturas');
const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;
const llamadas = [];

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_abrir();
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1280, height: 800 });
  // El reloj de la página corre solo; la prueba del bloqueo lo adelanta en vez de esperar.
  await pagina.clock.install();
  pagina.on('request', (r) => {
    const m = /\/comando\/(\w+)$/.exec(r.url());
    if (m) llamadas.push(m[1]);
  });
  await mkdir(CAPTURAS, { recursive: true });
  await pagina.goto(caja.entrada);
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

const captura = (nombre) => pagina.screenshot({ path: join(CAPTURAS, nombre) });
const en_la_caja = (comando, argumentos = {}) =>
  pagina.evaluate(
    async ([c, a]) => {
      const r = await fetch('/comando/' + c, { method: 'POST', body: JSON.stringify(a) });
      return { estado: r.status, cuerpo: await r.json() };
    },
    [comando, argumentos],
  );
// Con el catálogo vacío, cada recarga vuelve a mostrar la bienvenida: se pasa de largo.
const principal = () => bienvenida_pasar(pagina);
const activa = () => pagina.getByRole('tab', { selected: true }).first().textContent();
const filas = () => pagina.locator('.renglones tbody tr');
const capturas_en_temas = (nombre) => capturas_tomar(pagina, CAPTURAS, nombre);
// Un PIN, a mano: una tecla cada 120 ms. A ritmo de lector el campo no lo toma.
const teclear = (texto) => pagina.keyboard.type(texto, { delay: 120 });

async function tema(oscuro) {
  await pagina.evaluate((o) => localStorage.setItem('brasvolen.zoq.tema', o ? 'oscuro' : 'claro'), oscuro);
  await pagina.reload();
}

// Con cajeros, Ana entra por la solapa de usuario y contraseña.
async function entra_ana() {
  await pagina.getByRole('tab', { name: 'Usuario y contraseña' }).click();
  await pagina.getByLabel('Usuario').fill('ana');
  await pagina.getByLabel('Contraseña').fill('secreto1');
  await pagina.keyboard.press('Enter');
  await principal();
}

async function salir() {
  await sesion_cerrar(pagina);
  await pagina.getByRole('heading', { name: 'Ingresá a la caja' }).waitFor();
}

test('el primer administrador entra a la pantalla principal', saltar, async () => {
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  // Enter pasa de campo en campo y en el último crea.
  await pagina.keyboard.type('Ana Gómez');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.type('ana');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.type('corto');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.type('corto');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('La contraseña tiene que tener al menos 6 caracteres.').waitFor();
  assert.equal(llamadas.includes('usuario_crear_primer_admin'), false);
  await pagina.getByLabel('Contraseña', { exact: true }).fill('secreto1');
  await pagina.getByLabel('Repetir contraseña').fill('secreto1');
  await pagina.getByRole('button', { name: 'Crear usuario' }).click();
  await pin_del_admin_crear(pagina);
  await bienvenida_pasar(pagina);
  // Un administrador arranca en Inicio, como dice el ajuste general de fábrica.
  await pagina.getByRole('tab', { name: 'Inicio', selected: true }).waitFor();
  assert.ok(await pagina.locator('.barra-de-estado').getByText('Ana Gómez').isVisible());
  // El menú nativo recibió el contexto de la pantalla principal.
  assert.ok(llamadas.includes('menu_aplicar_contexto'));
  await captura('principal-claro.png');
  await tema(true);
  await principal();
  await captura('principal-oscuro.png');
  await tema(false);
  await principal();
});

test('salir y volver a entrar con el usuario en mayúsculas', saltar, async () => {
  await salir();
  await captura('ingreso-claro.png');
  await tema(true);
  await pagina.getByRole('heading', { name: 'Ingresá a la caja' }).waitFor();
  await captura('ingreso-oscuro.png');
  await tema(false);
  await pagina.getByRole('heading', { name: 'Ingresá a la caja' }).waitFor();
  assert.ok(await pagina.getByText('Con tu usuario y tu contraseña de esta caja.').isVisible());
  // Sin cajeros, sólo usuario y contraseña, con el foco en el usuario.
  await foco_esperar(pagina.getByLabel('Usuario'));
  await pagina.keyboard.type('ANA');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.type('equivocada');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('El usuario o la contraseña no coinciden.').waitFor();
  assert.equal(await pagina.getByLabel('Usuario').inputValue(), 'ANA');
  assert.equal(await pagina.getByLabel('Contraseña').inputValue(), '');
  await pagina.getByLabel('Usuario').fill('ANA');
  await pagina.getByLabel('Contraseña').fill('secreto1');
  await pagina.keyboard.press('Enter');
  await principal();
});

test('un cajero entra con el teclado de PIN; una escalera no llega a la caja', saltar, async () => {
  const alta = await en_la_caja('cajero_local_crear', { datos: { nombre: 'Beto', pin: '2580' } });
  assert.equal(alta.estado, 200, JSON.stringify(alta.cuerpo));
  await salir();
  assert.ok(await pagina.getByText('Elegí cómo entrar.').isVisible());
  const lista = pagina.getByRole('listbox', { name: 'Cajeros' });
  await lista.waitFor();
  await foco_esperar(lista);
  await pagina.keyboard.press('Enter');
  const pin = pagina.getByLabel('PIN');
  await foco_esperar(pin);
  await teclear('12a34');
  assert.equal(await pin.inputValue(), '1234');
  const antes = llamadas.length;
  await pagina.keyboard.press('Enter');
  await pagina.getByText('El PIN no puede ser una escalera, como 1234 o 4321.').waitFor();
  assert.deepEqual(llamadas.slice(antes), [], 'el PIN rechazado no se mandó');
  for (const d of '2580') await pagina.getByRole('button', { name: d, exact: true }).click();
  await pagina.getByRole('button', { name: 'Ingresar' }).click();
  await principal();
  assert.ok(await pagina.locator('.barra-de-estado').getByText('Beto').isVisible());
  // Un cajero sin perfil no tiene informes ni inicio.
  await pagina.getByRole('button', { name: 'Abrir pestaña' }).click();
  const menu = pagina.getByRole('menu', { name: 'Abrir pestaña' });
  assert.equal(await menu.getByRole('menuitem', { name: 'Informes' }).count(), 0);
  assert.equal(await menu.getByRole('menuitem', { name: 'Inicio' }).count(), 0);
  await pagina.keyboard.press('Escape');
  await salir();
  await entra_ana();
});

test('pestañas con el teclado y la décima que no entra', saltar, async () => {
  // La introducción en curso limita las pestañas ofrecidas.
  await introduccion_omitir(pagina);
  const abrir = async (nombre) => {
    await pagina.getByRole('button', { name: 'Abrir pestaña' }).click();
    await pagina.getByRole('menuitem', { name: nombre }).click();
  };
  for (const nombre of ['Productos', 'Clientes', 'Proveedores', 'Caja', 'Informes', 'Configuración', 'Inicio'])
    await abrir(nombre);
  await abrir('Nueva venta');
  const titulos = await pagina.getByRole('tab').allTextContents();
  assert.deepEqual(titulos, ['Inicio', 'Venta', 'Productos', 'Clientes', 'Proveedores', 'Caja', 'Informes', 'Configuración', 'Venta']);
  await pagina.getByRole('button', { name: 'Abrir pestaña' }).click();
  assert.ok(await pagina.getByRole('menuitem', { name: 'Nueva venta' }).isDisabled());
  assert.ok(await pagina.getByRole('menuitem', { name: 'Caja' }).isEnabled(), 'una que ya está se puede activar');
  await pagina.keyboard.press('Escape');
  await pagina.locator('body').click({ position: { x: 600, y: 400 } });
  await pagina.keyboard.press('Control+3');
  assert.equal(await activa(), 'Productos');
  await pagina.keyboard.press('Control+Tab');
  assert.equal(await activa(), 'Clientes');
  await pagina.keyboard.press('Control+Shift+Tab');
  await pagina.keyboard.press('Control+Shift+Tab');
  assert.equal(await activa(), 'Venta');
  await pagina.keyboard.press('Control+9');
  assert.equal(await activa(), 'Venta');
  assert.equal((await pagina.getByRole('tab').allTextContents()).length, 9);
  await pagina.keyboard.press('Control+1');
  assert.equal(await activa(), 'Inicio');
});

test('sin actividad durante los minutos elegidos, la pantalla se bloquea', saltar, async () => {
  const r = await en_la_caja('general_guardar', { cambio: { bloqueoMinutos: 1 } });
  assert.equal(r.estado, 200, JSON.stringify(r.cuerpo));
  const releido = pagina.waitForResponse((x) => x.url().endsWith('/comando/general_ver'));
  await pagina.evaluate(() => window.dispatchEvent(new Event('brasvolen:general-cambio')));
  await releido;
  // Cuarenta y cinco segundos no alcanzan; al pasar el minuto, a la revisión siguiente sí.
  await pagina.clock.runFor('00:45');
  assert.equal(await pagina.locator('[data-pantalla="bloqueada"]').count(), 0);
  await pagina.clock.runFor('00:30');
  await pagina.getByRole('heading', { name: 'Pantalla bloqueada' }).waitFor();
  assert.ok(
    await pagina.getByText('Atendía Ana Gómez. Volvé con tu contraseña o entrá con otro usuario.').isVisible(),
  );
  await pagina.getByRole('tab', { name: 'Usuario y contraseña' }).click();
  assert.equal(await pagina.getByLabel('Usuario').inputValue(), 'ana');
  await pagina.getByLabel('Contraseña').fill('secreto1');
  await pagina.getByRole('button', { name: 'Desbloquear' }).click();
  await principal();
  assert.deepEqual(
    // Un 422 es un ErrorZoq esperado (la contraseña equivocada): el navegador lo anota igual.
    caja.consola.filter(
      (l) =>
        (l.startsWith('error') && !l.includes('status of 422')) ||
        l.startsWith('pageerror'),
    ),
    [],
    'la página no dejó errores',
  );
});

// Entra Beto con su PIN, desde la pantalla de ingreso.
async function entra_beto() {
  await pagina.getByRole('listbox', { name: 'Cajeros' }).waitFor();
  await pagina.keyboard.press('Enter');
  await teclear('2580');
  await pagina.keyboard.press('Enter');
  await principal();
}

test('el cajero que entra tras el administrador arranca en la venta; el turno de otro toma el teclado', saltar, async () => {
  await pagina.setViewportSize({ width: 1366, height: 768 });
  // Sin el bloqueo por inactividad de la prueba anterior: ésta espera respuestas de la caja.
  assert.equal((await en_la_caja('general_guardar', { cambio: { bloqueoMinutos: 0 } })).estado, 200);
  await pagina.evaluate(() => window.dispatchEvent(new Event('brasvolen:general-cambio')));
  assert.equal((await en_la_caja('producto_crear', { datos: { nombre: 'Yerba', codigoBarras: '7790002000011', precioFinalCents: 1234, alicuotaIva: 'VEINTIUNO' } })).estado, 200);
  assert.equal((await en_la_caja('turno_abrir', { datos: { inicialCents: 0 } })).estado, 200);
  // El administrador deja Inicio a la vista; sin renglones, cerrar la sesión no pregunta.
  await pagina.keyboard.press('Control+1');
  assert.equal(await activa(), 'Inicio');
  await salir();
  const desde = llamadas.length;
  await entra_beto();

  // El cajero arranca en la venta, sin el Inicio ni los Informes de quien estaba antes, y
  // nada le pide el resumen del turno, que no puede ver.
  await pagina.getByRole('tab', { name: 'Venta', selected: true }).first().waitFor();
  const titulos = await pagina.getByRole('tab').allTextContents();
  assert.ok(!titulos.includes('Inicio') && !titulos.includes('Informes'), titulos.join(', '));

  // El aviso del turno de Ana toma el teclado: "Seguir en este turno" enfocado, Tab no sale
  // del diálogo y lo que escanee el lector no llega a la venta de abajo.
  const aviso = pagina.getByRole('dialog', { name: /^El turno 1 lo abrió Ana Gómez a las \d\d:\d\d$/ });
  await aviso.waitFor();
  const enfocado = () => pagina.evaluate(() => document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label'));
  await pagina.waitForFunction(() => document.activeElement?.textContent === 'Seguir en este turno');
  for (let i = 0; i < 3; i++) {
    await pagina.keyboard.press('Tab');
    assert.ok(await aviso.evaluate((d) => d.contains(document.activeElement)), `Tab ${i + 1} quedó en el diálogo`);
  }
  await pagina.keyboard.press('Shift+Tab');
  assert.ok(await aviso.evaluate((d) => d.contains(document.activeElement)));
  await capturas_en_temas('turno-de-otro');
  // Tres Tab y un Mayús+Tab entre sus dos botones dejan otra vez "Seguir en este turno".
  assert.equal(await enfocado(), 'Seguir en este turno');
  await pagina.keyboard.type('7790002000011');
  await pagina.keyboard.press('Enter');
  await aviso.waitFor({ state: 'detached' });
  assert.equal(await filas().count(), 0, 'el lector no cargó nada debajo del aviso');
  assert.equal(await pagina.getByRole('dialog').count(), 0, 'ni se abrió el cobro');
  // Al cerrarse, el foco vuelve al campo del lector.
  assert.equal(await enfocado(), 'Escaneá o escribí el código del producto');

  await pagina.getByRole('button', { name: 'Abrir pestaña' }).click();
  await pagina.getByRole('menuitem', { name: 'Caja' }).click();
  await pagina.getByRole('complementary', { name: 'Resumen del turno' }).getByText('Vendido en el turno').waitFor();
  const pedidos = llamadas.slice(desde);
  assert.ok(!pedidos.includes('turno_resumen') && !pedidos.includes('turno_tablero'), pedidos.join(', '));
  await pagina.getByRole('tab', { name: 'Venta' }).first().click();
  await pagina.getByLabel('Escaneá o escribí el código del producto').waitFor();
});

test('cerrar la sesión con renglones pregunta; cancelar deja todo con el foco en el lector y confirmar vacía la venta', saltar, async () => {
  const lector = pagina.getByLabel('Escaneá o escribí el código del producto');
  await lector.fill('7790002000011');
  await pagina.keyboard.press('Enter');
  await filas().first().waitFor();
  const pregunta = pagina.getByRole('dialog', { name: '¿Cerrar la sesión?' });
  await sesion_cerrar(pagina);
  await pregunta.getByText('Se descartan las ventas sin cobrar.').waitFor();
  await foco_esperar(pregunta.getByRole('button', { name: 'Cancelar' }));
  await capturas_en_temas('cerrar-sesion');
  await pregunta.getByRole('button', { name: 'Cancelar' }).click();
  await pregunta.waitFor({ state: 'detached' });
  assert.equal(await filas().count(), 1);
  assert.ok(await pagina.locator('.barra-de-estado').getByText('Beto').isVisible());
  // Se cierre como se cierre la pregunta o el menú de quien atiende, el foco vuelve al
  // lector: la pasada que sigue entra a la venta (antes quedaba en el botón de la barra y su
  // Enter abría el turno).
  const menu = pagina.getByRole('menu', { name: 'Quien atiende' });
  const persona = pagina.locator('.barra-de-estado').getByRole('button', { name: /^Atiende / });
  const formas = [
    ['Cancelar', () => pregunta.getByRole('button', { name: 'Cancelar' }).click(), pregunta],
    ['Escape en la pregunta', () => pagina.keyboard.press('Escape'), pregunta],
    ['Escape en el menú', () => pagina.keyboard.press('Escape'), null],
    ['un clic afuera del menú', () => pagina.locator('.renglones').click(), null],
  ];
  for (const [forma, cerrar, dialogo] of formas) {
    await persona.click();
    if (dialogo) {
      await menu.getByRole('menuitem', { name: 'Cerrar sesión' }).click();
      await foco_esperar(dialogo.getByRole('button', { name: 'Cancelar' }));
    } else await foco_esperar(menu.getByRole('menuitem').first());
    await cerrar();
    await (dialogo ?? menu).waitFor({ state: 'detached' });
    await foco_esperar(lector).catch((e) => assert.fail(`${forma}: ${e.message}`));
    await pagina.keyboard.type('7790002000011');
    await pagina.keyboard.press('Enter');
    assert.equal(await pagina.getByRole('dialog').count(), 0, `${forma}: el Enter no abrió nada`);
  }
  await pagina.getByRole('cell', { name: '5', exact: true }).waitFor();
  assert.equal(await filas().count(), 1);

  await sesion_cerrar(pagina);
  await pregunta.getByRole('button', { name: 'Cerrar sesión' }).click();
  await pagina.getByRole('heading', { name: 'Ingresá a la caja' }).waitFor();
  // Vuelve el mismo cajero: la venta está vacía.
  await entra_beto();
  await pagina.getByRole('dialog', { name: /^El turno 1 lo abrió/ }).getByRole('button', { name: 'Seguir en este turno' }).click();
  await lector.waitFor();
  assert.equal(await filas().count(), 0);

  // Después, el administrador vuelve a arrancar en Inicio, como dice el ajuste.
  await salir();
  await entra_ana();
  await pagina.getByRole('tab', { name: 'Inicio', selected: true }).waitFor();
});

test('un cajero que ve el historial de turnos y no su resumen abre uno sin pedir el resumen', saltar, async () => {
  // Ana, en sesión, le da a Beto un perfil con el historial de turnos y sin el resumen.
  const perfil = await en_la_caja('perfil_crear', { datos: { nombre: 'Encargado', acciones: ['turno_listar'] } });
  assert.equal(perfil.estado, 200, JSON.stringify(perfil.cuerpo));
  const beto = (await en_la_caja('cajero_local_listar')).cuerpo.cajeros.find((c) => c.nombre === 'Beto');
  const edicion = await en_la_caja('cajero_local_editar', { id: beto.id, datos: { nombre: 'Beto', pin: null, perfilId: perfil.cuerpo.id } });
  assert.equal(edicion.estado, 200, JSON.stringify(edicion.cuerpo));
  // Un turno cerrado en el historial, y otro abierto.
  const [abierto] = (await en_la_caja('turno_listar', { limite: 1 })).cuerpo;
  assert.equal((await en_la_caja('turno_cerrar', { datos: { turnoId: abierto.id, contadoCents: 0, nota: null } })).estado, 200);
  assert.equal((await en_la_caja('turno_abrir', { datos: { inicialCents: 0 } })).estado, 200);
  await salir();
  const desde = llamadas.length;
  await entra_beto();
  await pagina.getByRole('dialog', { name: /^El turno 2 lo abrió/ }).getByRole('button', { name: 'Seguir en este turno' }).click();
  await pestana_abrir(pagina, 'Caja');
  await pagina.getByRole('tab', { name: 'Turnos' }).click();
  await pagina.locator('.tarjeta-de-caja tbody tr').first().click();
  const detalle = pagina.getByRole('dialog', { name: 'Turno 1' });
  await detalle.getByRole('button', { name: 'Descargar Excel' }).waitFor();
  await capturas_en_temas('turno-sin-resumen');
  const pedidos = llamadas.slice(desde);
  assert.ok(!pedidos.includes('turno_resumen') && !pedidos.includes('turno_tablero'), pedidos.join(', '));
  await detalle.getByRole('button', { name: 'Cerrar' }).click();
  await detalle.waitFor({ state: 'detached' });
});

test('otra persona que desbloquea la pantalla se queda con la venta sin cobrar', saltar, async () => {
  await salir();
  await entra_ana();
  assert.equal((await en_la_caja('general_guardar', { cambio: { bloqueoMinutos: 1 } })).estado, 200);
  const releido = pagina.waitForResponse((x) => x.url().endsWith('/comando/general_ver'));
  await pagina.evaluate(() => window.dispatchEvent(new Event('brasvolen:general-cambio')));
  await releido;
  await pagina.getByRole('tab', { name: 'Venta' }).first().click();
  const lector = pagina.getByLabel('Escaneá o escribí el código del producto');
  await lector.fill('7790002000011');
  await pagina.keyboard.press('Enter');
  await filas().first().waitFor();
  await pagina.clock.runFor('01:15');
  await pagina.getByRole('heading', { name: 'Pantalla bloqueada' }).waitFor();
  // Beto desbloquea con su PIN en lugar de Ana: el renglón de Ana sigue en la venta.
  await pagina.getByRole('tab', { name: 'Cajero' }).click();
  await entra_beto();
  await pagina.getByRole('dialog', { name: /^El turno 2 lo abrió/ }).getByRole('button', { name: 'Seguir en este turno' }).click();
  await pagina.getByRole('tab', { name: 'Venta', selected: true }).first().waitFor();
  await lector.waitFor();
  await pagina.getByRole('cell', { name: 'Yerba' }).waitFor({ timeout: 10000 });
  assert.equal(await filas().count(), 1);
});
