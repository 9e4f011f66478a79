// Las credenciales se guardan sólo como PHC de Argon2id. El lector del PHC es propio
// porque el verificador tiene que poner topes: un hash guardado (o bajado de la cuenta) no
// puede pedir gigas de memoria ni minutos de cálculo. Y ningún cálculo corre con la base
// tomada: cada uno cuesta de decenas de milisegundos a más de un segundo (en los topes), y
// la venta de al lado esperaría todo eso.
#include <argon2.h>
#include <sodium.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/gancho.hpp"
#include "base/unicode.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq {
namespace {

constexpr std::uint32_t MEMORIA_KIB = 19456;
constexpr std::uint32_t PASADAS = 2;
constexpr std::uint32_t PARALELISMO = 1;
constexpr std::size_t LARGO_SAL = 16;
constexpr std::size_t LARGO_HASH = 32;

// Topes del verificador: bastante por encima de lo que usa la caja, muy por debajo de lo
// que trabaría la caja.
constexpr std::uint32_t MEMORIA_MAXIMA_KIB = 131072;
constexpr std::uint32_t PASADAS_MAXIMAS = 10;
constexpr std::uint32_t PARALELISMO_MAXIMO = 16;
// Y lo que cuesta en total (memoria por pasadas; los carriles se calculan en un solo hilo):
// hasta lo que se verifica en medio segundo. Medido con esta libargon2 en un núcleo de la
// máquina de desarrollo: el hash de la caja (19456 KiB, 2 pasadas) 0,05 s; 65536 × 4 y
// 131072 × 2 (este tope) de 0,42 a 0,51 s; 131072 × 10, lo que los topes de arriba dejan,
// 2,1 s. Un solo cálculo así frenaba a todos los que esperan turno.
constexpr std::uint64_t COSTO_MAXIMO_KIB_POR_PASADA = 262144;
constexpr std::size_t SAL_MINIMA = 8, SAL_MAXIMA = 64;
constexpr std::size_t HASH_MINIMO = 16, HASH_MAXIMO = 64;

constexpr std::string_view FRASE_FICTICIA = "nadie usa esta frase de clave";

struct Phc {
  argon2_type tipo = Argon2_id;
  std::uint32_t version = ARGON2_VERSION_13;
  std::uint32_t m = 0, t = 0, p = 0;
  std::vector<std::uint8_t> data, sal, hash;
};

std::string base64(const std::uint8_t* datos, std::size_t largo) {
  const int variante = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::string r(sodium_base64_encoded_len(largo, variante), '\0');
  sodium_bin2base64(r.data(), r.size(), datos, largo, variante);
  r.resize(r.size() - 1);  // sin el cero final
  return r;
}

std::optional<std::vector<std::uint8_t>> de_base64(std::string_view texto, std::size_t maximo) {
  std::vector<std::uint8_t> r(maximo + 1);
  std::size_t largo = 0;
  const char* fin = nullptr;
  if (sodium_base642bin(r.data(), r.size(), texto.data(), texto.size(), nullptr, &largo, &fin,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      fin != texto.data() + texto.size())
    return std::nullopt;
  r.resize(largo);
  return r;
}

std::optional<std::uint32_t> decimal(std::string_view t) {
  if (t.empty() || t.size() > 10 || (t.size() > 1 && t[0] == '0')) return std::nullopt;
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Corta en '$'; el texto empieza con '$'.
std::vector<std::string_view> partes_de(std::string_view phc) {
  std::vector<std::string_view> r;
  if (phc.empty() || phc[0] != '$') return r;
  phc.remove_prefix(1);
  while (true) {
    auto i = phc.find('$');
    r.push_back(phc.substr(0, i));
    if (i == std::string_view::npos) break;
    phc.remove_prefix(i + 1);
  }
  return r;
}

std::optional<argon2_type> tipo_de(std::string_view nombre) {
  if (nombre == "argon2id") return Argon2_id;
  if (nombre == "argon2i") return Argon2_i;
  if (nombre == "argon2d") return Argon2_d;
  return std::nullopt;
}

std::optional<Phc> phc_leer(std::string_view texto) {
  auto partes = partes_de(texto);
  if (partes.size() != 4 && partes.size() != 5) return std::nullopt;
  Phc r;
  auto tipo = tipo_de(partes[0]);
  if (!tipo) return std::nullopt;
  r.tipo = *tipo;
  std::size_t i = 1;
  if (partes.size() == 5) {
    if (!partes[1].starts_with("v=")) return std::nullopt;
    auto v = decimal(partes[1].substr(2));
    if (v != ARGON2_VERSION_10 && v != ARGON2_VERSION_13) return std::nullopt;
    r.version = *v;
    i = 2;
  }
  // Parámetros en su orden: m, t, p y, opcionales, keyid y data.
  std::vector<std::pair<std::string_view, std::string_view>> params;
  for (std::string_view resto = partes[i]; !resto.empty();) {
    auto coma = resto.find(',');
    auto par = resto.substr(0, coma);
    auto igual = par.find('=');
    if (igual == std::string_view::npos) return std::nullopt;
    params.emplace_back(par.substr(0, igual), par.substr(igual + 1));
    if (coma == std::string_view::npos) break;
    resto.remove_prefix(coma + 1);
    if (resto.empty()) return std::nullopt;
  }
  if (params.size() < 3 || params[0].first != "m" || params[1].first != "t" ||
      params[2].first != "p")
    return std::nullopt;
  auto m = decimal(params[0].second), t = decimal(params[1].second), p = decimal(params[2].second);
  if (!m || !t || !p) return std::nullopt;
  r.m = *m, r.t = *t, r.p = *p;
  std::size_t k = 3;
  if (k < params.size() && params[k].first == "keyid") {
    // Sin clave secreta en la caja: el identificador sólo tiene que leerse.
    if (!de_base64(params[k].second, 8)) return std::nullopt;
    ++k;
  }
  if (k < params.size() && params[k].first == "data") {
    auto d = de_base64(params[k].second, 32);
    if (!d) return std::nullopt;
    r.data = std::move(*d);
    ++k;
  }
  if (k != params.size()) return std::nullopt;
  auto sal = de_base64(partes[i + 1], SAL_MAXIMA);
  auto hash = de_base64(partes[i + 2], HASH_MAXIMO);
  if (!sal || !hash || sal->size() < SAL_MINIMA || hash->size() < HASH_MINIMO) return std::nullopt;
  r.sal = std::move(*sal);
  r.hash = std::move(*hash);
  return r;
}

// Lo que el PHC pide de más (o de menos) para verificarlo, o ninguno.
std::optional<std::string> fuera_de_los_topes(const Phc& h) {
  if (h.m > MEMORIA_MAXIMA_KIB)
    return fmt::format("pide {} KiB de memoria y la caja verifica con hasta {}", h.m, MEMORIA_MAXIMA_KIB);
  if (h.t < 1 || h.t > PASADAS_MAXIMAS)
    return fmt::format("pide {} pasadas y la caja verifica con 1 a {}", h.t, PASADAS_MAXIMAS);
  if (h.p < 1 || h.p > PARALELISMO_MAXIMO)
    return fmt::format("pide paralelismo {} y la caja verifica con 1 a {}", h.p, PARALELISMO_MAXIMO);
  if (h.m < 8 * h.p) return fmt::format("pide {} KiB de memoria, menos de lo que piden sus {} carriles", h.m, h.p);
  if (const auto costo = std::uint64_t{h.m} * h.t; costo > COSTO_MAXIMO_KIB_POR_PASADA)
    return fmt::format("pide {} KiB en {} pasadas ({} sumando las pasadas) y la caja verifica hasta {}", h.m, h.t,
                       costo, COSTO_MAXIMO_KIB_POR_PASADA);
  return std::nullopt;
}

constexpr std::string_view PHC_ILEGIBLE = "no es un PHC de Argon2 que la caja lea";

// El PHC listo para verificar, o por qué no se puede.
Esperado<Phc, HashInverificable> phc_para_verificar(std::string_view texto) {
  auto h = phc_leer(texto);
  if (!h) return std::unexpected(HashInverificable{std::string(PHC_ILEGIBLE)});
  if (auto exceso = fuera_de_los_topes(*h)) return std::unexpected(HashInverificable{std::move(*exceso)});
  return std::move(*h);
}

// Un cálculo de Argon2 a la vez: una ráfaga de pedidos no junta varios cálculos de 128 MiB
// (el tope) ni ocupa todos los núcleos. La fila tiene dos clases, cada una en orden de
// llegada: lo de quien espera en el mostrador (TandaInteractiva) pasa antes que lo demás,
// que es el trabajo de un administrador (revisar un PIN contra cada cajero). Como lo masivo
// saca un número por cálculo, un ingreso que llega espera a lo sumo el cálculo que ya corre.
class TurnosDeArgon2 {
 public:
  // El número en la fila de su clase; se atiende con esperar().
  std::uint64_t pedir(bool interactivo) {
    std::lock_guard g(m_);
    const auto mio = siguiente_++;
    fila_.emplace(!interactivo, mio);
    return mio;
  }
  void esperar(bool interactivo, std::uint64_t mio) {
    std::unique_lock g(m_);
    const Lugar lugar{!interactivo, mio};
    cv_.wait(g, [&] { return !ocupado_ && *fila_.begin() == lugar; });
    fila_.erase(fila_.begin());
    ocupado_ = true;
  }
  void terminar() {
    {
      std::lock_guard g(m_);
      ocupado_ = false;
    }
    cv_.notify_all();
  }

 private:
  // (masivo, número): los interactivos primero y, en cada clase, el que llegó antes.
  using Lugar = std::pair<bool, std::uint64_t>;
  std::mutex m_;
  std::condition_variable cv_;
  // A lo sumo un lugar por hilo que calcula: los de los grupos de los comandos y el fondo.
  std::set<Lugar> fila_;
  bool ocupado_ = false;
  std::uint64_t siguiente_ = 0;
};

// Una sola fila para todos los cálculos, hashes y verificaciones juntos.
TurnosDeArgon2 turnos;

// La tanda interactiva de este hilo, si la hay, y si ya tiene el turno.
struct Tanda {
  bool activa = false;
  bool con_turno = false;
};
thread_local Tanda tanda_del_hilo;

Gancho<> observador, observador_en_turno;

// Quien llama con la conexión tomada se olvidó de soltarla antes de hashear o verificar.
void sin_conexion_exigir() {
  // El lugar va explícito: clang 14, con el que se compila el fuzzing, no acepta el
  // source_location::current() del argumento por omisión en este uso.
  if (conexion_tomada_en_este_hilo())
    throw Panico("Argon2 con la conexión de la base tomada", std::source_location::current());
}

// Sin plantilla a propósito: una fila static adentro de una plantilla sería una por cada
// lambda que la llama, y un hash correría junto con una verificación. Una tanda interactiva
// se queda con el turno desde su primer cálculo hasta que termina.
int en_su_turno(const std::function<int()>& calcular) {
  Tanda& tanda = tanda_del_hilo;
  const bool ya_lo_tiene = tanda.con_turno;
  const auto mio = ya_lo_tiene ? 0 : turnos.pedir(tanda.activa);
  observador.correr();
  if (!ya_lo_tiene) turnos.esperar(tanda.activa, mio);
  // La tanda lo suelta cuando termina; un cálculo suelto, al salir de acá.
  tanda.con_turno = tanda.activa;
  struct Salida {
    bool soltar;
    ~Salida() {
      if (soltar) turnos.terminar();
    }
  } salida{!tanda.activa};
  observador_en_turno.correr();
  return calcular();
}

void inverificable_anotar(std::string_view de_quien, const HashInverificable& h) {
  error_anotar(fmt::format("no se pudo verificar {}: {}", de_quien, h.motivo));
}

}  // namespace

TandaInteractiva::TandaInteractiva() {
  sin_conexion_exigir();
  // Una tanda adentro de otra es parte de la de afuera.
  if (tanda_del_hilo.activa) return;
  tanda_del_hilo.activa = propia_ = true;
}

TandaInteractiva::~TandaInteractiva() {
  if (!propia_) return;
  if (tanda_del_hilo.con_turno) turnos.terminar();
  tanda_del_hilo = {};
}

void argon2_observador_fijar(std::function<void()> nuevo) { observador.fijar(std::move(nuevo)); }

void argon2_observador_en_turno_fijar(std::function<void()> nuevo) { observador_en_turno.fijar(std::move(nuevo)); }

Resultado<std::string> clave_hashear(std::string_view texto) {
  sin_conexion_exigir();
  if (sodium_init() < 0) {
    std::fputs("[zoq] no se pudo hashear la contraseña: no arrancó el generador al azar\n", stderr);
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo guardar la contraseña."));
  }
  std::uint8_t sal[LARGO_SAL], hash[LARGO_HASH];
  randombytes_buf(sal, sizeof sal);
  int r = en_su_turno([&] {
    return argon2id_hash_raw(PASADAS, MEMORIA_KIB, PARALELISMO, texto.data(), texto.size(), sal, sizeof sal,
                             hash, sizeof hash);
  });
  if (r != ARGON2_OK) {
    std::fprintf(stderr, "[zoq] no se pudo hashear la contraseña: %s\n", argon2_error_message(r));
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo guardar la contraseña."));
  }
  return fmt::format("$argon2id$v=19$m={},t={},p={}${}${}", MEMORIA_KIB, PASADAS, PARALELISMO,
                     base64(sal, sizeof sal), base64(hash, sizeof hash));
}

Esperado<bool, HashInverificable> clave_verificar(std::string_view texto, std::string_view phc) {
  sin_conexion_exigir();
  auto h = TRY(phc_para_verificar(phc));
  std::vector<std::uint8_t> clave(texto.begin(), texto.end());
  std::vector<std::uint8_t> calculado(h.hash.size());
  argon2_context ctx{};
  ctx.out = calculado.data();
  ctx.outlen = static_cast<std::uint32_t>(calculado.size());
  ctx.pwd = clave.data();
  ctx.pwdlen = static_cast<std::uint32_t>(clave.size());
  ctx.salt = h.sal.data();
  ctx.saltlen = static_cast<std::uint32_t>(h.sal.size());
  ctx.ad = h.data.empty() ? nullptr : h.data.data();
  ctx.adlen = static_cast<std::uint32_t>(h.data.size());
  ctx.t_cost = h.t;
  ctx.m_cost = h.m;
  ctx.lanes = h.p;
  ctx.threads = 1;
  ctx.version = h.version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (int r = en_su_turno([&] { return argon2_ctx(&ctx, h.tipo); }); r != ARGON2_OK)
    return std::unexpected(HashInverificable{argon2_error_message(r), r == ARGON2_MEMORY_ALLOCATION_ERROR});
  return sodium_memcmp(calculado.data(), h.hash.data(), calculado.size()) == 0;
}

std::optional<std::string> phc_inverificable(std::string_view phc) {
  auto h = phc_para_verificar(phc);
  if (h) return std::nullopt;
  return std::move(h.error().motivo);
}

ErrorZoq hash_inverificable_error(std::string_view de_quien, const HashInverificable& h, std::string mensaje,
                                  std::string ayuda) {
  inverificable_anotar(de_quien, h);
  return error_nuevo(CodigoDeError::Interno, std::move(mensaje),
                     h.pasajero ? std::string("Volvé a intentar en un momento.") : std::move(ayuda));
}

Resultado<bool> clave_es_la_de_otro(std::string_view texto, std::string_view phc, std::string_view de_quien,
                                    std::string mensaje) {
  auto igual = clave_verificar(texto, phc);
  if (igual) return *igual;
  if (igual.error().pasajero) return fallo(hash_inverificable_error(de_quien, igual.error(), std::move(mensaje), ""));
  inverificable_anotar(de_quien, igual.error());
  return false;
}

const std::string& hash_ficticio() {
  // Si otro hilo la está calculando, espera su turno: una tanda con el turno tomado que la
  // esperara a él no terminaría nunca. Se pide antes del primer cálculo de la tanda.
  if (tanda_del_hilo.con_turno)
    throw Panico("la frase ficticia pedida con el turno de Argon2 tomado", std::source_location::current());
  // La inicialización de un static local corre una sola vez aunque lleguen varios juntos.
  static const std::string h = clave_hashear(FRASE_FICTICIA).value_or("");
  return h;
}

std::optional<std::string> phc_algoritmo(std::string_view phc) {
  // Sólo la forma: versión y parámetros los juzga el verificador, con sus topes.
  auto partes = partes_de(phc);
  if (partes.size() != 4 && partes.size() != 5) return std::nullopt;
  auto sal = de_base64(partes[partes.size() - 2], SAL_MAXIMA);
  auto hash = de_base64(partes[partes.size() - 1], HASH_MAXIMO);
  if (!sal || !hash || sal->empty() || hash->empty()) return std::nullopt;
  return std::string(partes[0]);
}

Resultado<void> clave_validar(std::string_view campo, std::string_view clave) {
  if (texto_caracteres_contar(clave) >= 6) return {};
  return fallo(error_de_validacion(std::string(campo),
                                   "La contraseña tiene que tener al menos 6 caracteres."));
}

Resultado<Credencial> credencial_leer_fila(const Sentencia& st) {
  for (int i = 0; i < 3; ++i)
    if (st.es_nulo(i))
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, fmt::format("la columna {} de la credencial es NULL", i)}));
  return Credencial{st.texto(0), st.texto(1), st.texto(2)};
}

Resultado<RolZoq> rol_leer(const Sentencia& st, int columna) {
  auto texto = st.texto(columna);
  if (auto rol = rol_desde_texto(texto)) return *rol;
  return fallo(error_de_base_traducir(
      FalloDeBase{false, 0, std::nullopt, "RolZoq desconocido en la base: " + texto}));
}

}  // namespace zoq
