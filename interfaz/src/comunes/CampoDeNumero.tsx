// Un campo de importe o cantidad: teclado decimal, todo el texto seleccionado al entrar y
// Enter (sin repetir) como aceptar. Lo que llega del lector de códigos no se acepta: el
// campo vuelve a como estaba y lo dice en lugar de lo que va debajo.
import { useId, useState, type ReactNode } from 'react';
import { TEXTO_CODIGO_EN_IMPORTE, useCampoSinLector } from './lector_de_codigos';

export function CampoDeNumero({
  etiqueta,
  valor,
  alCambiar,
  alEnter,
  invalido = false,
  foco = false,
  placeholder,
  debajo,
}: {
  etiqueta: ReactNode;
  valor: string;
  alCambiar: (texto: string) => void;
  alEnter?: () => void;
  invalido?: boolean;
  foco?: boolean;
  placeholder?: string;
  debajo?: ReactNode;
}) {
  const id = useId();
  const [codigoLeido, setCodigoLeido] = useState(false);
  const sinLector = useCampoSinLector(({ antes }) => {
    alCambiar(antes);
    setCodigoLeido(true);
  });
  return (
    // Lo de debajo va fuera de la etiqueta: la ayuda y los errores no son el nombre del campo.
    <div className="campo">
      <label htmlFor={id}>{etiqueta}</label>
      <input
        id={id}
        data-foco-inicial={foco ? true : undefined}
        inputMode="decimal"
        value={valor}
        placeholder={placeholder}
        aria-invalid={invalido || codigoLeido}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => {
          setCodigoLeido(false);
          alCambiar(e.target.value);
        }}
        onKeyDown={(e) => {
          if (sinLector(e)) return;
          if (e.key === 'Enter' && !e.repeat && alEnter) {
            e.preventDefault();
            alEnter();
          }
        }}
      />
      {codigoLeido ? (
        <small className="falla-en-campo" role="alert">
          {TEXTO_CODIGO_EN_IMPORTE}
        </small>
      ) : (
        debajo
      )}
    </div>
  );
}
