// El diálogo abierto sobre la venta, uno a la vez: buscar, el alta de un producto que no
// está, cantidad, descuento o recargo (y su autorización), el precio que falta, la
// consulta de precio, la venta por rubro, la devolución, el cliente, cancelar y el cobro.
// Mientras se abre el turno para cobrar, el diálogo es el del turno y la venta no dibuja nada.
import type { InfoApp } from '../../contexto/instantanea';
import { cifra_revisar } from '../../dinero/cotas';
import { ajuste_leer, ajuste_para_editar, cantidad_mostrar, milesimas_leer, type Ajuste } from '../../formato/formato';
import { permiso_tiene } from '../../permisos/permisos';
import { NuevoProducto, type ResultadoDeCatalogo } from '../productos/NuevoProducto';
import { BusquedaCompleta } from './Busqueda';
import { ClienteDeVenta, type RechazoDelReceptor } from './ClienteDeVenta';
import { Cobro } from './Cobro';
import type { PagoAEnviar } from './cobro';
import type { PedidoDeAutorizacion, TotalesDeVenta } from './cuentas';
import { DevolucionDeVenta } from './DevolucionDeVenta';
import {
  AYUDA_DE_AJUSTE,
  Autorizar,
  ConfirmarCancelacion,
  ConsultaDePrecio,
  DialogoNumero,
  ERROR_DE_AJUSTE,
  PonerPrecio,
  VentaPorRubro,
} from './Dialogos';
import type { EnvioDeLaVenta } from './envio_de_la_venta';
import type { AccionDeVenta, Producto, Renglon, VentaEnCurso } from './venta_en_curso';

export type CambioPendiente = { tipo: 'ajusteItem'; id: string; ajuste: Ajuste | null } | { tipo: 'ajusteGeneral'; ajuste: Ajuste | null };

export type DialogoAbierto =
  | { tag: 'ninguno' }
  | { tag: 'buscar'; texto: string }
  | { tag: 'alta-catalogo'; entrada: ResultadoDeCatalogo; codigo: string }
  | { tag: 'cantidad' }
  | { tag: 'ajuste-item' }
  | { tag: 'ajuste-total' }
  | { tag: 'autorizar-descuento'; cambio: CambioPendiente; pedido: PedidoDeAutorizacion }
  | { tag: 'poner-precio'; producto: Producto }
  | { tag: 'precio'; producto: Producto }
  | { tag: 'departamento' }
  | { tag: 'devolucion' }
  | { tag: 'cobro' }
  | { tag: 'cliente'; rechazo: RechazoDelReceptor | null; pagos: PagoAEnviar[] }
  | { tag: 'cancelar' }
  | { tag: 'turno' };

