// El mapa de familias por rubro que viaja dentro del programa
// ("semillas/familias-por-rubro.json"): para cada rubro, qué familias del catálogo de
// referencia van primero al buscar por nombre y a qué departamento local va cada familia.
// Los nombres de departamento son los de la semilla de cada rubro; porDefecto usa los de
// "almacen".
#include "catalogo/mapa_incrustado.hpp"

namespace zoq {

// Holds the rules as JSON text that is parsed only at run time, so a slip in it still compiles. On
// its first call, familias_por_rubro() passes it to mapa_de_familias_leer and keeps the result for
// the life of the process. That reader requires "porDefecto" and "rubros" at the top, and
// "familias", "departamentos" and "resto" in each rule. One missing field or wrong type in a
// single rubro discards the whole map, leaving an empty one and a line in the log. The header's
// extern declaration must stay included here, because a const at namespace scope would otherwise
// have internal linkage and other files could not link to it.
const std::string_view FAMILIAS_POR_RUBRO_JSON = R"json({
  "porDefecto": {
    "familias": ["bebidas-sin-alcohol", "lacteos", "almacen", "golosinas-y-chocolates", "snacks", "panaderia-y-galletitas", "fiambres-y-quesos", "limpieza", "perfumeria-e-higiene", "cigarrillos-y-tabaco", "bebidas-alcoholicas", "desayuno-y-merienda", "papeles"],
    "departamentos": {"almacen": "Almacén", "desayuno-y-merienda": "Almacén", "lacteos": "Almacén", "golosinas-y-chocolates": "Almacén", "snacks": "Almacén", "fiambres-y-quesos": "Fiambrería", "panaderia-y-galletitas": "Panadería", "frutas-y-verduras": "Verdulería", "carnes-y-congelados": "Carnicería", "bebidas-sin-alcohol": "Bebidas", "bebidas-alcoholicas": "Bebidas", "limpieza": "Limpieza", "papeles": "Limpieza"},
    "resto": "Varios"
  },
  "rubros": {
    "kiosco": {
      "familias": ["golosinas-y-chocolates", "bebidas-sin-alcohol", "cigarrillos-y-tabaco", "snacks", "panaderia-y-galletitas", "bebidas-alcoholicas", "desayuno-y-merienda", "lacteos", "perfumeria-e-higiene", "farmacia-venta-libre", "libreria-y-papeleria"],
      "departamentos": {"golosinas-y-chocolates": "Golosinas", "panaderia-y-galletitas": "Golosinas", "bebidas-sin-alcohol": "Bebidas", "bebidas-alcoholicas": "Bebidas", "cigarrillos-y-tabaco": "Cigarrillos", "snacks": "Snacks"},
      "resto": "Varios"
    },
    "almacen": {
      "familias": ["almacen", "lacteos", "fiambres-y-quesos", "bebidas-sin-alcohol", "bebidas-alcoholicas", "panaderia-y-galletitas", "desayuno-y-merienda", "limpieza", "papeles", "carnes-y-congelados", "frutas-y-verduras", "golosinas-y-chocolates", "snacks", "perfumeria-e-higiene", "mascotas", "bebe"],
      "departamentos": {"almacen": "Almacén", "desayuno-y-merienda": "Almacén", "lacteos": "Almacén", "golosinas-y-chocolates": "Almacén", "snacks": "Almacén", "fiambres-y-quesos": "Fiambrería", "panaderia-y-galletitas": "Panadería", "frutas-y-verduras": "Verdulería", "carnes-y-congelados": "Carnicería", "bebidas-sin-alcohol": "Bebidas", "bebidas-alcoholicas": "Bebidas", "limpieza": "Limpieza", "papeles": "Limpieza"},
      "resto": "Varios"
    },
    "libreria": {
      "familias": ["libreria-y-papeleria", "bazar-y-hogar", "jugueteria", "electro-y-tecnologia", "papeles", "golosinas-y-chocolates"],
      "departamentos": {"libreria-y-papeleria": "Papelería", "bazar-y-hogar": "Regalería", "jugueteria": "Regalería"},
      "resto": "Varios"
    },
    "ferreteria": {
      "familias": ["ferreteria", "electricidad-e-iluminacion", "pinturas", "jardineria", "bazar-y-hogar", "automotor", "limpieza", "electro-y-tecnologia"],
      "departamentos": {"ferreteria": "Herramientas", "electricidad-e-iluminacion": "Electricidad", "pinturas": "Pinturería", "jardineria": "Jardín"},
      "resto": "Varios"
    },
    "ropa": {
      "familias": ["indumentaria", "calzado", "deportes", "bazar-y-hogar", "perfumeria-e-higiene", "jugueteria"],
      "departamentos": {"indumentaria": "Indumentaria", "deportes": "Indumentaria", "calzado": "Calzado", "bazar-y-hogar": "Blanquería"},
      "resto": "Varios"
    },
    "supermercado": {
      "familias": ["almacen", "lacteos", "bebidas-sin-alcohol", "fiambres-y-quesos", "carnes-y-congelados", "frutas-y-verduras", "panaderia-y-galletitas", "desayuno-y-merienda", "bebidas-alcoholicas", "limpieza", "papeles", "perfumeria-e-higiene", "golosinas-y-chocolates", "snacks", "mascotas", "bebe"],
      "departamentos": {"almacen": "Almacén", "desayuno-y-merienda": "Almacén", "golosinas-y-chocolates": "Almacén", "snacks": "Almacén", "lacteos": "Lácteos", "fiambres-y-quesos": "Fiambrería", "panaderia-y-galletitas": "Panadería", "carnes-y-congelados": "Carnicería", "frutas-y-verduras": "Verdulería", "bebidas-sin-alcohol": "Bebidas", "bebidas-alcoholicas": "Bebidas", "limpieza": "Limpieza", "papeles": "Limpieza", "perfumeria-e-higiene": "Perfumería"},
      "resto": "Varios"
    },
    "verduleria": {
      "familias": ["frutas-y-verduras", "almacen", "lacteos", "panaderia-y-galletitas", "bebidas-sin-alcohol", "desayuno-y-merienda"],
      "departamentos": {"frutas-y-verduras": "Verduras", "almacen": "Almacén", "desayuno-y-merienda": "Almacén"},
      "resto": "Varios"
    }
  }
})json";

}  // namespace zoq
