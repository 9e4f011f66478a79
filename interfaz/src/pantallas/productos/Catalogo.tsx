// La solapa "Catálogo": la lista de productos (lista_del_catalogo.ts) en su tabla
// (vista_de_la_tabla.ts, PiezasDelCatalogo.tsx), las bajas y altas, y el coordinador de la
// ficha, el ajuste, la recepción y las herramientas. La caja entrega hasta 500 filas por
// búsqueda; la tabla dibuja sólo la página que se ve.
import { useRef, useState, type ReactNode } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { CajaDeFalla } from '../../comunes/CajaDeFalla';
import { Confirmar } from '../../comunes/Dialogo';
import { FilasFantasma, MenuDeAcciones } from '../../comunes/piezas';
import { useSesionYComercio } from '../../comunes/sesion';
import { stock_bajo_minimo_releer } from '../../contexto/registros';
import { alicuota_etiqueta } from '../../dinero/alicuotas';
import { importe_mostrar } from '../../formato/formato';
import { comando_llamar } from '../../puente/comando';
import { EVENTO_PRIMEROS_PASOS, pagina_avisar } from '../../puente/eventos';
import type { TipoDePestana } from '../../pestanas/pestanas';
import { Asistente } from '../importacion/Asistente';
import { useExportar } from '../importacion/exportar';
import { AjustarStock } from './AjustarStock';
import { FILTROS, enlace_de_tabla, marcar_pagina, type Producto } from './catalogo';
import { modo_simple } from './comun';
import { Etiquetas } from './Etiquetas';
import { FichaDeProducto, type Solapa } from './FichaDeProducto';
import { useListaDelCatalogo } from './lista_del_catalogo';
import { NuevoProducto } from './NuevoProducto';
import { Encabezado, Paginador, PrecioEnLinea, Stock } from './PiezasDelCatalogo';
import { PreciosMasivos } from './PreciosMasivos';
import { RecibirMercaderia } from './RecibirMercaderia';
import { useVistaDeLaTabla } from './vista_de_la_tabla';

type Abierto =
  | { tipo: 'nuevo' }
  | { tipo: 'ajuste'; producto: Producto }
  | { tipo: 'recepcion'; producto?: Producto }
  | { tipo: 'precios' | 'etiquetas' | 'importar' }
  | null;

