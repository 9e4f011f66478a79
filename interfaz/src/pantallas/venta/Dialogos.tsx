// Los diálogos chicos de la venta: cantidad, descuento o recargo, precio que falta,
// consulta de precio, importe por rubro, autorización de un administrador y cancelar.
// Todos se manejan con el teclado: el campo arranca con foco y seleccionado, Enter acepta.
// Lo que se tipea mientras esperan a la caja (el precio que se guarda, el PIN que se
// revisa, los rubros que se leen) espera con ellos y va a lo que sigue.
import { useMemo, useState, type KeyboardEvent, type ReactNode } from 'react';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { CampoDeNumero } from '../../comunes/CampoDeNumero';
import { Dialogo } from '../../comunes/Dialogo';
import { TEXTO_CODIGO_EN_PIN, useCampoSinLector } from '../../comunes/lector_de_codigos';
import { useLectura } from '../../comunes/lectura';
import { useTeclasRetenidas } from '../../comunes/teclas_retenidas';
import { alicuota_bp } from '../../dinero/alicuotas';
import { cifra_revisar } from '../../dinero/cotas';
import { centavos_leer, importe_mostrar, numero_mostrar, puntos_basicos_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import type { PedidoDeAutorizacion } from './cuentas';
import type { Departamento, Producto } from './venta_en_curso';

export const AYUDA_DE_AJUSTE = 'Sin signo descuenta, con + recarga. Con % es porcentual ("10%"), sin % son pesos ("500"). Vacío lo saca.';
export const ERROR_DE_AJUSTE = 'No se entiende. Escribí "10%" o "500" para descontar, "+10%" o "+500" para recargar.';

// Lo que devuelve quien acepta: null cierra, un texto es el error a mostrar.
type Aceptar = (texto: string) => string | null | Promise<string | null>;

export function DialogoNumero({
  titulo,
  descripcion,
  etiqueta,
  ayuda,
  inicial,
  aceptar,
  alCerrar,
  textoAceptar = 'Aceptar',
}: {
  titulo: string;
  descripcion: ReactNode;
  etiqueta: string;
  ayuda: string;
  inicial: string;
  aceptar: Aceptar;
  alCerrar: () => void;
  textoAceptar?: string;
}) {
  const [texto, setTexto] = useState(inicial);
  const [error, setError] = useState<string | null>(null);
  const [enviando, setEnviando] = useState(false);
  useTeclasRetenidas(enviando);
  const enviar = async () => {
    if (enviando) return;
    setEnviando(true);
    const r = await aceptar(texto);
    setEnviando(false);
    if (r !== null) setError(r);
  };
  return (
    <Dialogo
      titulo={titulo}
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" onClick={alCerrar} disabled={enviando}>
            Cancelar
          </button>
          <button type="button" className="primario" onClick={() => void enviar()} disabled={enviando} aria-busy={enviando}>
            {textoAceptar}
          </button>
        </>
      }
    >
      <p className="descripcion">{descripcion}</p>
      <CampoDeNumero
        etiqueta={etiqueta}
        valor={texto}
        invalido={error !== null}
        foco
        alCambiar={(t) => {
          setTexto(t);
          setError(null);
        }}
        alEnter={() => void enviar()}
        debajo={
          <p className={error ? 'falla' : 'ayuda'} role={error ? 'alert' : undefined}>
            {error ?? ayuda}
          </p>
        }
      />
    </Dialogo>
  );
}

export function ConsultaDePrecio({ producto, alCerrar }: { producto: Producto; alCerrar: () => void }) {
  const codigo = producto.codigo || producto.codigoBarras;
  return (
    <Dialogo
      titulo={producto.nombre}
      alCerrar={alCerrar}
      acciones={
        <button type="button" className="primario" data-foco-inicial onClick={alCerrar}>
          Listo · Enter
        </button>
      }
    >
      <p className="descripcion">Consulta de precio: este producto no entró a la venta.</p>
      {producto.precioFinalCents > 0 ? (
        <p className="precio-grande cifra">{importe_mostrar(producto.precioFinalCents)}</p>
      ) : (
        <p>
          <span className="insignia">Sin precio cargado</span>
        </p>
      )}
      <p className="ayuda">
        Precio final por {producto.unidad}
        {codigo ? ` · ${codigo}` : ''}
      </p>
    </Dialogo>
  );
}

export function ConfirmarCancelacion({
  renglones,
  desdeElCobro,
  alSeguir,
  alCancelar,
}: {
  renglones: number;
  desdeElCobro: boolean;
  alSeguir: () => void;
  alCancelar: () => void;
}) {
  const cuantos = renglones === 1 ? 'el único ítem' : `los ${renglones} ítems`;
  // Desde el cobro Enter confirma: el botón destructivo arranca con el foco.
  return (
    <Dialogo
      titulo="¿Cancelar la venta?"
      alCerrar={alSeguir}
      ancho="28rem"
      acciones={
        <>
          <button type="button" onClick={alSeguir} data-foco-inicial={desdeElCobro ? undefined : true}>
            {desdeElCobro ? 'Seguir cobrando · Esc' : 'Seguir vendiendo'}
          </button>
          <button type="button" className="destructivo" onClick={alCancelar} data-foco-inicial={desdeElCobro ? true : undefined}>
            {desdeElCobro ? 'Cancelar la venta · Enter' : 'Sí, cancelar'}
          </button>
        </>
      }
    >
      <p>Se van {cuantos} y la caja queda lista para el próximo cliente. No se puede deshacer.</p>
    </Dialogo>
  );
}

