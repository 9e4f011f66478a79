// Los dos ajustes del actualizador que fija la compilación: dónde pregunta por versiones
// nuevas y la clave pública con que las verifica (ZOQ_ACTUALIZACION_DIRECCION y
// ZOQ_ACTUALIZACION_CLAVE). Viven en este archivo solo, fuera de la vista de quien los usa:
// cambiarlos recompila sólo esto, y cada uno queda entero, como texto, en el ejecutable.
#ifndef ZOQ_ACTUALIZACION_DIRECCION
#define ZOQ_ACTUALIZACION_DIRECCION ""
#endif
#ifndef ZOQ_ACTUALIZACION_CLAVE
#define ZOQ_ACTUALIZACION_CLAVE ""
#endif

namespace zoq {

extern const char DIRECCION_DE_VERSIONES[];
extern const char CLAVE_DE_VERSIONES[];
const char DIRECCION_DE_VERSIONES[] = ZOQ_ACTUALIZACION_DIRECCION;
const char CLAVE_DE_VERSIONES[] = ZOQ_ACTUALIZACION_CLAVE;

}  // namespace zoq
