// Arnés de las pruebas del navegador: levanta la caja sin ventana en una carpeta de datos
// nueva y un puerto libre, lee la dirección de entrada que imprime y maneja el Chromium
// de Debian con playwright-core. ZOQ_SERVIDOR elige el ejecutable y
// ZOQ_SERVIDOR_ARGUMENTOS sus argumentos (por omisión build/zoq --sin-ventana).
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const RAIZ = resolve(import.meta.dirname, '../../..');
const CHROMIUM = process.env.ZOQ_CHROMIUM ?? '/usr/bin/chromium';

function comando_del_servidor() {
  if (process.env.ZOQ_SERVIDOR) {
    const argumentos = (process.env.ZOQ_SERVIDOR_ARGUMENTOS ?? '').split(' ').filter(Boolean);
    return [process.env.ZOQ_SERVIDOR, argumentos];
  }
  return [join(RAIZ, 'build/zoq'), ['--sin-ventana']];
}

// Espera la primera línea de la salida de `hijo` que cumple `patron`. Con la máquina cargada
// (las demás suites en paralelo) un arranque puede tardar; si no llega en `plazo` ms, o si
// el proceso termina antes, se lo mata y la prueba falla diciendo qué esperaba.
export function linea_esperar(hijo, patron, que, plazo = 120000) {
  return new Promise((resolver, rechazar) => {
    let esperando = true;
    const fallar = (motivo) => {
      if (!esperando) return;
      esperando = false;
      clearTimeout(reloj);
      hijo.kill('SIGKILL');
      rechazar(new Error(`${que}: ${motivo}`));
    };
    const reloj = setTimeout(() => fallar(`no llegó en ${plazo / 1000} s`), plazo);
    // La salida se sigue leyendo después, así el proceso nunca se traba escribiendo.
    createInterface({ input: hijo.stdout }).on('line', (l) => {
      if (!esperando || !patron.test(l)) return;
      esperando = false;
      clearTimeout(reloj);
      resolver(l.trim());
    });
    hijo.on('exit', (c, senal) => fallar(`el proceso terminó antes (${senal ?? c})`));
  });
}

// Espera a que `localizador` tenga el foco. La pantalla lo mueve al dibujar lo que sigue, y
// eso a veces espera una respuesta de la caja: mirarlo una sola vez enseguida de la acción
// falla con la máquina cargada aunque el foco llegue bien. Si no llega en `plazo` ms, la
// prueba falla diciendo dónde quedó.
export async function foco_esperar(localizador, plazo = 30000) {
  const elemento = await localizador.elementHandle({ timeout: plazo });
  try {
    await localizador.page().waitForFunction((e) => e === document.activeElement, elemento, { timeout: plazo });
  } catch {
    const donde = await localizador.page().evaluate(
      () => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent || document.activeElement?.tagName,
    );
    throw new Error(`el foco no llegó a ${localizador} en ${plazo / 1000} s: quedó en «${donde}»`);
  }
}

// La carpeta personal de la caja de una prueba, al lado de su carpeta de datos: lo que la
// caja guarda en Descargas (libros, la exportación del reinicio), su clave local y el
// arranque con el sistema no van a los del usuario que corre las pruebas. La misma para la
// misma carpeta de datos, así una caja que vuelve a abrirse lee lo que protegió.
const casa_de = (datos) => `${datos}-casa`;

