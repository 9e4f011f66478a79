// La impresora del ticket y los impuestos del ticket. El formulario de la impresora lo usa
// también el paso "Impresora" del asistente, con sus propios botones.
import { useEffect, useRef, useState } from 'react';
import { CLAVE_DESARROLLO } from '../../apariencia/apariencia';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { enfocar_campo } from '../../comunes/campo_de_texto';
import { useLectura } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { permiso_tiene } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';
import { Interruptor, Marcadores, TarjetaDeSeccion } from './comunes';
import {
  DESTINOS,
  LINEAS_DE_IMPUESTOS,
  SISTEMA,
  destino_elegir,
  formulario_de,
  impresora_revisar,
  impuestos_revisar,
  type ConfigImpresora,
  type FormularioImpresora,
} from './impresora';
import { DESCRIPCIONES } from './secciones';
import { LARGOS } from '../../comunes/largos';

export type Prueba = { detalle: string; copias: number; bytes: number; vistaPrevia: string };

function modo_desarrollo(): boolean {
  try {
    return localStorage.getItem(CLAVE_DESARROLLO) === '1';
  } catch {
    return false;
  }
}

export function FormularioDeImpresora({ asistente, alSeguir }: { asistente?: boolean; alSeguir?: () => void }) {
  const avisar = useAvisar();
  const lectura = useLectura('impresora_leer_config', undefined, { eventos: ['configuracion-cambio'] });
  const sistema = useLectura('impresora_listar_del_sistema');
  const impresoras = sistema.dato ?? [];
  const buscando = sistema.leyendo;
  const [form, setForm] = useState<FormularioImpresora | null>(null);
  const [guardado, setGuardado] = useState<ConfigImpresora | null>(null);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const [imprimiendo, setImprimiendo] = useState(false);
  const [vista, setVista] = useState<string | null>(null);
  const raiz = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!lectura.dato) return;
    setGuardado(lectura.dato);
    setForm(formulario_de(lectura.dato));
  }, [lectura.dato]);

  if (!form) {
    if (lectura.falla) return <CajaDeFalla falla={lectura.falla} />;
    return <Marcadores />;
  }

  const cambiar = (c: Partial<FormularioImpresora>) => {
    setFalla(null);
    setForm({ ...form, ...c });
  };

  async function guardar(): Promise<boolean> {
    const revisado = impresora_revisar(form!);
    if ('falla' in revisado) {
      setFalla(revisado.falla);
      enfocar_campo(raiz.current, revisado.falla.campo);
      return false;
    }
    setGuardando(true);
    const r = await comando_llamar('impresora_guardar_config', { datos: revisado.datos });
    setGuardando(false);
    if (!r.ok) {
      setFalla(falla_de(r));
      enfocar_campo(raiz.current, r.campo);
      return false;
    }
    setGuardado(r.data);
    setForm(formulario_de(r.data));
    return true;
  }

  async function probar() {
    if (imprimiendo || !(await guardar())) return;
    setImprimiendo(true);
    const r = await comando_llamar('impresora_imprimir_prueba');
    setImprimiendo(false);
    if (!r.ok) {
      setVista(null);
      return avisar(r.error, r.ayuda, 'error');
    }
    avisar(`Salió el ticket de prueba por ${r.data.detalle}.`);
    setVista(r.data.vistaPrevia);
  }

  async function sin_impresora() {
    const r = await comando_llamar('primeros_pasos_sin_impresora');
    if (!r.ok) return setFalla(falla_de(r));
    alSeguir?.();
  }

  const destinos = DESTINOS.filter((d) => d.id !== 'archivo' || modo_desarrollo() || guardado?.destino === 'archivo');
  const marcado = (campo: string) => (falla?.campo === campo ? true : undefined);
  const nombreFalta = form.nombre !== '' && !impresoras.some((i) => i.nombre === form.nombre);

  return (
    <div ref={raiz} className="formulario-impresora">
      <Interruptor
        id="impresora-habilitada"
        etiqueta="Imprimir el ticket de cada venta"
        nota="Apagada, la venta se cobra igual y no sale ningún papel."
        encendido={form.habilitada}
        alCambiar={(habilitada) => cambiar({ habilitada })}
      />
      <div className="campo">
        <span className="etiqueta" id="impresora-destino">
          Cómo está conectada
        </span>
        <div className="tarjetas-de-opcion" role="group" aria-labelledby="impresora-destino">
          {destinos.map((d) => (
            <button
              key={d.id}
              type="button"
              className="tarjeta-de-opcion"
              aria-pressed={form.destino === d.id}
              onClick={() => {
                setFalla(null);
                setForm(destino_elegir(form, d.id, impresoras));
              }}
            >
              <strong>{d.etiqueta}</strong>
              <small>{d.detalle}</small>
            </button>
          ))}
        </div>
      </div>
      {form.destino === 'sistema' &&
        (impresoras.length > 0 ? (
          <div className="campo">
            <label htmlFor="impresora-nombre">Cuál de las instaladas</label>
            <select
              id="impresora-nombre"
              data-campo="nombre"
              value={form.nombre}
              onChange={(e) => cambiar({ nombre: e.target.value })}
            >
              <option value="">La predeterminada de la máquina</option>
              {impresoras.map((i) => (
                <option key={i.nombre} value={i.nombre}>
                  {i.nombre + (i.predeterminada ? ' · predeterminada' : '')}
                </option>
              ))}
              {nombreFalta && <option value={form.nombre}>{form.nombre + ' · ya no está en esta máquina'}</option>}
            </select>
          </div>
        ) : (
          <div className="campo">
            <label htmlFor="impresora-nombre">Cuál de las instaladas</label>
            <input
              id="impresora-nombre"
              data-campo="nombre"
              placeholder={buscando ? 'Buscando impresoras…' : 'La predeterminada'}
              maxLength={LARGOS['impresora.nombre']}
              value={form.nombre}
              onChange={(e) => cambiar({ nombre: e.target.value })}
            />
            {!buscando && (
              <small>No pudimos ver las impresoras de esta máquina: escribí el nombre tal cual figura en {SISTEMA}.</small>
            )}
          </div>
        ))}
      {form.destino === 'red' && (
        <div className="fila-de-campos">
          <div className="campo">
            <label htmlFor="impresora-host">Dirección</label>
            <input
              id="impresora-host"
              data-campo="host"
              placeholder="192.168.0.50"
              maxLength={LARGOS['impresora.host']}
              aria-invalid={marcado('host')}
              value={form.host}
              onChange={(e) => cambiar({ host: e.target.value })}
            />
            <small>Por ejemplo, 192.168.0.50.</small>
          </div>
          <div className="campo">
            <label htmlFor="impresora-puerto">Puerto</label>
            <input
              id="impresora-puerto"
              data-campo="puerto"
              inputMode="numeric"
              placeholder="9100"
              aria-invalid={marcado('puerto')}
              value={form.puerto}
              onChange={(e) => cambiar({ puerto: e.target.value })}
            />
            <small>Casi todas usan el 9100. Si no sabés cuál es, dejalo vacío.</small>
          </div>
        </div>
      )}
      {form.destino === 'archivo' && (
        <div className="campo">
          <label htmlFor="impresora-archivo">Dónde se guarda</label>
          <input
            id="impresora-archivo"
            data-campo="nombre"
            maxLength={LARGOS['impresora.nombre']}
            value={form.nombre}
            onChange={(e) => cambiar({ nombre: e.target.value })}
          />
          <small>Si lo dejás vacío, la caja elige un archivo y te dice cuál en la prueba.</small>
        </div>
      )}
      <div className="fila-de-campos">
        <div className="campo">
          <label htmlFor="impresora-ancho">Ancho del papel</label>
          <select
            id="impresora-ancho"
            data-campo="anchoMm"
            aria-invalid={marcado('anchoMm')}
            value={form.anchoMm}
            onChange={(e) => cambiar({ anchoMm: e.target.value })}
          >
            <option value="58">58 mm</option>
            <option value="80">80 mm</option>
          </select>
        </div>
        <div className="campo">
          <label htmlFor="impresora-copias">Copias</label>
          <input
            id="impresora-copias"
            data-campo="copias"
            inputMode="numeric"
            aria-invalid={marcado('copias')}
            value={form.copias}
            onChange={(e) => cambiar({ copias: e.target.value })}
          />
          <small>Dos, si querés dejarle una al cliente y quedarte con otra.</small>
        </div>
        <div className="campo">
          <label htmlFor="impresora-qr">QR de la factura</label>
          <select
            id="impresora-qr"
            data-campo="qr"
            value={form.qr}
            onChange={(e) => cambiar({ qr: e.target.value as FormularioImpresora['qr'] })}
          >
            <option value="nativo">Lo dibuja la impresora</option>
            <option value="imagen">Se imprime como imagen</option>
          </select>
          <small>Si el QR de la factura no sale o sale mal, probá «Se imprime como imagen».</small>
        </div>
      </div>
      <div className="campo">
        <label htmlFor="impresora-encabezado">Encabezado del ticket</label>
        <textarea
          id="impresora-encabezado"
          data-campo="encabezado"
          rows={3}
          maxLength={LARGOS['ticket.renglones'] * (LARGOS['ticket.renglon'] + 1) - 1}
          aria-invalid={marcado('encabezado')}
          value={form.encabezado}
          onChange={(e) => cambiar({ encabezado: e.target.value })}
        />
        <small>
          Un renglón por línea, hasta {LARGOS['ticket.renglones']}. El primero sale grande: suele ser el nombre del negocio.
        </small>
      </div>
      <div className="campo">
        <label htmlFor="impresora-pie">Pie del ticket</label>
        <input
          id="impresora-pie"
          data-campo="pie"
          placeholder="¡Gracias por su compra!"
          maxLength={LARGOS['ticket.renglon']}
          aria-invalid={marcado('pie')}
          value={form.pie}
          onChange={(e) => cambiar({ pie: e.target.value })}
        />
        <small>El saludo del final.</small>
      </div>
      {!asistente && (
        <Interruptor
          id="impresora-cajon"
          etiqueta="Abrir el cajón al cobrar en efectivo"
          nota="El cajón cuelga de la impresora: si está apagada, no se abre."
          encendido={form.abrirCajon}
          alCambiar={(abrirCajon) => cambiar({ abrirCajon })}
        />
      )}
      {falla && (
        <p className="texto-peligro" role="alert">
          {falla.error}
          {falla.ayuda && <> {falla.ayuda}</>}
        </p>
      )}
      <div className="botonera">
        <button
          type="button"
          className="primario"
          disabled={guardando || imprimiendo}
          onClick={() => void guardar().then((ok) => ok && alSeguir?.())}
        >
          {guardando ? 'Guardando…' : asistente ? 'Guardar y seguir' : 'Guardar'}
        </button>
        <button type="button" disabled={imprimiendo} onClick={() => void probar()}>
          {imprimiendo ? 'Imprimiendo…' : 'Imprimir una prueba'}
        </button>
        {asistente && (
          <button type="button" onClick={() => void sin_impresora()}>
            No uso impresora
          </button>
        )}
      </div>
      {vista !== null && (
        <div className="vista-previa" role="region" aria-label="Así sale el ticket">
          <div className="encabezado-de-vista">
            <strong>Así sale el ticket</strong>
            <button type="button" className="enlace" onClick={() => setVista(null)}>
              Ocultar
            </button>
          </div>
          <pre>{vista}</pre>
        </div>
      )}
    </div>
  );
}

