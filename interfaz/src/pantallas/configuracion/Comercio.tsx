// Los datos del comercio que encabezan el ticket y las facturas. El formulario lo usa
// también el primer paso del asistente, con los campos opcionales plegados.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { enfocar_campo } from '../../comunes/campo_de_texto';
import { useLectura } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { permiso_tiene } from '../../permisos/permisos';
import { comando_llamar } from '../../puente/comando';
import { Marcadores } from './comunes';
import {
  CAMPOS_PLEGADOS,
  CONDICIONES_IVA,
  FORMULARIO_VACIO,
  JURISDICCIONES,
  REGIMENES,
  TRATAMIENTOS,
  comercio_revisar,
  etiqueta_de,
  formulario_de,
  lleva_alicuota,
  type DatosComercio,
  type FormularioComercio,
} from './comercio';
import { alicuota_para_editar } from './comercio';
import { cuit_mostrar } from '../../formato/formato';
import { LARGOS } from '../../comunes/largos';

export function VistaDeComercio({ datos }: { datos: DatosComercio }) {
  const ib = datos.ingresosBrutosDelComercio;
  const filas: [string, string | null | undefined][] = [
    ['Razón social', datos.razonSocial],
    ['CUIT', datos.cuit && cuit_mostrar(datos.cuit)],
    ['Domicilio', datos.domicilio],
    ['Condición frente al IVA', etiqueta_de(CONDICIONES_IVA, datos.condicionIva)],
    ['Inicio de actividades', datos.inicioActividades],
    ['Ingresos Brutos', datos.ingresosBrutos],
    ['Régimen de Ingresos Brutos', etiqueta_de(REGIMENES, ib?.regimen)],
    ['Jurisdicción donde vendés', etiqueta_de(JURISDICCIONES, ib?.jurisdiccion)],
  ];
  if (ib && lleva_alicuota(ib.jurisdiccion, ib.regimen)) {
    filas.push(['Alícuota de Ingresos Brutos', ib.alicuotaBp === null ? null : `${alicuota_para_editar(ib.alicuotaBp)} %`]);
    filas.push(['La operación está', etiqueta_de(TRATAMIENTOS, ib.tratamiento)]);
  }
  return (
    <dl className="vista-de-datos">
      {filas.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{v || '—'}</dd>
        </div>
      ))}
    </dl>
  );
}

function Campo({
  id,
  etiqueta,
  falla,
  nota,
  children,
}: {
  id: string;
  etiqueta: ReactNode;
  falla: Falla | null;
  nota?: string;
  children: ReactNode;
}) {
  const propia = falla?.campo === id ? falla.error : null;
  return (
    <div className="campo">
      <label htmlFor={`comercio-${id}`}>{etiqueta}</label>
      {children}
      {propia ? <small className="texto-peligro">{propia}</small> : nota && <small>{nota}</small>}
    </div>
  );
}

