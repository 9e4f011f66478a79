// El área protegida: reiniciar la caja, que exporta todo a un archivo y la deja como
// recién instalada. Se confirma escribiendo la palabra.
import { useEffect, useRef, useState } from 'react';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useContextoApp } from '../../contexto/ContextoApp';
import { vinculacion_de } from '../../contexto/instantanea';
import { comando_llamar } from '../../puente/comando';
import { evento_escuchar } from '../../puente/eventos';
import { TarjetaDeSeccion, type VentasSinCobrar } from './comunes';
import { DESCRIPCIONES } from './secciones';

export const PALABRA = 'REINICIAR';
export const confirmacion_vale = (texto: string) => texto.trim() === PALABRA;

const FASES: Record<string, string> = {
  exportando: 'Exportando…',
  verificando: 'Verificando el archivo…',
  reiniciando: 'Reiniciando…',
};

export function fase_de(payload: unknown): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const f = (payload as { fase?: unknown }).fase;
  return typeof f === 'string' && f in FASES ? f : null;
}

function DialogoDeReinicio({ sinCobrar, descartarVentas, alCerrar }: VentasSinCobrar & { alCerrar: () => void }) {
  const { refrescar } = useContextoApp();
  const [texto, setTexto] = useState('');
  const [falla, setFalla] = useState<Falla | null>(null);
  const [fase, setFase] = useState<string | null>(null);
  const abierto = useRef(true);
  useEffect(() => {
    const baja = evento_escuchar('caja-reinicio-fase', (d) => {
      const f = fase_de(d);
      if (f && abierto.current) setFase(f);
    });
    return () => {
      abierto.current = false;
      baja();
    };
  }, []);
  const corriendo = fase !== null;

  async function reiniciar(e: React.FormEvent) {
    e.preventDefault();
    if (corriendo || !confirmacion_vale(texto)) return;
    setFase('exportando');
    setFalla(null);
    const r = await comando_llamar('caja_reiniciar', { confirmacion: texto.trim() });
    if (!abierto.current) return;
    setFase(null);
    if (!r.ok) {
      setFalla(falla_de(r));
      if (r.codigo === 'turno_ya_abierto' || r.campo === 'vinculacion') await refrescar();
      return;
    }
    descartarVentas();
    await refrescar();
    alCerrar();
  }

  const enCampo = falla?.campo === 'confirmacion';
  return (
    <Dialogo titulo="¿Reiniciar la caja?" alCerrar={corriendo ? undefined : alCerrar}>
      <p>
        Se exportan todos los datos a un archivo y se quitan de la caja: los usuarios, la configuración, los productos, los
        clientes, las ventas, los turnos y los respaldos.{' '}
        <strong className="texto-peligro">La caja queda como recién instalada y no se puede deshacer, salvo con el archivo.</strong>
      </p>
      <p>
        El archivo se guarda en la carpeta de archivos de la caja.{sinCobrar > 0 && ' Se descartan las ventas sin cobrar.'}
      </p>
      <form noValidate onSubmit={(e) => void reiniciar(e)}>
        <div className="campo">
          <label htmlFor="reiniciar-caja-confirmacion">Escribí REINICIAR para confirmar</label>
          <input
            id="reiniciar-caja-confirmacion"
            data-foco-inicial
            autoComplete="off"
            aria-invalid={enCampo ? true : undefined}
            value={texto}
            disabled={corriendo}
            onChange={(e) => {
              setTexto(e.target.value);
              if (enCampo) setFalla(null);
            }}
          />
          {enCampo && <small className="texto-peligro">{falla!.error}</small>}
        </div>
        {!enCampo && <CajaDeFalla falla={falla} />}
        <div className="acciones">
          <button type="button" disabled={corriendo} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" className="destructivo" disabled={corriendo || !confirmacion_vale(texto)}>
            {fase ? FASES[fase] : 'Reiniciar la caja'}
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

export function AreaProtegida(ventas: VentasSinCobrar) {
  const { estado } = useContextoApp();
  const [abierto, setAbierto] = useState(false);
  const info = estado.tag === 'ok' ? estado.info : null;
  const vinculada = info?.modo === 'produccion' || vinculacion_de(estado).vinculada;
  const motivos: string[] = [];
  if (vinculada) motivos.push('Para reiniciar la caja, primero desvinculala de Brasvolen Zevevive.');
  if (info?.turnoAbierto) motivos.push('Cerrá el turno para reiniciar la caja.');
  return (
    <TarjetaDeSeccion titulo="Área protegida" descripcion={DESCRIPCIONES['area-protegida']} peligro>
      <div className="fila-de-accion">
        <div>
          <strong>Reiniciar la caja</strong>
          <p className="tenue">Exporta todos los datos a un archivo y deja la caja como recién instalada.</p>
        </div>
        <button type="button" className="destructivo" disabled={motivos.length > 0} onClick={() => setAbierto(true)}>
          Reiniciar la caja…
        </button>
      </div>
      {motivos.map((m) => (
        <p key={m} className="texto-peligro">
          {m}
        </p>
      ))}
      {abierto && <DialogoDeReinicio {...ventas} alCerrar={() => setAbierto(false)} />}
    </TarjetaDeSeccion>
  );
}
