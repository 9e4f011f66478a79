// Vinculación de la caja con la cuenta: el espejo del vínculo guardado en `vinculacion`,
// el estado del vínculo que ve la interfaz y el servicio compartido que tiene el vínculo
// vivo. Las lecturas de la base corren sobre la conexión de quien llama (que ya la tomó
// con conexion_tomar); los candados del servicio se toman sólo para copiar o reemplazar
// un valor, nunca durante una consulta ni un pedido, y nunca dos a la vez.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/espejo_vinculacion.hpp"
#include "base/espera.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "fiscal/datos_fiscales.hpp"
#include "vinculacion/boveda.hpp"
#include "vinculacion/cliente.hpp"
#include "vinculacion/intento.hpp"

namespace zoq {

class IdentidadDeInstalacion;

struct VentaRechazada {
  std::string ventaId;
  std::int64_t numeroLocal = 0;
  std::string fecha;
  std::string motivo;
  bool operator==(const VentaRechazada&) const = default;
};

inline constexpr std::string_view MOTIVO_DE_RECHAZO_POR_OMISION = "Brasvolen no aceptó esta venta.";
inline constexpr std::size_t VENTAS_RECHAZADAS_TOPE = 20;

struct EstadoVinculacion {
  bool vinculada = false;
  std::optional<CajaVinculada> caja;
  std::optional<SucursalVinculada> sucursal;
  std::optional<OrganizacionVinculada> organizacion;
  std::optional<AdminVinculacion> admin;
  std::optional<std::string> vinculadaAt;
  std::optional<std::string> ultimoContactoAt;
  std::optional<bool> ultimaSincronizacionOk;
  std::int64_t productosSinSubir = 0;
  std::int64_t ventasPendientes = 0;
  std::vector<VentaRechazada> ventasRechazadas;
  std::int64_t ventasDeOtraCuenta = 0;
  std::optional<std::string> ultimaSincronizacionAt;
  std::optional<ResumenFiscal> datosFiscales;
  std::int64_t facturasPendientes = 0;
  std::int64_t facturasConProblema = 0;
  std::int64_t turnosYMovimientosPendientes = 0;
  bool requiereActualizar = false;
  bool operator==(const EstadoVinculacion&) const = default;
};
// Las 18 claves siempre, en orden, con null donde falta el valor.
JsonOrdenado estado_vinculacion_serializar(const EstadoVinculacion& estado);
inline void to_json(JsonOrdenado& j, const EstadoVinculacion& e) { j = estado_vinculacion_serializar(e); }

// Se arma de nuevo en cada pedido; `requiereActualizar` queda en false.
Resultado<EstadoVinculacion> estado_vinculacion_calcular(Conexion& c,
                                                         std::optional<bool> resultado_del_canal);

struct UrlsDelServicio {
  std::string app;
  std::string gateway;
};
inline constexpr std::string_view URL_APP_POR_OMISION = "https://app.brasvolen.com";
inline constexpr std::string_view URL_GATEWAY_POR_OMISION = "https://api.brasvolen.com";
// De BRASVOLEN_APP_URL y BRASVOLEN_GATEWAY_URL, recortadas y sin "/" al final; la de
// omisión cuando falta, no es UTF-8, no queda nada o no es una base admitida.
UrlsDelServicio urls_del_servicio_leer();
// La regla de una variable; `valor` ninguno es variable ausente.
std::string url_de_entorno_leer(const std::optional<std::string>& valor, std::string_view por_omision);

// La única lista de las áreas de la cuenta que el canal avisa y la caja baja, en el orden de
// los avisos del servidor (el nombre es el del aviso). De ella salen las áreas de la
// sincronización con su cantidad y su máscara, los avisos del canal y los instantes de
// última bajada del servicio.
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

// El registro de la caja en la cuenta tal como lo manda el canal con su saludo y sus avisos.
struct CajaDelCanal {
  std::optional<std::string> estado;  // "pendiente", "vinculada", "revocada", "baja"
  std::int64_t versionCambios = 0;
  bool bloqueada = false;
  std::optional<SucursalVinculada> sucursal;
  bool operator==(const CajaDelCanal&) const = default;
};

// El servicio compartido del vínculo, uno por proceso, vivo hasta la salida. Cada valor
// mutable tiene su candado propio; un candado que un hilo caído dejó tomado no existe
// acá (std::mutex se libera al desenrollar), así que no hay veneno que limpiar.
//
// El vínculo vivo y la bóveda cambian juntos y sólo a través de EscrituraDelVinculo, que
// tiene tomado el candado de escritura del vínculo de punta a punta: leer el vínculo,
// decidir, escribir la bóveda y reemplazar el vivo. Así una renovación de clave no vuelve
// a poner una clave que otro ya cambió, ni recrea una bóveda que un desvincular borró.
// Quien sólo lee copia el vivo con su candado corto, sin esperar al disco.
class ServicioDeVinculacion {
 public:
  ServicioDeVinculacion(std::filesystem::path datos, std::string version, UrlsDelServicio urls,
                        std::shared_ptr<TransporteHttp> transporte = nullptr,
                        std::shared_ptr<Boveda> boveda = nullptr);

