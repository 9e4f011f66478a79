// "Mi usuario": cómo ve la caja cada uno, su contraseña y, para un administrador, su PIN
// para autorizar.
import { useId, useRef, useState } from 'react';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { useContextoApp } from '../../contexto/ContextoApp';
import { clave_revisar, pin_limpiar, pin_revisar } from '../../ingreso/credenciales';
import { permiso_tiene } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';
import { Apariencia } from './Apariencia';
import { enfocar_campo } from '../../comunes/campo_de_texto';
import { TEXTO_CODIGO_EN_PIN, useCampoSinLector } from '../../comunes/lector_de_codigos';

function Formulario({
  campos,
  boton,
  exito,
  revisar,
  enviar,
  pin = false,
}: {
  campos: { id: string; etiqueta: string; ayuda?: string }[];
  boton: string;
  exito: string;
  revisar: (v: Record<string, string>) => Falla | null;
  enviar: (v: Record<string, string>) => ReturnType<typeof comando_llamar>;
  // Campos de PIN: sólo cifras, y lo que pasa el lector no se toma.
  pin?: boolean;
}) {
  const [v, setV] = useState<Record<string, string>>({});
  const [falla, setFalla] = useState<Falla | null>(null);
  const [listo, setListo] = useState(false);
  const [guardando, setGuardando] = useState(false);
  const raiz = useRef<HTMLFormElement>(null);
  // La contraseña y el PIN tienen los dos un "repetir": cada formulario, sus propios ids.
  const prefijo = useId();
  const limpiar = pin ? pin_limpiar : (t: string) => t;
  const sinLector = useCampoSinLector(({ antes }, campo) => {
    const id = campo.dataset.campo ?? '';
    setV({ ...v, [id]: antes });
    setListo(false);
    setFalla({ error: TEXTO_CODIGO_EN_PIN, campo: id });
  });
  async function alEnviar(e: React.FormEvent) {
    e.preventDefault();
    if (guardando) return;
    setListo(false);
    const local = revisar(v);
    if (local) {
      setFalla(local);
      return enfocar_campo(raiz.current, local.campo);
    }
    setGuardando(true);
    const r = await enviar(v);
    setGuardando(false);
    if (!r.ok) {
      setFalla(falla_de(r));
      return enfocar_campo(raiz.current, r.campo);
    }
    setFalla(null);
    setV({});
    setListo(true);
  }
  return (
    <form ref={raiz} noValidate onSubmit={(e) => void alEnviar(e)} className="formulario-corto">
      <CajaDeFalla falla={falla} />
      {listo && (
        <p className="texto-exito" role="status">
          {exito}
        </p>
      )}
      {campos.map((c) => (
        <div key={c.id} className="campo">
          <label htmlFor={`${prefijo}-${c.id}`}>{c.etiqueta}</label>
          <input
            id={`${prefijo}-${c.id}`}
            data-campo={c.id}
            type="password"
            aria-invalid={falla?.campo === c.id ? true : undefined}
            value={v[c.id] ?? ''}
            onChange={(e) => setV({ ...v, [c.id]: limpiar(e.target.value) })}
            onKeyDown={pin ? sinLector : undefined}
          />
          {c.ayuda && <small>{c.ayuda}</small>}
        </div>
      ))}
      <div className="botonera">
        <button type="submit" className="primario" disabled={guardando}>
          {guardando ? 'Guardando…' : boton}
        </button>
      </div>
    </form>
  );
}

export function MiClave() {
  const { estado } = useContextoApp();
  const sesion = estado.tag === 'ok' ? estado.info.sesion : null;
  return (
    <div>
      <Apariencia />
      <h3>Cambiar mi contraseña</h3>
      <Formulario
        campos={[
          { id: 'actual', etiqueta: 'Contraseña actual' },
          { id: 'nueva', etiqueta: 'Contraseña nueva', ayuda: 'Al menos 6 caracteres.' },
          { id: 'repetir', etiqueta: 'Repetir contraseña nueva' },
        ]}
        boton="Cambiar contraseña"
        exito="Listo, la próxima vez entrás con la contraseña nueva."
        revisar={(v) =>
          !v.actual
            ? { error: 'Escribí tu contraseña actual.', campo: 'actual' }
            : clave_revisar(v.nueva ?? '', v.repetir ?? '', { clave: 'nueva', repetir: 'repetir' })
        }
        enviar={(v) => comando_llamar('usuario_cambiar_clave', { id: sesion?.usuarioId, actual: v.actual, nueva: v.nueva })}
      />
      {permiso_tiene(sesion, 'admin_pin_crear') && (
        <>
          <h3>PIN para autorizar</h3>
          <p className="tenue">
            Lo tipeás en el mostrador cuando un cajero necesita tu visto bueno. Al crear uno nuevo, el anterior deja de servir.
          </p>
          <Formulario
            campos={[
              { id: 'pin', etiqueta: 'PIN', ayuda: 'De 4 a 6 números.' },
              { id: 'repetir', etiqueta: 'Repetir PIN' },
            ]}
            boton="Guardar PIN"
            exito="Listo, tu PIN nuevo ya sirve para autorizar."
            pin
            revisar={(v) => pin_revisar(v.pin ?? '', v.repetir ?? '')}
            enviar={(v) => comando_llamar('admin_pin_crear', { pin: v.pin })}
          />
        </>
      )}
    </div>
  );
}
