// Lo de los datos del comercio y la facturación que vive en la tarjeta de la cuenta: la
// oferta de mandarle a la cuenta los datos de esta caja cuando la cuenta no los tiene, y la
// tarjeta "Facturación" con la nota de crédito automática.
import { useEffect, useState } from 'react';
import { CajaDeFalla } from '../../../comunes/CajaDeFalla';
import { useMontada } from '../../../comunes/lectura';
import { useContextoApp } from '../../../contexto/ContextoApp';
import { comando_llamar } from '../../../puente/comando';
import { Interruptor, Marcadores, TarjetaDeSeccion } from '../comunes';
import type { FalloDeComando } from './cuenta';
import { Bloque, useAjustes, useUnaALaVez } from './piezas';

export type EstadoDelComercio = { cuentaTieneDatos: boolean; cajaTieneDatos: boolean; cuitCoincide: boolean | null };
export type ResultadoDeSubida = 'guardado' | 'ya_tenia' | 'cuit_distinto' | 'sin_cuenta_fiscal';

export function oferta_de_comercio(e: EstadoDelComercio | null, resultado: ResultadoDeSubida | null): {
  aviso: string | null;
} | null {
  if (!e || resultado === 'guardado' || e.cuentaTieneDatos || !e.cajaTieneDatos) return null;
  if (resultado === 'sin_cuenta_fiscal') return { aviso: 'Tu cuenta de Brasvolen no tiene su situación fiscal configurada.' };
  if (resultado === 'cuit_distinto' || e.cuitCoincide === false) return { aviso: 'El CUIT de la caja no es el de tu cuenta.' };
  return { aviso: null };
}

export function OfertaDeComercio() {
  const [estado, setEstado] = useState<EstadoDelComercio | null>(null);
  const [resultado, setResultado] = useState<ResultadoDeSubida | null>(null);
  const [fallo, setFallo] = useState<FalloDeComando | null>(null);
  const { corriendo: subiendo, correr } = useUnaALaVez();
  const montada = useMontada();

  useEffect(() => {
    void comando_llamar('vinculacion_comercio_estado').then((r) => {
      if (montada() && r.ok) setEstado(r.data);
    });
  }, [montada]);

  const oferta = oferta_de_comercio(estado, resultado);
  if (!oferta) return null;

  const subir = () =>
    correr(
      () => comando_llamar('vinculacion_comercio_subir'),
      (r) => {
        setResultado(r.ok ? r.data.resultado : null);
        setFallo(r.ok ? null : r);
      },
    );

  return (
    <Bloque>
      <p>Tu cuenta no tiene los datos del comercio.</p>
      {oferta.aviso && <p className="texto-peligro">{oferta.aviso}</p>}
      <CajaDeFalla falla={fallo} />
      <button type="button" disabled={subiendo} onClick={subir}>
        {subiendo ? 'Usando los datos de la caja…' : 'Usar los de esta caja'}
      </button>
    </Bloque>
  );
}

export type ConfigFacturacion = { notaCreditoAutomatica: boolean };

export function TarjetaDeFacturacion() {
  const { refrescar } = useContextoApp();
  const { ajustes, cambiar } = useAjustes('facturacion_config_ver', 'facturacion_config_guardar', refrescar);
  return (
    <TarjetaDeSeccion titulo="Facturación">
      {ajustes.tag === 'cargando' && <Marcadores cantidad={1} />}
      {ajustes.tag === 'sin-leer' && <CajaDeFalla falla={ajustes.fallo} />}
      {ajustes.tag === 'lista' && (
        <>
          <Interruptor
            id="facturacion-nota-credito"
            etiqueta="Nota de crédito automática en las devoluciones"
            encendido={ajustes.config.notaCreditoAutomatica}
            deshabilitado={ajustes.guardando}
            ocupado={ajustes.guardando}
            alCambiar={(v) => cambiar('notaCreditoAutomatica', v)}
          />
          <CajaDeFalla falla={ajustes.fallo} />
        </>
      )}
    </TarjetaDeSeccion>
  );
}
