import { ALICUOTAS, alicuota_etiqueta } from '../../dinero/alicuotas';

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
