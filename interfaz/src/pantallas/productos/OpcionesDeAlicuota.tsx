import { ALICUOTAS, alicuota_etiqueta } from './catalogo';

export function OpcionesDeAlicuota() {
  return (
    <>
      {ALICUOTAS.map((a) => (
        <option key={a} value={a}>
          {alicuota_etiqueta(a)}
        </option>
      ))}
    </>
  );
}
