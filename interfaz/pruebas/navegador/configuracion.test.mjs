// La configuración contra la caja de verdad, sin ventana, sobre una carpeta de datos
// nueva: la bienvenida con el catálogo del rubro, Inicio, cada sección de la
// configuración, lo que ve un cajero según su perfil y, al final, el reinicio de la caja.
// Cada pantalla se captura en los dos temas.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { escanear } from './apoyo_caja.mjs';
import {
  PIN_DEL_ADMIN,
  TEXTO_DEL_LECTOR_EN_PIN,
  caja_abrir,
  capturas_tomar,
  enviados_anotar,
  foco_esperar,
  introduccion_omitir,
  pasar_por_el_lector,
  pestana_abrir,
  pin_del_admin_crear,
  sesion_cerrar,
} from './arnes.mjs';

const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');
const CAPTURAS = process.env.ZOQ_CAPTURAS ?? resolve(import.meta.dirname, '../../../build/capturas');
const saltar = { skip: con_servidor_de_prueba };

let caja;
let pagina;
let enviados = [];

before(async () => {
  if (con_servidor_de_prueba) return;
  caja = await caja_abrir();
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1280, height: 860 });
  enviados = enviados_anotar(pagina);
  // El reloj corre solo; una pasada del lector lo detiene mientras teclea.
  await pagina.clock.install();
  await mkdir(CAPTURAS, { recursive: true });
  await pagina.goto(caja.entrada);
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
});

const en_la_caja = (comando, argumentos = {}) =>
  pagina.evaluate(
    async ([c, a]) => {
      const r = await fetch('/comando/' + c, { method: 'POST', body: JSON.stringify(a) });
      const texto = await r.text();
      return { estado: r.status, cuerpo: r.status === 200 || r.status === 422 ? JSON.parse(texto) : texto };
    },
    [comando, argumentos],
  );
// Un comando que esta caja no tiene contesta 404.
const la_caja_tiene = async (comando) => (await en_la_caja(comando)).estado !== 404;

const capturas = (nombre) => capturas_tomar(pagina, CAPTURAS, nombre);

const ultimo = (comando) => enviados.filter((e) => e.comando === comando).at(-1);
const region = (nombre) => pagina.getByRole('region', { name: nombre, exact: true });

const abrir_pestana = (nombre) => pestana_abrir(pagina, nombre);

async function seccion(titulo) {
  await pagina.getByRole('navigation', { name: 'Secciones de Configuración' }).getByRole('button', { name: titulo }).click();
  const r = region(titulo);
  await r.waitFor();
  return r;
}

async function ingresar(usuario, clave) {
  await pagina.getByRole('heading', { name: 'Ingresá a la caja' }).waitFor();
  const solapa = pagina.getByRole('tab', { name: 'Usuario y contraseña' });
  if (await solapa.count()) await solapa.click();
  await pagina.getByLabel('Usuario').fill(usuario);
  await pagina.getByLabel('Contraseña').fill(clave);
  await pagina.getByRole('button', { name: 'Ingresar' }).click();
  await pagina.getByRole('tablist', { name: 'Pestañas' }).waitFor();
}

test('la bienvenida carga el catálogo del kiosco y queda hasta «Ver mis productos»', saltar, async () => {
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  for (const [id, valor] of [['nombre', 'Ana Gómez'], ['usuario', 'ana'], ['clave', 'secreto1'], ['repetir', 'secreto1']])
    await pagina.locator(`#${id}`).fill(valor);
  await pagina.getByRole('button', { name: 'Crear usuario' }).click();
  await pin_del_admin_crear(pagina);
  // Con el asistente pendiente va primero; esta prueba es la de la bienvenida sola, que
  // vuelve con la recarga mientras el catálogo esté vacío.
  await pagina.getByRole('button', { name: 'Terminar más tarde' }).click();
  await pagina.getByRole('tablist', { name: 'Pestañas' }).waitFor();
  await pagina.reload();
  await pagina.getByRole('heading', { name: 'Bienvenido a Brasvolen ZOQ' }).waitFor();
  const rubros = pagina.getByRole('radiogroup', { name: 'Rubro' });
  // Los rubros llegan de la caja después del título.
  await rubros.getByRole('radio', { name: /Otro rubro/ }).waitFor();
  assert.deepEqual(
    (await rubros.locator('strong').allTextContents()).map((t) => t.replace(/\d+$/, '')),
    ['Kiosco', 'Almacén', 'Librería', 'Ferretería', 'Ropa', 'Otro rubro'],
  );
  assert.ok(await rubros.getByRole('radio', { name: /Kiosco/ }).isChecked());
  await pagina.getByRole('button', { name: 'Cargar kiosco' }).waitFor();
  await capturas('bienvenida');
  await pagina.getByRole('button', { name: 'Cargar kiosco' }).click();
  await pagina.getByRole('heading', { name: 'Listo, ya tenés con qué vender' }).waitFor();
  assert.match(await pagina.getByText(/^Entraron \d+ productos de kiosco/).textContent(), /todos sin precio/);
  assert.equal((await en_la_caja('rubro_leer')).cuerpo.rubro, 'kiosco');
  assert.deepEqual((await en_la_caja('rubro_leer')).cuerpo.capacidades, []);
  // El catálogo ya no está vacío, pero la vista de éxito sigue hasta el botón.
  await pagina.waitForTimeout(300);
  await capturas('bienvenida-cargada');
  await pagina.getByRole('button', { name: 'Ver mis productos' }).click();
  await pagina.getByRole('tab', { name: 'Productos', selected: true }).waitFor();
});

