// La solapa "Rubros": la grilla de departamentos del mostrador, con el nombre y el IVA
// editables en el lugar, el orden con flechas o Alt+↑/↓, las bajas y el alta. Un cambio
// que falla relee todo, así la grilla nunca muestra un orden que no quedó guardado.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Confirmar, Dialogo } from '../../comunes/Dialogo';
import { Campo, FilasFantasma, Insignia, MenuDeAcciones } from '../../comunes/piezas';
import { useSesionYComercio } from '../../comunes/sesion';
import { alicuota_etiqueta } from '../../dinero/alicuotas';
import { comando_llamar } from '../../puente/comando';
import { OpcionesDeAlicuota } from './OpcionesDeAlicuota';
import { rubro_mover, rubros_activos, rubros_inactivos, type Departamento } from './rubros';
import { LARGOS } from '../../comunes/largos';

function Nombre({ rubro, editable, guardar }: { rubro: Departamento; editable: boolean; guardar: (nombre: string) => void }) {
  const [editando, setEditando] = useState(false);
  const [texto, setTexto] = useState(rubro.nombre);
  const cancelado = useRef(false);
  if (!editable) return <>{rubro.nombre}</>;
  if (!editando)
    return (
      <button
        type="button"
        className="enlace-de-fila"
        title="Cambiar el nombre"
        onClick={() => {
          cancelado.current = false;
          setTexto(rubro.nombre);
          setEditando(true);
        }}
      >
        {rubro.nombre}
      </button>
    );
  return (
    <input
      autoFocus
      aria-label={`Nombre de ${rubro.nombre}`}
      maxLength={LARGOS['departamento.nombre']}
      value={texto}
      onChange={(e) => setTexto(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
        if (e.key === 'Escape') {
          e.stopPropagation();
          cancelado.current = true;
          (e.target as HTMLInputElement).blur();
        }
      }}
      onBlur={() => {
        setEditando(false);
        const t = texto.trim();
        if (cancelado.current || t === '' || t === rubro.nombre) return;
        guardar(t);
      }}
    />
  );
}

function NuevoRubro({ alCrear, alCerrar }: { alCrear: (d: Departamento) => void; alCerrar: () => void }) {
  const { discrimina } = useSesionYComercio();
  const [nombre, setNombre] = useState('');
  const [alicuota, setAlicuota] = useState('VEINTIUNO');
  const [falla, setFalla] = useState<Falla | null>(null);
  const [enviando, setEnviando] = useState(false);
  const campo = useRef<HTMLInputElement>(null);

  async function crear() {
    if (enviando) return;
    const t = nombre.trim();
    if (t === '') {
      setFalla({ error: 'Poné cómo se llama el rubro.', campo: 'nombre' });
      return campo.current?.focus();
    }
    setEnviando(true);
    const r = await comando_llamar('departamento_crear', { datos: { nombre: t, alicuotaIva: alicuota } });
    setEnviando(false);
    if (!r.ok) {
      setFalla(falla_de(r));
      if (r.campo === 'nombre') campo.current?.focus();
      return;
    }
    alCrear(r.data);
  }

  return (
    <Dialogo
      titulo="Nuevo rubro"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={enviando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" form="form-nuevo-rubro" className="primario" disabled={enviando}>
            {enviando ? 'Guardando…' : 'Crear rubro'}
          </button>
        </>
      }
    >
      <p>Va al final de la grilla, para no correr de lugar los que el vendedor ya tiene aprendidos.</p>
      <form
        id="form-nuevo-rubro"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void crear();
        }}
      >
        <Campo etiqueta="Nombre" invalido={falla?.campo === 'nombre'}>
          {(p) => <input {...p} ref={campo} data-foco-inicial placeholder="Fiambrería" maxLength={LARGOS['departamento.nombre']} value={nombre} onChange={(e) => setNombre(e.target.value)} />}
        </Campo>
        {discrimina && (
          <Campo etiqueta="IVA con el que factura" ayuda="Es el IVA de toda la plata que se cobre por este rubro.">
            {(p) => (
              <select {...p} value={alicuota} onChange={(e) => setAlicuota(e.target.value)}>
                <OpcionesDeAlicuota />
              </select>
            )}
          </Campo>
        )}
        {falla && <CajaDeFalla falla={falla} />}
      </form>
    </Dialogo>
  );
}

