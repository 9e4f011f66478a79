// La barra de estado, los primeros pasos de la venta vacía, el alta desde el catálogo de
// referencia, el pedido del PIN del administrador, la autorización de un descuento de
// más, la invitación a vincular y la confirmación al salir, contra la caja de verdad.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PIN_DEL_ADMIN, bienvenida_pasar, cobro_esperar, entrar_con_clave, enviados_anotar, sesion_cerrar, foco_esperar } from './arnes.mjs';
import { caja_con_admin, capturas as capturas_en, con_servidor_de_prueba, en_la_caja as en, escanear as escanear_en } from './apoyo_caja.mjs';

const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;
let enviados;
// El socket de eventos pasa por la prueba, que así puede mandar los de la ventana.
let eventos = null;

const en_la_caja = (comando, argumentos) => en(pagina, comando, argumentos);
const capturas = (nombre) => capturas_en(pagina, nombre);
const barra = () => pagina.locator('.barra-de-estado');
const lector = () => pagina.getByLabel('Escaneá o escribí el código del producto');
const filas = () => pagina.locator('.renglones tbody tr');
const escanear = (codigo) => escanear_en(pagina, codigo);
const primeros_pasos = () => pagina.getByRole('region', { name: 'Terminá de configurar la caja' });

// Lo que la página anotó por el canal llega a la prueba un poco después del clic.
async function anotado(k, datos) {
  const hay = () => enviados.some((e) => e.comando === 'canal_registrar' && e.argumentos.k === k && JSON.stringify(e.argumentos.datos) === JSON.stringify(datos));
  for (let i = 0; i < 100 && !hay(); i++) await pagina.waitForTimeout(50);
  assert.ok(hay(), `se anotó ${k} ${JSON.stringify(datos)}`);
}

// Con usuario y contraseña, hasta la venta.
async function entrar(usuario, clave) {
  await entrar_con_clave(pagina, usuario, clave);
  await pagina.getByRole('tab', { name: 'Venta' }).click();
  await lector().waitFor();
}

async function recargar() {
  await pagina.reload();
  await bienvenida_pasar(pagina);
  await pagina.getByRole('tab', { name: 'Venta' }).click();
  await lector().waitFor();
}

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_con_admin();
  pagina = caja.pagina;
  enviados = enviados_anotar(pagina);
  // La prueba contesta canal_registrar ella misma: mira qué anota la página sin que la
  // supresión de repeticiones de la caja se lo coma.
  await pagina.route(/\/comando\/canal_registrar$/, (r) => r.fulfill({ status: 200, contentType: 'application/json', body: 'null' }));
  await pagina.routeWebSocket(/\/eventos$/, (ws) => {
    const servidor = ws.connectToServer();
    eventos = ws;
    ws.onClose(() => servidor.close());
  });
  await en_la_caja('producto_crear', {
    datos: { nombre: 'Pilas AA', codigoBarras: '7790005000019', precioFinalCents: 200000, alicuotaIva: 'VEINTIUNO', controlaStock: true },
  });
  await recargar();
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

test('la barra: facturación, productos bajo el mínimo, el turno y el menú de quien atiende', saltar, async () => {
  const fiscal = barra().getByRole('button', { name: 'No puede facturar' });
  assert.equal(await fiscal.getAttribute('title'), 'La caja no está vinculada a Brasvolen. Vincular la caja');
  await barra().getByRole('button', { name: 'Sin turno' }).waitFor();
  assert.equal(await barra().getByText(/bajo mínimo/).count(), 0);

  // Un producto que queda bajo su mínimo aparece al cambiar de pestaña y lleva a Productos.
  const [pilas] = await en_la_caja('producto_buscar', { texto: 'Pilas', limite: 1 });
  await en_la_caja('producto_editar_ficha', { id: pilas.id, datos: { stockMinimo: 5 } });
  await barra().getByRole('button', { name: 'Sin turno' }).click();
  await pagina.getByRole('tab', { name: 'Caja', selected: true }).waitFor();
  const bajo = barra().getByRole('button', { name: '1 producto bajo mínimo' });
  assert.equal(await bajo.getAttribute('title'), 'Ver los productos con menos stock que su mínimo');
  await bajo.click();
  await pagina.getByRole('tab', { name: 'Productos', selected: true }).waitFor();
  await pagina.getByRole('group', { name: 'Filtro de stock' }).locator('[aria-current="true"]').getByText(/mínimo/i).waitFor();

  // El menú de quien atiende cambia la vista de la caja; la acción corre con el menú cerrado.
  await pagina.getByRole('tab', { name: 'Venta' }).click();
  const quien = barra().getByRole('button', { name: 'Atiende Ana Gómez · Admin' });
  await quien.click();
  const menu = pagina.getByRole('menu', { name: 'Quien atiende' });
  // «Retomar la introducción» sale cuando llega de la caja el estado de la introducción.
  await menu.getByRole('menuitem', { name: 'Retomar la introducción' }).waitFor();
  assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), [
    'Usuarios',
    'Mi usuario',
    'Pasar a la vista Simple',
    'Retomar la introducción',
    'Cerrar sesión',
  ]);
  await capturas('barra-menu');
  await menu.getByRole('menuitem', { name: 'Pasar a la vista Simple' }).click();
  await menu.waitFor({ state: 'detached' });
  await pagina.locator('.barra-de-teclas.simple').waitFor();
  await quien.click();
  await menu.getByRole('menuitem', { name: 'Pasar a la vista Completa' }).click();
  await pagina.locator('.barra-de-teclas.completa').waitFor();

  // La insignia fiscal lleva a la cuenta y anota el clic desde la barra.
  await fiscal.click();
  await pagina.getByRole('tab', { name: 'Configuración', selected: true }).waitFor();
  await anotado('vinculacion.clic', { origen: 'barra' });
  await pagina.getByRole('tab', { name: 'Venta' }).click();
});

