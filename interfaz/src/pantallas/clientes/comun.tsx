// Lo que comparten las pestañas de clientes y de proveedores: la lista con su búsqueda y
// su interruptor de dados de baja, los campos de la ficha y el diálogo que la guarda.
import { useState, type ReactNode } from 'react';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useLectura, useTextoAsentado } from '../../comunes/lectura';
import { Campo, FilasFantasma, Interruptor } from '../../comunes/piezas';
import { TIPOS_DE_DOCUMENTO } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { CONDICIONES, FICHA_NUEVA, ficha_revisar, formulario_desde, numero_cambiar, tipo_elegir, type Ficha, type FormularioDeFicha } from './ficha';
import { LARGOS } from '../../comunes/largos';

export function useListaDeFichas(comando: 'cliente_listar' | 'proveedor_listar') {
  const [texto, setTexto] = useState('');
  const asentado = useTextoAsentado(texto, 200);
  const [inactivos, setInactivos] = useState(false);
  const { dato, falla, leyendo, releer } = useLectura(comando, { busqueda: asentado || null, incluirInactivos: inactivos });
  // Una lectura que falla deja la lista vacía: en su lugar va la falla con "Reintentar".
  const filas = falla ? [] : (dato ?? []);
  return { texto, setTexto, asentado, inactivos, setInactivos, filas, cargando: leyendo, falla, recargar: releer };
}

// La barra de arriba de la lista: búsqueda, "Ver dados de baja" y las acciones.
export function BarraDeFichas({
  texto,
  setTexto,
  inactivos,
  setInactivos,
  children,
}: {
  texto: string;
  setTexto: (t: string) => void;
  inactivos: boolean;
  setInactivos: (v: boolean) => void;
  children: ReactNode;
}) {
  return (
    <div className="barra-de-lista">
      <input type="search" className="buscar" aria-label="Buscar" placeholder="Buscar por nombre o documento…" value={texto} onChange={(e) => setTexto(e.target.value)} />
      <Interruptor etiqueta="Ver dados de baja" valor={inactivos} cambiar={setInactivos} />
      <div className="acciones-de-lista">{children}</div>
    </div>
  );
}

export function EstadoDeLista({
  falla,
  cargando,
  vacia,
  hayBusqueda,
  reintentar,
  sinCoincidencias,
  sinNada,
  columnas,
  children,
}: {
  falla: Falla | null;
  cargando: boolean;
  vacia: boolean;
  hayBusqueda: boolean;
  reintentar: () => void;
  sinCoincidencias: string;
  sinNada: ReactNode;
  columnas: number;
  children: ReactNode;
}) {
  if (falla && vacia)
    return (
      <CajaDeFalla falla={falla} reintentar={reintentar} />
    );
  if (cargando && vacia)
    return (
      <table className="tabla">
        <tbody>
          <FilasFantasma filas={3} columnas={columnas} />
        </tbody>
      </table>
    );
  if (vacia)
    return hayBusqueda ? (
      <div className="vacio">
        <strong>{sinCoincidencias}</strong>
        <p>Probá con otra búsqueda.</p>
      </div>
    ) : (
      <div className="vacio">{sinNada}</div>
    );
  return <>{children}</>;
}

