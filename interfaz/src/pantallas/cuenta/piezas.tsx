// Piezas que comparten las dos tarjetas de la cuenta.

export function Girador({ texto }: { texto: string }) {
  return (
    <span className="girador-con-texto" role="status">
      <span className="girador" aria-hidden="true" />
      {texto}
    </span>
  );
}

export function ListaDeRechazos({ rechazados }: { rechazados: { nombre: string; motivo: string }[] }) {
  if (rechazados.length === 0) return null;
  return (
    <>
      <h3 className="texto-peligro">No se pudieron subir</h3>
      <ul className="lista-de-cuenta">
        {rechazados.map((r, i) => (
          <li key={i}>
            {r.nombre}: {r.motivo}
          </li>
        ))}
      </ul>
    </>
  );
}