test('Inicio muestra el día de un vistazo', saltar, async () => {
  await introduccion_omitir(pagina);
  await abrir_pestana('Inicio');
  await pagina.getByRole('heading', { name: /^(Buen día|Buenas tardes|Buenas noches), Ana$/ }).waitFor();
  await pagina.getByText('Ventas de hoy').waitFor();
  await pagina.getByText('Sin abrir').waitFor();
  assert.ok(await pagina.getByRole('button', { name: /^Sin stock: \d+\. Ver en Productos$/ }).isVisible());
  await capturas('inicio');
  await pagina.getByRole('navigation', { name: 'Acceso rápido' }).getByRole('button', { name: /Configuración/ }).click();
  await pagina.getByRole('navigation', { name: 'Secciones de Configuración' }).waitFor();
});

test('un administrador ve todas las secciones; General guarda cada cambio', saltar, async () => {
  const nav = pagina.getByRole('navigation', { name: 'Secciones de Configuración' });
  assert.deepEqual(await nav.getByRole('button').allTextContents(), [
    '⚙General',
    '☰Impresora del ticket',
    '⌂Comercio',
    '¤Medios de pago',
    '☺Usuarios',
    '⚑Perfiles',
    '⚷Mi usuario',
    '☁Cuenta de Brasvolen',
    '⛁Respaldos y datos',
    '≡Actividad',
    'ℹAcerca de',
    '⚒Avanzado',
    '⚠Área protegida',
  ]);
  const general = region('General');
  // Las opciones se dibujan antes de que llegue lo guardado, deshabilitadas: un clic ahí no
  // hace nada. Marcada «Nunca», la sección ya leyó la caja.
  await general.getByRole('radio', { name: 'Nunca', checked: true }).waitFor();
  await capturas('configuracion-general');
  await general.getByText('5 minutos', { exact: true }).click();
  await pagina.waitForFunction(() => document.querySelector('input[name="bloqueoMinutos"]:checked')?.parentElement?.textContent === '5 minutos');
  assert.deepEqual(ultimo('general_guardar').argumentos, { cambio: { bloqueoMinutos: 5 } });
  assert.equal((await en_la_caja('general_ver')).cuerpo.bloqueoMinutos, 5);
  await general.getByText('Nunca', { exact: true }).click();
  await pagina.waitForFunction(() => document.querySelector('input[name="bloqueoMinutos"]:checked')?.parentElement?.textContent === 'Nunca');
  assert.equal(await general.getByRole('button', { name: 'Volver a Descargas' }).count(), 0);
});

test('la impresora de red: el puerto vacío se guarda como 9100 y 70000 no existe', saltar, async () => {
  const r = await seccion('Impresora del ticket');
  await r.getByRole('button', { name: /Por la red \(IP\)/ }).click();
  await r.getByLabel('Dirección').fill('192.168.0.50');
  await r.getByLabel('Puerto').fill('70000');
  await r.getByRole('button', { name: 'Guardar', exact: true }).first().click();
  await r.getByText('Ese puerto no existe. Si no sabés cuál es, dejalo en 9100.').waitFor();
  assert.equal(await r.getByLabel('Puerto').getAttribute('aria-invalid'), 'true');
  await r.getByLabel('Puerto').fill('');
  await r.getByRole('button', { name: 'Guardar', exact: true }).first().click();
  await pagina.waitForFunction(() => document.querySelector('#impresora-puerto')?.value === '9100');
  const guardada = (await en_la_caja('impresora_leer_config')).cuerpo;
  assert.equal(guardada.destino, 'red');
  assert.equal(guardada.puerto, 9100);
  assert.equal(guardada.host, '192.168.0.50');
  await capturas('configuracion-impresora');
  // "Un archivo" sólo con la clave de desarrollo.
  assert.equal(await r.getByRole('button', { name: /Un archivo/ }).count(), 0);
});