export function Autorizar({
  pedido,
  maximoBp,
  alCerrar,
  alAutorizar,
}: {
  pedido: PedidoDeAutorizacion;
  maximoBp: number;
  alCerrar: () => void;
  alAutorizar: (a: { token: string; nombre: string; venceAt: string }) => void;
}) {
  const [pin, setPin] = useState('');
  const [error, setError] = useState<{ error: string; ayuda?: string } | null>(null);
  const [enviando, setEnviando] = useState(false);
  useTeclasRetenidas(enviando);
  const lado = pedido.sentido === 'descuento' ? 'un descuento' : 'un recargo';
  const tasa = puntos_basicos_mostrar(Number(pedido.totalBp));
  const perfil =
    maximoBp <= 0
      ? ` Tu perfil no permite ${pedido.sentido === 'descuento' ? 'descuentos' : 'recargos'}.`
      : ` Tu perfil permite hasta el ${puntos_basicos_mostrar(maximoBp)}.`;
  const descripcion = (pedido.sumado ? `Entre el renglón y la venta es ${lado} del ${tasa}.` : `Es ${lado} del ${tasa}.`) + perfil;
  // Lo abre el cajero, que sabe que espera un PIN: lo que pasa el lector acá no se toma ni
  // se manda (sería un intento más hacia el bloqueo de las autorizaciones).
  const sinLector = useCampoSinLector(({ antes }) => {
    setPin(antes);
    setError({ error: TEXTO_CODIGO_EN_PIN });
  });
  const enviar = async () => {
    if (enviando) return;
    if (pin.length < 4) return setError({ error: 'El PIN tiene de 4 a 6 números.' });
    setEnviando(true);
    const r = await comando_llamar('venta_autorizar', {
      pin,
      alcance: { tipo: pedido.sentido, hastaBp: Number(pedido.totalBp) },
    });
    setEnviando(false);
    if (!r.ok) {
      setPin('');
      return setError({ error: r.error, ayuda: r.ayuda });
    }
    alAutorizar(r.data);
  };
  return (
    <Dialogo
      titulo="Lo autoriza un administrador"
      alCerrar={enviando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" onClick={alCerrar} disabled={enviando}>
            Cancelar
          </button>
          <button type="button" className="primario" onClick={() => void enviar()} disabled={enviando || pin.length < 4} aria-busy={enviando}>
            Autorizar
          </button>
        </>
      }
    >
      <p className="descripcion">{descripcion}</p>
      <label className="campo">
        <span>PIN del administrador</span>
        <input
          data-foco-inicial
          type="password"
          inputMode="numeric"
          autoComplete="off"
          maxLength={6}
          value={pin}
          onChange={(e) => {
            setPin(e.target.value.replace(/\D/g, '').slice(0, 6));
            setError(null);
          }}
          onKeyDown={(e) => {
            if (sinLector(e)) return;
            if (e.key === 'Enter' && !e.repeat) {
              e.preventDefault();
              void enviar();
            }
          }}
        />
      </label>
      {error && (
        <CajaDeFalla falla={error} />
      )}
    </Dialogo>
  );
}

// Porcentaje de una alícuota, con hasta dos decimales a la argentina.
function porcentaje_de(alicuota: string): string {
  const bp = Number(alicuota_bp(alicuota));
  return numero_mostrar(bp / 100);
}

