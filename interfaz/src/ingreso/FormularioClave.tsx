// Entrar con usuario y contraseña. Lo usan el ingreso, la pantalla bloqueada y el pase de
// turno, cada uno con su llamada de identificación y lo que sigue después.
import { useRef, useState, type FormEvent } from 'react';
import { CajaDeFalla } from '../comunes/CajaDeFalla';
import { useTeclasRetenidas } from '../comunes/teclas_retenidas';
import { comando_llamar, type ResultadoDeComando } from '../puente/comando';

export type Identificar = (usuario: string, clave: string) => Promise<ResultadoDeComando>;

const identificar_por_omision: Identificar = (usuario, clave) => comando_llamar('usuario_login', { usuario, clave });

export function FormularioClave({
  identificar = identificar_por_omision,
  alEntrar,
  alBloquearse = alEntrar,
  usuarioInicial = '',
  boton = 'Ingresar',
  antesDeIdentificar,
  alFallar,
}: {
  identificar?: Identificar;
  alEntrar: () => Promise<void> | void;
  alBloquearse?: () => Promise<void> | void;
  usuarioInicial?: string;
  boton?: string;
  antesDeIdentificar?: () => void;
  alFallar?: () => void;
}) {
  const [usuario, setUsuario] = useState(usuarioInicial);
  const [clave, setClave] = useState('');
  const [falla, setFalla] = useState<{ error: string; ayuda?: string } | null>(null);
  const [llamando, setLlamando] = useState(false);
  // Lo que se tipea mientras se revisa la contraseña espera a la pantalla que sigue.
  useTeclasRetenidas(llamando);
  const campoUsuario = useRef<HTMLInputElement>(null);
  const campoClave = useRef<HTMLInputElement>(null);

  async function enviar(e?: FormEvent) {
    e?.preventDefault();
    if (llamando) return;
    if (usuario.trim() === '') return campoUsuario.current?.focus();
    if (clave === '') return campoClave.current?.focus();
    setLlamando(true);
    antesDeIdentificar?.();
    const r = await identificar(usuario, clave);
    if (!r.ok) {
      alFallar?.();
      setLlamando(false);
      setFalla({ error: r.error, ayuda: r.ayuda });
      setClave('');
      campoClave.current?.focus();
      if (r.codigo === 'caja_bloqueada') await alBloquearse();
      return;
    }
    await alEntrar();
    setLlamando(false);
  }

  return (
    <form onSubmit={enviar} noValidate>
      {falla && <CajaDeFalla falla={falla} />}
      <label className="campo">
        <span>Usuario</span>
        <input
          ref={campoUsuario}
          autoFocus={usuarioInicial === ''}
          autoComplete="username"
          autoCorrect="off"
          autoCapitalize="none"
          spellCheck={false}
          value={usuario}
          onChange={(e) => setUsuario(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            if (usuario.trim() !== '') campoClave.current?.focus();
          }}
        />
      </label>
      <label className="campo">
        <span>Contraseña</span>
        <input
          ref={campoClave}
          type="password"
          autoFocus={usuarioInicial !== ''}
          autoComplete="current-password"
          aria-invalid={falla !== null}
          value={clave}
          onChange={(e) => setClave(e.target.value)}
        />
      </label>
      <button type="submit" className="primario ancho" disabled={llamando}>
        {llamando ? 'Ingresando…' : boton}
      </button>
    </form>
  );
}