  const std::filesystem::path& carpeta_de_datos() const { return datos_; }
  const std::string& version() const { return version_; }
  const UrlsDelServicio& urls() const { return urls_; }
  const std::shared_ptr<TransporteHttp>& transporte() const { return transporte_; }
  const std::shared_ptr<Boveda>& boveda() const { return boveda_; }

  // Los plazos fijos del vínculo.
  static constexpr std::chrono::seconds SEGUNDO_DE_DISPOSITIVO{1};
  static constexpr std::chrono::seconds PLAZO_DEL_NAVEGADOR{600};
  static constexpr std::chrono::seconds ESPERA_CORTA_DE_SINCRONIZACION{30};
  static constexpr std::chrono::seconds INTERVALO_LARGO_DE_SINCRONIZACION{1800};
  static constexpr std::chrono::seconds ESPERA_DE_FACTURA{8};

  // El vínculo vivo: presente mientras la bóveda dice que la caja está vinculada.
  std::optional<DatosDeLaBoveda> vinculo_copiar() const;
  // Sólo en memoria, sin bóveda: para armar estados en las pruebas.
  void vinculo_reemplazar(std::optional<DatosDeLaBoveda> datos);

  // Lectura y escritura de bóveda y vínculo vivo bajo un mismo candado. Mientras vive, los
  // demás escritores esperan; nunca se tiene durante un pedido ni una transacción.
  class EscrituraDelVinculo {
   public:
    // El vínculo vivo al tomar el candado (o tras el último cambio de esta escritura).
    const std::optional<DatosDeLaBoveda>& actual() const { return actual_; }
    // Escribe la bóveda y, si salió bien, pone el vínculo vivo; si falló, nada cambia.
    ResultadoDeBoveda guardar(DatosDeLaBoveda datos);
    // Borra la bóveda y, si salió bien, deja la caja sin vínculo vivo.
    ResultadoDeBoveda borrar();

   private:
    friend class ServicioDeVinculacion;
    explicit EscrituraDelVinculo(ServicioDeVinculacion& s);
    ServicioDeVinculacion& s_;
    std::unique_lock<std::mutex> candado_;
    std::optional<DatosDeLaBoveda> actual_;
  };
  EscrituraDelVinculo vinculo_escribir();

  // La bóveda existía al arrancar pero no se pudo leer: el estado del vínculo no se sabe.
  bool boveda_ilegible() const { return boveda_ilegible_.load(); }
  void boveda_ilegible_fijar(bool valor) { boveda_ilegible_.store(valor); }

  // Lo último que contó el canal: ninguno al arrancar y al aplicar o deshacer un vínculo.
  std::optional<bool> resultado_del_canal() const;
  void resultado_del_canal_fijar(std::optional<bool> valor);

  // Marca de caja desactualizada: la cuenta ya no acepta esta versión.
  std::optional<std::chrono::steady_clock::time_point> desactualizada_desde() const;
  void desactualizada_fijar(std::optional<std::chrono::steady_clock::time_point> desde);
  // Cambia la marca y devuelve la que había, bajo un mismo candado.
  std::optional<std::chrono::steady_clock::time_point> desactualizada_cambiar(
      std::optional<std::chrono::steady_clock::time_point> desde);

  std::shared_ptr<const IdentidadDeInstalacion> identidad() const;
  // También la del transporte, que firma con ella.
  void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad);

  // La señal de parada: la pone salida_preparar y la miran los trabajos del vínculo;
  // reanudar la baja cuando una salida preparada no siguió (una actualización que no arrancó).
  void detener() { detenido_.store(true); }
  void reanudar() { detenido_.store(false); }
  bool detenido() const { return detenido_.load(); }

