// La sección de la cuenta contra la caja de verdad, sin ventana, apuntada a la cuenta
// falsa (pruebas/cuenta_falsa/, que la prueba levanta): vincular con un código (el código,
// su QR y la tarjeta de la cuenta cuando la cuenta aprueba), los bloques de lo que espera,
// lo rechazado y las facturas según lo que contesta la cuenta, la tarjeta de clientes y
// proveedores y el desvincular que vuelve la caja al modo de práctica.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { caja_abrir, capturas_tomar, enviados_anotar, introduccion_omitir, linea_esperar, pestana_abrir, pin_del_admin_crear, foco_esperar } from './arnes.mjs';
import { qr_leer } from '../qr_leer.mjs';

const RAIZ = resolve(import.meta.dirname, '../../..');
const con_servidor_de_prueba = /servidor_de_prueba$/.test(process.env.ZOQ_SERVIDOR ?? '');
const CAPTURAS = process.env.ZOQ_CAPTURAS ?? join(RAIZ, 'build/capturas');
const INSTALACION = process.env.ZOQ_INSTALACION ?? join(RAIZ, 'build/instalacion_de_prueba');
const saltar = { skip: con_servidor_de_prueba };

const CLAVE = 'bzc_' + 'c'.repeat(64);
const CUENTA = {
  caja: { id: 'caja-1', numero: 1, nombre: 'Mostrador' },
  sucursal: { id: 'suc-1', nombre: 'Centro' },
  organizacion: { id: 'org-1', nombre: 'Almacén de prueba', cuit: '20123456786' },
  admin: { userId: 'usr-1', nombre: 'Dueña', email: 'duena@example.com' },
};
const DIRECCION_COMPLETA = 'https://app.example/vincular?codigo=BCDFGHJK';

let cuenta;
let caja;
let pagina;
let enviados = [];
let carpetas = [];
let fichas_de_prueba = false;
// Los comandos que la página pidió y la caja no tiene (contestaron 404).
const faltantes = new Set();
// Los que llama esta sección: ninguno puede faltar.
const DE_LA_SECCION = [
  'vinculacion_iniciar_navegador',
  'vinculacion_iniciar_codigo',
  'vinculacion_esperar_codigo',
  'vinculacion_cancelar',
  'vinculacion_desvincular',
  'factura_listar_pendientes',
  'ventas_previas_contar',
  'vinculacion_comercio_estado',
  'facturacion_config_ver',
  'sincronizacion_fichas_ver',
  'sincronizacion_fichas_guardar',
  'sincronizar_fichas_ahora',
];

