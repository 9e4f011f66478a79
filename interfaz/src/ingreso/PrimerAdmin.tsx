import { useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { CajaDeFalla } from '../comunes/CajaDeFalla';
import { Tarjeta } from '../comunes/Tarjeta';
import { comando_llamar } from '../puente/comando';
import { useAvisar } from '../comunes/Avisos';
import { useContextoApp } from '../contexto/ContextoApp';
import { clave_revisar } from './credenciales';
import { LARGOS } from '../comunes/largos';

type Falla = { error: string; ayuda?: string; campo?: string };

const CAMPOS = [
  { id: 'nombre', etiqueta: 'Nombre', tipo: 'text', autocompletar: 'name', largo: LARGOS['persona.nombre'] },
  { id: 'usuario', etiqueta: 'Usuario', tipo: 'text', autocompletar: 'username', largo: LARGOS['usuario.usuario'] },
  { id: 'clave', etiqueta: 'Contraseña', tipo: 'password', autocompletar: 'new-password', ayuda: 'Al menos 6 caracteres.' },
  { id: 'repetir', etiqueta: 'Repetir contraseña', tipo: 'password', autocompletar: 'new-password' },
] as const;

type Valores = Record<(typeof CAMPOS)[number]['id'], string>;

export function PrimerAdmin({ version }: { version: string }) {
  const { refrescar } = useContextoApp();
  const avisar = useAvisar();
  const [valores, setValores] = useState<Valores>({ nombre: '', usuario: '', clave: '', repetir: '' });
  const [falla, setFalla] = useState<Falla | null>(null);
  const [creando, setCreando] = useState(false);
  const form = useRef<HTMLFormElement>(null);

  const enfocar_ya = (campo?: string) => {
    const el = campo && form.current?.querySelector<HTMLInputElement>(`#${campo}`);
    if (el) {
      el.focus();
      el.select();
    }
  };
  // Tras un envío, cuando ya se dibujó la falla.
  const enfocar = (campo?: string) => setTimeout(() => enfocar_ya(campo));

  async function enviar(e: FormEvent) {
    e.preventDefault();
    if (creando) return;
    const local = clave_revisar(valores.clave, valores.repetir);
    if (local) {
      setFalla(local);
      enfocar(local.campo);
      return;
    }
    setCreando(true);
    const r = await comando_llamar('usuario_crear_primer_admin', {
      datos: { nombre: valores.nombre, usuario: valores.usuario, clave: valores.clave },
    });
    setCreando(false);
    if (!r.ok && r.codigo === 'ya_hay_usuarios') avisar(r.error, r.ayuda);
    if (r.ok || r.codigo === 'ya_hay_usuarios') {
      await refrescar();
      return;
    }
    setFalla(r);
    enfocar(r.campo);
  }

  // Enter pasa al campo siguiente; en el último envía.
  function alPresionar(e: KeyboardEvent<HTMLInputElement>, i: number) {
    if (e.key !== 'Enter' || i === CAMPOS.length - 1) return;
    e.preventDefault();
    // En el acto: lo que se teclea enseguida del Enter ya va al campo siguiente, no al de antes.
    enfocar_ya(CAMPOS[i + 1].id);
  }

  return (
    <Tarjeta titulo="Creá tu usuario administrador" pie={<>Brasvolen ZOQ {version}</>}>
      <p>Con este usuario entrás a la caja y administrás a los demás.</p>
      <form ref={form} onSubmit={enviar} noValidate>
        {falla && <CajaDeFalla falla={falla} />}
        {CAMPOS.map((c, i) => (
          <div key={c.id} className="campo">
            <label htmlFor={c.id}>{c.etiqueta}</label>
            <input
              id={c.id}
              type={c.tipo}
              autoComplete={c.autocompletar}
              autoFocus={i === 0}
              maxLength={'largo' in c ? c.largo : undefined}
              aria-invalid={falla?.campo === c.id}
              aria-describedby={'ayuda' in c ? `${c.id}-ayuda` : undefined}
              value={valores[c.id]}
              onChange={(e) => setValores({ ...valores, [c.id]: e.target.value })}
              onKeyDown={(e) => alPresionar(e, i)}
            />
            {'ayuda' in c && <small id={`${c.id}-ayuda`}>{c.ayuda}</small>}
          </div>
        ))}
        <button type="submit" disabled={creando}>
          {creando ? 'Creando…' : 'Crear usuario'}
        </button>
      </form>
    </Tarjeta>
  );
}