export function DialogoDeFicha({
  titulo,
  descripcion,
  boton,
  ficha,
  comandos,
  deProveedor,
  alGuardar,
  alCerrar,
}: {
  titulo: string;
  descripcion: string;
  boton: string;
  ficha: Ficha | null;
  comandos: { crear: 'cliente_crear' | 'proveedor_crear'; editar: 'cliente_editar' | 'proveedor_editar' };
  deProveedor: boolean;
  // Con la ficha guardada, como la devuelve la caja.
  alGuardar: (guardada: Ficha) => void;
  alCerrar: () => void;
}) {
  const [f, setF] = useState<FormularioDeFicha>(() => (ficha ? formulario_desde(ficha) : FICHA_NUEVA));
  const [falla, setFalla] = useState<Falla | null>(null);
  const [guardando, setGuardando] = useState(false);
  const campo = (c: keyof FormularioDeFicha) => (e: { target: { value: string } }) => setF((x) => ({ ...x, [c]: e.target.value }));

  async function guardar() {
    if (guardando) return;
    const r = ficha_revisar(f, deProveedor);
    if (!r.ok) {
      setFalla({ error: r.error, campo: r.campo });
      return document.getElementById(`ficha-de-${r.campo}`)?.focus();
    }
    setGuardando(true);
    setFalla(null);
    const g = ficha
      ? await comando_llamar(comandos.editar, { id: ficha.id, datos: r.datos })
      : await comando_llamar(comandos.crear, { datos: r.datos });
    setGuardando(false);
    if (!g.ok) {
      setFalla(falla_de(g));
      if (g.campo === 'nombre' || g.campo === 'docNro') document.getElementById(`ficha-de-${g.campo}`)?.focus();
      return;
    }
    alGuardar(g.data);
  }

  const deCampo = falla?.campo === 'nombre' || falla?.campo === 'docNro';
  const bajo = (c: string) => (falla?.campo === c ? <small className="texto-peligro">{falla.error}</small> : undefined);
  return (
    <Dialogo
      titulo={titulo}
      ancho="34rem"
      alCerrar={guardando ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={guardando} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="submit" form="form-de-ficha" className="primario" disabled={guardando}>
            {guardando ? 'Guardando…' : boton}
          </button>
        </>
      }
    >
      <p>{descripcion}</p>
      <form
        id="form-de-ficha"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void guardar();
        }}
      >
        <Campo id="ficha-de-nombre" etiqueta="Nombre o razón social" invalido={falla?.campo === 'nombre'} ayuda={bajo('nombre')}>
          {(p) => <input {...p} data-foco-inicial maxLength={LARGOS['ficha.nombre']} value={f.nombre} onChange={campo('nombre')} />}
        </Campo>
        <div className="fila-de-campos">
          <Campo id="ficha-de-docTipo" etiqueta="Documento">
            {(p) => (
              <select {...p} value={f.docTipo} onChange={(e) => setF((x) => tipo_elegir(x, Number(e.target.value)))}>
                {TIPOS_DE_DOCUMENTO.map((t) => (
                  <option key={t.codigo} value={t.codigo}>
                    {t.etiqueta}
                  </option>
                ))}
              </select>
            )}
          </Campo>
          <Campo id="ficha-de-docNro" etiqueta="Número" invalido={falla?.campo === 'docNro'}>
            {(p) => <input {...p} inputMode="numeric" placeholder="Opcional" maxLength={LARGOS['ficha.docNro']} value={f.docNro} onChange={(e) => setF((x) => numero_cambiar(x, e.target.value))} />}
          </Campo>
        </div>
        {bajo('docNro') && <div className="bajo-el-par">{bajo('docNro')}</div>}
        <Campo id="ficha-de-condicion" etiqueta="Frente al IVA">
          {(p) => (
            <select {...p} value={f.condicionIva} onChange={campo('condicionIva')}>
              {CONDICIONES.map((c) => (
                <option key={c.valor} value={c.valor}>
                  {c.etiqueta}
                </option>
              ))}
            </select>
          )}
        </Campo>
        <div className="fila-de-campos">
          <Campo etiqueta="Email">{(p) => <input {...p} type="email" maxLength={LARGOS['ficha.email']} value={f.email} onChange={campo('email')} />}</Campo>
          <Campo etiqueta="Teléfono">{(p) => <input {...p} type="tel" maxLength={LARGOS['ficha.telefono']} value={f.telefono} onChange={campo('telefono')} />}</Campo>
        </div>
        <Campo etiqueta="Domicilio">{(p) => <input {...p} maxLength={LARGOS['ficha.domicilio']} value={f.domicilio} onChange={campo('domicilio')} />}</Campo>
        <Campo etiqueta="Notas">{(p) => <textarea {...p} rows={2} maxLength={LARGOS['ficha.notas']} value={f.notas} onChange={campo('notas')} />}</Campo>
        {deProveedor && (
          <>
            <Campo etiqueta="Nombre de fantasía">
              {(p) => <input {...p} placeholder="Opcional" maxLength={LARGOS['ficha.nombreFantasia']} value={f.nombreFantasia} onChange={campo('nombreFantasia')} />}
            </Campo>
            <div className="fila-de-campos">
              <Campo etiqueta="CBU">{(p) => <input {...p} inputMode="numeric" maxLength={LARGOS['ficha.cbu']} value={f.cbu} onChange={campo('cbu')} />}</Campo>
              <Campo etiqueta="Alias">{(p) => <input {...p} maxLength={LARGOS['ficha.aliasCbu']} value={f.aliasCbu} onChange={campo('aliasCbu')} />}</Campo>
            </div>
          </>
        )}
        {falla && !deCampo && <CajaDeFalla falla={falla} />}
      </form>
    </Dialogo>
  );
}
