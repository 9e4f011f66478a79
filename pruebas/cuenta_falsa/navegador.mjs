// El navegador de mentira de las pruebas: abre la página de vinculación de la cuenta
// falsa, sigue su redirección a la escucha de la caja y anota lo que la caja contestó
// ({"estado", "bytes", "cuerpo"}) en el archivo de NAVEGADOR_SALIDA, si está.
import fs from 'node:fs';

const [url] = process.argv.slice(2);
const pagina = await fetch(url, { redirect: 'manual' });
const destino = pagina.headers.get('location');
let anotado = { estado: pagina.status, bytes: 0, cuerpo: await pagina.text() };
if (destino) {
  const vuelta = await fetch(destino, { redirect: 'manual' });
  const cuerpo = Buffer.from(await vuelta.arrayBuffer());
  anotado = { estado: vuelta.status, bytes: cuerpo.length, cuerpo: cuerpo.toString('utf8') };
}
// Entero o nada: la caja contesta antes de que esto se escriba, y la prueba espera el archivo.
if (process.env.NAVEGADOR_SALIDA) {
  fs.writeFileSync(`${process.env.NAVEGADOR_SALIDA}.tmp`, JSON.stringify(anotado));
  fs.renameSync(`${process.env.NAVEGADOR_SALIDA}.tmp`, process.env.NAVEGADOR_SALIDA);
}