export function Rubros() {
  const { puede, discrimina } = useSesionYComercio();
  const avisar = useAvisar();
  const [todos, setTodos] = useState<Departamento[]>([]);
  const [cargando, setCargando] = useState(true);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [movido, setMovido] = useState<string | null>(null);
  const [aBaja, setABaja] = useState<Departamento | null>(null);
  const [nuevo, setNuevo] = useState(false);
  const tabla = useRef<HTMLTableElement>(null);
  const editar = puede('departamento_editar');
  const baja = puede('departamento_baja');

  const cargar = useCallback(async () => {
    setCargando(true);
    const r = await comando_llamar('departamento_listar_todos');
    setCargando(false);
    setFalla(falla_de(r));
    setTodos(r.ok ? r.data : []);
  }, []);
  useEffect(() => void cargar(), [cargar]);

  const poner = (d: Departamento) => setTodos((l) => (l.some((x) => x.id === d.id) ? l.map((x) => (x.id === d.id ? d : x)) : [...l, d]));

  async function cambiar(d: Departamento, datos: Record<string, unknown>) {
    const r = await comando_llamar('departamento_editar', { id: d.id, datos });
    if (!r.ok) {
      avisar(r.error, r.ayuda, 'error');
      return void cargar();
    }
    poner(r.data);
  }

  async function mover(d: Departamento, paso: -1 | 1) {
    const m = rubro_mover(todos, d.id, paso);
    if (!m) return;
    setTodos(m.grilla);
    setMovido(d.id);
    for (const c of m.cambiados) {
      const r = await comando_llamar('departamento_editar', { id: c.id, datos: { orden: c.orden } });
      if (!r.ok) {
        avisar('No se pudo cambiar el orden.', r.error, 'error');
        return void cargar();
      }
    }
  }

  // Después de mover, el foco va a la flecha de subir del movido (o a la de bajar).
  useLayoutEffect(() => {
    if (!movido) return;
    const fila = tabla.current?.querySelector(`tr[data-id="${CSS.escape(movido)}"]`);
    const subir = fila?.querySelector<HTMLButtonElement>('button[data-flecha="subir"]');
    (subir && !subir.disabled ? subir : fila?.querySelector<HTMLButtonElement>('button[data-flecha="bajar"]'))?.focus();
    setMovido(null);
  }, [movido, todos]);

  async function darDeBaja(d: Departamento) {
    const r = await comando_llamar('departamento_baja', { id: d.id });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    void cargar();
  }

  async function reactivar(d: Departamento) {
    const r = await comando_llamar('departamento_reactivar', { id: d.id });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    poner(r.data);
  }

  const activos = rubros_activos(todos);
  const inactivos = rubros_inactivos(todos);
  const botonNuevo = puede('departamento_crear') && (
    <button type="button" className="primario" onClick={() => setNuevo(true)}>
      Nuevo rubro
    </button>
  );

  let cuerpo;
  if (falla && todos.length === 0) {
    cuerpo = (
      <CajaDeFalla falla={falla} reintentar={() => void cargar()} />
    );
  } else if (!cargando && todos.length === 0) {
    cuerpo = (
      <div className="vacio">
        <strong>Esta caja no tiene rubros</strong>
        {puede('departamento_crear') && (
          <>
            <p>Cargá el primero y el vendedor ya lo va a tener con la tecla $.</p>
            {botonNuevo}
          </>
        )}
      </div>
    );
  } else {
    cuerpo = (
      <table className="tabla" ref={tabla}>
        <thead>
          <tr>
            <th>Tecla</th>
            <th>Nombre</th>
            {discrimina && <th>IVA</th>}
            <th>Estado</th>
            {editar && <th>Orden</th>}
            {baja && (
              <th>
                <span className="solo-lector">Acciones</span>
              </th>
            )}
          </tr>
        </thead>
        <tbody>
          {cargando && todos.length === 0
            ? <FilasFantasma filas={3} columnas={6} />
            : [...activos, ...inactivos].map((d) => {
                const posicion = d.activo ? activos.indexOf(d) + 1 : 0;
                return (
                  <tr
                    key={d.id}
                    data-id={d.id}
                    className={d.activo ? undefined : 'apagada'}
                    onKeyDown={(e) => {
                      if (!editar || !d.activo || !e.altKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
                      e.preventDefault();
                      const paso = e.key === 'ArrowUp' ? -1 : 1;
                      if ((paso === -1 && posicion > 1) || (paso === 1 && posicion < activos.length)) void mover(d, paso);
                    }}
                  >
                    <td>
                      {posicion >= 1 && posicion <= 9 ? (
                        <kbd className="tecla-de-rubro" title={`En el mostrador se elige con la tecla ${posicion}`}>
                          {posicion}
                        </kbd>
                      ) : posicion > 9 ? (
                        <span className="cifra">{posicion}</span>
                      ) : null}
                    </td>
                    <td>
                      <Nombre rubro={d} editable={editar} guardar={(nombre) => void cambiar(d, { nombre })} />
                    </td>
                    {discrimina && (
                      <td>
                        {editar ? (
                          <select aria-label={`IVA de ${d.nombre}`} value={d.alicuotaIva} onChange={(e) => void cambiar(d, { alicuotaIva: e.target.value })}>
                            <OpcionesDeAlicuota />
                          </select>
                        ) : (
                          alicuota_etiqueta(d.alicuotaIva)
                        )}
                      </td>
                    )}
                    <td>{d.activo ? <Insignia tipo="ok">En la grilla</Insignia> : <Insignia>Dado de baja</Insignia>}</td>
                    {editar && (
                      <td className="flechas">
                        {d.activo ? (
                          <>
                            <button
                              type="button"
                              data-flecha="subir"
                              aria-label={`Subir ${d.nombre}`}
                              title="Subir (Alt+↑)"
                              disabled={posicion === 1}
                              onClick={() => void mover(d, -1)}
                            >
                              ↑
                            </button>
                            <button
                              type="button"
                              data-flecha="bajar"
                              aria-label={`Bajar ${d.nombre}`}
                              title="Bajar (Alt+↓)"
                              disabled={posicion === activos.length}
                              onClick={() => void mover(d, 1)}
                            >
                              ↓
                            </button>
                          </>
                        ) : (
                          <button type="button" onClick={() => void reactivar(d)}>
                            Volver a usar
                          </button>
                        )}
                      </td>
                    )}
                    {baja && (
                      <td className="acciones-de-fila">
                        {d.activo && (
                          <MenuDeAcciones
                            etiqueta={`Acciones de ${d.nombre}`}
                            items={[{ etiqueta: 'Dar de baja', destructivo: true, accion: () => setABaja(d) }]}
                          />
                        )}
                      </td>
                    )}
                  </tr>
                );
              })}
        </tbody>
      </table>
    );
  }

  return (
    <div className="rubros">
      <div className="barra-de-lista">
        <p className="introduccion">
          Las teclas del mostrador para cobrar lo que no está en el catálogo. El orden es el de la grilla que ve el vendedor
          {editar ? ': movelo con las flechas de cada fila o con Alt+↑ y Alt+↓.' : '.'}
        </p>
        {todos.length > 0 && botonNuevo}
      </div>
      {cuerpo}
      {aBaja && (
        <Confirmar
          titulo={`¿Sacar ${aBaja.nombre} de la grilla?`}
          texto="Deja de aparecer en el mostrador. Las ventas viejas lo siguen mostrando y lo podés volver a usar desde esta misma lista cuando quieras."
          no="No, dejalo"
          si="Sí, sacarlo"
          alConfirmar={() => void darDeBaja(aBaja)}
          alCerrar={() => setABaja(null)}
        />
      )}
      {nuevo && (
        <NuevoRubro
          alCerrar={() => setNuevo(false)}
          alCrear={(d) => {
            poner(d);
            setNuevo(false);
          }}
        />
      )}
    </div>
  );
}