export function VentaPorRubro({
  discriminaIva,
  modoDevolucion,
  alCerrar,
  alAgregar,
}: {
  discriminaIva: boolean;
  modoDevolucion: boolean;
  alCerrar: () => void;
  alAgregar: (d: Departamento, importeCents: number) => void;
}) {
  const { dato, falla, leyendo } = useLectura('departamento_listar');
  // El número del rubro y el importe que se tipean antes de que lleguen los rubros no se
  // pierden: esperan a la lista.
  useTeclasRetenidas(leyendo);
  const rubros = useMemo(
    () => dato && dato.filter((d) => d.activo).sort((a, b) => a.orden - b.orden || a.nombre.localeCompare(b.nombre, 'es')),
    [dato],
  );
  const [marcado, setMarcado] = useState(0);
  const [elegido, setElegido] = useState<Departamento | null>(null);
  const [texto, setTexto] = useState('');
  const [error, setError] = useState<string | null>(null);
  const iva = (d: Departamento) => (discriminaIva ? `IVA ${porcentaje_de(d.alicuotaIva)} %` : null);
  const elegir = (i: number) => {
    if (!rubros?.[i]) return;
    setMarcado(i);
    setElegido(rubros[i]);
    setError(null);
  };
  const aceptar = () => {
    const cents = texto.trim() === '' ? null : centavos_leer(texto);
    if (cents === null || cents <= 0) return setError('Escribí cuánto sale, por ejemplo 1500 o 1.500,50.');
    const fuera = cifra_revisar('El importe', 'precio', cents);
    if (fuera) return setError(fuera);
    alAgregar(elegido!, cents);
  };

  if (elegido) {
    const descripcion = modoDevolucion
      ? 'Ojo: la devolución no se carga a un rubro. Este importe SUMA a la venta.'
      : `Escribí lo que sale${discriminaIva ? ', con IVA incluido,' : ''} y aceptá con Enter.`;
    return (
      <Dialogo
        key="importe"
        titulo={`Rubro: ${elegido.nombre}`}
        alCerrar={() => {
          setElegido(null);
          setError(null);
        }}
        acciones={
          <>
            <button type="button" onClick={alCerrar}>
              Cancelar
            </button>
            <button type="button" className="primario" onClick={aceptar}>
              Agregar
            </button>
          </>
        }
      >
        <p className="descripcion">{descripcion}</p>
        <CampoDeNumero
          etiqueta="Importe"
          valor={texto}
          invalido={error !== null}
          foco
          alCambiar={(t) => {
            setTexto(t);
            setError(null);
          }}
          alEnter={aceptar}
          debajo={
            <p className={error ? 'falla' : 'ayuda'} role={error ? 'alert' : undefined}>
              {error ?? `${iva(elegido) ? `${iva(elegido)} · ` : ''}Esc vuelve a elegir el rubro.`}
            </p>
          }
        />
      </Dialogo>
    );
  }

  const teclas = (e: KeyboardEvent) => {
    if (!rubros || rubros.length === 0) return;
    const mover = (d: number) => setMarcado((m) => Math.min(Math.max(m + d, 0), rubros.length - 1));
    const n = Number(e.key);
    if (/^[1-9]$/.test(e.key) && n <= Math.min(9, rubros.length)) elegir(n - 1);
    else if (e.key === 'ArrowDown') mover(2);
    else if (e.key === 'ArrowUp') mover(-2);
    else if (e.key === 'ArrowRight') mover(1);
    else if (e.key === 'ArrowLeft') mover(-1);
    else if (e.key === 'Enter') elegir(marcado);
    else return;
    e.preventDefault();
  };
  let cuerpo: ReactNode;
  if (falla)
    cuerpo = (
      <CajaDeFalla falla={falla} />
    );
  else if (!rubros) cuerpo = <p className="ayuda">Buscando los rubros de la caja…</p>;
  else if (rubros.length === 0)
    cuerpo = (
      <div className="vacio">
        <strong>Esta caja no tiene rubros</strong>
        <p>Cobralo por producto: pasalo por el lector o buscalo con F1.</p>
      </div>
    );
  else
    cuerpo = (
      <div className="grilla-de-rubros" role="listbox" aria-label="Rubros">
        {rubros.map((d, i) => (
          <button
            type="button"
            role="option"
            key={d.id}
            aria-selected={i === marcado}
            className={i === marcado ? 'marcado' : undefined}
            onClick={() => elegir(i)}
          >
            <span className="tecla">{i < 9 ? i + 1 : '·'}</span>
            <span>{d.nombre}</span>
            {iva(d) && <small>{iva(d)}</small>}
          </button>
        ))}
      </div>
    );
  return (
    <Dialogo key="rubro" titulo="Cobrar por rubro" alCerrar={alCerrar}>
      <div tabIndex={-1} data-foco-inicial onKeyDown={teclas} className="sin-contorno">
        <p className="descripcion">Elegí el rubro con su número o con las flechas. Después va el importe.</p>
        {cuerpo}
      </div>
    </Dialogo>
  );
}

export function PonerPrecio({
  producto,
  guardaEnElProducto,
  alCerrar,
  alAgregar,
}: {
  producto: Producto;
  guardaEnElProducto: boolean;
  alCerrar: () => void;
  alAgregar: (p: Producto, precioCents?: number) => void;
}) {
  return (
    <DialogoNumero
      titulo="Poné el precio"
      descripcion={`«${producto.nombre}» no tiene precio cargado.`}
      etiqueta="Precio"
      ayuda={guardaEnElProducto ? 'Lo que paga el cliente. Se guarda en el producto.' : 'Lo que paga el cliente. Vale sólo para esta venta.'}
      inicial=""
      textoAceptar="Agregar a la venta"
      alCerrar={alCerrar}
      aceptar={async (t) => {
        const cents = centavos_leer(t);
        if (cents === null || cents <= 0) return 'Poné cuánto cuesta, por ejemplo 1.500 o 1500,50.';
        const fuera = cifra_revisar('El precio', 'precio', cents);
        if (fuera) return fuera;
        if (!guardaEnElProducto) {
          alAgregar(producto, cents);
          return null;
        }
        const r = await comando_llamar('producto_editar', { id: producto.id, datos: { precioFinalCents: cents } });
        if (!r.ok) return r.error;
        alAgregar(r.data);
        return null;
      }}
    />
  );
}
