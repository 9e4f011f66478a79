// La pestaña "Clientes": la agenda de la caja, con su búsqueda, las altas, los cambios,
// las bajas y reactivaciones, la importación y la exportación.
import { useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { Confirmar } from '../../comunes/Dialogo';
import { MenuDeAcciones } from '../../comunes/piezas';
import { useSesionYComercio } from '../../comunes/sesion';
import { comando_llamar } from '../../puente/comando';
import { Asistente } from '../importacion/Asistente';
import { useExportar } from '../importacion/exportar';
import { BarraDeFichas, DialogoDeFicha, EstadoDeLista, useListaDeFichas } from './comun';
import { condicion_etiqueta, documento_mostrar, type Ficha } from './ficha';

export function PestanaClientes() {
  const { puede } = useSesionYComercio();
  const avisar = useAvisar();
  const lista = useListaDeFichas('cliente_listar');
  const [dialogo, setDialogo] = useState<{ ficha: Ficha | null } | null>(null);
  const [aBaja, setABaja] = useState<Ficha | null>(null);
  const [importando, setImportando] = useState(false);
  const { exportando, exportar } = useExportar('clientes');

  // Una baja o reactivación que falla se avisa siempre, aunque la lista tenga filas.
  async function cambiarEstado(comando: 'cliente_baja' | 'cliente_alta', c: Ficha) {
    const r = await comando_llamar(comando, { id: c.id });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    lista.recargar();
  }

  const nuevo = (
    <button type="button" className="primario" onClick={() => setDialogo({ ficha: null })}>
      Nuevo cliente
    </button>
  );
  return (
    <section className="contenido pantalla-de-lista" aria-label="Clientes">
      <header className="cabecera">
        <h1>Clientes</h1>
        <p>La agenda de la caja: para encontrarlos rápido al elegir el receptor de una venta.</p>
      </header>
      <BarraDeFichas texto={lista.texto} setTexto={lista.setTexto} inactivos={lista.inactivos} setInactivos={lista.setInactivos}>
        {puede('cliente_importar') && (
          <button type="button" onClick={() => setImportando(true)}>
            Importar
          </button>
        )}
        <button type="button" disabled={exportando} onClick={() => void exportar()}>
          {exportando ? 'Exportando…' : 'Exportar'}
        </button>
        {nuevo}
      </BarraDeFichas>
      <EstadoDeLista
        falla={lista.falla}
        cargando={lista.cargando}
        vacia={lista.filas.length === 0}
        hayBusqueda={lista.asentado !== ''}
        reintentar={lista.recargar}
        sinCoincidencias="Ningún cliente coincide"
        sinNada={
          <>
            <strong>Sin clientes</strong>
            <p>Casi toda venta va a consumidor final: cargá una ficha sólo para el que compra seguido.</p>
            {nuevo}
          </>
        }
        columnas={6}
      >
        <table className={'tabla' + (lista.cargando ? ' atenuada' : '')}>
          <thead>
            <tr>
              <th>Nombre</th>
              <th>Documento</th>
              <th>Frente al IVA</th>
              <th>Contacto</th>
              <th>Estado</th>
              <th>
                <span className="solo-lector">Acciones</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {lista.filas.map((c) => (
              <tr key={c.id} className={c.activo ? undefined : 'apagada'}>
                <td>{c.nombre}</td>
                <td className="cifra">{documento_mostrar(c.docTipo, c.docNro)}</td>
                <td>{condicion_etiqueta(c.condicionIva)}</td>
                <td>{c.email || c.telefono || '—'}</td>
                <td>{c.activo ? 'Activo' : 'Dado de baja'}</td>
                <td className="acciones-de-fila">
                  <MenuDeAcciones
                    etiqueta={`Acciones de ${c.nombre}`}
                    items={[
                      { etiqueta: 'Editar', accion: () => setDialogo({ ficha: c }) },
                      c.activo && puede('cliente_baja') && { etiqueta: 'Dar de baja', destructivo: true, accion: () => setABaja(c) },
                      !c.activo && puede('cliente_alta') && { etiqueta: 'Reactivar', accion: () => void cambiarEstado('cliente_alta', c) },
                    ]}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </EstadoDeLista>
      {dialogo && (
        <DialogoDeFicha
          titulo={dialogo.ficha ? 'Editar cliente' : 'Nuevo cliente'}
          descripcion="Se usa para encontrarlo rápido en F6 y llenar el receptor de la venta."
          boton={dialogo.ficha ? 'Guardar' : 'Crear cliente'}
          ficha={dialogo.ficha}
          comandos={{ crear: 'cliente_crear', editar: 'cliente_editar' }}
          deProveedor={false}
          alCerrar={() => setDialogo(null)}
          alGuardar={() => {
            setDialogo(null);
            lista.recargar();
          }}
        />
      )}
      {aBaja && (
        <Confirmar
          titulo={`¿Dar de baja a ${aBaja.nombre}?`}
          texto="Deja de aparecer en el buscador de F6. Las ventas viejas lo siguen mostrando y lo podés reactivar desde esta misma lista cuando quieras."
          no="No, dejalo"
          si="Sí, dar de baja"
          alConfirmar={() => void cambiarEstado('cliente_baja', aBaja)}
          alCerrar={() => setABaja(null)}
        />
      )}
      {importando && <Asistente entidad="clientes" alCerrar={() => setImportando(false)} alImportar={lista.recargar} />}
    </section>
  );
}
