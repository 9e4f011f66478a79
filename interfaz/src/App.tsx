import { ProveedorApp, useContextoApp } from './contexto/ContextoApp';
import { vinculacion_de } from './contexto/instantanea';
import { estado_superior } from './pantallas/estado_superior';
import { PrimerAdmin } from './pantallas/PrimerAdmin';
import { Tarjeta } from './pantallas/Tarjeta';

function Pantalla() {
  const ctx = useContextoApp();
  const { estado } = ctx;
  if (estado.tag === 'cargando') return <div className="centrado" aria-busy="true" />;
  const info = estado.tag === 'ok' ? estado.info : null;
  const version = info?.version ?? '';

  switch (estado_superior(info)) {
    case 'bloqueada': {
      const organizacion = vinculacion_de(estado).organizacion?.nombre;
      return (
        <Tarjeta titulo="Caja bloqueada">
          <p>Se desbloquea desde Brasvolen.</p>
          {organizacion && <div className="recuadro">{organizacion}</div>}
        </Tarjeta>
      );
    }
    case 'primer-admin':
      return <PrimerAdmin version={version} />;
    case 'login':
      return <Tarjeta titulo="Ingresar" pie={<>Brasvolen ZOQ {version}</>} />;
    case 'app':
      return (
        <main className="principal">
          <div className="contenido">
            {info?.sesion && <p>Hola, {info.sesion.nombre}.</p>}
          </div>
          <footer className="barra-de-estado">
            {info ? (
              <span>Brasvolen ZOQ {version}</span>
            ) : (
              <span>
                <strong>Sin caja</strong> Esto es la interfaz sola: abrí la app de escritorio para vender.
              </span>
            )}
          </footer>
        </main>
      );
  }
}

export function App() {
  return (
    <ProveedorApp>
      <Pantalla />
    </ProveedorApp>
  );
}
