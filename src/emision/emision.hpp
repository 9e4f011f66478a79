// La bandeja de salida de eventos hacia la cuenta: lo que la caja cuenta de sí misma
// (arranques, ventas, cambios de catálogo, configuración, fallas) se guarda como una
// fila de canal_pendiente, numerada y encadenada a la anterior, dentro de la misma
// transacción del cambio que describe. Sólo el hilo del canal lee y borra esas filas.
//
// Regla para quien llama: evento_emitir y canal_encolar nunca fallan hacia afuera ni
// rompen la transacción de quien llama; un evento que no se pudo guardar queda en el
// log y se pierde. Se llaman con la conexión tomada, como toda escritura.
//
// La huella guardada de una fila que todavía no salió es provisoria: lo que se borra de la
// bandeja no reescribe las que siguen, y la cadena se corrige al entregarlas
// (canal_por_entregar_leer). Así ningún encolado cuesta más cuanto más filas hay. Una fila
// entregada conserva su huella hasta el ack que la cubre: si hay que descartar su evento, queda
// como ancla (k = '', d = ''), que no sale ni cuenta como evento (ver emision/cadena.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "plataforma/llamada.hpp"

namespace zoq {

// Los 50 tipos que la caja encola, en su orden de catálogo.
extern const std::array<std::string_view, 50> EVENTOS_DEL_CATALOGO;
// Tipos que sólo manda el servidor; la caja nunca los encola.
extern const std::array<std::string_view, 3> EVENTOS_DEL_SERVIDOR;
// Tipos de comportamiento: vencen a los 7 días y son los primeros en irse si la bandeja se llena.
extern const std::array<std::string_view, 6> EVENTOS_DE_COMPORTAMIENTO;

inline constexpr std::size_t EVENTO_BYTES_MAXIMO = 65536;
inline constexpr std::int64_t EVENTO_VIDA_MS = 604800000;
inline constexpr std::int64_t CANAL_FILAS_MAXIMO = 50000;
// Lo más que borra la limpieza de un encolado (vencidos y sobrantes): con el tope lleno se
// va una fila por evento nuevo, y lo que se juntó (una caja que estuvo días apagada) se va de
// a tantas, sin que el encolado cueste más cuanto más hay.
inline constexpr std::int64_t CANAL_BORRADOS_POR_EVENTO = 100;
// Lo entregado que espera el ack, eventos y anclas: con una cuenta que recibe y no confirma,
// la caja deja de entregar al llegar acá, así las anclas que deja el tope no crecen sin fin.
// Es el doble del tope para que una bandeja llena, aun pasada del tope (una base de antes),
// salga entera antes de esperar.
inline constexpr std::int64_t CANAL_SIN_CONFIRMAR_MAXIMO = 2 * CANAL_FILAS_MAXIMO;
// Hasta dónde numera la bandeja: 2^53 − 1, el entero más grande que un par JSON guarda
// exacto. Uno más alto la cuenta lo leería redondeado, y ni su huella ni su ack volverían a
// coincidir con la fila.
inline constexpr std::int64_t CANAL_S_MAXIMO = (std::int64_t{1} << 53) - 1;

bool evento_en_catalogo(std::string_view k);
bool evento_del_servidor(std::string_view k);
// "negocio.datos", "instalacion" y los "config.*": una fila nueva reemplaza las no enviadas.
bool evento_reemplaza_pendientes(std::string_view k);

// Punto de entrada de todo el sistema: recibe el resultado del armador de la carga
// tal cual; una carga fallida se anota y no se encola nada.
void evento_emitir(Conexion& c, std::string_view k, const Resultado<nlohmann::json>& datos);
// Inserción validada, bajo el punto de guardado "canal_encolar". Siempre "sale bien".
void canal_encolar(Conexion& c, std::string_view k, const nlohmann::json& datos);
// El reloj con que canal_encolar fecha cada evento y vence los de comportamiento:
// ahora_en_ms, salvo donde una medición hace pasar días en segundos. nullptr vuelve a él.
using RelojDeLaBandeja = std::int64_t (*)();
void bandeja_reloj_fijar(RelojDeLaBandeja reloj);
// "config." + area con el valor como carga; un valor que no es objeto va como {"valor": …}.
void config_emitir_evento(Conexion& c, std::string_view area, const nlohmann::json& valor);
// "config.sincronizacion" con los tres interruptores de las fichas y el de los aportes al
// catálogo, que se lee de su clave.
void sincronizacion_emitir_config(Conexion& c, bool clientes, bool proveedores, bool receptor);

// Compacto, claves en orden de bytes, UTF-8 con sólo comillas, barra y controles escapados.
// Falla (con la descripción de la biblioteca) ante texto que no es UTF-8 válido.
ResultadoCrudo<std::string> evento_serializar(const nlohmann::json& datos);

// SHA-256 en hexadecimal minúscula de previo\ns\nk\nh\nd.
std::string canal_huella_calcular(std::string_view previo, std::int64_t s, std::string_view k,
                                  std::int64_t h, std::string_view d);
// El último número dado: canal.s, o sin él (o si no es un número) la s más alta de la tabla.
Resultado<std::int64_t> canal_ultimo_numero_leer(Conexion& c);
// Lo mismo, pero cuando ya no queda ningún número hasta CANAL_S_MAXIMO (canal.s quedó arriba
// de todo, por ejemplo por un saludo que una versión anterior siguió) antes numera de nuevo,
// en su orden y justo después de canal.enviado, las filas que la cuenta todavía no recibió
// (su cadena se deriva al entregarlas) y deja canal.s en la última. Si queda lugar no toca nada.
Resultado<std::int64_t> canal_numeracion_sanear(Conexion& c);
// Una fila de la bandeja como sale hacia la cuenta.
struct FilaDeLaBandeja {
  std::int64_t s = 0;
  std::string k;
  std::int64_t h = 0;
  std::string d;
  std::string c;
};
// Las próximas `cuantas` filas con evento sin entregar (s > canal.enviado), en orden, con la
// cadena derivada desde su base (la última entregada, o canal.c_ack): la huella guardada de
// una fila que no salió es provisoria, y acá queda la que sale. Si el lote llega a la fila
// más nueva, canal.c pasa a ser su huella. Ninguna mientras lo entregado sin confirmar llegue
// a CANAL_SIN_CONFIRMAR_MAXIMO. Quien llama la entrega en la misma transacción en que marca
// canal.enviado.
Resultado<std::vector<FilaDeLaBandeja>> canal_por_entregar_leer(Conexion& c, std::int64_t cuantas);
// La limpieza de cada encolado: los eventos de comportamiento vencidos y, pasados los
// CANAL_FILAS_MAXIMO eventos, los que sobran (los de comportamiento primero, después la s más
// vieja, y cada uno de éstos queda en el log); a lo sumo CANAL_BORRADOS_POR_EVENTO. Un evento
// que no salió se borra; uno entregado queda como ancla.
Resultado<void> canal_recortar(Conexion& c, std::int64_t ahora_ms);
// Descarta todos los eventos, como al apagar los datos de uso: lo que no salió se borra y lo
// entregado queda como ancla hasta su ack.
Resultado<void> canal_vaciar(Conexion& c);

// "telemetria.apagada" exactamente "1".
Resultado<bool> telemetria_apagada_leer(Conexion& c);

// Marca del hilo durante una carga masiva (catálogo inicial, importación de planillas,
// precios en masa): se descartan "producto.alta", "producto.cambio" y "stock.ajuste", y la
// operación deja su propio evento de resumen. La guarda deja el valor anterior al salir.
bool carga_masiva_en_curso();
class CargaMasivaEnCurso {
 public:
  CargaMasivaEnCurso();
  ~CargaMasivaEnCurso();
  CargaMasivaEnCurso(const CargaMasivaEnCurso&) = delete;
  CargaMasivaEnCurso& operator=(const CargaMasivaEnCurso&) = delete;

