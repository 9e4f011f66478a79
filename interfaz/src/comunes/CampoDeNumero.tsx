// Un campo de importe o cantidad: teclado decimal, todo el texto seleccionado al entrar y
// Enter (sin repetir) como aceptar.
import type { ReactNode } from 'react';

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
  return (
    <label className="campo">
      <span>{etiqueta}</span>
      <input
        data-foco-inicial={foco ? true : undefined}
        inputMode="decimal"
        value={valor}
        placeholder={placeholder}
        aria-invalid={invalido}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => alCambiar(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.repeat && alEnter) {
            e.preventDefault();
            alEnter();
          }
        }}
      />
      {debajo}
    </label>
  );
}
