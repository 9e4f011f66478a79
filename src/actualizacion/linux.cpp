// El buscador de Linux sobre el actualizador de la plataforma.

#include "actualizacion/actualizacion.hpp"
#include "error/error.hpp"

namespace zoq {
namespace {

// Turns the platform updater's functions into the two interfaces the update service works with.
// BuscadorEnLinux asks for a published version and, if there is one, wraps it in an
// EncontradaEnLinux, which carries its own copy of the configuration and can download and install
// without the searcher. Both share one cut flag through that configuration, so cortar also reaches
// a download already handed out. Failures come back as texts, with no exceptions thrown here.
class EncontradaEnLinux : public ActualizacionEncontrada {
 public:
  EncontradaEnLinux(ConfiguracionDelActualizador config, VersionPublicada publicada,
                    std::function<Instalacion()> instalacion)
      : config_(std::move(config)), publicada_(std::move(publicada)), instalacion_(std::move(instalacion)) {}

  std::string version() const override { return publicada_.version; }

  std::optional<std::string> notas() const override {
    if (!publicada_.notas) return std::nullopt;
    auto recortadas = texto_recortar(*publicada_.notas);
    if (recortadas.empty()) return std::nullopt;
    return recortadas;
  }

  ResultadoCrudo<Paquete> descargar() override {
    auto r = actualizador_bajar(config_, publicada_);
    if (!r) {
      // The signature is looked at first, so a failure that carries both marks is reported as a
      // signature failure.
      if (r.error().firma)
        return std::unexpected("firma inválida: el instalador bajado no pasa la verificación (" + r.error().detalle + ")");
      if (r.error().no_corre)
        return std::unexpected("el paquete bajado no corre en esta máquina: " + r.error().detalle);
      return std::unexpected("no se pudo bajar la versión: " + r.error().detalle);
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(*r));
  }

  std::optional<std::string> instalar(const Paquete& paquete, const std::function<void()>& antes_de_reemplazar) override {
    // instalacion_ is called at install time, so the installation data is worked out then and not
    // when the version was found.
    return actualizador_instalar(instalacion_(), publicada_.version, *paquete, antes_de_reemplazar);
  }

 private:
  ConfiguracionDelActualizador config_;
  VersionPublicada publicada_;
  std::function<Instalacion()> instalacion_;
};

class BuscadorEnLinux : public BuscadorDeActualizaciones {
 public:
  BuscadorEnLinux(ConfiguracionDelActualizador config, std::function<Instalacion()> instalacion)
      : config_(std::move(config)), instalacion_(std::move(instalacion)) {
    // La versión encontrada se lleva una copia de la configuración: su bajada también se corta.
    config_.corte = corte_;
  }

  void cortar() override { corte_->store(true); }

  ResultadoCrudo<std::shared_ptr<ActualizacionEncontrada>> buscar() override {
    auto r = actualizador_preguntar(config_);
    if (!r) return std::unexpected(r.error());
    // An empty pointer inside a successful result means nothing newer; only a failed question
    // travels as an error.
    if (!*r) return std::shared_ptr<ActualizacionEncontrada>();
    return std::make_shared<EncontradaEnLinux>(config_, std::move(**r), instalacion_);
  }

 private:
  // Shared by pointer because the configuration copies in found versions can outlive this object.
  std::shared_ptr<std::atomic<bool>> corte_ = std::make_shared<std::atomic<bool>>(false);
  ConfiguracionDelActualizador config_;
  std::function<Instalacion()> instalacion_;
};

}  // namespace

std::shared_ptr<BuscadorDeActualizaciones> buscador_de_linux_crear(ConfiguracionDelActualizador config,
                                                                   std::function<Instalacion()> instalacion) {
  return std::make_shared<BuscadorEnLinux>(std::move(config), std::move(instalacion));
}

}  // namespace zoq
