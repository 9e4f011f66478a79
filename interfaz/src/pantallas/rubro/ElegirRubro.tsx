// La elección de rubro para una caja con el catálogo vacío: sola (pantalla de bienvenida)
// o dentro del paso "Rubro y precios" del asistente. También el panel corto "¿A qué te
// dedicás?", que guarda el rubro sin cargar nada.
import { useEffect, useState, type ReactNode } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla, falla_de, type Falla } from '../../comunes/CajaDeFalla';
import { useUltimaLlamada } from '../../comunes/lectura';
import { comando_llamar } from '../../puente/comando';
import { catalogo_info_leer } from './catalogo';
import { rubro_guardar, rubros_ofrecidos, type Rubro } from './rubros';

export type Resumen = { clave: string; nombre: string; descripcion: string; cantidad: number };

function TarjetasDeRubro({
  elegido,
  alElegir,
  cantidades,
  deshabilitado,
}: {
  elegido: string | null;
  alElegir: (clave: string) => void;
  cantidades?: Map<string, number>;
  deshabilitado?: boolean;
}) {
  return (
    <div className="tarjetas-de-rubro" role="radiogroup" aria-label="Rubro">
      {rubros_ofrecidos().map((r: Rubro) => {
        const n = cantidades?.get(r.clave);
        return (
          <label key={r.clave} className="tarjeta-de-opcion">
            <input
              type="radio"
              name="rubro"
              disabled={deshabilitado}
              checked={elegido === r.clave}
              onChange={() => alElegir(r.clave)}
            />
            <strong>
              {r.nombre}
              {n !== undefined && n > 0 && <span className="insignia">{n}</span>}
            </strong>
            <small>{r.descripcion}</small>
          </label>
        );
      })}
    </div>
  );
}

export function PanelDeRubro({
  embebido,
  alCargar,
  alSaltear,
  alVerProductos,
  pie,
}: {
  embebido?: boolean;
  alCargar: () => void;
  alSaltear: () => void;
  alVerProductos: () => void;
  pie?: ReactNode;
}) {
  const avisar = useAvisar();
  const [cantidades, setCantidades] = useState<Map<string, number> | null>(null);
  const [fallaDeLista, setFallaDeLista] = useState<Falla | null>(null);
  const [elegido, setElegido] = useState('kiosco');
  const [trabajando, setTrabajando] = useState(false);
  const [falla, setFalla] = useState<Falla | null>(null);
  const [cargados, setCargados] = useState<number | null>(null);

  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    void comando_llamar('semilla_listar_rubros').then((r) => {
      if (!vigente()) return;
      if (r.ok) setCantidades(new Map(r.data.map((s) => [s.clave, s.cantidad])));
      else {
        setFallaDeLista(falla_de(r));
        setCantidades(new Map());
      }
    });
  }, []);

  const rubro = rubros_ofrecidos().find((r) => r.clave === elegido)!;
  const conSemilla = (cantidades?.get(elegido) ?? 0) > 0;

  async function seguir() {
    if (trabajando) return;
    setTrabajando(true);
    setFalla(null);
    if (!(await rubro_guardar(elegido, avisar))) return setTrabajando(false);
    if (!conSemilla) {
      setTrabajando(false);
      return embebido ? alVerProductos() : alSaltear();
    }
    const r = await comando_llamar('semilla_cargar', { rubro: elegido });
    setTrabajando(false);
    if (!r.ok) return setFalla(falla_de(r));
    setCargados(r.data);
    alCargar();
    if (embebido) alVerProductos();
  }

  if (!embebido && cargados !== null)
    return (
      <div className="panel-de-rubro">
        <h1>Listo, ya tenés con qué vender</h1>
        <p>
          Entraron {cargados} productos de {rubro.nombre.toLowerCase()}, todos sin precio: ponéselos antes de abrir la caja.
        </p>
        <button type="button" className="primario" autoFocus onClick={alVerProductos}>
          Ver mis productos
        </button>
      </div>
    );

  const principal = (
    <button type="button" className="primario" disabled={!cantidades || trabajando} onClick={() => void seguir()}>
      {trabajando ? 'Guardando…' : conSemilla ? `Cargar ${rubro.nombre.toLowerCase()}` : `Seguir con ${rubro.nombre.toLowerCase()}`}
    </button>
  );
  return (
    <div className="panel-de-rubro">
      {!embebido && (
        <>
          <h1>Bienvenido a Brasvolen ZOQ</h1>
          <p>
            Decinos a qué te dedicás y te dejamos la caja lista con los productos de siempre. Después los cambiás, les ponés tu
            precio o cargás los tuyos.
          </p>
        </>
      )}
      <CajaDeFalla falla={fallaDeLista} />
      {cantidades ? (
        <TarjetasDeRubro elegido={elegido} alElegir={setElegido} cantidades={cantidades} deshabilitado={trabajando} />
      ) : (
        <div className="tarjetas-de-rubro" aria-busy="true">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="marcador alto" />
          ))}
        </div>
      )}
      <CajaDeFalla falla={falla} />
      {/* Lo de abajo sale con los rubros, no antes: el paso le da el foco a lo primero que
          aparece, y tiene que ser el primer rubro y no la casilla que contestó más rápido. */}
      {cantidades && pie}
      <div className="botonera">
        {!embebido && (
          <button type="button" onClick={alSaltear}>
            Ya tengo mi catálogo
          </button>
        )}
        {principal}
      </div>
    </div>
  );
}

