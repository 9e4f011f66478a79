// El asistente de una caja nueva: comercio, impresora, rubro y precios, aspecto, cajeros y
// el primer turno. Cada paso se termina o se saltea; el último, o "Terminar más tarde",
// cierra el asistente.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { TEXTO_CODIGO_EN_PIN, useCampoSinLector } from '../../comunes/lector_de_codigos';
import { usePasoConFoco } from '../../comunes/modal';
import { useContextoApp } from '../../contexto/ContextoApp';
import { cifra_revisar } from '../../dinero/cotas';
import { AYUDA_IMPORTE, centavos_leer, importe_para_editar } from '../../formato/formato';
import { pin_limpiar, pin_revisar } from '../../ingreso/credenciales';
import { comando_llamar } from '../../puente/comando';
import { revisar_apertura } from '../../turno/turnos';
import { Apariencia } from '../configuracion/Apariencia';
import { FormularioDeComercio, VistaDeComercio } from '../configuracion/Comercio';
import { FormularioDeImpresora } from '../configuracion/Impresora';
import { enfocar_campo } from '../../comunes/campo_de_texto';
import type { DatosComercio } from '../configuracion/comercio';
import { ADondeTeDedicas, CasillaDeAportes, PanelDeRubro } from '../rubro/ElegirRubro';
import { rubro_actual, rubro_escuchar } from '../rubro/rubros';
import { LARGOS } from '../../comunes/largos';

export const PASOS = [
  ['comercio', 'Tu comercio'],
  ['impresora', 'Impresora'],
  ['precios', 'Rubro y precios'],
  ['caja', 'Tu caja'],
  ['cajeros', 'Cajeros'],
  ['turno', 'Abrir el turno'],
] as const;

function BotonSeguir({ seguir }: { seguir: () => void }) {
  return (
    <div className="botonera">
      <button type="button" className="primario" onClick={seguir}>
        Seguir
      </button>
    </div>
  );
}

type Producto = { id: string; nombre: string; codigo: string | null; activo: boolean; precioPendiente: boolean; precioFinalCents: number };

function PasoComercio({ seguir }: { seguir: () => void }) {
  const { estado } = useContextoApp();
  const comercio = estado.tag === 'ok' ? estado.info.comercio : null;
  if (comercio?.origen === 'cuenta')
    return (
      <>
        <p className="nota">Estos datos vienen de tu cuenta de Brasvolen.</p>
        <VistaDeComercio datos={comercio.datos as DatosComercio} />
        <BotonSeguir seguir={seguir} />
      </>
    );
  return <FormularioDeComercio asistente alGuardar={seguir} />;
}

