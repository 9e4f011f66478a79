// El envío de la venta cobrada: registrarla (con sus reintentos), pedir la factura y
// esperarla, y sacar el ticket. Mientras se envía, el cobro muestra la venta como estaba
// al confirmar; lo que la caja rechaza vuelve al diálogo que lo puede arreglar. Lo que se
// tipea mientras tanto (la pasada de la venta siguiente) espera a que el cobro se cierre,
// o a que se vea el rechazo.
import { useRef, useState, type RefObject } from 'react';
import { useTeclasRetenidas } from '../../comunes/teclas_retenidas';
import { cobro_en_curso, stock_bajo_minimo_releer } from '../../contexto/registros';
import { numero_de_venta_mostrar } from '../../formato/formato';
import type { Envio, ModoFactura, RechazoDelCobro } from './Cobro';
import type { PagoAEnviar } from './cobro';
import type { RechazoDelReceptor } from './ClienteDeVenta';
import { totales_calcular, type TotalesDeVenta } from './cuentas';
import { aviso_de_venta_poner, aviso_de_venta_sumar, motivo_sin_factura } from './avisos_de_venta';
import { imprimir_venta, nueva_venta_armar, rechazo_del_cobro, venta_facturar_esperando, venta_registrar_con_reintentos } from './registro';
import { hay_vendido, type AccionDeVenta, type VentaEnCurso } from './venta_en_curso';

export type PedidoDeEnvio = { pagos: PagoAEnviar[]; modoFactura: ModoFactura };

export function useEnvioDeLaVenta({
  ventaRef,
  despachar,
  alFaltarTurno,
  alRechazarElReceptor,
  alRechazar,
  alCobrar,
}: {
  ventaRef: RefObject<VentaEnCurso>;
  despachar: (a: AccionDeVenta) => void;
  // La caja contestó que no hay turno abierto: se abre y se vuelve a cobrar.
  alFaltarTurno: () => Promise<void>;
  // Los datos del cliente no sirven para la factura: se corrigen en su diálogo.
  alRechazarElReceptor: (rechazo: RechazoDelReceptor, pagos: PagoAEnviar[]) => void;
  // Cualquier otro rechazo vuelve al cobro, que lo muestra.
  alRechazar: () => void;
  alCobrar: () => void;
}) {
  const [envio, setEnvio] = useState<{ modo: ModoFactura; fase: Envio } | null>(null);
  const [congelada, setCongelada] = useState<{ venta: VentaEnCurso; totales: TotalesDeVenta } | null>(null);
  const [rechazo, setRechazo] = useState<RechazoDelCobro | null>(null);
  const clave = useRef<string | null>(null);
  useTeclasRetenidas(envio !== null);

  // La clave se elige una vez por venta y se repite en cada reintento, así la caja contesta
  // la venta ya guardada en vez de cobrarla dos veces. Se cambia recién cuando la venta
  // quedó guardada o se cancela.
  const enviando = useRef(false);
  const registrar = async ({ pagos, modoFactura }: PedidoDeEnvio, razon: string | null = null): Promise<void> => {
    if (enviando.current) return;
    enviando.current = true;
    const v = ventaRef.current;
    const t = totales_calcular(v);
    setCongelada({ venta: v, totales: t });
    setEnvio({ modo: modoFactura, fase: 'guardando' });
    setRechazo(null);
    const baja = cobro_en_curso.sumar();
    clave.current ??= crypto.randomUUID();
    const r = await venta_registrar_con_reintentos(nueva_venta_armar(v, t, pagos, modoFactura, clave.current));
    if (!r.ok) {
      enviando.current = false;
      baja();
      // Sin turno, el cobro sigue a la vista hasta que sale el diálogo del turno.
      if (r.codigo === 'sin_turno_abierto') await alFaltarTurno();
      setEnvio(null);
      setCongelada(null);
      if (r.codigo === 'sin_turno_abierto') return;
      if (r.campo === 'receptor' || r.campo?.startsWith('receptor.')) {
        const campo = r.campo === 'receptor.nombre' ? 'nombre' : r.campo === 'receptor.condicionIva' ? 'condicionIva' : 'docNro';
        return alRechazarElReceptor({ error: r.error, campo, sinFactura: modoFactura === 'facturar' }, pagos);
      }
      if (r.campo === 'modoFactura' && modoFactura === 'facturar') return registrar({ pagos, modoFactura: 'sin_factura' }, r.error);
      setRechazo(rechazo_del_cobro(r));
      return alRechazar();
    }
    clave.current = null;
    stock_bajo_minimo_releer();
    const registrada = r.data;
    despachar({ tipo: 'nueva', numero: registrada.numeroLocal + 1 });
    const soloDevuelve = !hay_vendido(v);
    let fiscal: { comprobante: string | null; aviso: string | null } = { comprobante: null, aviso: null };
    if (modoFactura === 'facturar') {
      setEnvio({ modo: modoFactura, fase: 'cae' });
      fiscal = await venta_facturar_esperando(registrada.id, soloDevuelve);
    } else if (razon) {
      const m = motivo_sin_factura(razon);
      if (m) fiscal.aviso = `${soloDevuelve ? 'Sin nota de crédito' : 'Sin factura'} · ${m}`;
    }
    enviando.current = false;
    setEnvio(null);
    setCongelada(null);
    const base = {
      ventaId: registrada.id,
      titulo: `Venta ${numero_de_venta_mostrar(registrada.numeroLocal)} cobrada`,
      comprobante: fiscal.comprobante,
      advertencias: [...registrada.avisos, ...(fiscal.aviso ? [fiscal.aviso] : [])],
    };
    aviso_de_venta_poner(base);
    alCobrar();
    void imprimir_venta(registrada.id, pagos).then((advertencias) => {
      aviso_de_venta_sumar(base, advertencias);
      baja();
    });
  };

  return {
    envio,
    congelada,
    rechazo,
    registrar,
    olvidarRechazo: () => setRechazo(null),
    // La venta se canceló: la próxima es otra y lleva otra clave.
    olvidarClave: () => {
      clave.current = null;
    },
  };
}

export type EnvioDeLaVenta = ReturnType<typeof useEnvioDeLaVenta>;
