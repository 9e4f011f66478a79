// El asistente de importación: elegir la planilla, asignar columnas, ver cómo quedaría
// e importar. La planilla se lee acá; la caja valida, planea y aplica.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { aviso_de_archivo_mostrar } from '../../comunes/AvisoDeArchivo';
import { useAvisar } from '../../comunes/Avisos';
import { Dialogo } from '../../comunes/Dialogo';
import { useMontada } from '../../comunes/lectura';
import { Insignia } from '../../comunes/piezas';
import { numero_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { FallaDeLectura, type FilaDeHoja } from './hoja';
import {
  archivo_leer,
  filas_armar,
  peso_mostrar,
  primeros_datos,
  type Columna,
  type Encabezado,
  type FilaPlanilla,
} from './planilla';
import './importacion.css';

export type Entidad = 'productos' | 'clientes' | 'proveedores';
export const ENTIDADES: Record<Entidad, { singular: string; plural: string; titulo: string }> = {
  productos: { singular: 'producto', plural: 'productos', titulo: 'Importar productos' },
  clientes: { singular: 'cliente', plural: 'clientes', titulo: 'Importar clientes' },
  proveedores: { singular: 'proveedor', plural: 'proveedores', titulo: 'Importar proveedores' },
};

type Paso = 'elegir' | 'columnas' | 'vista' | 'listo';
type FilaDeVista = { numero: number; accion: string; valores: Record<string, string>; errores: Record<string, string>; avisos: Record<string, string> };
export type Vista = { total: number; crear: number; actualizar: number; sinCambios: number; conErrores: number; filasConError: FilaDeVista[]; muestra: FilaDeVista[] };
export type Resumen = { creados: number; actualizados: number; sinCambios: number; omitidas: number };

const DESCRIPCIONES: Record<Paso, string> = {
  elegir: 'Elegí una planilla de Excel (.xlsx) o un CSV.',
  columnas: 'Decinos a qué campo va cada columna.',
  vista: 'Mirá cómo quedaría antes de importar.',
  listo: 'La importación terminó.',
};

const plural = (n: number, uno: string, varios: string) => (n === 1 ? uno : varios);

export function resumen_texto(r: Resumen): string {
  const partes: string[] = [];
  if (r.creados > 0) partes.push(`${numero_mostrar(r.creados)} ${plural(r.creados, 'nuevo', 'nuevos')}`);
  if (r.actualizados > 0) partes.push(`${numero_mostrar(r.actualizados)} ${plural(r.actualizados, 'actualizado', 'actualizados')}`);
  let t = partes.length === 0 ? 'No había nada para cambiar.' : `Listo: ${partes.join(' y ')}.`;
  if (partes.length > 0 && r.sinCambios > 0)
    t += ` ${numero_mostrar(r.sinCambios)} ${plural(r.sinCambios, 'ya estaba igual', 'ya estaban igual')}.`;
  if (r.omitidas > 0) t += ` ${numero_mostrar(r.omitidas)} ${plural(r.omitidas, 'fila con error quedó', 'filas con error quedaron')} afuera.`;
  return t;
}

const ESTADOS: Record<string, ReactNode> = {
  crear: 'Nuevo',
  actualizar: 'Se actualiza',
  sin_cambios: <span className="tenue">Sin cambios</span>,
  error: <Insignia tipo="peligro">Con error</Insignia>,
};

function TablaDeVista({ filas, columnas, titulo }: { filas: FilaDeVista[]; columnas: Columna[]; titulo: string }) {
  return (
    <div className="tabla-con-tope" tabIndex={0} aria-label={titulo}>
      <table className="tabla">
        <thead>
          <tr>
            <th>Fila</th>
            <th>Estado</th>
            {columnas.map((c) => (
              <th key={c.clave} className={c.tipo === 'numero' ? 'numero' : undefined}>
                {c.titulo}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {filas.map((f) => (
            <tr key={f.numero}>
              <td className="cifra">{numero_mostrar(f.numero)}</td>
              <td>{ESTADOS[f.accion] ?? f.accion}</td>
              {columnas.map((c) => (
                <td key={c.clave} className={c.tipo === 'numero' ? 'numero' : undefined}>
                  {f.valores[c.clave] ?? ''}
                  {f.errores[c.clave] ? (
                    <small className="texto-peligro bloque">⚠ {f.errores[c.clave]}</small>
                  ) : f.avisos[c.clave] ? (
                    <small className="tenue bloque">{f.avisos[c.clave]}</small>
                  ) : null}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// Una línea del paso de columnas. Al cambiar una elección, o al correrse el tramo dibujado,
// se vuelven a dibujar sólo las líneas que cambiaron.
const LineaDeColumna = memo(function LineaDeColumna({
  indice,
  titulo,
  dato,
  clave,
  columnas,
  inicial,
  alAsignar,
}: {
  indice: number;
  titulo: string;
  dato: string;
  clave: string | null;
  columnas: Columna[];
  inicial: boolean;
  alAsignar: (i: number, clave: string | null) => void;
}) {
  return (
    <tr>
      <td className="titulo" title={titulo}>
        {titulo}
      </td>
      <td className="tenue una-linea">{dato}</td>
      <td>
        <select
          data-foco-inicial={inicial ? true : undefined}
          aria-label={`A qué campo va la columna ${titulo}`}
          value={clave ?? ''}
          onChange={(e) => alAsignar(indice, e.target.value || null)}
        >
          <option value="">No importar</option>
          {columnas.map((c) => (
            <option key={c.clave} value={c.clave}>
              {c.titulo}
            </option>
          ))}
        </select>
      </td>
    </tr>
  );
});

// Con muchos títulos (uno en cada columna hasta XFD son 16.384) dibujar todas las líneas
// traba la página segundos, y después cada elección cambiada casi uno. Entonces la lista
// va en una caja con su propia barra y se dibuja un tramo alrededor de lo que se ve; dos
// rellenos ocupan el alto de las demás, así la barra y la rueda la recorren entera. Tab
// siempre encuentra dibujada la línea siguiente: el foco corre la caja y el tramo la sigue.
const TRAMO = 200;
// El tramo empieza unas líneas antes de la primera que se ve, redondeado a un paso: correrse
// unos píxeles no vuelve a dibujar.
const ANTES = 60;
const PASO = 20;

function TablaDeColumnas({
  encabezado,
  primeros,
  columnas,
  alAsignar,
}: {
  encabezado: Encabezado;
  primeros: string[];
  columnas: Columna[];
  alAsignar: (i: number, clave: string | null) => void;
}) {
  const { titulos, asignacion } = encabezado;
  const lineas = useMemo(() => titulos.flatMap((t, i) => (t === '' ? [] : [i])), [titulos]);
  const larga = lineas.length > TRAMO;
  const caja = useRef<HTMLDivElement>(null);
  const cuerpo = useRef<HTMLTableSectionElement>(null);
  const [desde, setDesde] = useState(0);
  const hasta = Math.min(lineas.length, desde + TRAMO);
  // El alto de una línea, medido en el primer tramo; las líneas de una sola fila lo tienen igual.
  const [alto, setAlto] = useState(0);

  // Las líneas dibujadas están entre los dos rellenos: de la primera a la anteúltima fila.
  const medir = () => {
    const filas = cuerpo.current!.rows;
    const arriba = filas[1].getBoundingClientRect().top;
    return { arriba, alto: (filas[filas.length - 2].getBoundingClientRect().bottom - arriba) / (hasta - desde) };
  };
  useLayoutEffect(() => {
    if (larga) setAlto(medir().alto);
  }, [larga]);

  const seguir = () => {
    if (!alto) return;
    const vista = desde + Math.floor((caja.current!.getBoundingClientRect().top - medir().arriba) / alto);
    const nuevo = Math.max(0, Math.min(lineas.length - TRAMO, Math.floor((vista - ANTES) / PASO) * PASO));
    if (nuevo !== desde) setDesde(nuevo);
  };

  const relleno = (lineasQueOcupa: number) => (
    <tr aria-hidden="true">
      <td colSpan={3} className="relleno" style={{ height: lineasQueOcupa * alto }} />
    </tr>
  );
  const tabla = (
    <table className="tabla">
      <thead>
        <tr>
          <th>Tu planilla</th>
          <th>Primer dato</th>
          <th>Va en</th>
        </tr>
      </thead>
      <tbody ref={cuerpo}>
        {larga && relleno(desde)}
        {lineas.slice(desde, hasta).map((i) => (
          <LineaDeColumna
            key={i}
            indice={i}
            titulo={titulos[i]}
            dato={primeros[i]}
            clave={asignacion[i]}
            columnas={columnas}
            // El paso arranca con el foco en la primera columna para asignar.
            inicial={i === lineas[0]}
            alAsignar={alAsignar}
          />
        ))}
        {larga && relleno(lineas.length - hasta)}
      </tbody>
    </table>
  );
  return larga ? (
    <div ref={caja} className="tabla-con-tope columnas-muchas" onScroll={seguir}>
      {tabla}
    </div>
  ) : (
    tabla
  );
}

export function Asistente({ entidad, alImportar, alCerrar }: { entidad: Entidad; alImportar: () => void; alCerrar: () => void }) {
  const nombres = ENTIDADES[entidad];
  const avisar = useAvisar();
  const [paso, setPaso] = useState<Paso>('elegir');
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [columnas, setColumnas] = useState<Columna[] | null>(null);
  const [archivo, setArchivo] = useState<{ nombre: string; peso: number } | null>(null);
  const [intento, setIntento] = useState(0);
  const [planilla, setPlanilla] = useState<{ filas: FilaDeHoja[]; encabezado: Encabezado } | null>(null);
  const [filas, setFilas] = useState<FilaPlanilla[] | null>(null);
  const [vista, setVista] = useState<Vista | null>(null);
  const [resumen, setResumen] = useState<Resumen | null>(null);
  const [arrastrando, setArrastrando] = useState(false);
  // La entidad es fija mientras el asistente está abierto: lo que llega después de cerrarlo
  // se tira.
  const montada = useMontada();
  const selector = useRef<HTMLInputElement>(null);
  // El primer dato de cada columna se calcula una vez por planilla, no en cada dibujo: elegir
  // un campo cambia la asignación, no las filas ni los títulos.
  const primeros = useMemo(
    () => (planilla ? primeros_datos(planilla.filas, planilla.encabezado) : []),
    [planilla?.filas, planilla?.encabezado.fila, planilla?.encabezado.titulos],
  );

  useEffect(() => {
    void comando_llamar('importacion_columnas', { entidad }).then((r) => {
      if (!montada()) return;
      if (r.ok) setColumnas(r.data);
      else setError([r.error, r.ayuda].filter(Boolean).join(' '));
    });
  }, [entidad]);

  const fallar = (e: unknown) =>
    setError(e instanceof FallaDeLectura ? [e.error, e.ayuda].filter(Boolean).join(' ') : 'No se pudo leer el archivo. Tiene que ser una planilla de Excel (.xlsx) o un CSV.');

  async function previsualizar(hoja: { filas: FilaDeHoja[]; encabezado: Encabezado }, volverA: Paso) {
    setOcupado(true);
    setError(null);
    let armadas: FilaPlanilla[];
    try {
      armadas = filas_armar(hoja.filas, hoja.encabezado, columnas!);
    } catch (e) {
      fallar(e);
      setOcupado(false);
      setPaso(volverA);
      if (volverA === 'elegir') setIntento((n) => n + 1);
      return;
    }
    const r = await comando_llamar('importacion_previsualizar', { entidad, filas: armadas });
    if (!montada()) return;
    setOcupado(false);
    if (!r.ok) {
      setError([r.error, r.ayuda].filter(Boolean).join(' '));
      setPaso(volverA);
      if (volverA === 'elegir') setIntento((n) => n + 1);
      return;
    }
    setFilas(armadas);
    setVista(r.data);
    setPaso('vista');
  }

  async function elegir(f: File) {
    if (ocupado || !columnas) return;
    setOcupado(true);
    setError(null);
    setArchivo({ nombre: f.name, peso: f.size });
    setVista(null);
    setResumen(null);
    try {
      const hoja = await archivo_leer(f, columnas);
      if (!montada()) return;
      setPlanilla(hoja);
      if (hoja.encabezado.asignacion.some((a) => a !== null)) return void (await previsualizar(hoja, 'elegir'));
      setOcupado(false);
      setPaso('columnas');
    } catch (e) {
      if (!montada()) return;
      fallar(e);
      setOcupado(false);
      setPaso('elegir');
      setPlanilla(null);
      setIntento((n) => n + 1);
    }
  }

  async function importar() {
    if (!vista || !filas || ocupado) return;
    setOcupado(true);
    setError(null);
    const r = await comando_llamar('importacion_confirmar', { entidad, filas });
    if (!montada()) return;
    setOcupado(false);
    if (!r.ok) return setError([r.error, r.ayuda].filter(Boolean).join(' '));
    setResumen(r.data);
    setPaso('listo');
    alImportar();
  }

  async function plantilla() {
    const r = await comando_llamar('importacion_plantilla', { entidad });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    aviso_de_archivo_mostrar('Plantilla guardada', r.data.ruta);
  }

  const asignar = useCallback((i: number, clave: string | null) => {
    setPlanilla((p) => {
      if (!p) return p;
      const asignacion = p.encabezado.asignacion.map((a, j) => (j === i ? clave : a === clave && clave !== null ? null : a));
      return { ...p, encabezado: { ...p.encabezado, asignacion } };
    });
    setError(null);
  }, []);

  function otraPlanilla() {
    setPaso('elegir');
    setError(null);
    setArchivo(null);
    setPlanilla(null);
    setFilas(null);
    setVista(null);
    setResumen(null);
    setIntento((n) => n + 1);
  }

  const zonaApagada = ocupado || !columnas;
  let cuerpo: ReactNode;
  let acciones: ReactNode;
  const cancelar = (
    <button type="button" disabled={ocupado} onClick={alCerrar}>
      Cancelar
    </button>
  );

  if (paso === 'elegir') {
    cuerpo = (
      <>
        <div
          className={'zona-de-archivo' + (arrastrando ? ' encima' : '') + (zonaApagada ? ' apagada' : '')}
          onDragOver={(e) => {
            e.preventDefault();
            e.stopPropagation();
            if (!zonaApagada) setArrastrando(true);
          }}
          onDragLeave={() => setArrastrando(false)}
          onDrop={(e) => {
            e.preventDefault();
            e.stopPropagation();
            setArrastrando(false);
            const f = e.dataTransfer.files[0];
            if (f && !zonaApagada) void elegir(f);
          }}
        >
          {archivo ? (
            <strong>
              {archivo.nombre} · {peso_mostrar(archivo.peso)}
            </strong>
          ) : (
            <>
              <strong>Arrastrá el archivo o elegilo de tu equipo</strong>
              <small>Excel (.xlsx) o CSV, hasta 20.000 filas</small>
            </>
          )}
          <input
            key={intento}
            ref={selector}
            type="file"
            accept=".xlsx,.csv"
            hidden
            aria-label="Planilla"
            onChange={(e) => {
              const f = e.target.files?.[0];
              if (f) void elegir(f);
            }}
          />
          <button type="button" className="primario" data-foco-inicial disabled={zonaApagada} onClick={() => selector.current?.click()}>
            {archivo ? 'Cambiar archivo' : 'Elegir archivo'}
          </button>
        </div>
        {ocupado && <p className="tenue">Leyendo la planilla…</p>}
        <button type="button" className="enlace" onClick={() => void plantilla()}>
          Descargar plantilla
        </button>
      </>
    );
    acciones = cancelar;
  } else if (paso === 'columnas' && planilla && columnas) {
    const { encabezado } = planilla;
    cuerpo = <TablaDeColumnas encabezado={encabezado} primeros={primeros} columnas={columnas} alAsignar={asignar} />;
    acciones = (
      <>
        {cancelar}
        <button
          type="button"
          className="primario"
          disabled={ocupado}
          onClick={() => {
            if (!encabezado.asignacion.some((a) => a !== null)) return setError('Elegí a qué campo va al menos una columna.');
            void previsualizar(planilla, 'columnas');
          }}
        >
          {ocupado ? 'Revisando…' : 'Ver vista previa'}
        </button>
      </>
    );
  } else if (paso === 'vista' && vista && planilla && columnas) {
    const { encabezado } = planilla;
    const usadas = encabezado.asignacion.filter((a) => a !== null).length;
    const afuera = encabezado.titulos.filter((t, i) => t !== '' && encabezado.asignacion[i] === null);
    const conClave = columnas.filter((c) => encabezado.asignacion.includes(c.clave));
    const aImportar = vista.crear + vista.actualizar;
    cuerpo = (
      <>
        <p>
          Usé {usadas} {plural(usadas, 'columna', 'columnas')} de tu planilla
          {afuera.length > 0 && ` y dejé afuera ${afuera.map((t) => `«${t}»`).join(', ')}`}.{' '}
          <button
            type="button"
            className="enlace"
            onClick={() => {
              setPaso('columnas');
              setError(null);
            }}
          >
            Cambiar columnas
          </button>
        </p>
        <p className="cuentas">
          {vista.crear > 0 && <span>{numero_mostrar(vista.crear)} {plural(vista.crear, 'nuevo', 'nuevos')}</span>}
          {vista.actualizar > 0 && <span>{numero_mostrar(vista.actualizar)} {plural(vista.actualizar, 'se actualiza', 'se actualizan')}</span>}
          {vista.sinCambios > 0 && <span className="tenue">{numero_mostrar(vista.sinCambios)} sin cambios</span>}
          {vista.conErrores > 0 && <Insignia tipo="peligro">{numero_mostrar(vista.conErrores)} con error</Insignia>}
        </p>
        {vista.conErrores > 0 && (
          <section>
            <h3>
              Filas con error{' '}
              <small className="tenue">
                (no se importan{vista.conErrores > vista.filasConError.length ? '; se ven las primeras' : ''})
              </small>
            </h3>
            <TablaDeVista filas={vista.filasConError} columnas={conClave} titulo="Filas con error" />
          </section>
        )}
        {vista.muestra.length > 0 && (
          <section>
            <h3>{vista.muestra.length < vista.total - vista.conErrores ? 'Primeras filas' : `Los ${nombres.plural} de la planilla`}</h3>
            <TablaDeVista filas={vista.muestra} columnas={conClave} titulo="Muestra" />
          </section>
        )}
      </>
    );
    acciones = (
      <>
        {cancelar}
        <button type="button" disabled={ocupado} onClick={otraPlanilla}>
          Elegir otra planilla
        </button>
        <button type="button" className="primario" data-foco-inicial disabled={ocupado || aImportar === 0} onClick={() => void importar()}>
          {ocupado
            ? 'Importando…'
            : aImportar === 0
              ? `Ningún ${nombres.singular} para importar`
              : `Importar ${numero_mostrar(aImportar)} ${plural(aImportar, nombres.singular, nombres.plural)}`}
        </button>
      </>
    );
  } else if (paso === 'listo' && resumen) {
    cuerpo = <div className="panel-de-exito">{resumen_texto(resumen)}</div>;
    acciones = (
      <button type="button" className="primario" data-foco-inicial autoFocus onClick={alCerrar}>
        Listo
      </button>
    );
  }

  return (
    <Dialogo titulo={nombres.titulo} ancho={paso === 'vista' ? 'min(72rem, 94vw)' : '36rem'} alCerrar={ocupado ? undefined : alCerrar} acciones={acciones}>
      <p>{DESCRIPCIONES[paso]}</p>
      {cuerpo}
      {error && (
        <p className="linea-de-error" role="alert">
          {error}
        </p>
      )}
    </Dialogo>
  );
}
