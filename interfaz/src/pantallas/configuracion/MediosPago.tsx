// Los medios de pago que ve el vendedor en el cobro: nombre, tipo, descuento, si están
// activos y su orden, que también les da la tecla.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useLectura } from '../../comunes/lectura';
import { numero_leer, numero_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { Marcadores } from './comunes';
import {
  TIPOS_DE_MEDIO,
  ajuste_texto,
  etiqueta_de_tipo,
  lista_de_nombres,
  medio_mover,
  medios_ordenar,
  tecla_de,
  type MedioDePago,
} from './medios_pago';
import { LARGOS } from '../../comunes/largos';

export function MediosPago() {
  const avisar = useAvisar();
  const { dato, falla, releer: leer, cambiar } = useLectura('medios_pago_listar', { incluirInactivos: true });
  const medios = useMemo(() => dato && medios_ordenar(dato), [dato]);
  const [recargos, setRecargos] = useState<string[]>([]);
  const [dialogo, setDialogo] = useState<MedioDePago | 'nuevo' | null>(null);
  const [enfocar, setEnfocar] = useState<string | null>(null);
  const tabla = useRef<HTMLTableElement>(null);

  useEffect(() => {
    void comando_llamar('medios_pago_aviso_recargos').then((r) => r.ok && setRecargos(r.data));
  }, []);

  useEffect(() => {
    if (!enfocar) return;
    const el = tabla.current?.querySelector<HTMLButtonElement>(`[data-mover="${enfocar}"]:not([disabled])`)
      ?? tabla.current?.querySelector<HTMLButtonElement>(`[data-mover^="${enfocar.split(':')[0]}:"]:not([disabled])`);
    el?.focus();
    setEnfocar(null);
  }, [enfocar, medios]);

  const reemplazar = (m: MedioDePago) =>
    cambiar((l) => (l.some((x) => x.id === m.id) ? l.map((x) => (x.id === m.id ? m : x)) : [...l, m]));

  async function editar(m: MedioDePago, datos: Record<string, unknown>) {
    const r = await comando_llamar('medio_pago_editar', { id: m.id, datos });
    if (r.ok) return reemplazar(r.data);
    avisar(r.error, r.ayuda, 'error');
    leer();
  }

  async function mover(m: MedioDePago, hacia: -1 | 1) {
    if (!medios) return;
    const nueva = medio_mover(medios, m.id, hacia);
    if (!nueva) return;
    cambiar(() => nueva);
    const activos = nueva.filter((x) => x.activo);
    const pos = activos.findIndex((x) => x.id === m.id);
    setEnfocar(pos === 0 ? `${m.id}:bajar` : `${m.id}:subir`);
    const r = await comando_llamar('medio_pago_reordenar', { ids: nueva.map((x) => x.id) });
    if (!r.ok) {
      avisar('No se pudo cambiar el orden.', r.error, 'error');
      leer();
    }
  }

  async function cerrar_recargos() {
    const previos = recargos;
    setRecargos([]);
    const r = await comando_llamar('medios_pago_aviso_recargos_cerrar');
    if (!r.ok) setRecargos(previos);
  }

  const agregar = (
    <button type="button" onClick={() => setDialogo('nuevo')}>
      Agregar medio
    </button>
  );

  let cuerpo;
  if (!medios) cuerpo = falla ? <CajaDeFalla falla={falla} reintentar={leer} /> : <Marcadores />;
  else if (medios.length === 0)
    cuerpo = (
      <div className="vacio">
        <strong>Esta caja no tiene medios de pago</strong>
        <p>Cargá el primero y el vendedor ya lo va a tener con su tecla.</p>
        {agregar}
      </div>
    );
  else {
    const activos = medios.filter((m) => m.activo);
    cuerpo = (
      <>
        <div className="barra-de-tabla">
          <span className="tenue">Ordenalos con las flechas o Alt+↑ y Alt+↓.</span>
          {agregar}
        </div>
        <table ref={tabla} className="tabla">
          <thead>
            <tr>
              <th>Tecla</th>
              <th>Nombre</th>
              <th>Tipo</th>
              <th>Ajuste</th>
              <th>Activo</th>
              <th>Orden</th>
            </tr>
          </thead>
          <tbody>
            {medios.map((m) => {
              const pos = activos.indexOf(m) + 1;
              const tecla = m.activo ? tecla_de(pos) : null;
              const teclas = (e: KeyboardEvent) => {
                if (!m.activo || !e.altKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
                e.preventDefault();
                void mover(m, e.key === 'ArrowUp' ? -1 : 1);
              };
              return (
                <tr key={m.id} className={m.activo ? undefined : 'tenue'} onKeyDown={teclas}>
                  <td>
                    {m.activo &&
                      (tecla ? (
                        <kbd title={`En el panel de cobro se elige con la tecla ${tecla}`}>{tecla}</kbd>
                      ) : (
                        pos
                      ))}
                  </td>
                  <td>
                    <NombreEditable medio={m} alGuardar={(nombre) => void editar(m, { nombre })} />
                    {!m.activo && <span className="insignia">Desactivado</span>}
                  </td>
                  <td>{etiqueta_de_tipo(m.tipo)}</td>
                  <td>
                    <button
                      type="button"
                      className="enlace"
                      aria-label={`Cambiar el ajuste de ${m.nombre}`}
                      title="Descuento de este medio"
                      onClick={() => setDialogo(m)}
                    >
                      {ajuste_texto(m.descuentoBp)}
                    </button>
                  </td>
                  <td>
                    <button
                      type="button"
                      role="switch"
                      className="interruptor-solo"
                      aria-checked={m.activo}
                      aria-label={`${m.activo ? 'Desactivar' : 'Activar'} ${m.nombre}`}
                      onClick={() => void editar(m, { activo: !m.activo })}
                    >
                      <span className="perilla" />
                    </button>
                  </td>
                  <td className="orden">
                    {m.activo && (
                      <>
                        <button
                          type="button"
                          data-mover={`${m.id}:subir`}
                          aria-label={`Subir ${m.nombre}`}
                          title="Subir (Alt+↑)"
                          disabled={pos === 1}
                          onClick={() => void mover(m, -1)}
                        >
                          ↑
                        </button>
                        <button
                          type="button"
                          data-mover={`${m.id}:bajar`}
                          aria-label={`Bajar ${m.nombre}`}
                          title="Bajar (Alt+↓)"
                          disabled={pos === activos.length}
                          onClick={() => void mover(m, 1)}
                        >
                          ↓
                        </button>
                      </>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </>
    );
  }

  return (
    <div>
      {recargos.length > 0 && (
        <div className="advertencia" role="status">
          <span>Quitamos el recargo de {lista_de_nombres(recargos)}: la ley no permite cobrar distinto con tarjeta.</span>
          <button type="button" onClick={() => void cerrar_recargos()}>
            Entendido
          </button>
        </div>
      )}
      {cuerpo}
      {dialogo && (
        <DialogoDeMedio
          medio={dialogo === 'nuevo' ? null : dialogo}
          alCerrar={() => setDialogo(null)}
          alGuardar={(m) => {
            reemplazar(m);
            setDialogo(null);
          }}
        />
      )}
    </div>
  );
}

function NombreEditable({ medio, alGuardar }: { medio: MedioDePago; alGuardar: (n: string) => void }) {
  const [editando, setEditando] = useState(false);
  const [texto, setTexto] = useState(medio.nombre);
  const hecho = useRef(false);
  if (!editando)
    return (
      <button
        type="button"
        className="enlace nombre"
        title="Cambiar el nombre"
        onClick={() => {
          hecho.current = false;
          setTexto(medio.nombre);
          setEditando(true);
        }}
      >
        {medio.nombre}
      </button>
    );
  const terminar = (guardar: boolean) => {
    if (hecho.current) return;
    hecho.current = true;
    setEditando(false);
    const t = texto.trim();
    if (guardar && t !== '' && t !== medio.nombre) alGuardar(t);
  };
  return (
    <input
      autoFocus
      aria-label={`Nombre de ${medio.nombre}`}
      maxLength={LARGOS['medioPago.nombre']}
      value={texto}
      onChange={(e) => setTexto(e.target.value)}
      onBlur={() => terminar(true)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') terminar(true);
        if (e.key === 'Escape') {
          e.stopPropagation();
          terminar(false);
        }
      }}
    />
  );
}

function DialogoDeMedio({
  medio,
  alCerrar,
  alGuardar,
}: {
  medio: MedioDePago | null;
  alCerrar: () => void;
  alGuardar: (m: MedioDePago) => void;
}) {
  const [nombre, setNombre] = useState(medio?.nombre ?? '');
  const [tipo, setTipo] = useState(medio?.tipo ?? 'otro');
  const [ajuste, setAjuste] = useState(medio && medio.descuentoBp > 0 ? 'descuento' : 'ninguno');
  const [porcentaje, setPorcentaje] = useState(medio && medio.descuentoBp > 0 ? numero_mostrar(medio.descuentoBp / 100) : '');
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);

  async function guardar(e: React.FormEvent) {
    e.preventDefault();
    if (guardando) return;
    if (nombre.trim() === '') return setFalla({ error: 'Poné cómo se llama el medio.' });
    let descuentoBp = 0;
    if (ajuste === 'descuento') {
      const n = numero_leer(porcentaje);
      if (n === null || n <= 0 || n > 50)
        return setFalla({ error: 'El porcentaje tiene que ser mayor a 0 % y no puede pasar el 50 %.' });
      descuentoBp = Math.round(n * 100);
    }
    setGuardando(true);
    const r = medio
      ? await comando_llamar('medio_pago_editar', { id: medio.id, datos: { nombre: nombre.trim(), descuentoBp } })
      : await comando_llamar('medio_pago_crear', { datos: { nombre: nombre.trim(), tipo, descuentoBp } });
    setGuardando(false);
    if (!r.ok) return setFalla(falla_de(r));
    alGuardar(r.data);
  }

  return (
    <Dialogo titulo={medio ? `Editar ${medio.nombre}` : 'Nuevo medio de pago'} alCerrar={guardando ? undefined : alCerrar}>
      <p>
        {medio
          ? 'El tipo no se puede cambiar: de él cuelgan el vuelto, el arqueo y el resumen de turno.'
          : 'Va al final de la lista, para no correr de lugar los que el vendedor ya tiene aprendidos.'}
      </p>
      <form onSubmit={(e) => void guardar(e)} noValidate>
        <CajaDeFalla falla={falla} />
        <div className="campo">
          <label htmlFor="medio-nombre">Nombre</label>
          <input
            id="medio-nombre"
            data-foco-inicial
            placeholder="Mercado Pago"
            maxLength={LARGOS['medioPago.nombre']}
            value={nombre}
            onChange={(e) => setNombre(e.target.value)}
          />
        </div>
        <div className="campo">
          <label htmlFor="medio-tipo">Tipo</label>
          <select id="medio-tipo" value={tipo} disabled={!!medio} onChange={(e) => setTipo(e.target.value)}>
            {TIPOS_DE_MEDIO.map(([k, v]) => (
              <option key={k} value={k}>
                {v}
              </option>
            ))}
          </select>
          {!medio && <small>Decide el vuelto, el arqueo y cómo se factura. No se puede cambiar después.</small>}
        </div>
        <div className="campo">
          <label htmlFor="medio-ajuste">Ajuste</label>
          <div className="fila-de-campos">
            <select id="medio-ajuste" value={ajuste} onChange={(e) => setAjuste(e.target.value)}>
              <option value="ninguno">Ninguno</option>
              <option value="descuento">Descuento</option>
            </select>
            {ajuste === 'descuento' && (
              <span className="con-sufijo">
                <input
                  aria-label="Porcentaje del descuento"
                  inputMode="decimal"
                  placeholder="10"
                  value={porcentaje}
                  onChange={(e) => setPorcentaje(e.target.value)}
                />
                <span>%</span>
              </span>
            )}
          </div>
          <small>Se resta sola del total cuando se cobra con este medio: de 0,01 % a 50 %.</small>
        </div>
        <div className="acciones">
          <button type="button" disabled={guardando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" className="primario" disabled={guardando}>
            {guardando ? 'Guardando…' : medio ? 'Guardar' : 'Crear medio'}
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

