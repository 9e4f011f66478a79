// Quién entra a la caja: los usuarios con contraseña y los cajeros con PIN.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Confirmar, Dialogo } from '../../comunes/Dialogo';
import { enfocar_campo } from '../../comunes/campo_de_texto';
import { TEXTO_CODIGO_EN_PIN, useCampoSinLector } from '../../comunes/lector_de_codigos';
import { useLectura, useUltimaLlamada } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { clave_revisar, pin_limpiar, pin_revisar } from '../../ingreso/credenciales';
import { comando_llamar } from '../../puente/comando';
import { Marcadores, MenuDeFila } from './comunes';
import {
  EXPLICACION_DE_ROL,
  ROLES,
  estado_etiqueta,
  nombre_de_perfil,
  type CajeroLocal,
  type Perfil,
  type Usuario,
} from './usuarios';
import { LARGOS } from '../../comunes/largos';

export function usePerfilesActivos(abierto: boolean): Perfil[] {
  const [perfiles, setPerfiles] = useState<Perfil[]>([]);
  const nueva = useUltimaLlamada();
  useEffect(() => {
    if (!abierto) return;
    const vigente = nueva();
    void comando_llamar('perfil_listar').then((r) => vigente() && r.ok && setPerfiles(r.data.filter((p) => p.activo)));
  }, [abierto]);
  return perfiles;
}

type Campo = { id: string; etiqueta: string; tipo?: string; ayuda?: string; largo?: number };

// Un formulario chico de diálogo: campos de texto, la caja de falla y los dos botones.
function FormularioDeDialogo({
  campos,
  valores,
  setValores,
  falla,
  guardando,
  boton,
  alCancelar,
  alEnviar,
  alFallar,
  extra,
}: {
  campos: Campo[];
  valores: Record<string, string>;
  setValores: (v: Record<string, string>) => void;
  falla: Falla | null;
  guardando: boolean;
  boton: string;
  alCancelar: () => void;
  alEnviar: () => void;
  // Para los campos de PIN: lo que pasa el lector no se toma y se dice acá.
  alFallar?: (f: Falla) => void;
  extra?: React.ReactNode;
}) {
  const sinLector = useCampoSinLector(({ antes }, campo) => {
    const id = campo.dataset.campo ?? '';
    setValores({ ...valores, [id]: antes });
    alFallar?.({ error: TEXTO_CODIGO_EN_PIN, campo: id });
  });
  return (
    <form
      noValidate
      onSubmit={(e: FormEvent) => {
        e.preventDefault();
        if (!guardando) alEnviar();
      }}
    >
      <CajaDeFalla falla={falla} />
      {campos.map((c, i) => (
        <div key={c.id} className="campo">
          <label htmlFor={`dialogo-${c.id}`}>{c.etiqueta}</label>
          <input
            id={`dialogo-${c.id}`}
            data-campo={c.id}
            data-foco-inicial={i === 0 ? true : undefined}
            type={c.tipo === 'pin' ? 'password' : (c.tipo ?? 'text')}
            inputMode={c.tipo === 'pin' ? 'numeric' : undefined}
            aria-invalid={falla?.campo === c.id ? true : undefined}
            maxLength={c.largo}
            value={valores[c.id] ?? ''}
            onChange={(e) =>
              setValores({ ...valores, [c.id]: c.tipo === 'pin' ? pin_limpiar(e.target.value) : e.target.value })
            }
            onKeyDown={c.tipo === 'pin' ? sinLector : undefined}
          />
          {c.ayuda && <small>{c.ayuda}</small>}
        </div>
      ))}
      {extra}
      <div className="acciones">
        <button type="button" disabled={guardando} onClick={alCancelar}>
          Cancelar
        </button>
        <button type="submit" className="primario" disabled={guardando}>
          {guardando ? 'Guardando…' : boton}
        </button>
      </div>
    </form>
  );
}

function useEnvio(raiz: React.RefObject<HTMLDivElement | null>) {
  const [falla, setFallaCruda] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const setFalla = (f: Falla | null) => {
    setFallaCruda(f);
    if (f?.campo) enfocar_campo(raiz.current, f.campo);
  };
  return { falla, setFalla, guardando, setGuardando };
}

function SelectorDePerfil({
  perfiles,
  valor,
  alCambiar,
  nota,
}: {
  perfiles: Perfil[];
  valor: string;
  alCambiar: (v: string) => void;
  nota?: string;
}) {
  return (
    <div className="campo">
      <label htmlFor="dialogo-perfil">Perfil</label>
      <select id="dialogo-perfil" value={valor} onChange={(e) => alCambiar(e.target.value)}>
        <option value="">Sin perfil</option>
        {perfiles.map((p) => (
          <option key={p.id} value={p.id}>
            {nombre_de_perfil(p)}
          </option>
        ))}
      </select>
      {nota && <small>{nota}</small>}
    </div>
  );
}

