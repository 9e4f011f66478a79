// La actividad de la caja: quién hizo qué en un rango de fechas, filtrado por persona y
// por tipo, y bajado a una planilla.
import { useState } from 'react';
import { aviso_de_archivo_mostrar } from '../../comunes/AvisoDeArchivo';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { useLectura } from '../../comunes/lectura';
import { dia_hora_mostrar, fecha_local, rango_de_fechas, RANGOS, type NombreDeRango, type Rango } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { Marcadores, TarjetaDeSeccion } from './comunes';
import { DESCRIPCIONES } from './secciones';

type Entrada = {
  id: string;
  creadoAt: string;
  turnoNumero: number | null;
  usuarioNombre: string;
  etiqueta: string;
  detalle: string;
  autorizadoPorNombre: string | null;
  antes: string | null;
  despues: string | null;
  atencion: boolean;
};
export type Respuesta = {
  entradas: Entrada[];
  hayMas: boolean;
  personas: { id: string | null; nombre: string }[];
  categorias: { id: string; etiqueta: string }[];
};

export function TarjetaDeRango({
  atajo,
  rango,
  alElegir,
  alCambiarRango,
}: {
  atajo: NombreDeRango | null;
  rango: Rango;
  alElegir: (n: NombreDeRango) => void;
  alCambiarRango: (r: Rango) => void;
}) {
  return (
    <section className="tarjeta-de-seccion rango" aria-label="Fechas">
      <div className="botonera">
        {RANGOS.map((r) => (
          <button key={r.nombre} type="button" aria-pressed={atajo === r.nombre} onClick={() => alElegir(r.nombre)}>
            {r.etiqueta}
          </button>
        ))}
      </div>
      <div className="fechas">
        <label>
          Desde
          <input type="date" value={rango.desde} max={rango.hasta} onChange={(e) => e.target.value && alCambiarRango({ ...rango, desde: e.target.value })} />
        </label>
        <span>a</span>
        <label>
          Hasta
          <input
            type="date"
            value={rango.hasta}
            min={rango.desde}
            max={fecha_local()}
            onChange={(e) => e.target.value && alCambiarRango({ ...rango, hasta: e.target.value })}
          />
        </label>
      </div>
    </section>
  );
}

function cambio_texto(e: Entrada): string | null {
  if (e.antes !== null && e.despues !== null) return `${e.antes} → ${e.despues}`;
  return e.antes ?? e.despues;
}

export function Actividad() {
  const [atajo, setAtajo] = useState<NombreDeRango | null>('7-dias');
  const [rango, setRango] = useState<Rango>(() => rango_de_fechas('7-dias'));
  const [persona, setPersona] = useState('');
  const [categoria, setCategoria] = useState('');
  const [exportando, setExportando] = useState(false);
  const [fallaDeExportar, setFallaDeExportar] = useState<Falla | null>(null);
  const filtro = { ...rango, usuarioId: persona || null, categoria: categoria || null, limite: null };
  const { dato: respuesta, falla } = useLectura('bitacora_listar', { filtro });

  async function exportar() {
    setExportando(true);
    const r = await comando_llamar('bitacora_exportar_excel', { filtro });
    setExportando(false);
    setFallaDeExportar(falla_de(r));
    if (r.ok) aviso_de_archivo_mostrar('Actividad guardada', r.data.ruta);
  }

  const entradas = respuesta?.entradas ?? [];
  const paraMirar = entradas.filter((e) => e.atencion).length;
  return (
    <>
      <TarjetaDeRango
        atajo={atajo}
        rango={rango}
        alElegir={(n) => {
          setAtajo(n);
          setRango(rango_de_fechas(n));
        }}
        alCambiarRango={(r) => {
          setAtajo(null);
          setRango(r);
        }}
      />
      <TarjetaDeSeccion
        titulo="Actividad"
        descripcion={DESCRIPCIONES.actividad}
        derecha={
          <div className="a-la-derecha">
            <button type="button" disabled={exportando || !respuesta} onClick={() => void exportar()}>
              {exportando ? 'Descargando…' : 'Descargar Excel'}
            </button>
            {fallaDeExportar && <small className="texto-peligro">{fallaDeExportar.error}</small>}
          </div>
        }
      >
        <div className="barra-de-tabla">
          <div className="botonera">
            <select aria-label="Quién" value={persona} onChange={(e) => setPersona(e.target.value)}>
              <option value="">Todas las personas</option>
              {(respuesta?.personas ?? [])
                .filter((p) => p.id !== null)
                .map((p) => (
                  <option key={p.id} value={p.id!}>
                    {p.nombre}
                  </option>
                ))}
            </select>
            <select aria-label="Qué" value={categoria} onChange={(e) => setCategoria(e.target.value)}>
              <option value="">Todo</option>
              {(respuesta?.categorias ?? []).map((c) => (
                <option key={c.id} value={c.id}>
                  {c.etiqueta}
                </option>
              ))}
            </select>
          </div>
          {paraMirar > 0 && <span className="insignia aviso-insignia">{paraMirar} para mirar</span>}
        </div>
        <CajaDeFalla falla={falla} />
        {!respuesta && !falla ? (
          <Marcadores cantidad={4} />
        ) : (
          <table className="tabla">
            <thead>
              <tr>
                <th>Cuándo</th>
                <th>Quién</th>
                <th>Qué hizo</th>
                <th>Cambio</th>
              </tr>
            </thead>
            <tbody>
              {entradas.length === 0 && (
                <tr>
                  <td colSpan={4} className="tenue">
                    Sin movimientos en estas fechas
                  </td>
                </tr>
              )}
              {entradas.map((e) => (
                <tr key={e.id}>
                  <td className="cifra">
                    {dia_hora_mostrar(e.creadoAt)}
                    {e.turnoNumero !== null && <small className="bloque">Turno {e.turnoNumero}</small>}
                  </td>
                  <td>{e.usuarioNombre}</td>
                  <td>
                    {e.atencion ? <span className="insignia aviso-insignia">{e.etiqueta}</span> : <strong>{e.etiqueta}</strong>}
                    {e.detalle && <small className="bloque">{e.detalle}</small>}
                    {e.autorizadoPorNombre && <small className="bloque">Lo autorizó {e.autorizadoPorNombre}</small>}
                  </td>
                  <td>{cambio_texto(e) ?? <span className="tenue">—</span>}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {entradas.length > 0 && (
          <p className="tenue pie-de-tabla">
            {entradas.length === 1 ? '1 movimiento' : `${entradas.length} movimientos`}
            {respuesta?.hayMas && ', los más nuevos. Achicá las fechas para ver el resto.'}
          </p>
        )}
      </TarjetaDeSeccion>
    </>
  );
}