// Sin tope, un encabezado de miles de renglones hacía cada ticket de metros. Once renglones
// no entran y el campo queda marcado; el pie no deja escribir más de lo que entra.
test('el encabezado del ticket tiene hasta diez renglones y el pie hasta sesenta caracteres', saltar, async () => {
  const r = await seccion('Impresora del ticket');
  const once = Array.from({ length: 11 }, (_, i) => `Renglón ${i + 1}`).join('\n');
  await r.getByLabel('Encabezado del ticket').fill(once);
  await r.getByLabel('Pie del ticket').fill('g'.repeat(80));
  assert.equal((await r.getByLabel('Pie del ticket').inputValue()).length, 60);
  await r.getByRole('button', { name: 'Guardar', exact: true }).first().click();
  await r.getByText('Tiene demasiados renglones.').waitFor();
  assert.equal(await r.getByLabel('Encabezado del ticket').getAttribute('aria-invalid'), 'true');
  assert.equal((await en_la_caja('impresora_leer_config')).cuerpo.encabezado, null);
  await capturas('configuracion-impresora-encabezado-de-mas');
  await r.getByLabel('Encabezado del ticket').fill(once.split('\n').slice(0, 10).join('\n'));
  // Escribir ya le saca la marca al campo: lo que se espera es que la caja guarde.
  await Promise.all([
    pagina.waitForResponse('**/comando/impresora_guardar_config'),
    r.getByRole('button', { name: 'Guardar', exact: true }).first().click(),
  ]);
  await pagina.waitForFunction(() => !document.querySelector('#impresora-encabezado')?.hasAttribute('aria-invalid'));
  const guardada = (await en_la_caja('impresora_leer_config')).cuerpo;
  assert.equal(guardada.encabezado.split('\n').length, 10);
  assert.equal(guardada.pie, 'g'.repeat(60));
});

test('el comercio manda 3,5 como 350 puntos básicos', saltar, async (t) => {
  const r = await seccion('Comercio');
  if (!(await la_caja_tiene('comercio_ver'))) {
    // La sección muestra lo que contesta la caja, sin inventar un formulario.
    await r.getByRole('alert').waitFor();
    await capturas('configuracion-comercio-sin-comando');
    t.skip('esta caja no tiene todavía los comandos comercio_ver y comercio_guardar');
    return;
  }
  await r.getByLabel('Razón social').fill('Kiosco Ana');
  await r.getByLabel('CUIT').fill('20-12345678-6');
  await r.getByLabel(/Condición frente al IVA/).selectOption('monotributo');
  await r.getByLabel('Régimen de Ingresos Brutos').selectOption('local');
  await r.getByLabel('Jurisdicción donde vendés').selectOption('mendoza');
  await r.getByLabel('Alícuota de Ingresos Brutos').fill('100,01');
  await r.getByRole('button', { name: 'Guardar', exact: true }).first().click();
  await r.getByText('La alícuota va de 0 a 100, con hasta dos decimales.').waitFor();
  await r.getByLabel('Alícuota de Ingresos Brutos').fill('3,5');
  await r.getByRole('button', { name: 'Guardar', exact: true }).first().click();
  await pagina.waitForFunction(() => document.querySelector('#comercio-alicuotaIngresosBrutos')?.value === '3,50');
  const datos = ultimo('comercio_guardar').argumentos.datos;
  assert.equal(datos.cuit, '20123456786');
  assert.deepEqual(datos.ingresosBrutosDelComercio, {
    jurisdiccion: 'mendoza',
    regimen: 'local',
    alicuotaBp: 350,
    tratamiento: 'gravada',
  });
  await capturas('configuracion-comercio');
});

