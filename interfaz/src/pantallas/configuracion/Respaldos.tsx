// Los respaldos: las copias automáticas y su configuración, la lista de archivos, crear uno
// ahora y restaurar uno.
import { useEffect, useRef, useState } from 'react';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { Dialogo } from '../../comunes/Dialogo';
import { useLectura } from '../../comunes/lectura';
import { useContextoApp } from '../../contexto/ContextoApp';
import { hace_cuanto, hora_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { Marcadores, TarjetaDeSeccion, type VentasSinCobrar } from './comunes';
import { DESCRIPCIONES } from './secciones';
import { MOTIVOS, dias_ofrecidos, fecha_mostrar, tamano_mostrar, type Respaldo } from './respaldos';

const RELECTURA_MS = 120_000;

function CopiasAutomaticas() {
  const { dato, falla: fallaDeLectura, releer, poner } = useLectura('respaldo_estado', undefined, { eventos: ['respaldos-cambio'] });
  const [ocupado, setOcupado] = useState(false);
  const [falla, setFalla] = useState<Falla | null>(null);
  useEffect(() => {
    const t = setInterval(releer, RELECTURA_MS);
    return () => clearInterval(t);
  }, [releer]);

  async function configurar(cambio: Record<string, unknown>) {
    setOcupado(true);
    const r = await comando_llamar('respaldo_configurar', { cambio });
    setOcupado(false);
    if (!r.ok) return setFalla(falla_de(r));
    setFalla(null);
    poner(r.data);
  }
  async function elegir() {
    const r = await comando_llamar('general_elegir_carpeta');
    if (!r.ok) return setFalla(falla_de(r));
    if (r.data) await configurar({ copiaExterna: r.data });
  }

  let cuerpo;
  if (!dato) cuerpo = <Marcadores cantidad={2} />;
  else {
    const c = dato.copiaExterna;
    cuerpo = (
      <>
        {dato.fallos.map((f) => (
          <div key={f.donde} className="falla" role="alert">
            <strong>
              {f.mensaje} ({hace_cuanto(f.cuando)})
            </strong>
            <p>{f.ayuda}</p>
          </div>
        ))}
        <p>
          La caja respalda sola cada {dato.cadaHoras} horas con el turno abierto y al cerrar cada turno, sin frenar ningún cobro.{' '}
          {dato.ultimoAt === null
            ? 'Todavía no hizo ninguno.'
            : `El último fue ${hace_cuanto(dato.ultimoAt)} (${fecha_mostrar(dato.ultimoAt)} ${hora_mostrar(dato.ultimoAt)}).`}
        </p>
        <fieldset disabled={ocupado}>
          <legend>Guardar los respaldos por</legend>
          <div className="tarjetas-de-opcion" role="radiogroup" aria-label="Guardar los respaldos por">
            {dias_ofrecidos(dato.diasDeRetencion).map((d) => (
              <label key={d} className="tarjeta-de-opcion chica">
                <input
                  type="radio"
                  name="diasDeRetencion"
                  checked={dato.diasDeRetencion === d}
                  onChange={() => void configurar({ diasDeRetencion: d })}
                />
                <strong>{d} días</strong>
              </label>
            ))}
          </div>
        </fieldset>
        <h3>Copia en otra carpeta</h3>
        {c === null ? (
          <p>Ninguna. Elegí un disco externo o una carpeta sincronizada y cada respaldo se copia ahí también.</p>
        ) : (
          <>
            <p className="ruta">{c.carpeta}</p>
            {c.disponible ? (
              <p>{c.ultimaAt === null ? 'Todavía no hay copias ahí.' : `Última copia ${hace_cuanto(c.ultimaAt)}.`}</p>
            ) : (
              <p className="texto-peligro">No se encuentra la carpeta. ¿Está conectado el disco?</p>
            )}
          </>
        )}
        <div className="botonera">
          <button type="button" disabled={ocupado} onClick={() => void elegir()}>
            {c === null ? 'Elegir carpeta…' : 'Cambiar…'}
          </button>
          {c !== null && (
            <button type="button" disabled={ocupado} onClick={() => void configurar({ copiaExterna: '' })}>
              Dejar de copiar
            </button>
          )}
        </div>
      </>
    );
  }
  return (
    <TarjetaDeSeccion titulo="Copias automáticas" descripcion="Se hacen solas y no frenan la caja.">
      {cuerpo}
      <CajaDeFalla falla={falla ?? (dato ? fallaDeLectura : null)} />
    </TarjetaDeSeccion>
  );
}

function Restaurar({ respaldo, sinCobrar, descartarVentas, alCerrar }: VentasSinCobrar & { respaldo: Respaldo; alCerrar: () => void }) {
  const { refrescar } = useContextoApp();
  const [corriendo, setCorriendo] = useState(false);
  const [falla, setFalla] = useState<Falla | null>(null);
  async function restaurar() {
    setCorriendo(true);
    const r = await comando_llamar('respaldo_restaurar', { nombre: respaldo.nombre });
    setCorriendo(false);
    if (!r.ok) {
      setFalla(falla_de(r));
      if (r.codigo === 'turno_ya_abierto') await refrescar();
      return;
    }
    // Antes de la instantánea sin sesión: ni la persona que vuelve a entrar encuentra
    // renglones de la base de antes.
    descartarVentas();
    await refrescar();
    alCerrar();
  }
  return (
    <Dialogo
      titulo="¿Restaurar este respaldo?"
      alCerrar={corriendo ? undefined : alCerrar}
      acciones={
        <>
          <button type="button" disabled={corriendo} onClick={alCerrar}>
            Cancelar
          </button>
          <button type="button" className="destructivo" data-foco-inicial disabled={corriendo} onClick={() => void restaurar()}>
            {corriendo ? 'Restaurando…' : 'Restaurar'}
          </button>
        </>
      }
    >
      <p>
        Todos los datos de la caja se reemplazan por los del respaldo del {fecha_mostrar(respaldo.creadoAt)} a las{' '}
        {hora_mostrar(respaldo.creadoAt)}. <strong className="texto-peligro">Lo que se hizo después se pierde.</strong>
      </p>
      <p>
        Antes se guarda un respaldo de cómo está ahora.{sinCobrar > 0 && ' Se descartan las ventas sin cobrar.'}
      </p>
      <CajaDeFalla falla={falla} />
    </Dialogo>
  );
}

function ListaDeRespaldos(ventas: VentasSinCobrar) {
  const { estado } = useContextoApp();
  const turnoAbierto = estado.tag === 'ok' && estado.info.turnoAbierto !== null;
  const { dato, falla: fallaDeLista, releer } = useLectura('respaldo_listar');
  const [falla, setFalla] = useState<Falla | null>(null);
  const [creando, setCreando] = useState(false);
  const [elegido, setElegido] = useState<Respaldo | null>(null);
  const tabla = useRef<HTMLTableElement>(null);

  async function crear() {
    setCreando(true);
    const r = await comando_llamar('respaldo_crear');
    setCreando(false);
    setFalla(falla_de(r));
    if (r.ok) releer();
  }
  async function abrir() {
    const r = await comando_llamar('respaldo_abrir_carpeta');
    setFalla(falla_de(r));
  }

  let cuerpo;
  if (!dato) cuerpo = fallaDeLista ? <CajaDeFalla falla={fallaDeLista} reintentar={releer} /> : <Marcadores />;
  else
    cuerpo = (
      <>
        <table className="tabla" ref={tabla}>
          <thead>
            <tr>
              <th>Fecha</th>
              <th>Motivo</th>
              <th className="derecha">Tamaño</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {dato.length === 0 && (
              <tr>
                <td colSpan={4} className="tenue">
                  Sin respaldos
                </td>
              </tr>
            )}
            {dato.map((r) => (
              <tr key={r.nombre}>
                <td>
                  {fecha_mostrar(r.creadoAt)} {hora_mostrar(r.creadoAt)}
                </td>
                <td>{MOTIVOS[r.motivo] ?? r.motivo}</td>
                <td className="derecha cifra">{tamano_mostrar(r.bytes)}</td>
                <td>
                  <button type="button" disabled={turnoAbierto} onClick={() => setElegido(r)}>
                    Restaurar
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {turnoAbierto && <p className="tenue">Cerrá el turno para restaurar.</p>}
      </>
    );
  return (
    <TarjetaDeSeccion
      titulo="Respaldos"
      descripcion={DESCRIPCIONES.respaldos}
      derecha={
        <div className="botonera">
          <button type="button" onClick={() => void abrir()}>
            Abrir carpeta
          </button>
          <button type="button" className="primario" disabled={creando} onClick={() => void crear()}>
            {creando ? 'Creando…' : 'Crear respaldo ahora'}
          </button>
        </div>
      }
    >
      <CajaDeFalla falla={falla ?? (dato ? fallaDeLista : null)} />
      {cuerpo}
      {elegido && <Restaurar respaldo={elegido} {...ventas} alCerrar={() => setElegido(null)} />}
    </TarjetaDeSeccion>
  );
}

export function Respaldos(ventas: VentasSinCobrar) {
  return (
    <>
      <CopiasAutomaticas />
      <ListaDeRespaldos {...ventas} />
    </>
  );
}