function ListaDePrecios({ seguir }: { seguir: () => void }) {
  const [productos, setProductos] = useState<Producto[] | null>(null);
  const [textos, setTextos] = useState<Record<string, string>>({});
  const [falla, setFalla] = useState<Falla | null>(null);
  const [sinRubro, setSinRubro] = useState(rubro_actual().rubro === null);
  const lista = useRef<HTMLDivElement>(null);
  const continuar = useRef<HTMLButtonElement>(null);
  useEffect(() => rubro_escuchar((r) => setSinRubro(r.rubro === null)), []);
  useEffect(() => {
    void comando_llamar('producto_buscar', { texto: '', limite: 500 }).then((r) => {
      if (!r.ok) return setFalla(falla_de(r));
      setProductos(r.data.filter((p) => p.activo && (p.precioPendiente || p.precioFinalCents === 0)));
    });
  }, []);

  // Un precio escrito se guarda con Enter, al dejar el campo y al dejar el paso con
  // "Continuar": lo que se ve escrito no se pierde. Cada producto se guarda una sola vez
  // aunque lo pidan a la vez el Enter y la salida del campo, o la salida y "Continuar".
  const enVuelo = useRef(new Map<string, Promise<boolean>>());
  const guardados = useRef(new Set<string>());
  function guardar(p: Producto): Promise<boolean> {
    if (guardados.current.has(p.id)) return Promise.resolve(true);
    const pendiente = enVuelo.current.get(p.id);
    if (pendiente) return pendiente;
    const texto = (textos[p.id] ?? '').trim();
    if (texto === '') return Promise.resolve(true);
    const fallar = (error: string) => {
      setFalla({ error });
      return Promise.resolve(false);
    };
    const cents = centavos_leer(texto);
    if (cents === null) return fallar(AYUDA_IMPORTE);
    const fuera = cifra_revisar('El precio', 'precio', cents);
    if (fuera) return fallar(fuera);
    if (cents === p.precioFinalCents) return Promise.resolve(true);
    const envio = comando_llamar('producto_editar', { id: p.id, datos: { precioFinalCents: cents } }).then((r) => {
      enVuelo.current.delete(p.id);
      if (!r.ok) {
        setFalla(falla_de(r));
        return false;
      }
      guardados.current.add(p.id);
      setProductos((l) => (l ?? []).filter((x) => x.id !== p.id));
      return true;
    });
    enVuelo.current.set(p.id, envio);
    return envio;
  }

  const enfocar = (id: string | undefined) =>
    setTimeout(() => {
      const el = id ? lista.current?.querySelector<HTMLInputElement>(`[data-campo="${id}"]`) : null;
      (el ?? continuar.current)?.focus();
    });

  // Enter: un campo vacío o que no se entiende se queda con el foco; si no, va al siguiente.
  async function conEnter(p: Producto, i: number) {
    setFalla(null);
    if ((textos[p.id] ?? '').trim() === '') return setFalla({ error: AYUDA_IMPORTE });
    if (await guardar(p)) enfocar(productos![i + 1]?.id);
  }

  async function continuarPaso() {
    setFalla(null);
    const l = productos ?? [];
    const hechos = await Promise.all(l.map((p) => guardar(p)));
    const fallado = l.find((_, i) => !hechos[i]);
    if (fallado) return enfocar(fallado.id);
    seguir();
  }

  return (
    <div ref={lista}>
      {sinRubro && <ADondeTeDedicas />}
      <CajaDeFalla falla={falla} />
      {productos &&
        (productos.length === 0 ? (
          <div className="vacio">
            <strong>No queda ningún producto activo sin precio</strong>
            <p>Cuando cargues uno nuevo, le vas a poner el precio ahí mismo.</p>
          </div>
        ) : (
          <table className="tabla">
            <tbody>
              {productos.map((p, i) => (
                <tr key={p.id}>
                  <td>
                    <strong>{p.nombre}</strong>
                    <small className="bloque">{p.codigo}</small>
                  </td>
                  <td className="tenue">Sin precio</td>
                  <td>
                    <input
                      aria-label={`Precio de ${p.nombre}`}
                      data-campo={p.id}
                      inputMode="decimal"
                      placeholder="1500,00"
                      value={textos[p.id] ?? (p.precioFinalCents ? importe_para_editar(p.precioFinalCents) : '')}
                      onChange={(e) => setTextos({ ...textos, [p.id]: e.target.value })}
                      onBlur={() => void guardar(p)}
                      onKeyDown={(e) => {
                        if (e.key !== 'Enter') return;
                        e.preventDefault();
                        void conEnter(p, i);
                      }}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        ))}
      <div className="botonera">
        <button ref={continuar} type="button" className="primario" onClick={() => void continuarPaso()}>
          Continuar
        </button>
      </div>
    </div>
  );
}

function PasoPrecios({ seguir }: { seguir: () => void }) {
  const { estado } = useContextoApp();
  const vacio = estado.tag === 'ok' && estado.info.catalogoVacio;
  const [conPanel, setConPanel] = useState(vacio);
  if (conPanel)
    return (
      <PanelDeRubro
        embebido
        alCargar={() => {}}
        alSaltear={() => setConPanel(false)}
        alVerProductos={() => setConPanel(false)}
        pie={<CasillaDeAportes />}
      />
    );
  return <ListaDePrecios seguir={seguir} />;
}

function PasoCajeros({ seguir }: { seguir: () => void }) {
  const [creados, setCreados] = useState<string[]>([]);
  const [v, setV] = useState({ nombre: '', pin: '', repetir: '' });
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const raiz = useRef<HTMLFormElement>(null);
  const sinLector = useCampoSinLector(({ antes }, campo) => {
    const id = campo.dataset.campo === 'repetir' ? 'repetir' : 'pin';
    setV({ ...v, [id]: antes });
    setFalla({ error: TEXTO_CODIGO_EN_PIN, campo: id });
  });
  async function agregar(e: React.FormEvent) {
    e.preventDefault();
    if (guardando) return;
    const local = pin_revisar(v.pin, v.repetir);
    if (local) {
      setFalla(local);
      return enfocar_campo(raiz.current, local.campo);
    }
    setGuardando(true);
    const r = await comando_llamar('cajero_local_crear', { datos: { nombre: v.nombre, pin: v.pin } });
    setGuardando(false);
    if (!r.ok) {
      setFalla(falla_de(r));
      return enfocar_campo(raiz.current, r.campo);
    }
    setCreados([...creados, v.nombre.trim()]);
    setV({ nombre: '', pin: '', repetir: '' });
    setFalla(null);
    enfocar_campo(raiz.current, 'nombre');
  }
  const campo = (id: 'nombre' | 'pin' | 'repetir', etiqueta: string, ayuda?: string) => (
    <div className="campo">
      <label htmlFor={`asistente-${id}`}>{etiqueta}</label>
      <input
        id={`asistente-${id}`}
        data-campo={id}
        type={id === 'nombre' ? 'text' : 'password'}
        inputMode={id === 'nombre' ? undefined : 'numeric'}
        maxLength={id === 'nombre' ? LARGOS['persona.nombre'] : undefined}
        aria-invalid={falla?.campo === id ? true : undefined}
        value={v[id]}
        onChange={(e) => setV({ ...v, [id]: id === 'nombre' ? e.target.value : pin_limpiar(e.target.value) })}
        onKeyDown={id === 'nombre' ? undefined : sinLector}
      />
      {ayuda && <small>{ayuda}</small>}
    </div>
  );
  return (
    <form ref={raiz} noValidate onSubmit={(e) => void agregar(e)}>
      <p>Cada cajero entra con su PIN y sus ventas quedan a su nombre.</p>
      {creados.length > 0 && (
        <ul aria-label="Cajeros creados" className="lista-simple">
          {creados.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      )}
      <CajaDeFalla falla={falla} />
      {campo('nombre', 'Nombre')}
      {campo('pin', 'PIN', 'De 4 a 6 números.')}
      {campo('repetir', 'Repetir PIN')}
      <div className="botonera">
        <button type="submit" disabled={guardando}>
          {creados.length ? 'Agregar otro' : 'Agregar cajero'}
        </button>
        {creados.length > 0 && (
          <button type="button" className="primario" onClick={seguir}>
            Seguir
          </button>
        )}
      </div>
    </form>
  );
}

function PasoTurno({ seguir }: { seguir: () => void }) {
  const [texto, setTexto] = useState('');
  const [falla, setFalla] = useState<Falla | null>(null);
  const [abriendo, setAbriendo] = useState(false);
  async function abrir(e: React.FormEvent) {
    e.preventDefault();
    if (abriendo) return;
    const inicial = revisar_apertura(texto);
    if ('error' in inicial) return setFalla({ error: inicial.error, campo: 'inicialCents' });
    setAbriendo(true);
    const r = await comando_llamar('turno_abrir', { datos: { inicialCents: inicial.cents } });
    setAbriendo(false);
    if (r.ok || r.codigo === 'turno_ya_abierto') return seguir();
    setFalla(falla_de(r));
  }
  const enCampo = falla?.campo === 'inicialCents';
  return (
    <form noValidate onSubmit={(e) => void abrir(e)}>
      <div className="campo">
        <label htmlFor="asistente-inicial">Efectivo inicial</label>
        <input
          id="asistente-inicial"
          autoFocus
          inputMode="decimal"
          aria-invalid={enCampo ? true : undefined}
          value={texto}
          onChange={(e) => setTexto(e.target.value)}
        />
        {enCampo && <small className="texto-peligro">{falla!.error}</small>}
      </div>
      {!enCampo && <CajaDeFalla falla={falla} />}
      <div className="botonera">
        <button type="submit" className="primario" disabled={abriendo}>
          {abriendo ? 'Abriendo…' : 'Abrir el turno'}
        </button>
      </div>
    </form>
  );
}

// Cada paso toma el foco al mostrarse y lo sostiene: el botón que llevó al siguiente ya no
// está, y sin esto el foco quedaba en la página, donde Enter no hace nada.
function Paso({ children }: { children: ReactNode }) {
  const caja = useRef<HTMLDivElement>(null);
  usePasoConFoco(caja);
  return (
    <div ref={caja} tabIndex={-1} className="paso-del-asistente">
      {children}
    </div>
  );
}

export function Asistente({ alTerminar }: { alTerminar: () => Promise<void> }) {
  const avisar = useAvisar();
  const [indice, setIndice] = useState(0);
  const [terminando, setTerminando] = useState(false);
  const [id, titulo] = PASOS[indice];
  const ultimo = indice === PASOS.length - 1;

  async function terminar() {
    if (terminando) return;
    setTerminando(true);
    const r = await comando_llamar('primeros_pasos_terminar_asistente');
    setTerminando(false);
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    await alTerminar();
  }
  const seguir = () => (ultimo ? void terminar() : setIndice(indice + 1));

  let paso;
  switch (id) {
    case 'comercio':
      paso = <PasoComercio seguir={seguir} />;
      break;
    case 'impresora':
      paso = <FormularioDeImpresora asistente alSeguir={seguir} />;
      break;
    case 'precios':
      paso = <PasoPrecios seguir={seguir} />;
      break;
    case 'caja':
      paso = (
        <>
          <Apariencia paraLaCaja />
          <BotonSeguir seguir={seguir} />
        </>
      );
      break;
    case 'cajeros':
      paso = <PasoCajeros seguir={seguir} />;
      break;
    case 'turno':
      paso = <PasoTurno seguir={seguir} />;
      break;
  }

  return (
    <div className="centrado asistente">
      <section className="tarjeta ancha" aria-labelledby="titulo-del-paso">
        <p className="tenue">
          Paso {indice + 1} de {PASOS.length}
        </p>
        <h1 id="titulo-del-paso">{titulo}</h1>
        <div
          className="progreso"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={PASOS.length}
          aria-valuenow={indice + 1}
          aria-label="Avance del asistente"
        >
          <span style={{ width: `${((indice + 1) / PASOS.length) * 100}%` }} />
        </div>
        <Paso key={id}>{paso}</Paso>
        <footer className="pie-del-asistente">
          <div>
            <button type="button" className="enlace" disabled={terminando} onClick={() => void terminar()}>
              Terminar más tarde
            </button>
            <small>Cerrás la bienvenida y seguís después.</small>
          </div>
          <div>
            <button type="button" className="enlace" disabled={terminando} onClick={seguir}>
              Saltear este paso
            </button>
            <small>{ultimo ? 'Empezás sin abrir el turno.' : 'Pasás al siguiente.'}</small>
          </div>
        </footer>
      </section>
    </div>
  );
}
