// El campo del lector: lo que pasa el lector o se escribe, con las sugerencias mientras se
// escribe. Enter pone el producto marcado en la lista o busca el código.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { lector_de_la_venta_anotar } from '../../comunes/lector_de_codigos';
import { useUltimaLlamada } from '../../comunes/lectura';
import { useTeclasRetenidas } from '../../comunes/teclas_retenidas';
import { dialogos_abiertos } from '../../contexto/registros';
import { comando_llamar, hay_escritorio } from '../../puente/comando';
import type { ResultadoDeCatalogo } from '../productos/NuevoProducto';
import { FilaDeProducto, Opcion } from './Busqueda';
import { marca_mover, type Producto } from './venta_en_curso';

type Sugerencias = {
  resultados: Producto[];
  marcado: number | null;
  mostrada: string | null;
  abierta: boolean;
  cargando: boolean;
  falla: string | null;
};
const SUGERENCIAS_CERRADAS: Sugerencias = { resultados: [], marcado: null, mostrada: null, abierta: false, cargando: false, falla: null };
const ESPERA_SUGERENCIAS_MS = 150;

export type Lector = ReturnType<typeof useLector>;

export function useLector({
  hayDialogo,
  puedeDarDeAlta,
  alPoner,
  alBuscar,
  alDarDeAlta,
}: {
  hayDialogo: boolean;
  // Quien puede cargar productos, fuera de la consulta de precio.
  puedeDarDeAlta: boolean;
  alPoner: (p: Producto) => void;
  alBuscar: (codigo: string) => void;
  alDarDeAlta: (entrada: ResultadoDeCatalogo, codigo: string) => void;
}) {
  const avisar = useAvisar();
  const [texto, setTexto] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [sugerencias, setSugerencias] = useState<Sugerencias>(SUGERENCIAS_CERRADAS);
  const nuevaConsulta = useUltimaLlamada();
  const campo = useRef<HTMLInputElement>(null);
  // Lo que se tipea mientras se busca un código espera a que el producto esté en la venta
  // (o a lo que abra la búsqueda): un Enter enseguida de la pasada cobra con él adentro, y
  // un + le suma a él y no al renglón de antes.
  useTeclasRetenidas(ocupado);

  // Sin diálogo, el foco vuelve al lector: al cerrarse uno de la venta (en el mismo dibujo,
  // así lo que se tipea enseguida ya llega acá) y también al cerrarse el último de la página
  // (la pregunta antes de cerrar la sesión, la ayuda de teclado, un pedido que salió solo),
  // después de que éste lo devuelva a quien lo tenía.
  const hayDialogoRef = useRef(hayDialogo);
  hayDialogoRef.current = hayDialogo;
  useLayoutEffect(() => {
    if (!hayDialogo) campo.current?.focus();
  }, [hayDialogo]);
  useEffect(
    () =>
      dialogos_abiertos.escuchar((n) => {
        if (n === 0)
          queueMicrotask(() => {
            if (!hayDialogoRef.current && !dialogos_abiertos.hay) campo.current?.focus();
          });
      }),
    [],
  );

  const cerrarSugerencias = useCallback(() => {
    nuevaConsulta();
    setSugerencias(SUGERENCIAS_CERRADAS);
  }, [nuevaConsulta]);

  const ponerDesdeElLector = (p: Producto) => {
    alPoner(p);
    setTexto('');
    cerrarSugerencias();
  };

  // `entrada`: lo que hay en el campo, o lo que habría si la pasada hubiera llegado a él.
  const confirmar = async (entrada = texto) => {
    const codigo = entrada.trim();
    if (codigo === '') return;
    const s = sugerencias;
    if (s.abierta && s.marcado !== null && s.mostrada === codigo && s.resultados[s.marcado]) return ponerDesdeElLector(s.resultados[s.marcado]);
    // El lector escribe la pasada siguiente mientras se busca ésta: el campo queda libre ya,
    // para que no se pegue con la anterior, y vuelve a mostrar el código sólo si falló.
    setTexto('');
    cerrarSugerencias();
    setOcupado(true);
    const r = await comando_llamar('producto_por_codigo_barras', { codigo });
    setOcupado(false);
    if (!r.ok) {
      setTexto((actual) => (actual === '' ? codigo : actual));
      return avisar(r.error, r.ayuda, 'error');
    }
    if (r.data) return alPoner(r.data);
    // Un código que ningún producto tiene: quien puede cargar productos lo da de alta con
    // lo que sabe el catálogo de referencia; si no, va a la búsqueda completa.
    if (!puedeDarDeAlta) return alBuscar(codigo);
    setOcupado(true);
    const c = await comando_llamar('catalogo_buscar_por_codigo', { codigo });
    setOcupado(false);
    if (c.ok && c.data) alDarDeAlta(c.data, codigo);
    else alBuscar(codigo);
  };

  // La pasada que cayó en un pedido que salió solo encima de la venta se suma a lo que
  // tenía el campo, como si hubiera llegado a él (si el pedido salió en medio de la pasada,
  // el principio ya está en el campo), y se confirma. Mientras la venta espera un diálogo
  // suyo no habría llegado al campo: no la toma.
  const leer = useRef<(codigo: string) => boolean>(() => false);
  leer.current = (codigo) => {
    if (hayDialogo) return false;
    void confirmar(texto + codigo);
    return true;
  };
  useEffect(() => lector_de_la_venta_anotar((codigo) => leer.current(codigo)), []);

  // Sugerencias mientras se escribe: sólo la respuesta de la última consulta se aplica.
  useEffect(() => {
    const t = texto.trim();
    if (hayDialogo || !hay_escritorio() || t.length < 2) {
      cerrarSugerencias();
      return;
    }
    const reloj = setTimeout(() => {
      const vigente = nuevaConsulta();
      setSugerencias((s) => ({ ...s, abierta: true, cargando: true }));
      void comando_llamar('producto_buscar', { texto: t, limite: 8 }).then((r) => {
        if (!vigente()) return;
        setSugerencias(
          r.ok
            ? { resultados: r.data, marcado: null, mostrada: t, abierta: true, cargando: false, falla: null }
            : { ...SUGERENCIAS_CERRADAS, abierta: true, falla: r.error },
        );
      });
    }, ESPERA_SUGERENCIAS_MS);
    return () => clearTimeout(reloj);
  }, [texto, hayDialogo, cerrarSugerencias]);

  const marcar = (d: 1 | -1) => setSugerencias((s) => ({ ...s, marcado: marca_mover(s.marcado, d, s.resultados.length) }));

  return {
    texto,
    setTexto,
    ocupado,
    sugerencias,
    conLista: sugerencias.abierta && sugerencias.resultados.length > 0,
    campo,
    cerrarSugerencias,
    ponerDesdeElLector,
    confirmar,
    marcar,
  };
}

