// La pestaña "Proveedores": la lista, la ficha de cada uno, su cuenta corriente y la
// recepción de mercadería, más la importación y la exportación.
import { useState } from 'react';
import { useAvisar } from '../../comunes/Avisos';
import { Confirmar } from '../../comunes/Dialogo';
import { MenuDeAcciones } from '../../comunes/piezas';
import { useSesionYComercio } from '../../comunes/sesion';
import { stock_bajo_minimo_releer } from '../../contexto/registros';
import { comando_llamar } from '../../puente/comando';
import { BarraDeFichas, DialogoDeFicha, EstadoDeLista, useListaDeFichas } from '../clientes/comun';
import { condicion_etiqueta, documento_mostrar, type Ficha } from '../clientes/ficha';
import { Asistente } from '../importacion/Asistente';
import { useExportar } from '../importacion/exportar';
import { RecibirMercaderia } from '../productos/RecibirMercaderia';
import { CuentaCorriente } from './CuentaCorriente';

export function PestanaProveedores() {
  const { puede } = useSesionYComercio();
  const avisar = useAvisar();
  const lista = useListaDeFichas('proveedor_listar');
  const [dialogo, setDialogo] = useState<{ ficha: Ficha | null } | null>(null);
  const [aBaja, setABaja] = useState<Ficha | null>(null);
  const [cuenta, setCuenta] = useState<Ficha | null>(null);
  const [recepcion, setRecepcion] = useState<{ proveedorId?: string } | null>(null);
  const [importando, setImportando] = useState(false);
  const [version, setVersion] = useState(0);
  const { exportando, exportar } = useExportar('proveedores');

  // Una baja o reactivación que falla se avisa siempre, aunque la lista tenga filas.
  async function cambiarEstado(comando: 'proveedor_baja' | 'proveedor_alta', p: Ficha) {
    const r = await comando_llamar(comando, { id: p.id });
    if (!r.ok) return avisar(r.error, r.ayuda, 'error');
    lista.recargar();
  }

  const nuevo = (
    <button type="button" className="primario" onClick={() => setDialogo({ ficha: null })}>
      Nuevo proveedor
    </button>
  );
  return (
    <section className="contenido pantalla-de-lista" aria-label="Proveedores">
      <header className="cabecera">
        <h1>Proveedores</h1>
        <p>Para la recepción de mercadería y cuánto les debemos.</p>
      </header>
      <BarraDeFichas texto={lista.texto} setTexto={lista.setTexto} inactivos={lista.inactivos} setInactivos={lista.setInactivos}>
        {puede('proveedor_importar') && (
          <button type="button" onClick={() => setImportando(true)}>
            Importar
          </button>
        )}
        <button type="button" disabled={exportando} onClick={() => void exportar()}>
          {exportando ? 'Exportando…' : 'Exportar'}
        </button>
        <button type="button" onClick={() => setRecepcion({})}>
          Recibir mercadería
        </button>
        {nuevo}
      </BarraDeFichas>
      <EstadoDeLista
        falla={lista.falla}
        cargando={lista.cargando}
        vacia={lista.filas.length === 0}
        hayBusqueda={lista.asentado !== ''}
        reintentar={lista.recargar}
        sinCoincidencias="Ningún proveedor coincide"
        sinNada={
          <>
            <strong>Sin proveedores</strong>
            <p>Cargá uno para registrar recepciones y llevar la cuenta corriente.</p>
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
              <th>CBU / alias</th>
              <th>Estado</th>
              <th>
                <span className="solo-lector">Acciones</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {lista.filas.map((p) => (
              <tr key={p.id} className={p.activo ? undefined : 'apagada'}>
                <td>
                  <button type="button" className="enlace-de-fila" onClick={() => setCuenta(p)}>
                    {p.nombreFantasia || p.nombre}
                  </button>
                </td>
                <td className="cifra">{documento_mostrar(p.docTipo, p.docNro)}</td>
                <td>{condicion_etiqueta(p.condicionIva)}</td>
                <td className="cifra">{p.aliasCbu || p.cbu || '—'}</td>
                <td>{p.activo ? 'Activo' : 'Dado de baja'}</td>
                <td className="acciones-de-fila">
                  <MenuDeAcciones
                    etiqueta={`Acciones de ${p.nombreFantasia || p.nombre}`}
                    items={[
                      { etiqueta: 'Ver cuenta corriente', accion: () => setCuenta(p) },
                      p.activo && { etiqueta: 'Recibir mercadería', accion: () => setRecepcion({ proveedorId: p.id }) },
                      { etiqueta: 'Editar', accion: () => setDialogo({ ficha: p }) },
                      p.activo && puede('proveedor_baja') && { etiqueta: 'Dar de baja', destructivo: true, accion: () => setABaja(p) },
                      !p.activo && puede('proveedor_alta') && { etiqueta: 'Reactivar', accion: () => void cambiarEstado('proveedor_alta', p) },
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
          titulo={dialogo.ficha ? 'Editar proveedor' : 'Nuevo proveedor'}
          descripcion="Para la recepción de mercadería y su cuenta corriente."
          boton={dialogo.ficha ? 'Guardar' : 'Crear proveedor'}
          ficha={dialogo.ficha}
          comandos={{ crear: 'proveedor_crear', editar: 'proveedor_editar' }}
          deProveedor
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
          texto="Deja de ofrecerse para nuevas recepciones. Su cuenta corriente y su historial siguen igual, y lo podés reactivar desde esta misma lista cuando quieras."
          no="No, dejalo"
          si="Sí, dar de baja"
          alConfirmar={() => void cambiarEstado('proveedor_baja', aBaja)}
          alCerrar={() => setABaja(null)}
        />
      )}
      {cuenta && (
        <CuentaCorriente
          key={cuenta.id}
          proveedor={cuenta}
          version={version}
          recibir={() => setRecepcion({ proveedorId: cuenta.id })}
          alCerrar={() => setCuenta(null)}
        />
      )}
      {recepcion && (
        <RecibirMercaderia
          proveedorId={recepcion.proveedorId}
          alCerrar={() => setRecepcion(null)}
          alRecibir={() => {
            setRecepcion(null);
            setVersion((v) => v + 1);
            stock_bajo_minimo_releer();
          }}
        />
      )}
      {importando && <Asistente entidad="proveedores" alCerrar={() => setImportando(false)} alImportar={lista.recargar} />}
    </section>
  );
}
