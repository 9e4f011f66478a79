// Almacén de configuración: una fila de `config` por ajuste, clave y valor de texto
// (texto plano o JSON). Sin caché, sin valores por omisión y sin validación: el dueño de
// cada clave decide la forma del valor y qué significa que falte. Todo trabaja sobre la
// conexión de quien llama, dentro de su transacción si hay una abierta.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.hpp"

namespace zoq {

Resultado<std::optional<std::string>> config_leer(Conexion& c, std::string_view clave);
// Entero decimal con signo opcional; un valor que no es entero o no entra en 64 bits da
// ninguno, no error.
Resultado<std::optional<std::int64_t>> config_leer_entero(Conexion& c, std::string_view clave);
// Inserta o reemplaza, y siempre renueva actualizado_at aunque el valor sea el mismo.
Resultado<void> config_guardar(Conexion& c, std::string_view clave, std::string_view valor);
// Borrar una clave que no está no es error.
Resultado<void> config_borrar(Conexion& c, std::string_view clave);

// Verdadero solo con `modo` exactamente "produccion".
Resultado<bool> modo_es_produccion(Conexion& c);
// El rubro de `negocio.rubro`, o el de `semilla.rubro` solo si aquella falta; un valor
// fuera de los ocho rubros da ninguno.
Resultado<std::optional<std::string>> negocio_rubro_leer(Conexion& c);

// Las claves de todo el sistema.
// Núcleo: modo de práctica o producción, identidad de la instalación, versión registrada.
inline constexpr std::string_view CLAVE_MODO = "modo";
inline constexpr std::string_view CLAVE_INSTALACION_ID = "instalacion_id";
inline constexpr std::string_view CLAVE_TELEMETRIA_VERSION = "telemetria.version";

// Bandeja de eventos: contador, cadena, enviado y confirmado.
inline constexpr std::string_view CLAVE_CANAL_S = "canal.s";
inline constexpr std::string_view CLAVE_CANAL_C = "canal.c";
inline constexpr std::string_view CLAVE_CANAL_ENVIADO = "canal.enviado";
inline constexpr std::string_view CLAVE_CANAL_C_ACK = "canal.c_ack";

// Rubro, capacidades, balanza y catálogo inicial.
inline constexpr std::string_view CLAVE_NEGOCIO_RUBRO = "negocio.rubro";
inline constexpr std::string_view CLAVE_NEGOCIO_CAPACIDADES = "negocio.capacidades";
inline constexpr std::string_view CLAVE_BALANZA_FORMATO = "balanza.formato";
inline constexpr std::string_view CLAVE_SEMILLA_RUBRO = "semilla.rubro";
inline constexpr std::string_view CLAVE_SEMILLA_SEMBRADA_AT = "semilla.sembrada_at";
inline constexpr std::string_view CLAVE_CATALOGO_APORTES = "catalogo.aportes";

// Datos del comercio y facturación.
inline constexpr std::string_view CLAVE_NEGOCIO_NOMBRE = "negocio.nombre";
inline constexpr std::string_view CLAVE_COMERCIO = "comercio";
inline constexpr std::string_view CLAVE_FISCAL_DATOS = "fiscal.datos";
inline constexpr std::string_view CLAVE_FISCAL_DATOS_ETAG = "fiscal.datos_etag";
inline constexpr std::string_view CLAVE_FISCAL_COMPROBANTES_HASTA = "fiscal.comprobantes_hasta";
inline constexpr std::string_view CLAVE_FISCAL_COMPROBANTES_EN_CURSO = "fiscal.comprobantes_en_curso";
inline constexpr std::string_view CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA = "fiscal.nota_credito_automatica";

// Turnos: la cota de lo que mueve el turno abierto (turnos/esperado.cpp).
inline constexpr std::string_view CLAVE_TURNO_COTA = "turno.cota";

// Impresión de tickets.
inline constexpr std::string_view CLAVE_IMPRESORA = "impresora";
inline constexpr std::string_view CLAVE_TICKET_IMPUESTOS = "ticket.impuestos";

// Ventas: medios de pago y autorizaciones.
inline constexpr std::string_view CLAVE_MEDIOS_PAGO_RECARGOS_QUITADOS = "medios_pago.recargos_quitados";
inline constexpr std::string_view CLAVE_AUTORIZACION_INTENTOS = "autorizacion.intentos";
inline constexpr std::string_view CLAVE_AUTORIZACION_BLOQUEADO_HASTA = "autorizacion.bloqueado_hasta";

// Ajustes generales, introducción y primeros pasos.
inline constexpr std::string_view CLAVE_EMPEZAR_EN = "empezar_en";
inline constexpr std::string_view CLAVE_BLOQUEO_INACTIVIDAD_MINUTOS = "bloqueo_inactividad_minutos";
inline constexpr std::string_view CLAVE_PASE_DE_TURNO_RAPIDO = "pase_de_turno_rapido";
inline constexpr std::string_view CLAVE_CARPETA_DE_ARCHIVOS = "carpeta_de_archivos";
inline constexpr std::string_view CLAVE_PREFERENCIAS_MODO_CAJA = "preferencias.modo_caja";
inline constexpr std::string_view CLAVE_PREFERENCIAS_TAMANO_LETRA = "preferencias.tamano_letra";
inline constexpr std::string_view CLAVE_INTRODUCCION_ESTADO = "introduccion.estado";
inline constexpr std::string_view CLAVE_INTRODUCCION_PASO = "introduccion.paso";
inline constexpr std::string_view CLAVE_PRIMEROS_PASOS_ASISTENTE = "primeros_pasos.asistente";
inline constexpr std::string_view CLAVE_PRIMEROS_PASOS_ASISTENTE_TERMINADO = "primeros_pasos.asistente_terminado";
inline constexpr std::string_view CLAVE_PRIMEROS_PASOS_OCULTOS = "primeros_pasos.ocultos";
inline constexpr std::string_view CLAVE_PRIMEROS_PASOS_SIN_IMPRESORA = "primeros_pasos.sin_impresora";

// Respaldos.
inline constexpr std::string_view CLAVE_RESPALDO_DIAS = "respaldo_dias";
inline constexpr std::string_view CLAVE_RESPALDO_COPIA_EXTERNA = "respaldo_copia_externa";
inline constexpr std::string_view CLAVE_RESPALDO_FALLO_CAJA = "respaldo_fallo_caja";
inline constexpr std::string_view CLAVE_RESPALDO_FALLO_COPIA = "respaldo_fallo_copia";

// Telemetría e invitación a vincular.
inline constexpr std::string_view CLAVE_TELEMETRIA_APAGADA = "telemetria.apagada";
inline constexpr std::string_view CLAVE_INVITACION_VINCULAR_MOSTRADA = "invitacion_vincular.mostrada";

// Vinculación con la cuenta.
inline constexpr std::string_view CLAVE_VINCULACION = "vinculacion";
inline constexpr std::string_view CLAVE_VINCULACION_ULTIMA_ORGANIZACION_ID = "vinculacion_ultima_organizacion_id";
inline constexpr std::string_view CLAVE_VINCULACION_ULTIMO_CONTACTO_AT = "vinculacion_ultimo_contacto_at";
inline constexpr std::string_view CLAVE_CAJEROS_VERSION = "cajeros_version";
inline constexpr std::string_view CLAVE_CATALOGO_VERSION = "catalogo_version";
inline constexpr std::string_view CLAVE_CATALOGO_BAJADA_EN_CURSO = "catalogo_bajada_en_curso";
inline constexpr std::string_view CLAVE_VENTAS_ULTIMA_SINCRONIZACION_AT = "ventas_ultima_sincronizacion_at";

// Sincronización y cambios remotos.
inline constexpr std::string_view CLAVE_CAJA_BLOQUEADA = "caja.bloqueada";
inline constexpr std::string_view CLAVE_REMOTO_VERSION_APLICADA = "remoto.version_aplicada";
inline constexpr std::string_view CLAVE_REMOTO_SIN_REPORTAR = "remoto.sin_reportar";
inline constexpr std::string_view CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR = "remoto.configuracion_sin_informar";
inline constexpr std::string_view CLAVE_STOCK_VERSION = "stock_version";
inline constexpr std::string_view CLAVE_STOCK_BAJADA_EN_CURSO = "stock_bajada_en_curso";
inline constexpr std::string_view CLAVE_SINCRONIZACION_FICHAS_CLIENTES = "sincronizacion_fichas_clientes";
inline constexpr std::string_view CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES = "sincronizacion_fichas_proveedores";
inline constexpr std::string_view CLAVE_SINCRONIZACION_FICHAS_RECEPTOR = "sincronizacion_fichas_receptor";
inline constexpr std::string_view CLAVE_SINCRONIZACION_FICHAS_CLIENTES_HASTA = "sincronizacion_fichas_clientes_hasta";
inline constexpr std::string_view CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_HASTA = "sincronizacion_fichas_proveedores_hasta";
inline constexpr std::string_view CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_MOVIMIENTOS_HASTA = "sincronizacion_fichas_proveedores_movimientos_hasta";

}  // namespace zoq
