// Lo que muestra la pestaña activa: la pantalla de su clase, dentro de la sección común
// salvo las que traen su propio marco, y con su propia caja de error.
import type { ReactNode } from 'react';
import type { InfoApp } from '../contexto/instantanea';
import { PantallaCaja } from '../pantallas/caja/PantallaCaja';
import { PestanaClientes } from '../pantallas/clientes/PestanaClientes';
import { Configuracion } from '../pantallas/configuracion/Configuracion';
import { PantallaInformes } from '../pantallas/informes/PantallaInformes';
import { Inicio } from '../pantallas/inicio/Inicio';
import { PestanaProductos } from '../pantallas/productos/PestanaProductos';
import { PestanaProveedores } from '../pantallas/proveedores/PestanaProveedores';
import { PantallaVenta, type IntroduccionParaLaVenta } from '../pantallas/venta/PantallaVenta';
import { permiso_tiene, type Seccion } from '../permisos/permisos';
import type { TipoDePestana } from '../pestanas/pestanas';
import { PantallaDeError } from '../telemetria/PantallaDeError';
import { menu_de_venta_anotar } from './menu_de_venta';
import { ventas_descartar } from './sesion_y_salida';

const CON_MARCO_PROPIO = new Set<TipoDePestana>(['venta', 'caja', 'informes', 'productos', 'clientes', 'proveedores']);

export function Contenido({
  id,
  tipo,
  titulo,
  seccion,
  info,
  modoCaja,
  irAVenta,
  irACuenta,
  alAtenderSeccion,
  seccionElegida,
  alElegirSeccion,
  abrir,
  abrirSeccion,
  introduccion,
  sinCobrar,
}: {
  id: string;
  tipo: TipoDePestana;
  titulo: string;
  seccion: Seccion | null;
  seccionElegida: Seccion | null;
  alElegirSeccion: (s: Seccion) => void;
  info: InfoApp | null;
  modoCaja: 'simple' | 'completa';
  irAVenta: () => void;
  irACuenta: () => void;
  alAtenderSeccion: () => void;
  abrir: (t: TipoDePestana) => void;
  abrirSeccion: (s: Seccion) => void;
  introduccion: IntroduccionParaLaVenta;
  sinCobrar: number;
}) {
  // La pantalla de cada clase de pestaña; la que no tiene una muestra su nombre.
  let pantalla: ReactNode = <h1>{titulo}</h1>;
  if (tipo === 'venta')
    pantalla = (
      <PantallaVenta
        pestanaId={id}
        modoCaja={modoCaja}
        introduccion={introduccion}
        abrir={abrir}
        abrirSeccion={abrirSeccion}
        anotarEnElMenu={menu_de_venta_anotar}
      />
    );
  if (tipo === 'caja') pantalla = <PantallaCaja irAVenta={irAVenta} />;
  if (tipo === 'informes') pantalla = permiso_tiene(info?.sesion, 'informe_ver') ? <PantallaInformes irACuenta={irACuenta} /> : null;
  if (tipo === 'productos') pantalla = <PestanaProductos abrirPestana={abrir} />;
  if (tipo === 'clientes') pantalla = <PestanaClientes />;
  if (tipo === 'proveedores') pantalla = <PestanaProveedores />;
  // Las pantallas que traen su propio marco van sin la sección común.
  if (CON_MARCO_PROPIO.has(tipo)) return <PantallaDeError pestana>{pantalla}</PantallaDeError>;
  if (tipo === 'configuracion')
    pantalla = (
      <Configuracion
        elegida={seccionElegida}
        alElegir={alElegirSeccion}
        pedido={seccion}
        alAtender={alAtenderSeccion}
        sinCobrar={sinCobrar}
        descartarVentas={ventas_descartar}
      />
    );
  if (tipo === 'inicio') pantalla = <Inicio abrir={abrir} />;
  return (
    <section className="contenido" aria-label={titulo}>
      <PantallaDeError pestana>{pantalla}</PantallaDeError>
    </section>
  );
}