export function FormularioDeComercio({ asistente, alGuardar }: { asistente?: boolean; alGuardar?: () => void }) {
  const { refrescar } = useContextoApp();
  const lectura = useLectura('comercio_ver', undefined, { eventos: ['configuracion-cambio'] });
  const [form, setForm] = useState<FormularioComercio>(FORMULARIO_VACIO);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const [abierto, setAbierto] = useState(false);
  const productos = useLectura('producto_buscar', { texto: '', limite: 500 });
  const conCostos = !!productos.dato?.some((p) => p.activo && p.costoPromedioCents > 0);
  const raiz = useRef<HTMLFormElement>(null);

  useEffect(() => {
    if (lectura.dato) setForm(formulario_de(lectura.dato));
  }, [lectura.dato]);

  if (!lectura.dato) {
    if (lectura.falla) return <CajaDeFalla falla={lectura.falla} />;
    return <Marcadores />;
  }

  const mostrar_falla = (f: Falla) => {
    setFalla(f);
    if (f.campo && CAMPOS_PLEGADOS.has(f.campo)) setAbierto(true);
    enfocar_campo(raiz.current, f.campo);
  };

  async function guardar(e: React.FormEvent) {
    e.preventDefault();
    if (guardando) return;
    const r = comercio_revisar(form);
    if ('falla' in r) return mostrar_falla(r.falla);
    setGuardando(true);
    const g = await comando_llamar('comercio_guardar', { datos: r.datos });
    setGuardando(false);
    if (!g.ok) return mostrar_falla(falla_de(g)!);
    setFalla(null);
    lectura.poner(g.data);
    await refrescar();
    alGuardar?.();
  }

  const cambiar = (c: Partial<FormularioComercio>) => setForm({ ...form, ...c });
  const entrada = (id: keyof FormularioComercio, extra: React.InputHTMLAttributes<HTMLInputElement> = {}) => (
    <input
      id={`comercio-${id}`}
      data-campo={id}
      aria-invalid={falla?.campo === id ? true : undefined}
      value={form[id]}
      onChange={(e) => cambiar({ [id]: e.target.value })}
      {...extra}
    />
  );
  const seleccion = (id: keyof FormularioComercio, primera: string, tabla: readonly (readonly [string, string])[], extra: React.SelectHTMLAttributes<HTMLSelectElement> = {}) => (
    <select
      id={`comercio-${id}`}
      data-campo={id}
      aria-invalid={falla?.campo === id ? true : undefined}
      value={tabla.some(([k]) => k === form[id]) ? form[id] : ''}
      onChange={(e) => cambiar({ [id]: e.target.value })}
      {...extra}
    >
      <option value="">{primera}</option>
      {tabla.map(([k, v]) => (
        <option key={k} value={k}>
          {v}
        </option>
      ))}
    </select>
  );
  const conAlicuota = lleva_alicuota(form.jurisdiccionIngresosBrutos, form.regimenIngresosBrutos);
  const exenta = form.tratamientoIngresosBrutos === 'exenta';
  const campoSuelto = falla && !(falla.campo && falla.campo in FORMULARIO_VACIO);

  const opcionales = (
    <>
      <Campo id="domicilio" etiqueta="Domicilio" falla={falla}>
        {entrada('domicilio', { maxLength: LARGOS['comercio.domicilio'] })}
      </Campo>
      <Campo id="inicioActividades" etiqueta="Inicio de actividades" falla={falla}>
        {entrada('inicioActividades', { type: 'date' })}
      </Campo>
      <Campo id="ingresosBrutos" etiqueta="Ingresos Brutos" falla={falla}>
        {entrada('ingresosBrutos', { maxLength: LARGOS['comercio.ingresosBrutos'] })}
      </Campo>
      <Campo id="regimenIngresosBrutos" etiqueta="Régimen de Ingresos Brutos" falla={falla}>
        {seleccion('regimenIngresosBrutos', 'Sin elegir', REGIMENES)}
      </Campo>
      <Campo id="jurisdiccionIngresosBrutos" etiqueta="Jurisdicción donde vendés" falla={falla}>
        {seleccion('jurisdiccionIngresosBrutos', 'Sin elegir', JURISDICCIONES)}
      </Campo>
      {conAlicuota && (
        <>
          <Campo id="alicuotaIngresosBrutos" etiqueta="Alícuota de Ingresos Brutos" falla={falla}>
            <span className="con-sufijo">
              {entrada('alicuotaIngresosBrutos', {
                inputMode: 'decimal',
                placeholder: '3,50',
                disabled: exenta,
                value: exenta ? '' : form.alicuotaIngresosBrutos,
              })}
              <span>%</span>
            </span>
          </Campo>
          <Campo id="tratamientoIngresosBrutos" etiqueta="La operación está" falla={falla}>
            {seleccion('tratamientoIngresosBrutos', 'Sin elegir', TRATAMIENTOS)}
          </Campo>
        </>
      )}
    </>
  );

  return (
    <form ref={raiz} onSubmit={(e) => void guardar(e)} noValidate className="formulario-comercio">
      <Campo id="razonSocial" etiqueta="Razón social" falla={falla}>
        {entrada('razonSocial', { maxLength: LARGOS['comercio.razonSocial'] })}
      </Campo>
      <Campo id="cuit" etiqueta="CUIT" falla={falla}>
        {entrada('cuit', { placeholder: '20-12345678-9', inputMode: 'numeric' })}
      </Campo>
      <Campo
        id="condicionIva"
        etiqueta={
          <>
            Condición frente al IVA <span className="tenue">(obligatoria)</span>
          </>
        }
        falla={falla}
        nota={conCostos ? 'Si la cambiás, los costos que ya cargaste quedan como están.' : undefined}
      >
        {seleccion('condicionIva', 'Elegí una', CONDICIONES_IVA)}
      </Campo>
      {asistente ? (
        <details open={abierto} onToggle={(e) => setAbierto((e.target as HTMLDetailsElement).open)}>
          <summary>
            Más datos del comercio <span className="tenue">(opcional)</span>
          </summary>
          {opcionales}
        </details>
      ) : (
        opcionales
      )}
      {campoSuelto && <CajaDeFalla falla={falla} />}
      <div className="botonera">
        <button type="submit" className="primario" disabled={guardando}>
          {guardando ? 'Guardando…' : asistente ? 'Guardar y seguir' : 'Guardar'}
        </button>
      </div>
    </form>
  );
}

export function Comercio() {
  const { estado } = useContextoApp();
  const info = estado.tag === 'ok' ? estado.info : null;
  if (info?.comercio?.origen === 'cuenta')
    return (
      <>
        <p className="nota">Estos datos vienen de tu cuenta de Brasvolen.</p>
        <VistaDeComercio datos={info.comercio.datos as DatosComercio} />
      </>
    );
  if (permiso_tiene(info?.sesion, 'comercio_guardar')) return <FormularioDeComercio />;
  return <SoloLectura />;
}

function SoloLectura() {
  const lectura = useLectura('comercio_ver', undefined, { eventos: ['configuracion-cambio'] });
  if (lectura.dato) return <VistaDeComercio datos={lectura.dato} />;
  return lectura.falla ? <CajaDeFalla falla={lectura.falla} /> : <Marcadores />;
}