test('la venta vacía muestra los primeros pasos; un código desconocido abre el alta con el catálogo', saltar, async () => {
  const panel = primeros_pasos();
  await panel.waitFor();
  // Con productos cargados, "Rubro y precios" ya está hecho.
  assert.deepEqual(await panel.getByRole('button').allTextContents(), ['Ocultar', 'Tu comercio', 'Impresora', 'Abrir el turno']);
  await capturas('venta-primeros-pasos');

  // Ningún producto tiene el código; el catálogo de referencia sí lo conoce.
  await lector().fill('7790129526156');
  await pagina.keyboard.press('Enter');
  const alta = pagina.getByRole('dialog', { name: 'Nuevo producto' });
  await alta.waitFor();
  assert.match(await alta.getByLabel('Nombre', { exact: true }).inputValue(), /^Cinta aisladora/);
  assert.equal(await alta.getByLabel('Código de barras').inputValue(), '7790129526156');
  await capturas('venta-alta-catalogo');
  await alta.getByLabel('Precio', { exact: true }).fill('1500');
  await alta.getByRole('button', { name: 'Crear producto' }).click();
  await filas().first().getByText('Cinta aisladora').waitFor();
  assert.equal(await lector().inputValue(), '');
  assert.equal(await panel.count(), 0, 'con renglones el panel no va');

  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await panel.getByRole('button', { name: 'Ocultar' }).click();
  await panel.waitFor({ state: 'detached' });
  // Lo oculto lo guarda la caja: sigue oculto después de recargar.
  const leido = pagina.waitForResponse((r) => r.url().endsWith('/comando/primeros_pasos_estado'));
  await recargar();
  await leido;
  assert.equal(await primeros_pasos().count(), 0);
});

test('un administrador sin PIN lo crea desde el pedido; con PIN no se le pide más', saltar, async () => {
  // Ana ya tiene el suyo: el pedido le sale a Carla, que entra por primera vez.
  await en_la_caja('usuario_crear', { datos: { nombre: 'Carla Ríos', usuario: 'carla', clave: 'secreto2', rol: 'admin' } });
  await sesion_cerrar(pagina);
  await entrar_con_clave(pagina, 'carla', 'secreto2');
  const pedido = pagina.getByRole('dialog', { name: 'Creá tu PIN' });
  await pedido.waitFor();
  const pin = pedido.getByLabel('PIN', { exact: true });
  const repetir = pedido.getByLabel('Repetir PIN');
  await foco_esperar(pin);
  await capturas('pedido-de-pin');
  await pin.fill('1234');
  await repetir.fill('1234');
  await pedido.getByRole('button', { name: 'Guardar PIN' }).click();
  await pedido.getByText('El PIN no puede ser una escalera, como 1234 o 4321.').waitFor();
  await foco_esperar(pin);
  await pin.fill('4826');
  await repetir.fill('4827');
  await pagina.keyboard.press('Enter');
  await pedido.getByText('Los dos PIN no coinciden.').waitFor();
  await foco_esperar(repetir);
  await repetir.fill('4826');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Listo, ya podés autorizar con tu PIN.').waitFor();
  await pedido.waitFor({ state: 'detached' });
  assert.deepEqual(await en_la_caja('admin_pin_estado'), { faltaCrearlo: false });

  const leido = pagina.waitForResponse((r) => r.url().endsWith('/comando/admin_pin_estado'));
  await recargar();
  await leido;
  assert.equal(await pedido.count(), 0);
  await sesion_cerrar(pagina);
  await entrar('ana', 'secreto1');
});

