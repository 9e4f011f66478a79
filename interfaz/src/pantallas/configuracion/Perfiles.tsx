// Los perfiles: qué más puede un cajero además de vender y manejar su turno.
import { useMemo, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Confirmar, Dialogo } from '../../comunes/Dialogo';
import { enfocar_campo } from '../../comunes/campo_de_texto';
import { useLectura } from '../../comunes/lectura';
import { comando_llamar } from '../../puente/comando';
import { Marcadores, MenuDeFila } from './comunes';
import { TOPE_INICIAL, grupos_del_editor, tope_etiqueta, topes_de, type Perfil } from './usuarios';
import { LARGOS } from '../../comunes/largos';

const GRUPOS = grupos_del_editor();

function DialogoDePerfil({ perfil, alCerrar, alGuardar }: { perfil: Perfil | null; alCerrar: () => void; alGuardar: (p: Perfil) => void }) {
  const [nombre, setNombre] = useState(perfil?.nombre ?? '');
  const [acciones, setAcciones] = useState<string[]>(perfil?.acciones ?? []);
  const [tope, setTope] = useState(perfil?.descuentoMaxBp ?? TOPE_INICIAL);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const raiz = useRef<HTMLFormElement>(null);
  const conDescuento = acciones.includes('venta_descuento');

  async function guardar(e: React.FormEvent) {
    e.preventDefault();
    if (guardando) return;
    if (nombre.trim() === '') {
      setFalla({ error: 'Poné cómo se llama el perfil.', campo: 'nombre' });
      return enfocar_campo(raiz.current, 'nombre');
    }
    const datos = { nombre: nombre.trim(), acciones, descuentoMaxBp: conDescuento ? tope : null };
    setGuardando(true);
    const r = perfil
      ? await comando_llamar('perfil_editar', { id: perfil.id, datos })
      : await comando_llamar('perfil_crear', { datos });
    setGuardando(false);
    if (!r.ok) {
      setFalla(falla_de(r));
      return enfocar_campo(raiz.current, r.campo);
    }
    alGuardar(r.data);
  }

  const alternar = (id: string) => setAcciones(acciones.includes(id) ? acciones.filter((a) => a !== id) : [...acciones, id]);
  return (
    <Dialogo titulo={perfil ? `Editar ${perfil.nombre}` : 'Nuevo perfil'} alCerrar={guardando ? undefined : alCerrar} ancho="34rem">
      <p>Lo que marques acá lo puede hacer un cajero con este perfil, además de vender y manejar su turno.</p>
      <form ref={raiz} noValidate onSubmit={(e) => void guardar(e)}>
        <CajaDeFalla falla={falla} />
        <div className="campo">
          <label htmlFor="perfil-nombre">Nombre</label>
          <input
            id="perfil-nombre"
            data-campo="nombre"
            data-foco-inicial
            placeholder="Encargado de turno"
            maxLength={LARGOS['perfil.nombre']}
            aria-invalid={falla?.campo === 'nombre' ? true : undefined}
            value={nombre}
            onChange={(e) => {
              setNombre(e.target.value);
              if (falla?.campo === 'nombre') setFalla(null);
            }}
          />
        </div>
        <span className="etiqueta">Acciones ({acciones.length})</span>
        <div className="caja-de-acciones">
          {GRUPOS.map((g) => (
            <fieldset key={g.grupo}>
              <legend>{g.etiqueta}</legend>
              {g.acciones.map((a) => (
                <div key={a.id}>
                  <label className="casilla">
                    <input type="checkbox" checked={acciones.includes(a.id)} onChange={() => alternar(a.id)} />
                    {a.etiqueta}
                  </label>
                  {a.id === 'venta_descuento' && conDescuento && (
                    <div className="tope">
                      <span>Hasta</span>
                      <select aria-label="Hasta cuánto puede descontar" value={tope} onChange={(e) => setTope(Number(e.target.value))}>
                        {topes_de(perfil?.descuentoMaxBp ?? null).map((t) => (
                          <option key={t} value={t}>
                            {tope_etiqueta(t)}
                          </option>
                        ))}
                      </select>
                      <small>Vale también para recargos. Más, lo autoriza un administrador con su PIN.</small>
                    </div>
                  )}
                </div>
              ))}
            </fieldset>
          ))}
        </div>
        <div className="acciones">
          <button type="button" disabled={guardando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" className="primario" disabled={guardando}>
            {guardando ? 'Guardando…' : perfil ? 'Guardar' : 'Crear perfil'}
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

export function Perfiles() {
  const avisar = useAvisar();
  const { dato, falla, releer: leer, cambiar } = useLectura('perfil_listar');
  const perfiles = useMemo(() => dato && dato.filter((p) => p.activo), [dato]);
  const [dialogo, setDialogo] = useState<{ tipo: 'editar' | 'borrar'; perfil: Perfil | null } | null>(null);

  if (!perfiles) return falla ? <CajaDeFalla falla={falla} reintentar={leer} /> : <Marcadores />;
  return (
    <div>
      <div className="barra-de-tabla">
        <span />
        <button type="button" onClick={() => setDialogo({ tipo: 'editar', perfil: null })}>
          Nuevo perfil
        </button>
      </div>
      {perfiles.length === 0 ? (
        <p className="vacio">Por ahora el cajero sólo vende y maneja su turno. Creá un perfil para delegarle más.</p>
      ) : (
        <table className="tabla">
          <thead>
            <tr>
              <th>Nombre</th>
              <th>Origen</th>
              <th>Acciones habilitadas</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {perfiles.map((p) => (
              <tr key={p.id}>
                <td>{p.nombre}</td>
                <td>{p.origen === 'platform' ? 'Brasvolen' : 'Esta caja'}</td>
                <td className="cifra">{p.acciones.length}</td>
                <td>
                  {p.origen === 'local' && (
                    <MenuDeFila
                      nombre={p.nombre}
                      acciones={[
                        ['Editar', () => setDialogo({ tipo: 'editar', perfil: p })],
                        ['Borrar', () => setDialogo({ tipo: 'borrar', perfil: p })],
                      ]}
                    />
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {dialogo?.tipo === 'editar' && (
        <DialogoDePerfil
          perfil={dialogo.perfil}
          alCerrar={() => setDialogo(null)}
          alGuardar={(p) => {
            cambiar((l) => (l.some((x) => x.id === p.id) ? l.map((x) => (x.id === p.id ? p : x)) : [...l, p]));
            setDialogo(null);
          }}
        />
      )}
      {dialogo?.tipo === 'borrar' && dialogo.perfil && (
        <Confirmar
          titulo={`¿Borrar «${dialogo.perfil.nombre}»?`}
          texto="Los cajeros que lo tenían asignado quedan sin perfil: sólo venden y manejan su turno, hasta que les asignes otro."
          no="No, dejalo"
          si="Sí, borrar"
          alCerrar={() => setDialogo(null)}
          alConfirmar={async () => {
            const id = dialogo.perfil!.id;
            const r = await comando_llamar('perfil_baja', { id });
            if (r.ok) cambiar((l) => l.filter((x) => x.id !== id));
            else avisar(r.error, r.ayuda, 'error');
          }}
        />
      )}
    </div>
  );
}
