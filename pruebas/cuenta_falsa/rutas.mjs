// Las rutas con comportamiento propio de la cuenta falsa. Cada una es
// { metodo, ruta (con :parámetros), clave (si exige la clave de caja), protocolo (el valor
// de Brasvolen-Protocolo, si la ruta lo lleva), reloj (si lleva Brasvolen-Reloj),
// atender(ctx) } y atender devuelve una respuesta como las guionadas ({ estado, datos |
// json | texto, … }). ctx trae { estado, parametros, cuerpo (JSON o null), cabeceras, url }.
// La firma, las cabeceras y la clave ya se revisaron antes de llegar acá. Una respuesta
// guionada para la misma ruta gana sobre la que arma la ruta.
//
// Las vinculaciones, el canal, lo fiscal y la sincronización suman acá sus rutas.
import { rutasDeVinculacion, controlesDeVinculacion } from './rutas_vinculacion.mjs';
import { controlesDelCanal } from './canal.mjs';
import { rutasFiscales } from './rutas_fiscales.mjs';
import { rutasSincronizacion } from './rutas_sincronizacion.mjs';
import { rutasProductosYStock, controlesProductosYStock } from './rutas_productos_y_stock.mjs';
import { rutasDeCuenta, controlesDeCuenta } from './rutas_cuenta.mjs';
import { rutasFichas, controlesFichas } from './rutas_fichas.mjs';

export const rutas = [
  // Primero: las de la cuenta deciden por venta y le pasan el resto a la sincronización.
  ...rutasDeCuenta,
  ...rutasDeVinculacion,
  ...rutasFiscales,
  ...rutasSincronizacion,
  ...rutasProductosYStock,
  ...rutasFichas,
  // El eco: devuelve lo que recibió, para probar el camino entero de un pedido.
  {
    metodo: 'POST',
    ruta: '/prueba/eco',
    clave: false,
    atender: ({ cuerpo, url }) => ({ datos: { cuerpo, consulta: url.search } }),
  },
  {
    metodo: 'GET',
    ruta: '/prueba/eco',
    clave: false,
    atender: ({ cabeceras, url }) => ({
      datos: { consulta: url.search, siNoCoincide: cabeceras['if-none-match'] ?? null },
      cabeceras: { ETag: '"v1"' },
    }),
  },
  {
    metodo: 'PUT',
    ruta: '/prueba/con-clave',
    clave: true,
    atender: ({ cuerpo }) => ({ datos: { cuerpo } }),
  },
];

// Controles propios de cada tema: `${METODO} ${ruta}` -> ({ estado, cuerpo }) => valor.
export const controles = {
  ...controlesDeVinculacion,
  ...controlesDelCanal,
  ...controlesProductosYStock,
  ...controlesDeCuenta,
  ...controlesFichas,
};
