// Los tres comandos de la actualización: leer el estado, preguntar ya y aplicar la lista.
#include "actualizacion/actualizacion.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

ErrorZoq instalador_no_abrio() {
  return error_nuevo(CodigoDeError::Interno, "No se pudo abrir el instalador de la versión nueva.");
}

Resultado<void> actualizacion_instalar(EstadoCompartido& estado, ServicioDeActualizacion& s,
                                       ServicioDeVinculacion& vinculacion) {
  auto lista = s.pendiente_copiar();
  if (!lista)
    return fallo(error_de_validacion("actualizacion", "No hay una versión nueva descargada."));
  // Sin esperar: una factura en curso nunca se espera, se prueba de nuevo después.
  auto permiso = vinculacion.facturacion_permiso_intentar();
  if (!permiso)
    return fallo(error_de_validacion("actualizacion", "Hay una factura en curso. Probá de nuevo en unos segundos."));
  // Con la base tomada nadie escribe mientras el programa se reemplaza, así ninguna venta
  // queda guardada sin que su respuesta llegue; si arranca el nuevo, el candado y el
  // permiso terminan con este proceso. Se toma recién con el paquete escrito en el disco:
  // escribirlo no frena a las ventas.
  std::optional<GuardiaDeConexion> c;
  const auto falla = lista->actualizacion->instalar(lista->paquete, [&] { c.emplace(conexion_tomar(estado)); });
  c.reset();
  if (falla) {
    error_anotar("actualización: " + *falla);
    return fallo(error_con_ayuda(instalador_no_abrio(), "Cerrá la caja y volvé a abrirla para probar de nuevo."));
  }
  return {};
}

}  // namespace

Resultado<EstadoDeActualizacion> actualizacion_estado(EstadoCompartido& estado, ServicioDeActualizacion& s) {
  TRY(comando_permitido(estado, SIN_PERMISO));
  return actualizacion_estado_leer(s);
}

Resultado<EstadoDeActualizacion> actualizacion_buscar(EstadoCompartido& estado,
                                                      const std::shared_ptr<ServicioDeActualizacion>& s,
                                                      const AvisadorDeLaInterfaz& avisador) {
  TRY(comando_permitido(estado, SIN_PERMISO));
  // Con una bajada en curso la pregunta no haría nada: se contesta ya, sin esperar turno.
  if (s->descarga_en_curso.load()) return actualizacion_estado_leer(*s);
  // La respuesta es la fase que dejó la pregunta, leída antes de la bajada: una bajada
  // rápida no la cambia a "lista" por detrás; lo que pase después llega con los avisos.
  return s->busqueda_esperar(s->busqueda_pedir(avisador), FinDeBusqueda::Pregunta);
}

Resultado<void> actualizacion_aplicar(EstadoCompartido& estado, ServicioDeActualizacion& s,
                                      ServicioDeVinculacion& vinculacion) {
  TRY(comando_permitido(estado, SIN_PERMISO));
  Resultado<void> r;
  try {
    r = actualizacion_instalar(estado, s, vinculacion);
  } catch (const std::exception& e) {
    error_anotar(std::string("actualización: la tarea se cortó: ") + e.what());
    r = fallo(instalador_no_abrio());
  }
  // Lo que la preparación de la salida paró del vínculo vuelve a andar: la caja sigue.
  if (!r) vinculacion.reanudar();
  return r;
}

}  // namespace zoq