// La cuenta falsa en un puerto libre; termina sola cuando se le cierra la entrada.
async function cuenta_levantar() {
  const hijo = spawn(process.execPath, [join(RAIZ, 'pruebas/cuenta_falsa/servidor.mjs'), '--ocioso-ms', '600000'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const linea = await linea_esperar(hijo, /"puerto"/, 'el puerto de la cuenta falsa');
  const url = `http://127.0.0.1:${JSON.parse(linea).puerto}`;
  const controlar = async (metodo, ruta, cuerpo) => {
    const r = await fetch(url + ruta, { method: metodo, body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo) });
    assert.equal(r.status, 200, `${metodo} ${ruta}`);
    return r.json();
  };
  return { hijo, url, controlar, guion: (metodo, ruta, respuestas) => controlar('POST', '/_control/guion', { metodo, ruta, respuestas }) };
}

// Desde Node con la cookie de la página: una pregunta de la prueba no deja nada en la consola.
async function en_la_caja(comando, argumentos = {}) {
  const cookies = (await caja.contexto.cookies(caja.origen)).map((c) => `${c.name}=${c.value}`).join('; ');
  const r = await fetch(`${caja.origen}/comando/${comando}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Cookie: cookies, Origin: caja.origen },
    body: JSON.stringify(argumentos),
  });
  const texto = await r.text();
  return { estado: r.status, cuerpo: r.status === 200 || r.status === 422 ? JSON.parse(texto) : texto };
}
async function ok(comando, argumentos) {
  const r = await en_la_caja(comando, argumentos);
  assert.equal(r.estado, 200, `${comando}: ${JSON.stringify(r.cuerpo)}`);
  return r.cuerpo;
}
const la_caja_tiene = async (comando) => (await en_la_caja(comando)).estado !== 404;

// Mientras la caja no tenga los comandos de las fichas, la prueba los atiende con la misma
// forma que tendrán: así la tarjeta se prueba entera y la página no pide nada que dé 404.
async function fichas_atender_en_la_prueba() {
  let guardada = { clientes: true, proveedores: true, receptor: true };
  const responder = (ruta, json) => ruta.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(json) });
  await pagina.route('**/comando/sincronizacion_fichas_ver', (ruta) => responder(ruta, guardada));
  await pagina.route('**/comando/sincronizacion_fichas_guardar', (ruta) => {
    const { clientes, proveedores, receptor } = ruta.request().postDataJSON().datos;
    guardada = { clientes, proveedores, receptor };
    return responder(ruta, guardada);
  });
  await pagina.route('**/comando/sincronizar_fichas_ahora', (ruta) =>
    responder(ruta, {
      subidas: 2,
      bajadas: 0,
      movimientosSubidos: 0,
      movimientosBajados: 0,
      rechazadas: [{ nombre: 'Ferretería Sur', motivo: 'Falta el CUIT.' }],
    }),
  );
}

before(async () => {
  if (con_servidor_de_prueba) return;
  cuenta = await cuenta_levantar();
  const xdg = await mkdtemp(join(tmpdir(), 'zoq-xdg-'));
  const datos = await mkdtemp(join(tmpdir(), 'zoq-datos-'));
  carpetas = [xdg];
  const entorno = { XDG_CONFIG_HOME: xdg };
  // La cuenta conoce la clave pública de la instalación antes del primer pedido firmado.
  const { stdout } = await promisify(execFile)(INSTALACION, [datos], { env: { ...process.env, ...entorno } });
  await cuenta.controlar('POST', '/_control/instalaciones', { clavePublica: stdout.trim() });
  caja = await caja_abrir({
    datos,
    entorno: { ...entorno, BRASVOLEN_APP_URL: cuenta.url, BRASVOLEN_GATEWAY_URL: cuenta.url, BRASVOLEN_ZOQ_SIN_TELEMETRIA: '1' },
  });
  pagina = caja.pagina;
  await pagina.setViewportSize({ width: 1280, height: 900 });
  enviados = enviados_anotar(pagina);
  pagina.on('response', (r) => {
    const m = /\/comando\/(\w+)$/.exec(r.url());
    if (m && r.status() === 404) faltantes.add(m[1]);
  });
  await mkdir(CAPTURAS, { recursive: true });
  await pagina.goto(caja.entrada);
  fichas_de_prueba = !(await la_caja_tiene('sincronizacion_fichas_ver'));
  if (fichas_de_prueba) await fichas_atender_en_la_prueba();
});
after(async () => {
  if (caja) assert.equal(await caja.cerrar(), 0);
  cuenta?.hijo.stdin.end();
  for (const c of carpetas) await rm(c, { recursive: true, force: true });
});

const capturas = (nombre) => capturas_tomar(pagina, CAPTURAS, nombre);
const region = () => pagina.getByRole('region', { name: 'Cuenta de Brasvolen', exact: true });

test('vincular con un código: el código y su QR, y la tarjeta de la cuenta cuando la cuenta aprueba', saltar, async () => {
  await pagina.getByRole('heading', { name: 'Creá tu usuario administrador' }).waitFor();
  for (const [id, valor] of [['nombre', 'Ana Gómez'], ['usuario', 'ana'], ['clave', 'secreto1'], ['repetir', 'secreto1']])
    await pagina.locator(`#${id}`).fill(valor);
  await pagina.getByRole('button', { name: 'Crear usuario' }).click();
  await pin_del_admin_crear(pagina);
  await introduccion_omitir(pagina);
  await pestana_abrir(pagina, 'Configuración');
  await pagina.getByRole('navigation', { name: 'Secciones de Configuración' }).getByRole('button', { name: 'Cuenta de Brasvolen' }).click();
  const r = region();
  await r.getByRole('button', { name: 'Vincular con el navegador' }).waitFor();
  await r.getByText('Vinculá esta caja con tu cuenta de Brasvolen.').waitFor();
  await capturas('cuenta-sin-vincular');

  // La cuenta da un código de consonantes escrito en minúscula y retiene la aprobación.
  await cuenta.guion('POST', '/caja/vinculacion/dispositivo', [
    {
      datos: {
        device_code: 'disp-1',
        user_code: 'bcdf ghjk',
        verification_uri: 'https://app.example/vincular/',
        verification_uri_complete: DIRECCION_COMPLETA,
        expires_in: 600,
        interval: 1,
      },
    },
  ]);
  await cuenta.controlar('POST', '/_control/claves', { clave: CLAVE, caja: CUENTA.caja.id });
  await cuenta.guion('POST', '/caja/vinculacion/token', [{ retener: 'aprobacion', datos: { clave: CLAVE, ...CUENTA } }]);

  await r.getByRole('button', { name: 'Vincular con un código' }).click();
  await r.getByText('BCDF-GHJK', { exact: true }).waitFor();
  await r.getByText('Código de la caja').waitFor();
  await r.getByText('Abrí app.example/vincular desde el celular.').waitFor();
  await r.getByText('Esperando la aprobación').waitFor();
  await foco_esperar(r.getByRole('button', { name: 'Cancelar' }));
  const qr = r.getByRole('img', { name: 'Código QR para vincular la caja desde app.example/vincular' });
  const [lado, camino] = await qr.evaluate((svg) => [svg.viewBox.baseVal.width, svg.querySelector('path').getAttribute('d')]);
  assert.equal(qr_leer(lado, camino), DIRECCION_COMPLETA);
  // El pedido de canje ya está en la cuenta, retenido: la caja espera la aprobación.
  for (let i = 0; i < 100 && !(await cuenta.controlar('GET', '/_control/retenidas')).aprobacion; i++) await pagina.waitForTimeout(100);
  await capturas('cuenta-codigo');

  await cuenta.controlar('POST', '/_control/soltar', { nombre: 'aprobacion' });
  const tarjeta = r.locator('section.tarjeta-de-la-cuenta');
  await tarjeta.getByText('Vinculada', { exact: true }).waitFor({ timeout: 15000 });
  const filas = Object.fromEntries(
    await tarjeta.locator('dl.vista-de-datos > div').evaluateAll((ds) => ds.map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent])),
  );
  assert.deepEqual(
    { ...filas, 'Vinculada el': undefined, 'Último contacto con Brasvolen': undefined },
    {
      Organización: 'Almacén de prueba',
      CUIT: '20-12345678-6',
      Sucursal: 'Centro',
      Caja: 'Caja 1 · Mostrador',
      'Vinculada por': 'Dueña (duena@example.com)',
      'Vinculada el': undefined,
      'Último contacto con Brasvolen': undefined,
    },
  );
  assert.match(filas['Vinculada el'], /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/);
  assert.equal((await ok('app_info')).modo, 'produccion');
  assert.deepEqual(
    enviados.filter((e) => /^vinculacion_(iniciar|esperar|cancelar)/.test(e.comando)).map((e) => e.comando),
    ['vinculacion_iniciar_codigo', 'vinculacion_esperar_codigo'],
  );
  await capturas('cuenta-vinculada');
});