  // --- Facturas y sincronización -------------------------------------------------------
  // Un pedido de facturas por vez: el paso de facturas de la tarea y venta_facturar lo
  // tienen desde que arman el lote hasta que aplicaron la respuesta.
  CandadoEnFila facturas_en_curso;
  // Sin esperar, para quien no debe cortar un pedido de facturas (la actualización):
  // ninguno si otro lo tiene; el turno vuelve al destruirse.
  std::optional<CandadoEnFila::Turno> facturacion_permiso_intentar() {
    return facturas_en_curso.tomar_hasta(std::chrono::steady_clock::now());
  }
  // La tarea de sincronización duerme en `despertador` (una vuelta entera) y en
  // `despertador_de_facturas` (sólo el paso de facturas).
  Despertador despertador;
  Despertador despertador_de_facturas;

  // El lugar del intento en curso: su señal de cancelación, o ninguna. `intento_ocupar`
  // la pone sólo si está libre; `intento_soltar` la saca sólo si sigue siendo esa.
  Senal intento_copiar() const;
  bool intento_ocupar(const Senal& senal);
  void intento_soltar(const Senal& senal);

  // El código de dispositivo pedido y todavía no esperado.
  std::optional<CodigoPendiente> codigo_pendiente_copiar() const;
  void codigo_pendiente_fijar(std::optional<CodigoPendiente> codigo);
  std::optional<CodigoPendiente> codigo_pendiente_tomar();

  // Abre la página de vinculación en el navegador del sistema; las pruebas ponen el suyo.
  using AbridorDeUrls = std::function<ResultadoCrudo<void>(std::string_view url)>;
  AbridorDeUrls abridor() const;
  void abridor_fijar(AbridorDeUrls abridor);
  const RelojDelVinculo& reloj() const { return reloj_; }
  void reloj_fijar(RelojDelVinculo reloj) { reloj_ = std::move(reloj); }

  // Los instantes de la última bajada de cada área, que espacian las bajadas periódicas
  // (los cambios remotos no tienen: bajan en cada vuelta).
  enum class Bajada { ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_ENUM) Cuantas };
  std::optional<std::chrono::steady_clock::time_point> ultima_bajada(Bajada area) const;
  void ultima_bajada_fijar(Bajada area, std::optional<std::chrono::steady_clock::time_point> cuando);

  // Lo que la cuenta puso en memoria y deja de valer al desvincular: los instantes de las
  // bajadas y lo que se registró con al_olvidar_la_cuenta (la caja del canal, las áreas
  // pendientes de la sincronización).
  void memoria_de_la_cuenta_olvidar();
  void al_olvidar_la_cuenta(std::function<void()> olvidar);

  // La última caja que mandó el canal; la lee la sincronización y se olvida al desvincular.
  std::optional<CajaDelCanal> caja_del_canal() const;
  void caja_del_canal_fijar(std::optional<CajaDelCanal> caja);

  // Arranca la sincronización si la caja quedó vinculada: lo conecta el arranque; sin
  // conectar no hace nada.
  void sincronizacion_lanzador_fijar(std::function<void()> lanzar);
  void sincronizacion_lanzar() const;
  // La bajada de cajeros, datos fiscales y comprobantes después de vincular, sin esperarla.
  void refresco_lanzador_fijar(std::function<void()> lanzar);
  void refresco_tras_vincular_lanzar() const;

 private:
  std::filesystem::path datos_;
  std::string version_;
  UrlsDelServicio urls_;
  std::shared_ptr<TransporteHttp> transporte_;
  std::shared_ptr<Boveda> boveda_;

  std::mutex m_escritura_;  // antes que m_vinculo_, nunca al revés
  mutable std::mutex m_vinculo_;
  std::optional<DatosDeLaBoveda> vinculo_;
  std::atomic<bool> boveda_ilegible_{false};
  mutable std::mutex m_canal_;
  std::optional<bool> canal_;
  mutable std::mutex m_desactualizada_;
  std::optional<std::chrono::steady_clock::time_point> desactualizada_;
  mutable std::mutex m_identidad_;
  std::shared_ptr<const IdentidadDeInstalacion> identidad_;
  std::atomic<bool> detenido_{false};
  mutable std::mutex m_intento_;
  Senal intento_;
  mutable std::mutex m_codigo_;
  std::optional<CodigoPendiente> codigo_;
  mutable std::mutex m_abridor_;
  AbridorDeUrls abridor_;
  RelojDelVinculo reloj_ = reloj_del_vinculo_real();
  mutable std::mutex m_bajadas_;
  std::array<std::optional<std::chrono::steady_clock::time_point>, static_cast<std::size_t>(Bajada::Cuantas)>
      bajadas_{};
  mutable std::mutex m_caja_del_canal_;
  std::optional<CajaDelCanal> caja_del_canal_;
  mutable std::mutex m_ganchos_;
  std::vector<std::function<void()>> al_olvidar_;
  std::function<void()> sincronizacion_lanzar_;
  std::function<void()> refresco_lanzar_;
};