async function servidor_levantar(datos, entorno) {
  const [programa, argumentos] = comando_del_servidor();
  const casa = casa_de(datos);
  await mkdir(casa, { recursive: true, mode: 0o700 });
  const personales = { HOME: casa, XDG_CONFIG_HOME: join(casa, '.config'), XDG_DATA_HOME: join(casa, '.local/share') };
  const hijo = spawn(programa, argumentos, {
    env: { ...process.env, ...personales, BRASVOLEN_ZOQ_DATOS: datos, BRASVOLEN_ZOQ_PUERTO: '0', BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES: '1', ...entorno },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const entrada = await linea_esperar(hijo, /^http:\/\/127\.0\.0\.1:\d+\/\?llave=/, `la dirección de entrada de ${programa}`);
  return { hijo, entrada, origen: new URL(entrada).origin };
}

// `datos`: una carpeta de datos ya preparada (si no, una nueva); `entorno`: variables que
// se suman a las de la caja.
export async function caja_abrir({ datos: preparada, entorno = {} } = {}) {
  const datos = preparada ?? (await mkdtemp(join(tmpdir(), 'zoq-datos-')));
  const perfil = await mkdtemp(join(tmpdir(), 'zoq-chromium-'));
  const { hijo, entrada, origen } = await servidor_levantar(datos, entorno);
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  // Cada espera de una acción, con la máquina cargada: una pantalla que no llega igual falla.
  contexto.setDefaultTimeout(60000);
  const pagina = contexto.pages()[0] ?? (await contexto.newPage());
  const consola = [];
  // Con la dirección del recurso, así una falla de carga dice de qué comando era.
  pagina.on('console', (m) => consola.push(`${m.type()}: ${m.text()}${m.location()?.url ? ' @ ' + m.location().url : ''}`));
  pagina.on('pageerror', (e) => consola.push(`pageerror: ${e.message}`));
  // Lo que sale solo no se contesta con un manejador antes de la acción siguiente: llega
  // cuando quiere, y un manejador lo contestaba a destiempo ("Creá tu PIN" se quedaba con
  // las teclas de antes; la invitación, tapada por el diálogo que se abrió después, no se
  // dejaba contestar). El administrador de las pruebas tiene su PIN (pin_del_admin_crear),
  // y las pruebas que llegan al pedido o a la invitación (que sale una sola vez, tras el
  // primer turno cerrado o la quinta venta con ticket) los esperan y los contestan ellas.
  const invitacionAVincular = pagina.getByRole('dialog', { name: 'Vinculá tu caja con Brasvolen' });
  return {
    pagina,
    contexto,
    entrada,
    origen,
    consola,
    invitacionAVincular,
    async cerrar() {
      await contexto.close();
      hijo.kill('SIGTERM');
      await new Promise((r) => (hijo.exitCode !== null ? r() : hijo.on('exit', r)));
      await rm(datos, { recursive: true, force: true });
      await rm(casa_de(datos), { recursive: true, force: true });
      await rm(perfil, { recursive: true, force: true });
      return hijo.exitCode;
    },
  };
}

// El PIN de autorización del administrador de las pruebas.
export const PIN_DEL_ADMIN = '2580';

// A un administrador sin PIN la pantalla principal le pide "Creá tu PIN" cuando contesta la
// caja, y el pedido toma el teclado. El primer administrador de una caja nueva pasa antes
// por la bienvenida (o el asistente): apenas se va la pantalla del primer administrador,
// todavía lejos de la principal, se le crea el PIN y el pedido no sale.
export async function pin_del_admin_crear(pagina) {
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor({ state: 'detached' });
  const r = await pagina.evaluate(
    async (pin) => {
      const x = await fetch('/comando/admin_pin_crear', { method: 'POST', body: JSON.stringify({ pin }) });
      return { estado: x.status, cuerpo: await x.text() };
    },
    PIN_DEL_ADMIN,
  );
  if (r.estado !== 200) throw new Error(`admin_pin_crear: ${r.cuerpo}`);
}

// Lo que dice un campo de PIN cuando le cae una pasada del lector.
export const TEXTO_DEL_LECTOR_EN_PIN = 'Eso lo pasó el lector de códigos, y acá va un PIN: escribilo con el teclado.';

// Detiene el reloj de la página (la prueba lo instaló antes de abrirla) apenas adelante de
// donde está; con la máquina cargada, entre leerlo y detenerlo puede pasar más que ese
// margen, y detenerlo en el pasado falla: se vuelve a leer con un margen más grande.
export async function reloj_detener(pagina) {
  for (const margen of [10, 100, 1000]) {
    const ahora = await pagina.evaluate(() => Date.now());
    try {
      return await pagina.clock.pauseAt(ahora + margen);
    } catch (e) {
      if (margen === 1000 || !/to the past/.test(e.message)) throw e;
    }
  }
}

// Una pasada del lector: con el reloj de la página quieto, todas las teclas llegan en el
// mismo instante, como las de un lector y sin depender de lo cargada que esté la máquina.
export async function pasar_por_el_lector(pagina, codigo) {
  await reloj_detener(pagina);
  await pagina.keyboard.type(codigo);
  await pagina.keyboard.press('Enter');
  await pagina.clock.resume();
}

// Abre una pestaña desde el menú "Abrir pestaña" (`nombre`: texto o patrón del ítem).
export async function pestana_abrir(pagina, nombre) {
  await pagina.getByRole('button', { name: 'Abrir pestaña' }).first().click();
  await pagina.getByRole('menu', { name: 'Abrir pestaña' }).getByRole('menuitem', { name: nombre }).click();
}

// El diálogo del cobro (`nombre`: "Cobrar" o "Devolver", texto o patrón) con el importe que
// propone ya en el campo: sin nada que falte, Enter confirma.
export async function cobro_esperar(pagina, nombre = 'Cobrar') {
  const cobro = pagina.getByRole('dialog', { name: nombre });
  await cobro.waitFor();
  await cobro.locator('.falta').waitFor({ state: 'detached' });
  return cobro;
}

// Después del primer administrador una caja nueva muestra el asistente (si la caja lo
// pide) y la bienvenida con el catálogo vacío; las pruebas que no son de esas pantallas
// las pasan de largo hasta la pantalla principal.
export async function bienvenida_pasar(pagina) {
  const principal = pagina.getByRole('tablist', { name: 'Pestañas' });
  const asistente = pagina.getByRole('button', { name: 'Terminar más tarde' });
  const bienvenida = pagina.getByRole('button', { name: 'Ya tengo mi catálogo' });
  for (;;) {
    await principal.or(asistente).or(bienvenida).first().waitFor();
    if (await principal.isVisible()) return;
    // Un botón que se va mientras se espera (la pantalla cambió sola) no traba la vuelta:
    // se mira otra vez qué hay.
    const boton = (await asistente.isVisible()) ? asistente : (await bienvenida.isVisible()) ? bienvenida : null;
    if (boton) await boton.click({ timeout: 5000 }).catch(() => {});
    await pagina.waitForTimeout(50);
  }
}

// La introducción limita las pestañas ofrecidas; las pruebas que no son de ella la omiten
// como lo haría el comercio, con su confirmación.
export async function introduccion_omitir(pagina) {
  const omitir = pagina.getByRole('button', { name: 'Omitir', exact: true });
  await bienvenida_pasar(pagina);
  // La barra aparece cuando la página leyó el estado; se pregunta a la caja para no
  // depender de cuándo se dibuja.
  const { estado } = await pagina.evaluate(async () => (await fetch('/comando/introduccion_estado', { method: 'POST', body: '{}' })).json());
  if (estado !== 'en_curso') return;
  await omitir.click();
  await pagina.getByRole('dialog', { name: '¿Omitir la introducción?' }).getByRole('button', { name: 'Omitir' }).click();
  await omitir.waitFor({ state: 'hidden' });
}

// Anota cada comando que manda la página, con sus argumentos, para las pruebas que
// revisan qué se mandó.
export function enviados_anotar(pagina) {
  const enviados = [];
  pagina.on('request', (r) => {
    const m = /\/comando\/(\w+)$/.exec(r.url());
    if (m) enviados.push({ comando: m[1], argumentos: JSON.parse(r.postData() || '{}') });
  });
  return enviados;
}

// La captura clara y la oscura de lo que se ve, sin recargar la página.
export async function capturas_tomar(pagina, carpeta, nombre) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: join(carpeta, `${nombre}-claro.png`) });
  await pagina.evaluate(() => document.documentElement.classList.add('dark'));
  await pagina.screenshot({ path: join(carpeta, `${nombre}-oscuro.png`) });
  await pagina.evaluate(() => document.documentElement.classList.remove('dark'));
}

// Entra con usuario y contraseña desde la pantalla de ingreso (con cajeros, por su solapa:
// la tarjeta sale cuando ya se leyó la lista) hasta la pantalla principal.
export async function entrar_con_clave(pagina, usuario, clave) {
  await pagina.getByRole('heading', { name: 'Ingresá a la caja' }).waitFor();
  const solapa = pagina.getByRole('tab', { name: 'Usuario y contraseña' });
  if (await solapa.count()) await solapa.click();
  await pagina.getByLabel('Usuario').fill(usuario);
  await pagina.getByLabel('Contraseña').fill(clave);
  await pagina.keyboard.press('Enter');
  await bienvenida_pasar(pagina);
}

// "Cerrar sesión" está en el menú de quien atiende, en la barra de estado.
export async function sesion_cerrar(pagina) {
  await pagina.locator('.barra-de-estado').getByRole('button', { name: /^Atiende / }).click();
  await pagina.getByRole('menuitem', { name: 'Cerrar sesión' }).click();
}
