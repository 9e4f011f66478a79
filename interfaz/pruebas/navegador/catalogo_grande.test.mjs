// Un catálogo de 100.000 productos, cargado por la importación de la caja en tandas de
// 20.000: la pestaña abre con su primera página y una búsqueda trae la fila buscada, sola.
// Imprime lo que tardó la carga, la apertura y la búsqueda; las metas de velocidad las
// miden las mediciones de bench/, no esta prueba, que corre con la máquina cargada.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { caja_con_admin, con_servidor_de_prueba } from './apoyo_catalogo.mjs';

const saltar = { skip: con_servidor_de_prueba };
const PRODUCTOS = 100000;
const TANDA = 20000;
let c;
let pagina;

before(async () => {
  if (con_servidor_de_prueba) return;
  c = await caja_con_admin();
  pagina = c.pagina;
});
after(async () => {
  if (c) assert.equal(await c.caja.cerrar(), 0);
});

test('con 100.000 productos la pestaña abre y la búsqueda trae el producto', { ...saltar, timeout: 600000 }, async () => {
  const inicio = performance.now();
  for (let desde = 0; desde < PRODUCTOS; desde += TANDA) {
    const r = await pagina.evaluate(
      async ([desde, tanda]) => {
        const filas = Array.from({ length: tanda }, (_, i) => {
          const n = desde + i + 1;
          return { numero: i + 2, valores: { nombre: `Artículo ${String(n).padStart(6, '0')}`, codigoInterno: `A${n}`, precioFinal: String(100 + (n % 900)) } };
        });
        const x = await fetch('/comando/importacion_confirmar', { method: 'POST', body: JSON.stringify({ entidad: 'productos', filas }) });
        return { estado: x.status, cuerpo: await x.json() };
      },
      [desde, TANDA],
    );
    assert.equal(r.estado, 200, JSON.stringify(r.cuerpo));
    assert.equal(r.cuerpo.creados, TANDA);
  }
  const carga = performance.now() - inicio;

  const abrir = performance.now();
  await c.abrir_pestana('Productos');
  await pagina.getByText('1–25 de 500').waitFor();
  const apertura = performance.now() - abrir;

  // La búsqueda: desde la última tecla (con la pausa de 200 ms que espera a que se deje
  // de escribir) y desde que sale el pedido hasta que la fila está en pantalla.
  const buscador = pagina.getByLabel('Buscar productos');
  await buscador.click();
  let pedido = 0;
  pagina.on('request', (r) => {
    if (r.url().endsWith('/comando/producto_buscar') && r.postData().includes('099999')) pedido = performance.now();
  });
  await buscador.pressSequentially('099999');
  const tecla = performance.now();
  await pagina.getByRole('button', { name: 'Artículo 099999', exact: true }).waitFor();
  const fin = performance.now();
  await pagina.getByText('1–1 de 1').waitFor();
  const respuesta = fin - pedido;
  console.log(
    `catálogo de ${PRODUCTOS} productos: carga ${(carga / 1000).toFixed(1)} s, apertura ${apertura.toFixed(0)} ms, ` +
      `búsqueda ${(fin - tecla).toFixed(0)} ms desde la última tecla, ${respuesta.toFixed(0)} ms desde el pedido`,
  );
  assert.ok(pedido > 0, 'la búsqueda no llegó a la caja');
  // La tabla dibuja sólo la página: nunca más filas que las que se ven.
  assert.equal(await pagina.locator('tbody tr').count(), 1);
});