let turnoId;
let total = 0;
let esperando;

async function vender(precio, extra = {}) {
  total += precio;
  return (
    await ok('venta_registrar', {
      datos: {
        items: [{ descripcion: 'Yerba', cantidadMili: 1000, precioFinalCents: precio }],
        pagos: [{ medio: 'efectivo', importeCents: precio }],
        ...extra,
      },
    })
  ).id;
}

test('los bloques muestran lo que dice la cuenta: una venta esperando, una rechazada y una factura con problema', saltar, async () => {
  // Nada sube hasta que la prueba diga qué contesta la cuenta de cada venta.
  await cuenta.controlar('POST', '/_control/cuenta/ventas', { porOmision: 'esperar' });
  turnoId = (await ok('turno_abrir', { datos: { inicialCents: 0 } })).id;
  // La factura necesita los datos fiscales que la caja baja después de vincularse.
  for (let i = 0; i < 100 && !(await ok('app_info')).vinculacion?.datosFiscales; i++) await pagina.waitForTimeout(200);
  esperando = await vender(1000);
  const rechazada = await vender(2000);
  const facturada = await vender(3000, { modoFactura: 'facturar' });
  await cuenta.controlar('POST', '/_control/fiscal/venta', {
    ventaId: facturada,
    resultados: Array(20).fill({ estadoFiscal: 'error', motivo: 'rechazo_arca', detalle: 'El CUIT del emisor no está activo.' }),
  });
  // La factura que no sale puede contestar su falla: lo que importa es lo que queda.
  await en_la_caja('venta_facturar', { ventaId: facturada });
  await cuenta.controlar('POST', '/_control/cuenta/ventas', {
    porOmision: null,
    ventas: { [esperando]: { esperar: true }, [rechazada]: { rechazar: 'El total no coincide con los pagos.' } },
  });

  const tarjeta = region().locator('section.tarjeta-de-la-cuenta');
  // La sincronización da una vuelta cada 30 s a lo sumo.
  await tarjeta.getByRole('heading', { name: 'Ventas rechazadas' }).waitFor({ timeout: 60000 });
  await tarjeta.getByText('1 venta esperando para subir.').waitFor({ timeout: 60000 });
  const rechazadas = await tarjeta.locator('.encabezado-de-bloque + ul li').allTextContents();
  assert.equal(rechazadas.length, 1);
  assert.match(rechazadas[0], /^Venta 0002 · \d\d\/\d\d\/\d{4} \d\d:\d\d: El total no coincide con los pagos\.$/);
  assert.ok(await tarjeta.getByRole('button', { name: 'Reintentar' }).isEnabled());

  await tarjeta.getByRole('heading', { name: 'Facturas con problema' }).waitFor({ timeout: 30000 });
  const problemas = await tarjeta.locator('h3:text("Facturas con problema") + ul li').allTextContents();
  assert.equal(problemas.length, 1);
  assert.match(problemas[0], /^Venta 0003 · .*: ARCA rechazó el comprobante: El CUIT del emisor no está activo\.$/);

  // Con el turno abierto no se desvincula.
  assert.ok(await tarjeta.getByRole('button', { name: 'Desvincular' }).isDisabled());
  await tarjeta.getByText('Cerrá el turno para desvincular la caja.').waitFor();
  await capturas('cuenta-bloques');
});