 private:
  bool anterior_;
};
// Lo que evento_emitir descartaría ahora: los datos de uso apagados, o un tipo que la carga
// masiva de este hilo no deja. Quien arma una carga cara, o que lee el catálogo de
// referencia dentro de su transacción, la saltea; si la marca no se puede leer, la arma.
bool evento_descartado(Conexion& c, std::string_view k);

// Ayudas de los armadores de cargas.
// El texto recortado como cadena JSON, o null si falta o queda en blanco.
nlohmann::json evento_texto_o_nulo(const std::optional<std::string>& texto);
// "real" en producción; "pruebas" si no, o si no se pudo leer.
std::string evento_modo_leer(Conexion& c);

// Avisos sin datos (o con datos) a la interfaz incrustada. La ventana instala el avisador
// una vez; hasta entonces los avisos se descartan. Una falla sólo va a la salida de error.
// Sin datos llega std::nullopt (AvisadorDeLaInterfaz está en plataforma/llamada.hpp).
void interfaz_avisador_instalar(AvisadorDeLaInterfaz avisador);
void interfaz_avisar(std::string_view nombre);
void interfaz_avisar_con_datos(std::string_view nombre, const nlohmann::json& datos);

// Banderas de entorno como BRASVOLEN_ZOQ_SIN_TELEMETRIA: apagan su función sólo si,
// recortadas, no quedan vacías ni son exactamente "0"; un valor que no es Unicode válido
// cuenta como ausente. El lector se cambia en las pruebas.
using LectorDeEntorno = std::function<std::optional<std::string>(const char* nombre)>;
bool bandera_de_entorno_apagada(const char* nombre);
bool bandera_de_entorno_apagada(const char* nombre, const LectorDeEntorno& leer);

}  // namespace zoq