test('medios de pago: un descuento de 2,5 % y el orden con las flechas', saltar, async () => {
  const r = await seccion('Medios de pago');
  await r.getByRole('table').waitFor();
  await capturas('configuracion-medios');
  await r.getByRole('button', { name: 'Agregar medio' }).click();
  const d = pagina.getByRole('dialog', { name: 'Nuevo medio de pago' });
  await d.getByLabel('Nombre').fill('Mercado Pago');
  await d.getByLabel('Tipo').selectOption('qr');
  await d.getByLabel('Ajuste').selectOption('descuento');
  await d.getByLabel('Porcentaje del descuento').fill('60');
  await d.getByRole('button', { name: 'Crear medio' }).click();
  await d.getByText('El porcentaje tiene que ser mayor a 0 % y no puede pasar el 50 %.').waitFor();
  await d.getByLabel('Porcentaje del descuento').fill('2,5');
  await d.getByRole('button', { name: 'Crear medio' }).click();
  await d.waitFor({ state: 'detached' });
  assert.equal(ultimo('medio_pago_crear').argumentos.datos.descuentoBp, 250);
  await r.getByRole('button', { name: 'Cambiar el ajuste de Mercado Pago' }).waitFor();
  assert.equal(await r.getByRole('button', { name: 'Cambiar el ajuste de Mercado Pago' }).textContent(), '−2,5 %');
  const filas = async () => (await r.locator('tbody tr td:nth-child(2) button').allTextContents());
  const antes = await filas();
  assert.equal(antes.at(-1), 'Mercado Pago');
  await r.getByRole('button', { name: 'Subir Mercado Pago' }).click();
  await pagina.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Subir Mercado Pago');
  const ahora = await filas();
  assert.equal(ahora.at(-2), 'Mercado Pago');
  assert.deepEqual(
    ultimo('medio_pago_reordenar').argumentos.ids.length,
    (await en_la_caja('medios_pago_listar', { incluirInactivos: true })).cuerpo.length,
  );
  // El primero no sube.
  assert.ok(await r.getByRole('button', { name: `Subir ${ahora[0]}` }).isDisabled());
});