// ---- Usuarios con contraseña ----

function NuevoUsuario({ alCerrar, alCrear }: { alCerrar: () => void; alCrear: (u: Usuario) => void }) {
  const raiz = useRef<HTMLDivElement>(null);
  const [v, setV] = useState<Record<string, string>>({ rol: 'cajero' });
  const { falla, setFalla, guardando, setGuardando } = useEnvio(raiz);
  async function enviar() {
    const local = clave_revisar(v.clave ?? '', v.repetir ?? '');
    if (local) return setFalla(local);
    setGuardando(true);
    const r = await comando_llamar('usuario_crear', {
      datos: { nombre: v.nombre ?? '', usuario: v.usuario ?? '', clave: v.clave ?? '', rol: v.rol },
    });
    setGuardando(false);
    if (!r.ok) return setFalla(falla_de(r));
    alCrear(r.data);
  }
  const rol = v.rol as 'admin' | 'cajero';
  return (
    <Dialogo titulo="Nuevo usuario" alCerrar={guardando ? undefined : alCerrar}>
      <div ref={raiz}>
        <p>Cada persona que atiende entra con el suyo: así se sabe quién vendió qué.</p>
        <FormularioDeDialogo
          campos={[
            { id: 'nombre', etiqueta: 'Nombre', largo: LARGOS['persona.nombre'] },
            { id: 'usuario', etiqueta: 'Usuario', largo: LARGOS['usuario.usuario'] },
          ]}
          valores={v}
          setValores={setV}
          falla={falla}
          guardando={guardando}
          boton="Crear usuario"
          alCancelar={alCerrar}
          alEnviar={() => void enviar()}
          extra={
            <>
              <div className="campo">
                <label htmlFor="dialogo-rol">Rol</label>
                <select id="dialogo-rol" value={rol} onChange={(e) => setV({ ...v, rol: e.target.value })}>
                  <option value="cajero">Cajero</option>
                  <option value="admin">Admin</option>
                </select>
                <small>{EXPLICACION_DE_ROL[rol]}</small>
              </div>
              {(
                [
                  ['clave', 'Contraseña', 'Al menos 6 caracteres.'],
                  ['repetir', 'Repetir contraseña', undefined],
                ] as const
              ).map(([id, etiqueta, ayuda]) => (
                <div key={id} className="campo">
                  <label htmlFor={`dialogo-${id}`}>{etiqueta}</label>
                  <input
                    id={`dialogo-${id}`}
                    data-campo={id}
                    type="password"
                    autoComplete="new-password"
                    aria-invalid={falla?.campo === id ? true : undefined}
                    value={v[id] ?? ''}
                    onChange={(e) => setV({ ...v, [id]: e.target.value })}
                  />
                  {ayuda && <small>{ayuda}</small>}
                </div>
              ))}
            </>
          }
        />
      </div>
    </Dialogo>
  );
}

function RestablecerClave({ usuario, alCerrar }: { usuario: Usuario; alCerrar: () => void }) {
  const avisar = useAvisar();
  const raiz = useRef<HTMLDivElement>(null);
  const [v, setV] = useState<Record<string, string>>({});
  const { falla, setFalla, guardando, setGuardando } = useEnvio(raiz);
  async function enviar() {
    const local = clave_revisar(v.nueva ?? '', v.repetir ?? '', { clave: 'nueva', repetir: 'repetir' });
    if (local) return setFalla(local);
    setGuardando(true);
    const r = await comando_llamar('usuario_restablecer_clave', { id: usuario.id, nueva: v.nueva });
    setGuardando(false);
    if (!r.ok) return setFalla(falla_de(r));
    avisar(`${usuario.nombre} ya puede entrar con la contraseña nueva.`);
    alCerrar();
  }
  return (
    <Dialogo titulo={`Restablecer la contraseña de ${usuario.nombre}`} alCerrar={guardando ? undefined : alCerrar}>
      <div ref={raiz}>
        <p>
          La anterior deja de servir. Pasale la nueva a {usuario.nombre} para que entre con su usuario, «{usuario.usuario}».
        </p>
        <FormularioDeDialogo
          campos={[
            { id: 'nueva', etiqueta: 'Contraseña nueva', tipo: 'password', ayuda: 'Al menos 6 caracteres.' },
            { id: 'repetir', etiqueta: 'Repetir contraseña', tipo: 'password' },
          ]}
          valores={v}
          setValores={setV}
          falla={falla}
          guardando={guardando}
          boton="Restablecer"
          alCancelar={alCerrar}
          alEnviar={() => void enviar()}
        />
      </div>
    </Dialogo>
  );
}