test('un cajero con el 10 % pide al administrador un 15 %; autorizado, no vuelve a pedir', saltar, async () => {
  const perfil = await en_la_caja('perfil_crear', { datos: { nombre: 'Mostrador', acciones: ['venta_descuento'], descuentoMaxBp: 1000 } });
  await en_la_caja('cajero_local_crear', { datos: { nombre: 'Beto', pin: '3690', perfilId: perfil.id } });
  await sesion_cerrar(pagina);
  // Con un solo cajero, Enter lo elige.
  await pagina.getByRole('listbox', { name: 'Cajeros' }).waitFor();
  await pagina.keyboard.press('Enter');
  for (const d of '3690') await pagina.getByRole('button', { name: d, exact: true }).click();
  await pagina.getByRole('button', { name: 'Ingresar' }).click();
  await bienvenida_pasar(pagina);
  await barra().getByRole('button', { name: 'Atiende Beto · Cajero' }).waitFor();
  await lector().waitFor();

  await escanear('7790005000019');
  await filas().first().waitFor();
  const ajustar = async (texto) => {
    await pagina.keyboard.press('F4');
    const d = pagina.getByRole('dialog', { name: 'Descuento o recargo del ítem' });
    await d.getByLabel('Descuento (−) o recargo (+)').fill(texto);
    await pagina.keyboard.press('Enter');
  };
  await ajustar('15%');
  const autorizar = pagina.getByRole('dialog', { name: 'Lo autoriza un administrador' });
  await autorizar.getByText('Es un descuento del 15 %. Tu perfil permite hasta el 10 %.').waitFor();
  const pin = autorizar.getByLabel('PIN del administrador');
  await pin.fill('1111');
  await autorizar.getByRole('button', { name: 'Autorizar' }).click();
  await autorizar.getByText('Ese PIN no es de ningún administrador.').waitFor();
  assert.equal(await pin.inputValue(), '');
  await capturas('autorizar-descuento');
  await pin.fill(PIN_DEL_ADMIN);
  await pagina.keyboard.press('Enter');
  await autorizar.waitFor({ state: 'detached' });
  await filas().first().getByRole('cell', { name: '\u221215%' }).waitFor();
  // Hasta el 15 % ya está autorizado: un 12 % no pregunta.
  await ajustar('12%');
  await filas().first().getByRole('cell', { name: '\u221212%' }).waitFor();
  assert.equal(await autorizar.count(), 0);

  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await sesion_cerrar(pagina);
  await entrar('ana', 'secreto1');
});

