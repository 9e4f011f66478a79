// Abrir el turno con el efectivo con que arranca la caja.
import { useState } from 'react';
import { CajaDeFalla } from '../comunes/CajaDeFalla';
import { CampoDeNumero } from '../comunes/CampoDeNumero';
import { Dialogo } from '../comunes/Dialogo';
import { useTeclasRetenidas } from '../comunes/teclas_retenidas';
import { useContextoApp } from '../contexto/ContextoApp';
import { comando_llamar } from '../puente/comando';
import { revisar_apertura } from './turnos';

export function AbrirTurno({ alCerrar, alAbrir }: { alCerrar: () => void; alAbrir: () => void }) {
  const ctx = useContextoApp();
  const [texto, setTexto] = useState('');
  const [error, setError] = useState<{ error: string; ayuda?: string; enCampo: boolean } | null>(null);
  const [abriendo, setAbriendo] = useState(false);
  // Abierto, el diálogo se va y lo que se tipeó mientras tanto (el Enter que cobra) es de lo
  // que sigue: el cobro, cuando se abrió para cobrar.
  useTeclasRetenidas(abriendo);
  const abrir = async () => {
    if (abriendo) return;
    const leido = revisar_apertura(texto);
    if ('error' in leido) return setError({ error: leido.error, enCampo: true });
    setAbriendo(true);
    const r = await comando_llamar('turno_abrir', { datos: { inicialCents: leido.cents } });
    // Un turno ya abierto por la misma persona cuenta como abierto.
    if (!r.ok && r.codigo !== 'turno_ya_abierto') {
      setAbriendo(false);
      return setError({ error: r.error, ayuda: r.ayuda, enCampo: r.campo === 'inicialCents' });
    }
    await ctx.refrescar();
    alAbrir();
  };
  return (
    <Dialogo
      titulo="Abrir turno"
      alCerrar={abriendo ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" onClick={alCerrar} disabled={abriendo}>
            Cancelar
          </button>
          <button type="button" className="primario" onClick={() => void abrir()} disabled={abriendo}>
            {abriendo ? 'Abriendo…' : 'Abrir turno'}
          </button>
        </>
      }
    >
      <p className="descripcion">El efectivo con que arranca la caja.</p>
      <CampoDeNumero
        etiqueta="Efectivo inicial"
        valor={texto}
        invalido={error?.enCampo === true}
        foco
        alCambiar={(t) => {
          setTexto(t);
          setError(null);
        }}
        alEnter={() => void abrir()}
      />
      {error && <CajaDeFalla falla={error} />}
    </Dialogo>
  );
}