test('perfiles, usuarios y cajeros: una escalera no llega a la caja y los choques se listan', saltar, async () => {
  const p = await seccion('Perfiles');
  await p.getByRole('button', { name: 'Nuevo perfil' }).click();
  const dp = pagina.getByRole('dialog', { name: 'Nuevo perfil' });
  await dp.getByRole('button', { name: 'Crear perfil' }).click();
  await dp.getByText('Poné cómo se llama el perfil.').waitFor();
  await dp.getByLabel('Nombre').fill('Encargado');
  await dp.getByLabel('Ver los respaldos de la caja').check();
  await dp.getByLabel('Hacer descuentos y recargos').check();
  await dp.getByLabel('Hasta cuánto puede descontar').selectOption({ label: '20 %' });
  await capturas('configuracion-perfil');
  await dp.getByRole('button', { name: 'Crear perfil' }).click();
  await dp.waitFor({ state: 'detached' });
  assert.deepEqual(ultimo('perfil_crear').argumentos.datos, {
    nombre: 'Encargado',
    acciones: ['respaldo_listar', 'venta_descuento'],
    descuentoMaxBp: 2000,
  });

  const u = await seccion('Usuarios');
  await u.getByRole('cell', { name: /Ana Gómez/ }).getByText('Vos').waitFor();
  await u.getByRole('button', { name: 'Nuevo usuario' }).click();
  const du = pagina.getByRole('dialog', { name: 'Nuevo usuario' });
  await du.getByLabel('Nombre').fill('Carla Díaz');
  await du.getByLabel('Usuario').fill('carla');
  await du.getByLabel('Contraseña', { exact: true }).fill('clave123');
  await du.getByLabel('Repetir contraseña').fill('clave123');
  await du.getByRole('button', { name: 'Crear usuario' }).click();
  await du.waitFor({ state: 'detached' });
  await u.getByRole('button', { name: 'Acciones de Carla Díaz' }).click();
  await pagina.getByRole('menuitem', { name: 'Cambiar perfil' }).click();
  const dperfil = pagina.getByRole('dialog', { name: 'Perfil de Carla Díaz' });
  await dperfil.getByLabel('Perfil').selectOption({ label: 'Encargado' });
  await dperfil.getByRole('button', { name: 'Guardar' }).click();
  await u.getByRole('row', { name: /Carla Díaz/ }).getByRole('cell', { name: 'Encargado' }).waitFor();
  // Para un administrador no se ofrece "Cambiar perfil".
  await u.getByRole('button', { name: 'Acciones de Ana Gómez' }).click();
  assert.equal(await pagina.getByRole('menuitem', { name: 'Cambiar perfil' }).count(), 0);
  await pagina.keyboard.press('Escape');
  await capturas('configuracion-usuarios');

  await u.getByRole('tab', { name: 'Cajeros con PIN' }).click();
  await u.getByText('Entran con un PIN de 4 a 6 números, sin usuario ni contraseña.').waitFor();
  await u.getByRole('button', { name: 'Nuevo cajero' }).click();
  const dc = pagina.getByRole('dialog', { name: 'Nuevo cajero' });
  await dc.getByLabel('Nombre').fill('Beto');
  await dc.getByLabel('PIN', { exact: true }).fill('1234');
  await dc.getByLabel('Repetir PIN').fill('1234');
  const antes = enviados.length;
  await dc.getByRole('button', { name: 'Guardar' }).click();
  await dc.getByText('El PIN no puede ser una escalera, como 1234 o 4321.').waitFor();
  assert.equal(enviados.slice(antes).some((e) => e.comando === 'cajero_local_crear'), false);
  await dc.getByLabel('PIN', { exact: true }).fill('2580');
  await dc.getByLabel('Repetir PIN').fill('2580');
  await dc.getByRole('button', { name: 'Guardar' }).click();
  await dc.waitFor({ state: 'detached' });
  await u.getByRole('cell', { name: 'Beto', exact: true }).waitFor();
  assert.equal(await pagina.getByText('Dos cajeros tienen el mismo PIN.').count(), 0);
  await capturas('configuracion-cajeros');

  // Los cajeros de la cuenta sólo existen en una caja vinculada; acá la lista de choques
  // la pone la prueba, para ver cómo se muestra lo que contesta la caja.
  await pagina.route('**/comando/cajero_local_listar', async (ruta) => {
    const real = await ruta.fetch();
    const cuerpo = await real.json();
    cuerpo.choques = [
      { cajeroDeLaCuenta: 'Dora', cajeroLocal: 'Beto' },
      { cajeroDeLaCuenta: 'Eva', cajeroLocal: 'Beto' },
    ];
    await ruta.fulfill({ response: real, json: cuerpo });
  });
  await u.getByRole('tab', { name: 'Usuarios' }).click();
  await u.getByRole('tab', { name: 'Cajeros con PIN' }).click();
  const aviso = u.getByRole('alert').filter({ hasText: 'Dos cajeros tienen el mismo PIN.' });
  await aviso.waitFor();
  assert.deepEqual(await aviso.getByRole('listitem').allTextContents(), [
    'Dora (de Brasvolen) no puede entrar porque usa el mismo PIN que Beto. Cambiá el de uno de los dos.',
    'Eva (de Brasvolen) no puede entrar porque usa el mismo PIN que Beto. Cambiá el de uno de los dos.',
  ]);
  await pagina.unroute('**/comando/cajero_local_listar');
});