function CambiarPerfil({
  usuario,
  alCerrar,
  alGuardar,
}: {
  usuario: Usuario;
  alCerrar: () => void;
  alGuardar: (perfilId: string | null) => void;
}) {
  const perfiles = usePerfilesActivos(true);
  const [perfil, setPerfil] = useState(usuario.perfilId ?? '');
  return (
    <Dialogo
      titulo={`Perfil de ${usuario.nombre}`}
      alCerrar={alCerrar}
      acciones={
        <>
          <button type="button" onClick={alCerrar}>
            Cancelar
          </button>
          <button
            type="button"
            className="primario"
            onClick={() => {
              alCerrar();
              alGuardar(perfil === '' ? null : perfil);
            }}
          >
            Guardar
          </button>
        </>
      }
    >
      <p>Además de vender y manejar su turno, va a poder lo que habilite el perfil elegido.</p>
      <SelectorDePerfil perfiles={perfiles} valor={perfil} alCambiar={setPerfil} />
    </Dialogo>
  );
}

function TablaDeUsuarios() {
  const avisar = useAvisar();
  const { estado } = useContextoApp();
  const yo = estado.tag === 'ok' ? estado.info.sesion?.usuarioId : null;
  const { dato: usuarios, cambiar, falla, releer: leer } = useLectura('usuario_listar');
  const [dialogo, setDialogo] = useState<{ tipo: 'nuevo' | 'clave' | 'perfil' | 'baja'; usuario?: Usuario } | null>(null);
  const nuevo = useRef<HTMLButtonElement>(null);

  const reemplazar = (u: Usuario, conservarPerfil = false) =>
    cambiar((l) =>
      l.map((x) =>
        x.id === u.id ? (conservarPerfil ? { ...u, perfilId: x.perfilId, perfilNombre: x.perfilNombre } : u) : x,
      ),
    );

  async function reactivar(u: Usuario) {
    const r = await comando_llamar('usuario_reactivar', { id: u.id });
    if (r.ok) reemplazar(r.data, true);
    else avisar(r.error, r.ayuda, 'error');
  }

  async function asignar(u: Usuario, perfilId: string | null) {
    const r = await comando_llamar('usuario_asignar_perfil', { usuarioId: u.id, perfilId });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    if (r.data && typeof r.data === 'object' && 'id' in r.data) reemplazar(r.data);
    else leer();
  }

  if (!usuarios) return falla ? <CajaDeFalla falla={falla} reintentar={leer} /> : <Marcadores />;
  return (
    <>
      <div className="barra-de-tabla">
        <span />
        <button ref={nuevo} type="button" onClick={() => setDialogo({ tipo: 'nuevo' })}>
          Nuevo usuario
        </button>
      </div>
      <table className="tabla">
        <thead>
          <tr>
            <th>Nombre</th>
            <th>Usuario</th>
            <th>Rol</th>
            <th>Perfil</th>
            <th>Estado</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {usuarios.map((u) => {
            const acciones: [string, () => void][] = [['Restablecer contraseña', () => setDialogo({ tipo: 'clave', usuario: u })]];
            if (u.rol === 'cajero') acciones.push(['Cambiar perfil', () => setDialogo({ tipo: 'perfil', usuario: u })]);
            acciones.push(
              u.activo
                ? ['Dar de baja', () => setDialogo({ tipo: 'baja', usuario: u })]
                : ['Reactivar', () => void reactivar(u)],
            );
            return (
              <tr key={u.id} className={u.activo ? undefined : 'tenue'}>
                <td>
                  {u.nombre}
                  {u.id === yo && <span className="insignia">Vos</span>}
                </td>
                <td>{u.usuario}</td>
                <td>{ROLES[u.rol]}</td>
                <td>{u.perfilNombre ?? '—'}</td>
                <td>{estado_etiqueta(u.activo)}</td>
                <td>
                  <MenuDeFila nombre={u.nombre} acciones={acciones} />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {dialogo?.tipo === 'nuevo' && (
        <NuevoUsuario
          alCerrar={() => setDialogo(null)}
          alCrear={(u) => {
            cambiar((l) => [...l, { ...u, perfilId: null, perfilNombre: null }]);
            setDialogo(null);
          }}
        />
      )}
      {dialogo?.tipo === 'clave' && dialogo.usuario && (
        <RestablecerClave usuario={dialogo.usuario} alCerrar={() => setDialogo(null)} />
      )}
      {dialogo?.tipo === 'perfil' && dialogo.usuario && (
        <CambiarPerfil
          usuario={dialogo.usuario}
          alCerrar={() => setDialogo(null)}
          alGuardar={(p) => void asignar(dialogo.usuario!, p)}
        />
      )}
      {dialogo?.tipo === 'baja' && dialogo.usuario && (
        <Confirmar
          titulo={`¿Dar de baja a ${dialogo.usuario.nombre}?`}
          texto="Deja de poder entrar a la caja. Sus ventas siguen a su nombre y lo podés reactivar desde esta misma lista cuando quieras."
          no="No, dejalo"
          si="Sí, dar de baja"
          alCerrar={() => setDialogo(null)}
          alConfirmar={async () => {
            const r = await comando_llamar('usuario_baja', { id: dialogo.usuario!.id });
            if (r.ok) reemplazar(r.data, true);
            else avisar(r.error, r.ayuda, 'error');
          }}
        />
      )}
    </>
  );
}

// ---- Cajeros con PIN ----

type Modo = 'alta' | 'editar' | 'pin' | 'reactivar';

function DialogoDeCajero({ modo, cajero, alCerrar, alGuardar }: { modo: Modo; cajero?: CajeroLocal; alCerrar: () => void; alGuardar: () => void }) {
  const raiz = useRef<HTMLDivElement>(null);
  const conNombre = modo === 'alta' || modo === 'editar';
  const conPin = modo !== 'editar';
  const perfiles = usePerfilesActivos(conNombre);
  const [v, setV] = useState<Record<string, string>>(
    modo === 'editar' && cajero ? { nombre: cajero.nombre, perfil: cajero.perfilId ?? '' } : {},
  );
  const { falla, setFalla, guardando, setGuardando } = useEnvio(raiz);
  const titulos: Record<Modo, string> = {
    alta: 'Nuevo cajero',
    editar: `Editar a ${cajero?.nombre}`,
    pin: `Nuevo PIN para ${cajero?.nombre}`,
    reactivar: `Volver a dar de alta a ${cajero?.nombre}`,
  };
  const textos: Record<Modo, string> = {
    alta: 'Entra con su PIN, sin usuario ni contraseña. Cada venta queda a su nombre.',
    editar: 'Su nombre es el que se ve al entrar y en cada venta.',
    pin: 'Con el PIN nuevo entra enseguida, aunque estuviera bloqueado.',
    reactivar: 'Elegí un PIN nuevo para que vuelva a entrar.',
  };
  async function enviar() {
    if (conPin) {
      const local = pin_revisar(v.pin ?? '', v.repetir ?? '');
      if (local) return setFalla(local);
    }
    const perfilId = (v.perfil ?? '') === '' ? null : v.perfil;
    setGuardando(true);
    let r;
    if (modo === 'alta') r = await comando_llamar('cajero_local_crear', { datos: { nombre: v.nombre ?? '', pin: v.pin, perfilId } });
    else if (modo === 'editar')
      r = await comando_llamar('cajero_local_editar', { id: cajero!.id, datos: { nombre: v.nombre ?? '', pin: null, perfilId } });
    else if (modo === 'pin')
      r = await comando_llamar('cajero_local_editar', {
        id: cajero!.id,
        datos: { nombre: cajero!.nombre, pin: v.pin, perfilId: cajero!.perfilId },
      });
    else r = await comando_llamar('cajero_local_reactivar', { id: cajero!.id, pin: v.pin });
    setGuardando(false);
    if (!r.ok) return setFalla(falla_de(r));
    alGuardar();
  }
  const campos: Campo[] = [];
  if (conNombre) campos.push({ id: 'nombre', etiqueta: 'Nombre', largo: LARGOS['persona.nombre'] });
  if (conPin) campos.push({ id: 'pin', etiqueta: 'PIN', tipo: 'pin', ayuda: 'De 4 a 6 números.' }, { id: 'repetir', etiqueta: 'Repetir PIN', tipo: 'pin' });
  return (
    <Dialogo titulo={titulos[modo]} alCerrar={guardando ? undefined : alCerrar}>
      <div ref={raiz}>
        <p>{textos[modo]}</p>
        <FormularioDeDialogo
          campos={campos}
          valores={v}
          setValores={setV}
          falla={falla}
          guardando={guardando}
          boton="Guardar"
          alCancelar={alCerrar}
          alEnviar={() => void enviar()}
          alFallar={setFalla}
          extra={
            conNombre && (
              <SelectorDePerfil
                perfiles={perfiles}
                valor={v.perfil ?? ''}
                alCambiar={(perfil) => setV({ ...v, perfil })}
                nota="Además de vender y manejar su turno, puede lo que habilite el perfil."
              />
            )
          }
        />
      </div>
    </Dialogo>
  );
}

function TablaDeCajeros({ lista }: { lista: ReturnType<typeof useLectura<'cajero_local_listar'>> }) {
  const avisar = useAvisar();
  const [dialogo, setDialogo] = useState<{ modo: Modo | 'baja'; cajero?: CajeroLocal } | null>(null);
  const { dato, falla, releer: leer } = lista;
  if (!dato) return falla ? <CajaDeFalla falla={falla} reintentar={leer} /> : <Marcadores />;
  const nuevo = (
    <button type="button" onClick={() => setDialogo({ modo: 'alta' })}>
      Nuevo cajero
    </button>
  );
  return (
    <>
      {dato.cajeros.length === 0 ? (
        <div className="vacio">
          <strong>Cajeros con PIN</strong>
          <p>Entran con un PIN de 4 a 6 números, sin usuario ni contraseña.</p>
          {nuevo}
        </div>
      ) : (
        <>
          <div className="barra-de-tabla">
            <span />
            {nuevo}
          </div>
          <table className="tabla">
            <thead>
              <tr>
                <th>Nombre</th>
                <th>Perfil</th>
                <th>Estado</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {dato.cajeros.map((c) => (
                <tr key={c.id} className={c.activo ? undefined : 'tenue'}>
                  <td>{c.nombre}</td>
                  <td>{c.perfilNombre ?? '—'}</td>
                  <td>{estado_etiqueta(c.activo)}</td>
                  <td>
                    <MenuDeFila
                      nombre={c.nombre}
                      acciones={
                        c.activo
                          ? [
                              ['Editar', () => setDialogo({ modo: 'editar', cajero: c })],
                              ['Cambiar PIN', () => setDialogo({ modo: 'pin', cajero: c })],
                              ['Dar de baja', () => setDialogo({ modo: 'baja', cajero: c })],
                            ]
                          : [['Volver a dar de alta', () => setDialogo({ modo: 'reactivar', cajero: c })]]
                      }
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {dialogo && dialogo.modo !== 'baja' && (
        <DialogoDeCajero
          modo={dialogo.modo}
          cajero={dialogo.cajero}
          alCerrar={() => setDialogo(null)}
          alGuardar={() => {
            setDialogo(null);
            leer();
          }}
        />
      )}
      {dialogo?.modo === 'baja' && dialogo.cajero && (
        <Confirmar
          titulo={`¿Dar de baja a ${dialogo.cajero.nombre}?`}
          texto="Deja de poder entrar a la caja. Sus ventas siguen a su nombre y lo podés volver a dar de alta desde esta lista, con un PIN nuevo."
          no="No, dejalo"
          si="Sí, dar de baja"
          alCerrar={() => setDialogo(null)}
          alConfirmar={async () => {
            const r = await comando_llamar('cajero_local_baja', { id: dialogo.cajero!.id });
            if (r.ok) leer();
            else avisar(r.error, r.ayuda, 'error');
          }}
        />
      )}
    </>
  );
}

export function Usuarios() {
  const [solapa, setSolapa] = useState<'usuarios' | 'cajeros'>('usuarios');
  const cajeros = useLectura('cajero_local_listar');
  const choques = cajeros.dato?.choques ?? [];
  return (
    <div>
      {choques.length > 0 && (
        <div className="advertencia" role="alert">
          <strong>Dos cajeros tienen el mismo PIN.</strong>
          <ul>
            {choques.map((c, i) => (
              <li key={i}>
                {c.cajeroDeLaCuenta} (de Brasvolen) no puede entrar porque usa el mismo PIN que {c.cajeroLocal}. Cambiá el de uno
                de los dos.
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="solapas" role="tablist">
        <button type="button" role="tab" aria-selected={solapa === 'usuarios'} onClick={() => setSolapa('usuarios')}>
          Usuarios
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={solapa === 'cajeros'}
          onClick={() => {
            setSolapa('cajeros');
            cajeros.releer();
          }}
        >
          Cajeros con PIN
        </button>
      </div>
      <div hidden={solapa !== 'usuarios'}>
        <TablaDeUsuarios />
      </div>
      <div hidden={solapa !== 'cajeros'}>
        <TablaDeCajeros lista={cajeros} />
      </div>
    </div>
  );
}