// Sin acceso a la red ni a la base: arma el cliente HTTP (todavía sin identidad) y la
// bóveda de la carpeta de datos, y carga el vínculo vivo con vinculo_cargar.
std::unique_ptr<ServicioDeVinculacion> servicio_de_vinculacion_crear(std::filesystem::path datos,
                                                                     std::string version);
// Lee la bóveda: sin bóveda no hay vínculo vivo; una que se lee y decodifica es el vínculo
// vivo; cualquier falla se anota ("no se pudo leer vinculacion.dat: {e}") y deja la caja
// sin vínculo vivo y con boveda_ilegible. Nunca falla.
void vinculo_cargar(ServicioDeVinculacion& s);

// Copia del vínculo vivo, o ninguno; no toca la base.
std::optional<DatosDeLaBoveda> datos_de_la_boveda_leer(const ServicioDeVinculacion& s);
bool actualizacion_requerida_consultar(const ServicioDeVinculacion& s);
void vinculacion_identidad_fijar(ServicioDeVinculacion& s,
                                 std::shared_ptr<const IdentidadDeInstalacion> identidad);
std::shared_ptr<const IdentidadDeInstalacion> vinculacion_identidad_leer(const ServicioDeVinculacion& s);

// El estado del vínculo para la interfaz; siempre un registro, también sin vínculo.
Resultado<EstadoVinculacion> vinculacion_estado_armar(const ServicioDeVinculacion& s, Conexion& c);

// --- Pedidos a la cuenta --------------------------------------------------------------

// Un pedido a la cuenta. Con cuerpo sale como POST (o PUT) con el JSON compacto; sin
// cuerpo, como GET con la ETag. El protocolo sólo va en los POST.
struct PedidoDelServicio {
  std::string url;
  std::optional<std::string> clave;
  std::optional<std::string> etag;
  std::optional<std::uint32_t> protocolo;
  std::optional<json> cuerpo;
};
// Corre el pedido en el hilo de quien llama (un hilo de trabajo, nunca el de la interfaz
// ni con la conexión tomada) por el transporte del servicio y clasifica la respuesta.
// Nunca reintenta ni anota nada; una excepción del transporte vuelve como el texto
// "la tarea del pedido se cortó: {error}".
ResultadoDelPedido pedido_enviar(const ServicioDeVinculacion& s, PedidoDelServicio pedido);
// Lo mismo como PUT: siempre con cuerpo, sin protocolo ni ETag.
ResultadoDelPedido pedido_put_enviar(const ServicioDeVinculacion& s, std::string url,
                                     std::optional<std::string> clave, const json& cuerpo);
// POST a la base del gateway seguida de `ruta` (que empieza con "/").
ResultadoDelPedido pedido_enviar_a_ruta(const ServicioDeVinculacion& s, std::string_view ruta,
                                        std::optional<std::string> clave, const json& cuerpo);

// La marca de caja desactualizada después de una respuesta de la subida de ventas o del
// pedido de facturas: Datos la vacía, CajaDesactualizada la pone (y lo anota); avisa
// "vinculacion-cambio" cuando pasa de vacía a puesta o al revés.
void caja_desactualizada_anotar(ServicioDeVinculacion& s, const RespuestaDelServicio& respuesta);
// En producción, con la marca puesta hace menos de 6 horas: los pedidos que la miran se
// saltean. La marca no se borra sola por vieja.
bool caja_desactualizada_consultar(const ServicioDeVinculacion& s, bool produccion,
                                   std::chrono::steady_clock::time_point ahora =
                                       std::chrono::steady_clock::now());

// --- Piezas chicas de los caminos de vinculación -----------------------------------

// "Ya hay una vinculación en curso.": validacion con campo "vinculacion".
ErrorZoq vinculacion_en_curso_rechazar();
// El nombre de la computadora recortado a 120 caracteres, o "Caja de Brasvolen ZOQ".
std::string nombre_de_equipo_elegir(const std::optional<std::string>& nombre);
// Las operaciones que piden una cuenta vinculada: fuera de producción (sin `modo` cuenta
// como prueba) rechaza con modo_prueba y la acción de la operación; un comando que no está
// en su tabla pasa.
Resultado<void> cuenta_vinculada_exigir(Conexion& c, std::string_view comando);
// Vinculada: en producción y con la organización del vínculo guardado. En práctica la caja
// cuenta como no vinculada sin mirar el vínculo.
Resultado<bool> caja_vinculada_leer(Conexion& c);
// Sólo http y https, escritos tal cual: lo demás es "no se abre «{url}»: no es http ni https".
ResultadoCrudo<void> url_abrir_en_navegador(std::string_view url);

