// Los dos comandos del shell que corren en línea, en el hilo de la ventana.
#include "lib/tabla.hpp"
#include "menu/menu.hpp"
#include "ventana/ventana.hpp"

namespace zoq {
namespace {

const Comando COMANDOS[] = {
    {"menu_aplicar_contexto", ModoDeComando::EnLinea,
     [](const Argumentos& a) -> Respuesta {
       auto& estado = a.estado_del_menu();
       return responder_con(menu_aplicar_contexto(estado, a.tomar<ContextoMenu>("contexto")));
     }},
    {"ventana_cerrar", ModoDeComando::EnLinea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(ventana_cerrar(a.estado_del_cierre()));
     }},
};

}  // namespace

std::span<const Comando> comandos_de_ventana() { return COMANDOS; }

}  // namespace zoq