test('respaldos, actividad, acerca de y mi usuario', saltar, async () => {
  const r = await seccion('Respaldos y datos');
  await r.getByText(/^La caja respalda sola cada \d+ horas/).waitFor();
  await r.getByRole('button', { name: 'Crear respaldo ahora' }).click();
  await r.getByRole('cell', { name: 'Manual' }).first().waitFor();
  await capturas('configuracion-respaldos');

  const a = await seccion('Actividad');
  await a.getByRole('button', { name: 'Últimos 7 días', pressed: true }).waitFor();
  await a.getByRole('table').waitFor();
  // El pedido del rango nuevo sale al redibujarse la sección, y a la prueba le puede llegar
  // después que el fin del clic: se lo espera.
  await Promise.all([pagina.waitForRequest('**/comando/bitacora_listar'), a.getByRole('button', { name: 'Hoy' }).click()]);
  assert.equal(ultimo('bitacora_listar').argumentos.filtro.desde, ultimo('bitacora_listar').argumentos.filtro.hasta);
  await a.locator('tbody tr').first().waitFor();
  await capturas('configuracion-actividad');
  // El libro de la actividad se anuncia con el aviso del archivo guardado, que lo abre.
  await a.getByRole('button', { name: 'Descargar Excel' }).click();
  const aviso = pagina.locator('.avisos-de-archivo .aviso').filter({ hasText: 'Actividad guardada' });
  assert.match(await aviso.locator('.nombre-de-archivo').textContent(), /\.xlsx$/);
  await aviso.getByRole('button', { name: 'Mostrar en la carpeta' }).waitFor();
  await aviso.getByRole('button', { name: 'Abrir' }).waitFor();

  // Esta caja corre con las actualizaciones apagadas: la sección lo dice apenas se abre, sin
  // esperar ningún evento, y no ofrece buscar.
  const acerca = await seccion('Acerca de');
  await acerca.getByText(/^Versión \d/).waitFor();
  await acerca.getByText('Las actualizaciones están apagadas en esta caja de prueba.').waitFor();
  assert.ok(await acerca.getByRole('button', { name: 'Buscar actualizaciones' }).isDisabled());
  await capturas('configuracion-acerca-de');

  const mi = await seccion('Mi usuario');
  // La apariencia de la persona: lo que elige es suyo, no de toda la caja. Mientras este
  // equipo no eligió color, se dice que es el del rubro; elegido uno, ya no.
  await pagina.setViewportSize({ width: 1366, height: 768 });
  await mi.getByRole('radiogroup', { name: 'Cómo querés tu caja' }).scrollIntoViewIfNeeded();
  await capturas('configuracion-mi-usuario-apariencia');
  const ayudaDelColor = mi.locator('.apariencia .ayuda');
  assert.equal(await ayudaDelColor.textContent(), 'Cambia los botones y los resaltados. Es de este equipo. Ahora tiene el que sugerimos para tu rubro (naranja).');
  const guardados = enviados.filter((e) => e.comando === 'preferencias_guardar').length;
  const letra = (nombre) =>
    Promise.all([
      pagina.waitForResponse('**/comando/preferencias_guardar'),
      mi.getByRole('radiogroup', { name: 'Tamaño de la letra' }).getByText(nombre, { exact: true }).click(),
    ]);
  await letra('Grande');
  await letra('Normal');
  assert.deepEqual(
    enviados.filter((e) => e.comando === 'preferencias_guardar').slice(guardados).map((e) => e.argumentos),
    [{ cambio: { tamanoLetra: 'grande', paraLaCaja: false } }, { cambio: { tamanoLetra: 'normal', paraLaCaja: false } }],
  );
  await mi.getByRole('button', { name: 'Naranja' }).click();
  await mi.getByRole('button', { name: 'Naranja', pressed: true }).waitFor();
  assert.equal(await ayudaDelColor.textContent(), 'Cambia los botones y los resaltados. Es de este equipo.');
  await pagina.setViewportSize({ width: 1280, height: 860 });
  await mi.getByLabel('Contraseña actual').fill('secreto1');
  await mi.getByLabel('Contraseña nueva', { exact: true }).fill('secreto2');
  await mi.getByLabel('Repetir contraseña nueva').fill('secreto3');
  await mi.getByRole('button', { name: 'Cambiar contraseña' }).click();
  await mi.getByText('Las dos contraseñas no coinciden.').waitFor();
  await mi.getByLabel('Repetir contraseña nueva').fill('secreto2');
  await mi.getByRole('button', { name: 'Cambiar contraseña' }).click();
  await mi.getByText('Listo, la próxima vez entrás con la contraseña nueva.').waitFor();
  // El PIN tiene su propio "Repetir": cada etiqueta lleva a su campo (el mismo PIN de siempre).
  await mi.getByLabel('PIN', { exact: true }).fill(PIN_DEL_ADMIN);
  await mi.getByLabel('Repetir PIN').fill(PIN_DEL_ADMIN);
  await mi.getByRole('button', { name: 'Guardar PIN' }).click();
  await mi.getByText('Listo, tu PIN nuevo ya sirve para autorizar.').waitFor();
  await capturas('configuracion-mi-usuario');
});

