import { ProveedorDeAvisos } from './comunes/Avisos';
import { ProveedorApp } from './contexto/ContextoApp';
import { Aplicacion } from './shell/Aplicacion';
import { PantallaDeError } from './telemetria/PantallaDeError';

export function App() {
  return (
    <ProveedorApp>
      <ProveedorDeAvisos>
        <PantallaDeError>
          <Aplicacion />
        </PantallaDeError>
      </ProveedorDeAvisos>
    </ProveedorApp>
  );
}