// Toda ruta de la cuenta que es de una caja: "{gateway}/cajas/{caja}/{tramo}", con el id
// de la caja codificado; el tramo va tal cual (quien pone una consulta o un id en él los
// codifica).
std::string url_de_caja_armar(std::string_view gateway, std::string_view caja, std::string_view tramo);
// Las de las bajadas de fichas, que la corrida elige por dominio.
std::string url_de_clientes_armar(std::string_view base, std::string_view caja);
std::string url_de_proveedores_armar(std::string_view base, std::string_view caja);
std::string url_de_movimientos_de_proveedores_armar(std::string_view base, std::string_view caja);
inline constexpr int TAMANO_DE_PAGINA = 500;
// base?desde=…&limite=500&cursor=…, con desde y cursor sólo si vienen y codificados.
std::string consulta_de_pagina_armar(std::string_view base, const std::optional<std::string>& desde,
                                     const std::optional<std::string>& cursor);

// --- Bajadas por páginas ----------------------------------------------------------------
// Las bajadas de la cuenta por páginas (catálogo, stock, fichas) piden cada página y
// entienden su respuesta por acá; cada una decide después qué hace con una falla.

// Una página leída del `data`, lista para aplicarse en su transacción; aplicar devuelve
// cuántas filas cambió.
struct PaginaLeida {
  std::function<Resultado<std::uint64_t>(Conexion&, const std::string& ahora)> aplicar;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
  // Un cursor vacío termina la bajada igual que uno que falta.
  bool ultima() const { return !siguienteCursor || siguienteCursor->empty(); }
};
// Lee el `data` de una página; lo que no se lee es un ErrorDeDecodificacion.
using LectorDePagina = std::function<PaginaLeida(const json& data)>;

struct FallaDePagina {
  enum class Tipo {
    SinRespuesta,
    ClaveRechazada,   // el 401: quien baja decide si revoca
    CursorRechazado,  // un 400 a un pedido que llevaba cursor
    Rechazada,        // el 403
    Inesperada,       // cualquier otra respuesta, o un `data` que no se lee
  };
  Tipo tipo;
  std::string detalle;  // para el log: "no se llegó: …", "403 …", "contestó …"
};
// GET de la página con la clave de la caja y su `data` leído. No anota nada.
Esperado<PaginaLeida, FallaDePagina> pagina_de_la_cuenta_bajar(const ServicioDeVinculacion& s,
                                                               std::string_view base, std::string_view clave,
                                                               const std::optional<std::string>& desde,
                                                               const std::optional<std::string>& cursor,
                                                               const LectorDePagina& leer);

// --- Claves del vínculo en la configuración -------------------------------------------
// Corren sobre la conexión y la transacción de quien llama; borrar una clave ausente no
// es error y cada grupo para en su primera falla.

Resultado<void> bajadas_de_catalogo_y_stock_olvidar(Conexion& c);
Resultado<void> datos_fiscales_olvidar(Conexion& c);
Resultado<void> bajada_de_comprobantes_olvidar(Conexion& c);
Resultado<void> cursores_de_fichas_olvidar(Conexion& c);
// Al vincular con otra organización que la última de esta instalación, se borran los ids
// de la cuenta que guardan productos, clientes, proveedores y sus movimientos; con la
// primera, sólo se anota cuál es.
Resultado<void> organizacion_vinculada_registrar(Conexion& c, std::string_view organizacion_id);

// --- Reconciliación del arranque ------------------------------------------------------

// Pone `modo` y `vinculacion` de acuerdo con la bóveda, que gana siempre. Con la bóveda
// ilegible sólo borra las claves remotas; sin vínculo vivo deja la caja en práctica; con
// vínculo vivo, en producción con su espejo. Devuelve si cambió algo; lo que escribe va
// en una transacción y una falla la deshace entera. Avisa "caja-desbloqueada" cuando
// levantó un bloqueo.
Resultado<bool> vinculacion_reconciliar(ServicioDeVinculacion& s, Conexion& c);
// Después de restaurar un respaldo o reiniciar la caja: una falla sólo se anota.
void vinculacion_reconciliar_tras_reemplazo(ServicioDeVinculacion* s, Conexion& c);

}  // namespace zoq
