import { ProveedorDeAvisos } from './comunes/Avisos';
import { ProveedorApp } from './contexto/ContextoApp';
import { Aplicacion } from './shell/Aplicacion';

export function App() {
  return (
    <ProveedorApp>
      <ProveedorDeAvisos>
        <Aplicacion />
      </ProveedorDeAvisos>
    </ProveedorApp>
  );
}
