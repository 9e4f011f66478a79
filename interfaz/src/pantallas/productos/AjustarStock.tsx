// El diálogo "Ajustar stock": suma o resta con un motivo; los motivos que sólo restan
// fijan el sentido.
import { useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { Campo } from '../../comunes/piezas';
import { cantidad_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import type { Producto } from './catalogo';
import { LARGO_DEL_DETALLE, MOTIVOS, ajuste_revisar, milesimas_de, motivo_de, type FormularioAjuste } from './formularios';

export function AjustarStock({
  producto,
  alAjustar,
  alCerrar,
}: {
  producto: Producto;
  alAjustar: (saldoMili: number) => void;
  alCerrar: () => void;
}) {
  const avisar = useAvisar();
  const [f, setF] = useState<FormularioAjuste>({ sentido: 'resta', cantidad: '', motivo: 'conteo', detalle: '' });
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);
  const motivo = motivo_de(f.motivo);
  const sentido = motivo.soloResta ? 'resta' : f.sentido;
  const mili = milesimas_de(f.cantidad);
  const resultado = mili !== null && mili > 0 ? producto.stockMili + (sentido === 'resta' ? -mili : mili) : null;

  async function guardar() {
    if (enviando) return;
    const r = ajuste_revisar(producto.id, f);
    if (!r.ok) {
      setFalla(r.falla);
      document.getElementById(`ajuste-${r.falla.campo}`)?.focus();
      return;
    }
    setEnviando(true);
    setFalla(null);
    const g = await comando_llamar('stock_ajustar', { datos: r.valor });
    setEnviando(false);
    if (!g.ok) {
      const c = g.campo === 'cantidadMili' ? 'cantidad' : g.campo;
      setFalla({ error: g.error, ayuda: g.ayuda, campo: c });
      if (c) document.getElementById(`ajuste-${c}`)?.focus();
      return;
    }
    avisar(`Stock de ${producto.nombre} ajustado.`);
    alAjustar(g.data.saldoMili);
  }

  const invalido = (c: string) => falla?.campo === c;
  return (
    <Dialogo
      titulo="Ajustar stock"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={enviando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" form="form-ajuste" className="primario" disabled={enviando}>
            {enviando ? 'Guardando…' : 'Guardar ajuste'}
          </button>
        </>
      }
    >
      <p>
        {producto.nombre}: hoy hay {cantidad_mostrar(producto.stockMili)}.
      </p>
      <form
        id="form-ajuste"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void guardar();
        }}
      >
        <div className="campo">
          <span id="ajuste-sentido">¿Sumás o restás?</span>
          <div className="segmentado" role="group" aria-labelledby="ajuste-sentido">
            <button
              type="button"
              aria-pressed={sentido === 'suma'}
              disabled={motivo.soloResta}
              onClick={() => setF((x) => ({ ...x, sentido: 'suma' }))}
            >
              Sumar
            </button>
            <button type="button" aria-pressed={sentido === 'resta'} onClick={() => setF((x) => ({ ...x, sentido: 'resta' }))}>
              Restar
            </button>
          </div>
        </div>
        <Campo
          id="ajuste-cantidad"
          etiqueta="Cantidad"
          invalido={invalido('cantidad')}
          ayuda={
            resultado !== null ? (
              <span className={resultado < 0 ? 'texto-peligro' : undefined}>Va a quedar en {cantidad_mostrar(resultado)}</span>
            ) : undefined
          }
        >
          {(p) => (
            <input
              {...p}
              data-foco-inicial
              inputMode="decimal"
              placeholder="3"
              value={f.cantidad}
              onChange={(e) => setF((x) => ({ ...x, cantidad: e.target.value }))}
            />
          )}
        </Campo>
        <Campo id="ajuste-motivo" etiqueta="Motivo" ayuda={motivo.ayuda ?? undefined}>
          {(p) => (
            <select
              {...p}
              value={motivo.valor}
              onChange={(e) => {
                const m = motivo_de(e.target.value);
                setF((x) => ({ ...x, motivo: m.valor, sentido: m.soloResta ? 'resta' : x.sentido }));
              }}
            >
              {MOTIVOS.map((m) => (
                <option key={m.valor} value={m.valor}>
                  {m.etiqueta}
                </option>
              ))}
            </select>
          )}
        </Campo>
        <Campo id="ajuste-detalle" etiqueta={motivo.valor === 'otro' ? 'Aclaración' : 'Aclaración (opcional)'} invalido={invalido('detalle')}>
          {(p) => (
            <input
              {...p}
              maxLength={LARGO_DEL_DETALLE}
              value={f.detalle}
              onChange={(e) => setF((x) => ({ ...x, detalle: e.target.value }))}
            />
          )}
        </Campo>
        {falla && <CajaDeFalla falla={falla} />}
      </form>
    </Dialogo>
  );
}