export function Catalogo({ abrirPestana }: { abrirPestana?: (t: TipoDePestana) => void }) {
  const { puede, discrimina } = useSesionYComercio();
  const avisar = useAvisar();
  const lista = useListaDelCatalogo();
  const { filtro, filas, falla, cargando, recargar, cambiarFila } = lista;
  const { orden, porPagina, marcadas, setMarcadas, filtradas, vista, idsDePagina, marcaDePagina } = useVistaDeLaTabla(
    filas,
    filtro,
    lista.setFiltro,
    lista.tanda,
  );
  const [aBaja, setABaja] = useState<Producto | null>(null);
  const [hoja, setHoja] = useState<{ producto: Producto; solapa: Solapa } | null>(null);
  const [abierto, setAbierto] = useState<Abierto>(null);
  const [version, setVersion] = useState(0);
  const { exportando, exportar } = useExportar('productos');
  const hojaRef = useRef(hoja);
  hojaRef.current = hoja;


  async function guardarPrecio(p: Producto, cents: number) {
    const r = await comando_llamar('producto_editar', { id: p.id, datos: { precioFinalCents: cents } });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    cambiarFila(r.data);
    pagina_avisar(EVENTO_PRIMEROS_PASOS);
  }

  async function darDeBaja(p: Producto) {
    const r = await comando_llamar('producto_baja', { id: p.id });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    recargar();
  }

  async function reactivar(p: Producto) {
    const r = await comando_llamar('producto_editar_ficha', { id: p.id, datos: { activo: true } });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    avisar(`${p.nombre} volvió al catálogo.`);
    recargar();
    stock_bajo_minimo_releer();
  }

  // Después de una recepción, el producto de la hoja se relee por su código o su nombre.
  async function releerDeLaHoja() {
    const h = hojaRef.current;
    if (!h) return;
    const p = h.producto;
    const r = await comando_llamar('producto_buscar', { texto: p.codigoBarras ?? p.codigo ?? p.nombre, limite: 100 });
    const hallado = r.ok ? r.data.find((x) => x.id === p.id) : undefined;
    if (hallado) setHoja((x) => (x && x.producto.id === hallado.id ? { ...x, producto: hallado } : x));
  }

  function despuesDeCambiar() {
    recargar();
    stock_bajo_minimo_releer();
    setVersion((v) => v + 1);
  }

  const simple = modo_simple() && !!abrirPestana;
  const conMarcas = (t: string) => (marcadas.size > 0 ? `${t} (${marcadas.size})` : t);
  const herramientas = [
    puede('producto_importar') && { etiqueta: 'Importar desde Excel', accion: () => setAbierto({ tipo: 'importar' }) },
    { etiqueta: exportando ? 'Exportando…' : 'Exportar a Excel', accion: () => void exportar(), deshabilitado: exportando },
    'separador',
    puede('producto_precios_masivos') && { etiqueta: conMarcas('Actualizar precios'), accion: () => setAbierto({ tipo: 'precios' }) },
    { etiqueta: conMarcas('Etiquetas'), accion: () => setAbierto({ tipo: 'etiquetas' }), deshabilitado: filtradas.length === 0 },
    simple && 'separador',
    simple && { etiqueta: 'Recibir mercadería', accion: () => setAbierto({ tipo: 'recepcion' }) },
    simple && { etiqueta: 'Proveedores', accion: () => abrirPestana?.('proveedores') },
  ] as const;

  const hayBusqueda = lista.asentado !== '' || filtro !== 'todos';
  const columnas = 5 + (discrimina ? 1 : 0) + (filtro === 'bajas' ? 1 : 0);

  let cuerpo: ReactNode;
  if (falla && filas.length === 0) {
    cuerpo = (
      <CajaDeFalla falla={falla} reintentar={recargar} />
    );
  } else if (!cargando && filtradas.length === 0) {
    cuerpo = hayBusqueda ? (
      <div className="vacio">
        <strong>No hay productos que coincidan</strong>
        <p>Probá con otra búsqueda o mostrá todos.</p>
      </div>
    ) : (
      <div className="vacio">
        <strong>Sin productos</strong>
        <p>Cargá el primero y ya podés venderlo.</p>
        {puede('producto_crear') && (
          <button type="button" className="primario" onClick={() => setAbierto({ tipo: 'nuevo' })}>
            Nuevo producto
          </button>
        )}
      </div>
    );
  } else {
    cuerpo = (
      <>
        <table className={'tabla' + (cargando && filas.length > 0 ? ' atenuada' : '')} aria-busy={cargando}>
          <thead>
            <tr>
              <th className="marca">
                <input
                  type="checkbox"
                  aria-label="Seleccionar todas las filas"
                  checked={marcaDePagina === 'todas'}
                  ref={(e) => {
                    if (e) e.indeterminate = marcaDePagina === 'algunas';
                  }}
                  onChange={() => setMarcadas((m) => marcar_pagina(idsDePagina, m))}
                />
              </th>
              <Encabezado columna="codigo" orden={orden}>
                Código
              </Encabezado>
              <Encabezado columna="nombre" orden={orden}>
                Nombre
              </Encabezado>
              <Encabezado columna="precio" orden={orden} numero>
                Precio
              </Encabezado>
              {discrimina && <th>IVA</th>}
              <Encabezado columna="stock" orden={orden}>
                Stock
              </Encabezado>
              {filtro === 'bajas' && <th>Estado</th>}
              <th>
                <span className="solo-lector">Acciones</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {cargando && filas.length === 0
              ? <FilasFantasma filas={5} columnas={columnas + 1} />
              : vista.filas.map((p) => (
                  <tr key={p.id} className={p.activo ? undefined : 'apagada'}>
                    <td className="marca">
                      <input
                        type="checkbox"
                        aria-label={`Marcar ${p.nombre}`}
                        checked={marcadas.has(p.id)}
                        onChange={() =>
                          setMarcadas((m) => {
                            const n = new Set(m);
                            if (n.has(p.id)) n.delete(p.id);
                            else n.add(p.id);
                            return n;
                          })
                        }
                      />
                    </td>
                    <td className="cifra tenue">{p.codigo ?? p.codigoBarras ?? '—'}</td>
                    <td>
                      <button type="button" className="enlace-de-fila" onClick={() => setHoja({ producto: p, solapa: 'datos' })}>
                        {p.nombre}
                      </button>
                    </td>
                    <td className="numero">
                      {puede('producto_precio') ? (
                        <PrecioEnLinea producto={p} guardar={(c) => void guardarPrecio(p, c)} />
                      ) : (
                        <span className="cifra">{p.precioFinalCents === 0 ? 'Sin precio' : importe_mostrar(p.precioFinalCents)}</span>
                      )}
                    </td>
                    {discrimina && <td>{alicuota_etiqueta(p.alicuotaIva)}</td>}
                    <td>
                      <Stock p={p} />
                    </td>
                    {filtro === 'bajas' && <td>{p.activo ? 'Activo' : 'Dado de baja'}</td>}
                    <td className="acciones-de-fila">
                      <MenuDeAcciones
                        etiqueta={`Acciones de ${p.nombre}`}
                        items={[
                          { etiqueta: 'Editar', accion: () => setHoja({ producto: p, solapa: 'datos' }) },
                          p.activo && p.controlaStock && puede('stock_ajustar') && {
                            etiqueta: 'Ajustar stock',
                            accion: () => setAbierto({ tipo: 'ajuste', producto: p }),
                          },
                          p.activo && { etiqueta: 'Recibir mercadería', accion: () => setAbierto({ tipo: 'recepcion', producto: p }) },
                          { etiqueta: 'Ver movimientos', accion: () => setHoja({ producto: p, solapa: 'movimientos' }) },
                          puede('producto_baja') &&
                            (p.activo
                              ? { etiqueta: 'Dar de baja', destructivo: true, accion: () => setABaja(p) }
                              : { etiqueta: 'Volver a dar de alta', accion: () => void reactivar(p) }),
                        ]}
                      />
                    </td>
                  </tr>
                ))}
          </tbody>
        </table>
        <Paginador {...vista} porPagina={porPagina} />
      </>
    );
  }

  return (
    <div className="catalogo">
      <div className="barra-de-lista">
        <input
          type="search"
          className="buscar"
          aria-label="Buscar productos"
          placeholder="Buscar por nombre, código o código de barras…"
          value={lista.texto}
          onChange={(e) => lista.setTexto(e.target.value)}
        />
        <div className="chips" role="group" aria-label="Filtro de stock">
          {FILTROS.map((f) => (
            <a key={f.valor} href={enlace_de_tabla('stock', f.valor)} className="chip" aria-current={filtro === f.valor ? 'true' : undefined}>
              {f.etiqueta}
            </a>
          ))}
        </div>
        <div className="acciones-de-lista">
          <MenuDeAcciones etiqueta={simple ? 'Más herramientas' : 'Más'} items={[...herramientas]} clase="">
            {simple ? 'Más herramientas' : 'Más'}
          </MenuDeAcciones>
          {!simple && (
            <button type="button" onClick={() => setAbierto({ tipo: 'recepcion' })}>
              Recibir mercadería
            </button>
          )}
          {puede('producto_crear') && (
            <button type="button" className="primario" onClick={() => setAbierto({ tipo: 'nuevo' })}>
              Nuevo producto
            </button>
          )}
        </div>
      </div>
      {cuerpo}
      {aBaja && (
        <Confirmar
          titulo={`¿Sacar ${aBaja.nombre} del catálogo?`}
          texto="Deja de aparecer para vender. Las ventas viejas lo siguen mostrando y lo podés volver a dar de alta cuando quieras."
          no="No, dejalo"
          si="Sí, darlo de baja"
          alConfirmar={() => void darDeBaja(aBaja)}
          alCerrar={() => setABaja(null)}
        />
      )}
      {hoja && (
        <FichaDeProducto
          producto={hoja.producto}
          solapaPedida={hoja.solapa}
          version={version}
          alGuardar={(p) => {
            setHoja((h) => (h ? { ...h, producto: p } : h));
            despuesDeCambiar();
          }}
          alCerrar={() => setHoja(null)}
          ajustar={(p) => setAbierto({ tipo: 'ajuste', producto: p })}
          recibir={(p) => setAbierto({ tipo: 'recepcion', producto: p })}
        />
      )}
      {abierto?.tipo === 'nuevo' && (
        <NuevoProducto
          alCerrar={() => setAbierto(null)}
          alCrear={() => {
            setAbierto(null);
            recargar();
            pagina_avisar(EVENTO_PRIMEROS_PASOS);
          }}
        />
      )}
      {abierto?.tipo === 'ajuste' && (
        <AjustarStock
          key={abierto.producto.id}
          producto={abierto.producto}
          alCerrar={() => setAbierto(null)}
          alAjustar={(saldo) => {
            setAbierto(null);
            setHoja((h) => (h ? { ...h, producto: { ...h.producto, stockMili: saldo } } : h));
            despuesDeCambiar();
          }}
        />
      )}
      {abierto?.tipo === 'precios' && (
        <PreciosMasivos
          marcados={[...marcadas]}
          alCerrar={() => setAbierto(null)}
          alAplicar={() => {
            recargar();
            setMarcadas(new Set());
          }}
        />
      )}
      {abierto?.tipo === 'etiquetas' && <Etiquetas lista={filtradas} marcadas={marcadas} alCerrar={() => setAbierto(null)} />}
      {abierto?.tipo === 'importar' && (
        <Asistente
          entidad="productos"
          alCerrar={() => setAbierto(null)}
          alImportar={() => {
            recargar();
            pagina_avisar(EVENTO_PRIMEROS_PASOS);
          }}
        />
      )}
      {abierto?.tipo === 'recepcion' && (
        <RecibirMercaderia
          producto={abierto.producto}
          alCerrar={() => setAbierto(null)}
          alRecibir={() => {
            setAbierto(null);
            despuesDeCambiar();
            void releerDeLaHoja();
          }}
        />
      )}
    </div>
  );
}
