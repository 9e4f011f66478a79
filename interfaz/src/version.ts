// La versión con que se compiló esta interfaz: la misma de la caja, escrita en index.html
// al compilar. La caja dice la suya en app_info; si no coinciden, la página es vieja.
export function versionDeLaInterfaz(): string | null {
  return document.querySelector('meta[name="zoq-version"]')?.getAttribute('content') ?? null;
}
