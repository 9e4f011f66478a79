// La única lista de las áreas de la cuenta que el canal avisa y la caja baja.
#pragma once

#include <cstddef>

namespace zoq {

// En el orden de los avisos del servidor (el nombre es el del aviso). De acá salen las
// áreas de la sincronización con su cantidad y su máscara, los avisos del canal y los
// instantes de última bajada del servicio.
#define ZOQ_AREAS_DE_LA_CUENTA(X)    \
  X(Cambios, "cambios")              \
  X(Cajeros, "cajeros")              \
  X(Catalogo, "catalogo")            \
  X(Stock, "stock")                  \
  X(Clientes, "clientes")            \
  X(Proveedores, "proveedores")      \
  X(DatosFiscales, "datos_fiscales") \
  X(Comprobantes, "comprobantes")
// Los valores de un enum de áreas, en ese orden: ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_ENUM).
#define ZOQ_AREA_ENUM(nombre, texto) nombre,
inline constexpr std::size_t CANTIDAD_DE_AREAS = 0
#define ZOQ_AREA_CONTAR(nombre, texto) +1
    ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_CONTAR)
#undef ZOQ_AREA_CONTAR
    ;

}  // namespace zoq
