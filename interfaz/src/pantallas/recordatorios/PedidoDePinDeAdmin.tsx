// "Creá tu PIN": a un administrador que todavía no tiene PIN para autorizar se le pide una
// vez por página. "Más tarde" o cerrarlo lo deja preguntado hasta que se recargue.
//
// Sale solo, encima de la venta, con el foco en "PIN": lo que pasa el lector mientras tanto
// no es un PIN. Ninguno de los dos campos lo toma; la pasada va a la venta, como si el
// pedido no hubiera estado, y el pedido lo dice.
import { useEffect, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useUltimaLlamada } from '../../comunes/lectura';
import { TEXTO_CODIGO_A_LA_VENTA, TEXTO_CODIGO_EN_PIN, pasada_a_la_venta, useCampoSinLector } from '../../comunes/lector_de_codigos';
import { useTeclasRetenidas } from '../../comunes/teclas_retenidas';
import type { Sesion } from '../../contexto/instantanea';
import { pin_limpiar, pin_revisar } from '../../ingreso/credenciales';
import { comando_llamar } from '../../puente/comando';

const preguntados = new Set<string>();

export function PedidoDePinDeAdmin({ sesion }: { sesion: Sesion | null }) {
  const admin = sesion?.rol === 'admin' ? (sesion.usuarioId ?? sesion.usuario) : null;
  const [mostrar, setMostrar] = useState<string | null>(null);
  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    setMostrar(null);
    if (!admin || preguntados.has(admin)) return;
    // Una lectura fallida no muestra nada.
    void comando_llamar('admin_pin_estado').then((r) => {
      if (vigente() && r.ok && r.data.faltaCrearlo && !preguntados.has(admin)) setMostrar(admin);
    });
  }, [admin]);
  if (!mostrar || mostrar !== admin) return null;
  return (
    <FormularioDePin
      alCerrar={(creado) => {
        if (!creado) preguntados.add(mostrar);
        setMostrar(null);
      }}
    />
  );
}

function FormularioDePin({ alCerrar }: { alCerrar: (creado: boolean) => void }) {
  const avisar = useAvisar();
  const [pin, setPin] = useState('');
  const [repetir, setRepetir] = useState('');
  const [falla, setFalla] = useState<{ error: string; ayuda?: string; campo?: string } | null>(null);
  const [guardando, setGuardando] = useState(false);
  // Sale encima de la venta: lo que se tipea mientras se guarda el PIN es de ella.
  useTeclasRetenidas(guardando);
  const campos = { pin: useRef<HTMLInputElement>(null), repetir: useRef<HTMLInputElement>(null) };
  const enfocar = (campo?: string) => {
    const c = campo === 'repetir' ? campos.repetir.current : campo === 'pin' ? campos.pin.current : null;
    c?.focus();
    c?.select();
  };
  const sinLector = useCampoSinLector(({ antes, codigo }, campo) => {
    const cual = campo === campos.repetir.current ? 'repetir' : 'pin';
    (cual === 'pin' ? setPin : setRepetir)(antes);
    setFalla({ error: pasada_a_la_venta(codigo) ? TEXTO_CODIGO_A_LA_VENTA : TEXTO_CODIGO_EN_PIN, campo: cual });
  });
  const guardar = async () => {
    if (guardando) return;
    const local = pin_revisar(pin, repetir);
    if (local) {
      setFalla(local);
      return enfocar(local.campo);
    }
    setGuardando(true);
    const r = await comando_llamar('admin_pin_crear', { pin });
    setGuardando(false);
    if (!r.ok) {
      setFalla(r);
      return enfocar(r.campo);
    }
    setPin('');
    setRepetir('');
    alCerrar(true);
    avisar('Listo, ya podés autorizar con tu PIN.');
  };
  return (
    <Dialogo
      titulo="Creá tu PIN"
      alCerrar={guardando ? undefined : () => alCerrar(false)}
      acciones={
        <>
          <button type="button" disabled={guardando} onClick={() => alCerrar(false)}>
            Más tarde
          </button>
          <button type="submit" form="pin-de-admin" className="primario" disabled={guardando} aria-busy={guardando}>
            {guardando ? 'Guardando…' : 'Guardar PIN'}
          </button>
        </>
      }
    >
      <p className="descripcion">
        Es el que vas a tipear en el mostrador cuando un cajero necesite tu visto bueno: un descuento de más, un precio. Sin usuario ni contraseña, sólo el PIN.
      </p>
      <form
        id="pin-de-admin"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void guardar();
        }}
      >
        <div className="campo">
          <label htmlFor="pin-de-admin-pin">PIN</label>
          <input
            id="pin-de-admin-pin"
            ref={campos.pin}
            data-foco-inicial
            aria-describedby="pin-de-admin-ayuda"
            type="password"
            inputMode="numeric"
            autoComplete="off"
            aria-invalid={falla?.campo === 'pin' ? true : undefined}
            value={pin}
            onChange={(e) => setPin(pin_limpiar(e.target.value))}
            onKeyDown={sinLector}
          />
          <small id="pin-de-admin-ayuda">De 4 a 6 números.</small>
        </div>
        <label className="campo">
          <span>Repetir PIN</span>
          <input
            ref={campos.repetir}
            type="password"
            inputMode="numeric"
            autoComplete="off"
            aria-invalid={falla?.campo === 'repetir' ? true : undefined}
            value={repetir}
            onChange={(e) => setRepetir(pin_limpiar(e.target.value))}
            onKeyDown={sinLector}
          />
        </label>
      </form>
      {falla && <CajaDeFalla falla={falla} />}
    </Dialogo>
  );
}
