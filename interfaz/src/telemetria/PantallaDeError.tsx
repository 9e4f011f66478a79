// Las pantallas de error: una para toda la aplicación y otra para el contenido de cada
// pestaña. Anotan la falla y ofrecen dibujar todo de nuevo.
import { Component, type ReactNode } from 'react';
import { falla_de_interfaz_registrar } from './telemetria';

type Props = { children: ReactNode; pestana?: boolean };

export class PantallaDeError extends Component<Props, { cayo: boolean; vuelta: number }> {
  state = { cayo: false, vuelta: 0 };

  static getDerivedStateFromError() {
    return { cayo: true };
  }

  componentDidCatch() {
    falla_de_interfaz_registrar();
  }

  render() {
    // El contenido de una pestaña lleva data-pestana: ahí busca un diálogo adónde dejar el foco
    // cuando lo que lo abrió ya no está.
    const pestana = this.props.pestana ? '' : undefined;
    if (!this.state.cayo)
      return (
        <div key={this.state.vuelta} className="limite-de-error" data-pestana={pestana}>
          {this.props.children}
        </div>
      );
    return (
      <div className="centrado" role="alert" data-pestana={pestana}>
        <p>{this.props.pestana ? 'Esta pestaña no pudo dibujarse. Las demás siguen andando.' : 'Esta pantalla no pudo dibujarse.'}</p>
        <button type="button" className="primario" onClick={() => this.setState((s) => ({ cayo: false, vuelta: s.vuelta + 1 }))}>
          Volver a intentar
        </button>
      </div>
    );
  }
}