test('lo que pasa el lector no es un PIN: ni el de autorizar de «Mi usuario» ni el de un cajero nuevo', saltar, async () => {
  const casos = [
    ['Mi usuario', 'admin_pin_crear', async () => (await seccion('Mi usuario')).locator('form').filter({ has: pagina.getByRole('button', { name: 'Guardar PIN' }) })],
    [
      'un cajero nuevo',
      'cajero_local_crear',
      async () => {
        const u = await seccion('Usuarios');
        await u.getByRole('tab', { name: 'Cajeros con PIN' }).click();
        await u.getByRole('button', { name: 'Nuevo cajero' }).click();
        const d = pagina.getByRole('dialog', { name: 'Nuevo cajero' });
        await d.getByLabel('Nombre').fill('Dani');
        return d;
      },
    ],
  ];
  for (const [donde, comando, abrir] of casos) {
    const formulario = await abrir();
    const desde = enviados.length;
    for (const id of ['pin', 'repetir']) {
      const campo = formulario.locator(`[data-campo="${id}"]`);
      await campo.focus();
      await pasar_por_el_lector(pagina, '7791234510009');
      await formulario.getByRole('alert').filter({ hasText: TEXTO_DEL_LECTOR_EN_PIN }).waitFor();
      assert.equal(await campo.inputValue(), '', `${donde}: ${id}`);
    }
    assert.equal(enviados.slice(desde).filter((e) => e.comando === comando).length, 0, `${donde}: no se mandó`);
  }
  await pagina.keyboard.press('Escape');
  await pagina.getByRole('dialog', { name: 'Nuevo cajero' }).waitFor({ state: 'detached' });
});

// Restaurar reemplaza todos los datos: si alguna venta abierta tiene renglones, la
// pregunta dice que se descartan; sin renglones, no lo dice.
test('restaurar un respaldo avisa que se descartan las ventas sin cobrar, sólo si las hay', saltar, async () => {
  await en_la_caja('producto_crear', { datos: { nombre: 'Agua mineral 1,5 l', codigoBarras: '7790001000012', precioFinalCents: 100000, alicuotaIva: 'VEINTIUNO' } });
  const AVISO = 'Se descartan las ventas sin cobrar.';
  const pestana = (nombre) => pagina.getByRole('tab', { name: nombre }).first().click();
  async function preguntar() {
    await pestana('Configuración');
    const r = await seccion('Respaldos y datos');
    await r.getByRole('button', { name: 'Restaurar' }).first().click();
    const d = pagina.getByRole('dialog', { name: '¿Restaurar este respaldo?' });
    await d.getByText(/^Antes se guarda un respaldo/).waitFor();
    return d;
  }

  let d = await preguntar();
  assert.equal(await d.getByText(AVISO).count(), 0);
  await d.getByRole('button', { name: 'Cancelar' }).click();

  await pestana('Venta');
  await escanear(pagina, '7790001000012');
  await pagina.locator('.renglones tbody tr').first().waitFor();
  d = await preguntar();
  assert.equal(await d.getByText(/^Antes se guarda un respaldo/).textContent(), `Antes se guarda un respaldo de cómo está ahora. ${AVISO}`);
  await capturas('configuracion-restaurar-con-ventas-sin-cobrar');
  await d.getByRole('button', { name: 'Cancelar' }).click();

  // La venta vuelve a quedar vacía: lo que sigue cierra la sesión sin pregunta.
  await pestana('Venta');
  await pagina.keyboard.press('F3');
  await pagina.getByRole('dialog', { name: 'Cantidad' }).waitFor();
  await pagina.keyboard.type('0');
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Pasá un producto por el lector').waitFor();
});

// Restaurado el respaldo, la base es otra: un renglón nombra un producto que el respaldo no
// tiene y otro lleva un precio que ya no es el del producto. Al volver a entrar, la venta
// está vacía.
test('restaurar un respaldo descarta la venta sin cobrar; al volver a entrar está vacía', saltar, async () => {
  const precio_de = async (codigoBarras) => (await en_la_caja('producto_por_codigo_barras', { codigo: codigoBarras })).cuerpo?.precioFinalCents;
  const yerba = (await en_la_caja('producto_crear', { datos: { nombre: 'Yerba 1 kg', codigoBarras: '7790002000011', precioFinalCents: 300000 } })).cuerpo;
  const pestana = (nombre) => pagina.getByRole('tab', { name: nombre }).first().click();
  await pestana('Configuración');
  let r = await seccion('Respaldos y datos');
  await Promise.all([pagina.waitForResponse('**/comando/respaldo_listar'), r.getByRole('button', { name: 'Crear respaldo ahora' }).click()]);

  assert.equal((await en_la_caja('producto_editar', { id: yerba.id, datos: { precioFinalCents: 350000 } })).estado, 200);
  assert.equal((await en_la_caja('producto_crear', { datos: { nombre: 'Soda 2 l', codigoBarras: '7790003000028', precioFinalCents: 90000 } })).estado, 200);
  await pestana('Venta');
  await escanear(pagina, '7790002000011');
  await escanear(pagina, '7790003000028');
  await pagina.locator('.renglones tbody tr').nth(1).waitFor();

  await pestana('Configuración');
  r = await seccion('Respaldos y datos');
  // El más nuevo, arriba: el de recién.
  await r.getByRole('button', { name: 'Restaurar' }).first().click();
  const d = pagina.getByRole('dialog', { name: '¿Restaurar este respaldo?' });
  await d.getByText('Antes se guarda un respaldo de cómo está ahora. Se descartan las ventas sin cobrar.').waitFor();
  await d.getByRole('button', { name: 'Restaurar' }).click();
  await ingresar('ana', 'secreto2');
  assert.equal(await precio_de('7790002000011'), 300000, 'la yerba volvió a su precio del respaldo');
  assert.equal(await precio_de('7790003000028'), undefined, 'la soda no está en el respaldo');
  await pestana('Venta');
  await pagina.getByText('Pasá un producto por el lector').waitFor();
  assert.equal(await pagina.locator('.renglones tbody tr').count(), 0);
});

