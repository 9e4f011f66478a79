// Los 24 comandos de usuarios, cajeros, perfiles y bitácora.
#include "bitacora/bitacora.hpp"
#include "cajeros/cajeros.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "introduccion/introduccion.hpp"
#include "lib/tabla.hpp"
#include "perfiles/perfiles.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq {
namespace {

using T = std::string;
using Opt = std::optional<std::string>;

// Turns named calls about users, cashiers, profiles and the log into calls to the modules that
// serve them. Each entry pairs a name with the mode that picks its threads and a lambda that
// unpacks the arguments, calls one function with the shared state and wraps the result with
// responder_con. The lambdas capture nothing, since Comando holds a plain function pointer, so
// what they need comes through Argumentos. Sessions and permissions are not checked here. A
// RechazoDeArgumento thrown while unpacking stops the call before the module function runs, and
// the dispatcher answers it as a rejection.
const Comando COMANDOS[] = {
    {"usuario_login", ModoDeComando::Ingreso,
     [](const Argumentos& a) {
       // One statement per argument fixes the order of unpacking; inside a single call C++ leaves
       // that order open, and with two bad arguments either could be the one rejected.
       auto usuario = a.tomar<T>("usuario");
       auto clave = a.tomar<T>("clave");
       return responder_con(usuario_login(a.estado(), usuario, clave));
     }},
    {"usuario_login_pin", ModoDeComando::Ingreso,
     [](const Argumentos& a) {
       // Shares the four Ingreso threads with usuario_login, so a fifth login arriving while four
       // are being checked waits in the queue.
       auto cajero_id = a.tomar<T>("cajeroId");
       auto pin = a.tomar<T>("pin");
       return responder_con(usuario_login_pin(a.estado(), cajero_id, pin));
     }},
    {"usuario_logout", ModoDeComando::Tarea,
     [](const Argumentos& a) {
       // No outcome is read from usuario_logout: once it returns, the answer is an empty success,
       // and only an exception changes that.
       usuario_logout(a.estado());
       return responder_con(Resultado<void>{});
     }},
    {"cajero_listar_para_ingreso", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(cajero_listar_para_ingreso(a.estado())); }},
    {"usuario_crear_primer_admin", ModoDeComando::Lento,
     [](const Argumentos& a) {
       // introduccion_empezar is handed over as a function, not called here, so
       // usuario_crear_primer_admin decides if and when it runs.
       return responder_con(
           usuario_crear_primer_admin(a.estado(), a.tomar<PrimerAdmin>("datos"), introduccion_empezar));
     }},
    {"usuario_cambiar_clave", ModoDeComando::Lento,
     [](const Argumentos& a) {
       auto id = a.tomar<T>("id");
       auto actual = a.tomar<T>("actual");
       auto nueva = a.tomar<T>("nueva");
       return responder_con(usuario_cambiar_clave(a.estado(), id, actual, nueva));
     }},
    {"perfil_listar", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(perfil_listar(a.estado())); }},
    {"perfil_crear", ModoDeComando::Tarea,
     [](const Argumentos& a) {
       return responder_con(perfil_crear(a.estado(), a.tomar<NuevoPerfil>("datos")));
     }},
    {"perfil_editar", ModoDeComando::Tarea,
     [](const Argumentos& a) {
       auto id = a.tomar<T>("id");
       auto datos = a.tomar<NuevoPerfil>("datos");
       return responder_con(perfil_editar(a.estado(), id, datos));
     }},
    {"perfil_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(perfil_baja(a.estado(), a.tomar<T>("id"))); }},
    {"usuario_crear", ModoDeComando::Lento,
     [](const Argumentos& a) {
       return responder_con(usuario_crear(a.estado(), a.tomar<NuevoUsuario>("datos")));
     }},
    {"usuario_listar", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(usuario_listar(a.estado())); }},
    {"usuario_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(usuario_baja(a.estado(), a.tomar<T>("id"))); }},
    {"usuario_reactivar", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(usuario_reactivar(a.estado(), a.tomar<T>("id"))); }},
    {"usuario_restablecer_clave", ModoDeComando::Lento,
     [](const Argumentos& a) {
       auto id = a.tomar<T>("id");
       auto nueva = a.tomar<T>("nueva");
       return responder_con(usuario_restablecer_clave(a.estado(), id, nueva));
     }},
    {"usuario_asignar_perfil", ModoDeComando::Tarea,
     [](const Argumentos& a) {
       auto usuario_id = a.tomar<T>("usuarioId");
       // Taken as an optional so that the absence of a profile can travel to
       // usuario_asignar_perfil as an empty value.
       auto perfil_id = a.tomar<Opt>("perfilId");
       return responder_con( usuario_asignar_perfil(a.estado(), usuario_id, perfil_id));
     }},
    {"cajero_local_listar", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(cajero_local_listar(a.estado())); }},
    {"cajero_local_crear", ModoDeComando::Lento,
     [](const Argumentos& a) {
       return responder_con(cajero_local_crear(a.estado(), a.tomar<DatosCajeroLocal>("datos")));
     }},
    {"cajero_local_editar", ModoDeComando::Lento,
     [](const Argumentos& a) {
       auto id = a.tomar<T>("id");
       auto datos = a.tomar<DatosCajeroLocal>("datos");
       return responder_con( cajero_local_editar(a.estado(), id, datos));
     }},
    {"cajero_local_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) { return responder_con(cajero_local_baja(a.estado(), a.tomar<T>("id"))); }},
    {"cajero_local_reactivar", ModoDeComando::Lento,
     [](const Argumentos& a) {
       auto id = a.tomar<T>("id");
       auto pin = a.tomar<T>("pin");
       return responder_con(cajero_local_reactivar(a.estado(), id, pin));
     }},
    {"bitacora_listar", ModoDeComando::Tarea,
     [](const Argumentos& a) {
       return responder_con(bitacora_listar(a.estado(), a.tomar<FiltroBitacora>("filtro")));
     }},
    {"bitacora_exportar_excel", ModoDeComando::Lento,
     [](const Argumentos& a) {
       // Takes the same filter type as bitacora_listar, but runs in Lento so that a long export
       // does not hold the Tarea threads.
       return responder_con(bitacora_exportar_excel(a.estado(), a.tomar<FiltroBitacora>("filtro")));
     }},
    {"bitacora_anotar_venta", ModoDeComando::Mostrador,
     [](const Argumentos& a) {
       return responder_con(bitacora_anotar_venta(a.estado(), a.tomar<AnotacionDeVenta>("datos")));
     }},
};

}  // namespace

// The span only points at COMANDOS, which has static storage, so the view stays valid for the
// whole run.
std::span<const Comando> comandos_de_usuarios() { return COMANDOS; }

}  // namespace zoq