test('clientes y proveedores: un interruptor guarda la configuración entera y «Sincronizar ahora» muestra lo que movió', saltar, async () => {
  const t = region().locator('section', { has: pagina.getByRole('heading', { name: 'Clientes y proveedores' }) });
  const clientes = t.getByRole('switch', { name: 'Sincronizar clientes' });
  await clientes.waitFor();
  assert.equal(await clientes.getAttribute('aria-checked'), 'true');
  await clientes.click();
  await pagina.waitForFunction(() => document.getElementById('sincronizacion-fichas-clientes')?.getAttribute('aria-checked') === 'false');
  const guardado = enviados.filter((e) => e.comando === 'sincronizacion_fichas_guardar').at(-1);
  assert.deepEqual(guardado.argumentos, { datos: { clientes: false, proveedores: true, receptor: true } });
  if (!fichas_de_prueba) assert.equal((await ok('sincronizacion_fichas_ver')).clientes, false);

  await t.getByRole('button', { name: 'Sincronizar ahora' }).nth(1).click();
  await t.getByRole('button', { name: 'Sincronizar ahora' }).nth(1).waitFor();
  assert.deepEqual(enviados.filter((e) => e.comando === 'sincronizar_fichas_ahora').at(-1).argumentos, { dominio: 'proveedores' });
  if (fichas_de_prueba) {
    await t.getByText('Ferretería Sur: Falta el CUIT.').waitFor();
    assert.deepEqual(await t.locator('.resumen-de-fichas dt').allTextContents(), ['Subidas']);
  }
  await t.scrollIntoViewIfNeeded();
  await capturas('cuenta-fichas');
});

test('desvincular vuelve la caja al modo de práctica', saltar, async (t) => {
  await ok('turno_cerrar', { datos: { turnoId, contadoCents: total } });
  // La cuenta ya acepta la venta que esperaba: sube con el turno en la vuelta siguiente.
  await cuenta.controlar('POST', '/_control/cuenta/ventas', { ventas: { [esperando]: null } });
  // La página se entera por el aviso que manda cada subida contestada; la caja, ya.
  const nada_pendiente = (v) => v.ventasPendientes === 0 && v.turnosYMovimientosPendientes === 0;
  for (let i = 0; i < 150 && !nada_pendiente((await ok('app_info')).vinculacion); i++) await pagina.waitForTimeout(500);
  const tarjeta = region().locator('section.tarjeta-de-la-cuenta');
  await pagina.waitForFunction(
    () => [...document.querySelectorAll('section.tarjeta-de-la-cuenta button')].some((b) => b.textContent === 'Desvincular' && !b.disabled),
    null,
    { timeout: 30000 },
  );
  await tarjeta.getByRole('button', { name: 'Desvincular' }).click();
  const d = pagina.getByRole('dialog', { name: '¿Desvincular la caja de Almacén de prueba?' });
  await d.getByText('La caja sigue vendiendo sin cuenta, con todo lo que tiene.').waitFor();
  await capturas('cuenta-desvincular');
  await d.getByRole('button', { name: 'Desvincular' }).click();
  await region().getByRole('button', { name: 'Vincular con el navegador' }).waitFor({ timeout: 30000 });
  await d.waitFor({ state: 'detached' });
  assert.equal((await ok('app_info')).modo, 'prueba');
  // Los 422 son las fallas que la pantalla muestra. Los comandos de otras pantallas que la
  // caja no tiene se nombran aparte; cualquier otra cosa en la consola es una falla.
  assert.deepEqual(DE_LA_SECCION.filter((c) => faltantes.has(c)), []);
  if (faltantes.size > 0) t.diagnostic(`comandos de otras pantallas que esta caja no tiene: ${[...faltantes].join(', ')}`);
  const de_un_faltante = (l) => [...faltantes].some((c) => l.includes(`/comando/${c} `) || l.endsWith(`/comando/${c}`) || l.includes(`el comando ${c} falló`));
  assert.deepEqual(
    caja.consola.filter((l) => (l.startsWith('error') && !l.includes('status of 422') && !de_un_faltante(l)) || l.startsWith('pageerror')),
    [],
  );
});