test('un cajero ve sólo lo de todos y lo que su perfil le delega', saltar, async () => {
  await sesion_cerrar(pagina);
  await ingresar('carla', 'clave123');
  await abrir_pestana('Configuración');
  const nav = pagina.getByRole('navigation', { name: 'Secciones de Configuración' });
  await nav.waitFor();
  assert.deepEqual(await nav.getByRole('button').allTextContents(), [
    '☰Impresora del ticket',
    '⌂Comercio',
    '⚷Mi usuario',
    '⛁Respaldos y datos',
    'ℹAcerca de',
  ]);
  await capturas('configuracion-cajero');
  await sesion_cerrar(pagina);
  await ingresar('ana', 'secreto2');
});

test('una versión ya bajada se ve al recargar: la barra ofrece reiniciar y «Acerca de» la da por lista', saltar, async () => {
  // Esta caja no tiene de dónde bajar una versión: la prueba contesta el estado como lo
  // contesta la caja que tiene una lista, y ningún evento lo anuncia después de recargar.
  const { cuerpo: real } = await en_la_caja('actualizacion_estado');
  const lista = { ...real, fase: 'lista', version: '9.9.0', notas: 'Arreglos en el cobro.\nEtiquetas más claras.', mensaje: null };
  await pagina.route('**/comando/actualizacion_estado', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(lista) }));
  await pagina.reload();
  const barra = pagina.locator('.barra-de-estado');
  await barra.getByText('Versión 9.9.0 lista').waitFor();
  await barra.getByRole('button', { name: 'Reiniciar y actualizar' }).click();
  const dialogo = pagina.getByRole('dialog', { name: 'Actualizar a la versión 9.9.0' });
  await dialogo.getByText('La caja se reinicia para actualizarse.').waitFor();
  await dialogo.getByRole('button', { name: 'Cancelar' }).click();
  await abrir_pestana('Configuración');
  const acerca = await seccion('Acerca de');
  await acerca.getByText('Versión 9.9.0 lista.').waitFor();
  assert.equal(await acerca.locator('.notas').textContent(), lista.notas);
  assert.ok(await acerca.getByRole('button', { name: 'Buscar actualizaciones' }).isEnabled());
  await capturas('configuracion-acerca-de-lista');
  await pagina.unroute('**/comando/actualizacion_estado');
  await pagina.reload();
  await pagina.getByRole('tablist', { name: 'Pestañas' }).waitFor();
});

test('el reinicio se confirma con « REINICIAR » y no con «reiniciar»', saltar, async () => {
  await abrir_pestana('Configuración');
  const r = await seccion('Área protegida');
  await r.getByRole('button', { name: 'Reiniciar la caja…' }).click();
  const d = pagina.getByRole('dialog', { name: '¿Reiniciar la caja?' });
  const campo = d.getByLabel('Escribí REINICIAR para confirmar');
  await foco_esperar(campo);
  await campo.fill('reiniciar');
  assert.ok(await d.getByRole('button', { name: 'Reiniciar la caja' }).isDisabled());
  await campo.fill(' REINICIAR ');
  assert.ok(await d.getByRole('button', { name: 'Reiniciar la caja' }).isEnabled());
  await capturas('configuracion-reinicio');
  await d.getByRole('button', { name: 'Reiniciar la caja' }).click();
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor({ timeout: 60000 });
  assert.deepEqual(ultimo('caja_reiniciar').argumentos, { confirmacion: 'REINICIAR' });
});