test('la invitación a vincular sale después de cobrar sin tomar el teclado; con F9 y Enter lleva a la cuenta', saltar, async () => {
  // La caja contesta el motivo una sola vez; la prueba lo fija para no depender de cuántas
  // ventas van.
  let preguntas = 0;
  await pagina.route(/\/comando\/invitacion_vincular_pendiente$/, (r) => {
    preguntas++;
    return r.fulfill({ status: 200, contentType: 'application/json', body: '"cinco_tickets"' });
  });
  await escanear('7790005000019');
  await filas().first().waitFor();
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog', { name: 'Abrir turno' }).waitFor();
  await pagina.keyboard.type('0');
  await pagina.keyboard.press('Enter');
  await cobro_esperar(pagina);
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog', { name: 'Comprobante' }).waitFor();
  await pagina.keyboard.press('Enter');
  const invitacion = pagina.getByRole('dialog', { name: 'Vinculá tu caja con Brasvolen' });
  await invitacion
    .getByText('Ya hiciste cinco ventas con ticket no fiscal. Vincular la caja es gratis: emitís facturas electrónicas y ves tus ventas desde cualquier lado.')
    .waitFor();
  await barra().getByRole('button', { name: 'Turno 1' }).waitFor();
  assert.equal(preguntas, 1);
  // Salió sola: no toma el teclado. La pasada que sigue entra a la venta y su Enter no lleva
  // a la cuenta; la invitación sigue ahí, esperando.
  await foco_esperar(lector());
  await pagina.keyboard.type('7790005000019');
  await pagina.keyboard.press('Enter');
  await filas().first().waitFor();
  assert.equal(await pagina.getByRole('tab', { name: 'Venta', selected: true }).count(), 1);
  assert.ok(await invitacion.isVisible());
  await capturas('invitacion');
  // Con su tecla se contesta desde el teclado: F9 le lleva el foco a "Vincular caja" y Enter
  // la acepta.
  await pagina.keyboard.press('F9');
  await foco_esperar(invitacion.getByRole('button', { name: 'Vincular caja' }));
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('tab', { name: 'Configuración', selected: true }).waitFor();
  await anotado('invitacion_vincular.aceptada', { motivo: 'cinco_tickets' });
  await anotado('vinculacion.clic', { origen: 'invitacion' });
  await pagina.unroute(/\/comando\/invitacion_vincular_pendiente$/);
  await pagina.getByRole('tab', { name: 'Venta' }).click();
  // La venta de la pasada no se cobra: la prueba que sigue sale sin renglones.
  await lector().waitFor();
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('«Vincular para facturar» del cobro y la cuenta desde el menú llevan a la cuenta y anotan el clic para vincular', saltar, async () => {
  const clics = () => enviados.filter((e) => e.comando === 'canal_registrar' && e.argumentos.k === 'vinculacion.clic').map((e) => e.argumentos.datos);
  // El pedido que anota el clic de ese origen: se espera junto con lo que lo hace salir.
  const clic_anotado = (origen) =>
    pagina.waitForRequest((r) => {
      if (!r.url().endsWith('/comando/canal_registrar')) return false;
      const a = JSON.parse(r.postData());
      return a.k === 'vinculacion.clic' && a.datos.origen === origen;
    });
  const desde = clics().length;
  const cuenta = pagina.getByRole('region', { name: 'Cuenta de Brasvolen', exact: true });

  // La caja no está vinculada: el cobro sin factura ofrece vincularla.
  await escanear('7790005000019');
  await filas().first().waitFor();
  await pagina.keyboard.press('Enter');
  await cobro_esperar(pagina);
  await pagina.keyboard.press('Enter');
  const comprobante = pagina.getByRole('dialog', { name: 'Comprobante' });
  await Promise.all([clic_anotado('invitacion'), comprobante.getByRole('button', { name: 'Vincular para facturar' }).click()]);
  await comprobante.waitFor({ state: 'detached' });
  await cuenta.waitFor();
  assert.deepEqual(clics().slice(desde), [{ origen: 'invitacion' }]);

  // "ayuda.estado" lleva a la misma sección sin anotar nada; "configuracion.cuenta", con la
  // caja en práctica, anota el clic de la configuración. Los ítems del menú se atienden en
  // orden: un clic de más de "ayuda.estado" habría salido antes que el que se espera.
  await pagina.getByRole('tab', { name: 'Venta' }).first().click();
  eventos.send(JSON.stringify({ evento: 'menu', datos: 'ayuda.estado' }));
  await cuenta.waitFor();
  await pagina.getByRole('tab', { name: 'Venta' }).first().click();
  await Promise.all([clic_anotado('configuracion'), eventos.send(JSON.stringify({ evento: 'menu', datos: 'configuracion.cuenta' }))]);
  await cuenta.waitFor();
  assert.deepEqual(clics().slice(desde), [{ origen: 'invitacion' }, { origen: 'configuracion' }]);

  // La venta queda sin cobrar: la prueba que sigue sale sin renglones.
  await pagina.getByRole('tab', { name: 'Venta' }).first().click();
  await lector().waitFor();
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: '¿Cancelar la venta?' }).getByRole('button', { name: 'Sí, cancelar' }).click();
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

test('salir: sin renglones se cierra enseguida; con renglones pregunta', saltar, async () => {
  const cierres = [];
  await pagina.route(/\/comando\/ventana_cerrar$/, (r) => {
    cierres.push(Date.now());
    return r.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
  });
  const pedir_cierre = () => eventos.send(JSON.stringify({ evento: 'ventana-cierre-solicitado', datos: null }));
  const salir = pagina.getByRole('dialog', { name: '¿Salir de Brasvolen ZOQ?' });

  const cerrada = () => pagina.waitForResponse((r) => r.url().endsWith('/comando/ventana_cerrar'));
  let cierre = cerrada();
  pedir_cierre();
  await cierre;
  assert.equal(await salir.count(), 0);

  await escanear('7790005000019');
  await filas().first().waitFor();
  pedir_cierre();
  await salir.getByText('Se descartan las ventas sin cobrar.').waitFor();
  await capturas('salir');
  await salir.getByRole('button', { name: 'Cancelar' }).click();
  assert.equal(cierres.length, 1);
  await filas().first().waitFor();
  pedir_cierre();
  cierre = cerrada();
  await salir.getByRole('button', { name: 'Salir igual' }).click();
  await cierre;
  assert.equal(cierres.length, 2);
  await pagina.unroute(/\/comando\/ventana_cerrar$/);

  assert.deepEqual(
    caja.consola.filter((l) => (l.startsWith('error') && !l.includes('status of 422')) || l.startsWith('pageerror')),
    [],
    'la página no dejó errores',
  );
});