export function ADondeTeDedicas() {
  const avisar = useAvisar();
  const [elegido, setElegido] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);
  return (
    <div className="panel-de-rubro">
      <h3>¿A qué te dedicás?</h3>
      <p className="tenue">
        Con tu rubro la caja arranca los productos nuevos como te convienen y te sugiere un color. No toca tu catálogo. Lo
        cambiás cuando quieras en Configuración.
      </p>
      <TarjetasDeRubro elegido={elegido} alElegir={setElegido} deshabilitado={guardando} />
      <div className="botonera">
        <button
          type="button"
          className="primario"
          disabled={!elegido || guardando}
          onClick={async () => {
            setGuardando(true);
            await rubro_guardar(elegido!, avisar);
            setGuardando(false);
          }}
        >
          {guardando ? 'Guardando…' : 'Guardar mi rubro'}
        </button>
      </div>
    </div>
  );
}

const ETIQUETA_DE_APORTES = 'Sumar los códigos nuevos que cargue al catálogo de Brasvolen (sin precios)';

// La casilla de los aportes al catálogo de referencia, sólo cuando la caja tiene uno.
export function CasillaDeAportes() {
  const [hayCatalogo, setHayCatalogo] = useState(false);
  const [encendida, setEncendida] = useState<boolean | null>(null);
  const [guardando, setGuardando] = useState(false);
  const [falla, setFalla] = useState<Falla | null>(null);
  const nueva = useUltimaLlamada();
  useEffect(() => {
    const vigente = nueva();
    void catalogo_info_leer().then((i) => {
      if (!vigente() || !i) return;
      setHayCatalogo(true);
      void comando_llamar('catalogo_aportes_estado').then((r) => {
        if (!vigente()) return;
        if (r.ok) setEncendida(r.data.encendida);
        else setFalla(falla_de(r));
      });
    });
  }, []);
  if (!hayCatalogo) return null;
  return (
    <div className="campo">
      <label className="casilla">
        <input
          type="checkbox"
          checked={encendida ?? false}
          disabled={encendida === null || guardando}
          onChange={async (e) => {
            setGuardando(true);
            const r = await comando_llamar('catalogo_aportes_configurar', { encendida: e.target.checked });
            setGuardando(false);
            setFalla(falla_de(r));
            if (r.ok) setEncendida(r.data.encendida);
          }}
        />
        {ETIQUETA_DE_APORTES}
      </label>
      <CajaDeFalla falla={falla} />
    </div>
  );
}