export type Impuestos = { lineas: { texto: string }[] };

function ImpuestosDelTicket() {
  const lectura = useLectura('ticket_impuestos_ver', undefined, { eventos: ['configuracion-cambio'] });
  const [lineas, setLineas] = useState<string[] | null>(null);
  const [falla, setFalla] = useState<{ error: string; indice?: number } | null>(null);
  const [guardando, setGuardando] = useState(false);
  useEffect(() => {
    if (lectura.dato) setLineas(lectura.dato.lineas.map((l) => l.texto));
  }, [lectura.dato]);

  async function guardar() {
    if (!lineas || guardando) return;
    const r = impuestos_revisar(lineas);
    if ('error' in r) return setFalla(r);
    setGuardando(true);
    const g = await comando_llamar('ticket_impuestos_guardar', { datos: { lineas: r.lineas.map((texto) => ({ texto })) } });
    setGuardando(false);
    if (!g.ok) return setFalla({ error: g.error });
    setFalla(null);
    lectura.poner(g.data);
  }

  let cuerpo;
  if (!lineas) cuerpo = lectura.falla ? <CajaDeFalla falla={lectura.falla} /> : <Marcadores cantidad={2} />;
  else
    cuerpo = (
      <>
        <span className="etiqueta">Líneas libres</span>
        {lineas.map((l, i) => (
          <div key={i} className="linea-libre">
            <input
              aria-label={`Línea ${i + 1}`}
              maxLength={200}
              aria-invalid={falla?.indice === i ? true : undefined}
              value={l}
              onChange={(e) => {
                setFalla(null);
                setLineas(lineas.map((x, j) => (j === i ? e.target.value : x)));
              }}
            />
            <button type="button" aria-label={`Quitar la línea ${i + 1}`} onClick={() => setLineas(lineas.filter((_, j) => j !== i))}>
              ✕
            </button>
          </div>
        ))}
        {lineas.length < LINEAS_DE_IMPUESTOS && (
          <button type="button" className="enlace" onClick={() => setLineas([...lineas, ''])}>
            Agregar línea
          </button>
        )}
        {falla && (
          <p className="texto-peligro" role="alert">
            {falla.error}
          </p>
        )}
        <div className="botonera">
          <button type="button" className="primario" disabled={guardando} onClick={() => void guardar()}>
            {guardando ? 'Guardando…' : 'Guardar'}
          </button>
        </div>
      </>
    );
  return <TarjetaDeSeccion titulo="Impuestos en el ticket">{cuerpo}</TarjetaDeSeccion>;
}

export function Impresora() {
  const { estado } = useContextoApp();
  const sesion = estado.tag === 'ok' ? estado.info.sesion : null;
  return (
    <>
      <TarjetaDeSeccion titulo="Impresora del ticket" descripcion={DESCRIPCIONES.impresora}>
        <FormularioDeImpresora />
      </TarjetaDeSeccion>
      {permiso_tiene(sesion, 'ticket_impuestos_guardar') && <ImpuestosDelTicket />}
    </>
  );
}