export function DialogoDeVenta({
  dialogo,
  venta,
  totales,
  marcado,
  info,
  maximoBp,
  envio,
  alCerrar,
  elegir,
  despachar,
  despacharYCerrar,
  quitarRenglon,
  aplicarAjuste,
  cancelarVenta,
  alVincular,
}: {
  dialogo: DialogoAbierto;
  venta: VentaEnCurso;
  totales: TotalesDeVenta;
  marcado: Renglon | null;
  info: InfoApp | null;
  maximoBp: number;
  envio: EnvioDeLaVenta;
  alCerrar: () => void;
  // Pone en la venta lo elegido en la búsqueda o recién dado de alta, con el lector vacío.
  elegir: (p: Producto) => void;
  despachar: (a: AccionDeVenta) => void;
  despacharYCerrar: (a: AccionDeVenta) => void;
  quitarRenglon: (r: Renglon | null) => void;
  aplicarAjuste: (cambio: CambioPendiente) => void;
  cancelarVenta: () => void;
  // "Vincular para facturar" del cobro: lo cierra y lleva a la cuenta.
  alVincular: () => void;
}) {
  const sesion = info?.sesion ?? null;
  // Cada diálogo con su clave: pasar de uno a otro arma el nuevo desde cero.
  switch (dialogo.tag) {
    case 'ninguno':
    case 'turno':
      return null;
    case 'buscar':
      return <BusquedaCompleta key="buscar" inicial={dialogo.texto} alCerrar={alCerrar} alElegir={elegir} />;
    case 'alta-catalogo':
      return (
        <NuevoProducto
          key="alta-catalogo"
          precarga={{ codigoBarras: dialogo.codigo, resultado: dialogo.entrada }}
          alCerrar={alCerrar}
          // La caja contesta el producto entero; el tipo del catálogo sólo nombra lo que usa su pestaña.
          alCrear={(p) => elegir(p as unknown as Producto)}
        />
      );
    case 'cantidad':
      if (!marcado) return null;
      return (
        <DialogoNumero
          key="cantidad"
          titulo="Cantidad"
          descripcion={marcado.descripcion}
          etiqueta={`Cuántas unidades (${marcado.unidad})`}
          ayuda="Se puede con decimales: 0,25 es un cuarto. Cero saca el ítem."
          inicial={cantidad_mostrar(marcado.cantidadMili)}
          alCerrar={alCerrar}
          aceptar={(t) => {
            if (t.trim() === '0') {
              quitarRenglon(marcado);
              alCerrar();
              return null;
            }
            const mili = milesimas_leer(t);
            if (mili === null) return 'Escribí una cantidad, por ejemplo 2 o 0,5.';
            const fuera = cifra_revisar('La cantidad', 'cantidad', mili);
            if (fuera) return fuera;
            despachar({ tipo: 'cantidad', id: marcado.id, cantidadMili: mili });
            alCerrar();
            return null;
          }}
        />
      );
    case 'ajuste-item':
    case 'ajuste-total': {
      const item = dialogo.tag === 'ajuste-item';
      if (item && !marcado) return null;
      return (
        <DialogoNumero
          key="ajuste"
          titulo={item ? 'Descuento o recargo del ítem' : 'Descuento o recargo de la venta'}
          descripcion={item ? marcado!.descripcion : 'Se aplica sobre el total, después de lo que tenga cada ítem.'}
          etiqueta="Descuento (−) o recargo (+)"
          ayuda={AYUDA_DE_AJUSTE}
          inicial={ajuste_para_editar(item ? marcado!.ajuste : venta.ajusteGeneral)}
          alCerrar={alCerrar}
          aceptar={(t) => {
            const a = ajuste_leer(t);
            if (a === 'invalido') return ERROR_DE_AJUSTE;
            if (a?.tipo === 'importe') {
              const fuera = cifra_revisar(a.direccion === 'descuento' ? 'El descuento' : 'El recargo', 'importe', a.cents);
              if (fuera) return fuera;
            }
            aplicarAjuste(item ? { tipo: 'ajusteItem', id: marcado!.id, ajuste: a } : { tipo: 'ajusteGeneral', ajuste: a });
            return null;
          }}
        />
      );
    }
    case 'autorizar-descuento':
      return (
        <Autorizar
          key="autorizar-descuento"
          pedido={dialogo.pedido}
          maximoBp={maximoBp}
          alCerrar={alCerrar}
          alAutorizar={(a) => {
            despachar({ tipo: 'autorizar', autorizacion: a, sentido: dialogo.pedido.sentido, hastaBp: Number(dialogo.pedido.totalBp) });
            despachar(dialogo.cambio);
            alCerrar();
          }}
        />
      );
    case 'poner-precio':
      return (
        <PonerPrecio
          key="poner-precio"
          producto={dialogo.producto}
          guardaEnElProducto={permiso_tiene(sesion, 'producto_precio')}
          alCerrar={alCerrar}
          alAgregar={(p, precioCents) => despacharYCerrar({ tipo: 'agregar', producto: p, id: crypto.randomUUID(), precioCents })}
        />
      );
    case 'precio':
      return <ConsultaDePrecio key="precio" producto={dialogo.producto} alCerrar={alCerrar} />;
    case 'departamento':
      return (
        <VentaPorRubro
          key="departamento"
          discriminaIva={info?.comercio?.discriminaIva === true}
          modoDevolucion={venta.modoDevolucion}
          alCerrar={alCerrar}
          alAgregar={(d, importeCents) => despacharYCerrar({ tipo: 'departamento', departamento: d, importeCents, id: crypto.randomUUID() })}
        />
      );
    case 'devolucion':
      return (
        <DevolucionDeVenta
          key="devolucion"
          renglones={venta.renglones}
          sinOriginal={permiso_tiene(sesion, 'venta_devolucion_sin_original')}
          notaCreditoAutomatica={(info?.vinculacion?.datosFiscales as { notaCreditoAutomatica?: boolean } | null)?.notaCreditoAutomatica === true}
          alCerrar={alCerrar}
          alSinOriginal={() => {
            if (!venta.modoDevolucion) despachar({ tipo: 'devolucion' });
            alCerrar();
          }}
          alDevolver={(renglones) => {
            despachar({ tipo: 'devolverRenglones', renglones });
            alCerrar();
          }}
        />
      );
    case 'cliente':
      return (
        <ClienteDeVenta
          key="cliente"
          cliente={venta.cliente}
          rechazo={dialogo.rechazo}
          enviando={envio.envio !== null}
          alCerrar={alCerrar}
          alElegir={(cliente) => {
            despachar({ tipo: 'cliente', cliente });
            alCerrar();
          }}
          alCerrarSinFactura={() => void envio.registrar({ pagos: dialogo.pagos, modoFactura: 'sin_factura' })}
        />
      );
    case 'cancelar':
      return <ConfirmarCancelacion key="cancelar" renglones={venta.renglones.length} desdeElCobro={false} alSeguir={alCerrar} alCancelar={cancelarVenta} />;
    case 'cobro': {
      const { congelada } = envio;
      return (
        <Cobro
          key="cobro"
          totales={congelada?.totales ?? totales}
          renglones={(congelada?.venta ?? venta).renglones}
          cliente={(congelada?.venta ?? venta).cliente}
          vinculacion={info?.vinculacion ?? null}
          puedeVincular={permiso_tiene(sesion, 'vinculacion_iniciar')}
          envio={envio.envio}
          rechazo={envio.rechazo}
          alVolver={alCerrar}
          alCancelarVenta={cancelarVenta}
          alConfirmar={(p) => void envio.registrar(p)}
          alVincular={alVincular}
        />
      );
    }
  }
}