export function CampoDelLector({ lector, placeholder }: { lector: Lector; placeholder: string }) {
  const { sugerencias } = lector;
  return (
    <div className="lector">
      <input
        ref={lector.campo}
        autoFocus
        data-foco-principal
        aria-label="Escaneá o escribí el código del producto"
        placeholder={placeholder}
        value={lector.texto}
        onChange={(e) => lector.setTexto(e.target.value)}
        aria-expanded={sugerencias.abierta}
        aria-controls="sugerencias-de-venta"
      />
      {(lector.ocupado || sugerencias.cargando) && <span className="girador" aria-label="Buscando" />}
      {sugerencias.abierta && (
        <ListaDeSugerencias s={sugerencias} alElegir={lector.ponerDesdeElLector} />
      )}
    </div>
  );
}

function ListaDeSugerencias({ s, alElegir }: { s: Sugerencias; alElegir: (p: Producto) => void }) {
  return (
    <div className="sugerencias" id="sugerencias-de-venta">
      {s.falla ? (
        <p className="falla">{s.falla}</p>
      ) : s.mostrada !== null && s.resultados.length === 0 ? (
        <p className="ayuda">Ningún producto coincide. Enter lo prueba como código de barras; F1 abre la búsqueda completa.</p>
      ) : (
        <ul role="listbox" aria-label="Productos que coinciden" className="lista-de-productos">
          {s.resultados.map((p, i) => (
            <Opcion key={p.id} marcada={i === s.marcado} alElegir={() => alElegir(p)}>
              <FilaDeProducto p={p} />
            </Opcion>
          ))}
        </ul>
      )}
    </div>
  );
}
