// Clientes y proveedores, subidos y bajados. Las dos tablas tienen la misma forma (el
// proveedor suma nombre de fantasía, CBU y alias): cada dominio es una fila de textos, de
// sentencias de lectura y de las escrituras del módulo de su tabla, y el camino es uno solo.
//
// La regla del conflicto: gana la cuenta. La subida marca una fila como sincronizada sólo
// si nadie la tocó mientras el lote estaba afuera (la guarda de actualizado_at); lo que
// baja de la cuenta pisa la fila aunque tenga un cambio local sin subir.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "clientes/clientes.hpp"
#include "error/anotar.hpp"
#include "proveedores/proveedores.hpp"
#include "sincronizacion_fichas/marco.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/urls.hpp"

namespace zoq::fichas {
namespace {

// La ficha de la cuenta como campos de la tabla.
CamposDeCliente campos_de_cliente(const Ficha& f) {
  return {f.nombre, f.docTipo, f.docNro, f.condicionIva, f.email, f.telefono, f.domicilio, f.notas};
}
CamposDeProveedor campos_de_proveedor(const Ficha& f) {
  return {f.nombre, f.nombreFantasia, f.docTipo, f.docNro, f.condicionIva, f.email,
          f.telefono, f.domicilio, f.notas, f.cbu, f.aliasCbu};
}

// Las escrituras de cada tabla son las de su módulo, con la procedencia de la cuenta.
template <auto campos, auto escribir>
auto con_campos(Conexion& c, const std::string& id, const Ficha& f, const Procedencia& p) {
  return escribir(c, id, campos(f), p);
}

struct Dominio {
  DominioDeFichas dominio;
  std::string_view singular;
  Palabras palabras;
  std::string_view clave_cursor;
  std::string (*url)(std::string_view base, std::string_view caja);
  std::string_view pendientes;
  std::string_view aceptar;
  std::string_view por_id;
  std::string_view por_cuenta;
  std::string_view por_documento;
  Resultado<bool> (*pisar)(Conexion&, const std::string& id, const Ficha&, const Procedencia&);
  Resultado<void> (*insertar)(Conexion&, const std::string& id, const Ficha&, const Procedencia&);
};

constexpr Dominio CLIENTES{
    .dominio = DominioDeFichas::Clientes,
    .singular = "cliente",
    .palabras = {"clientes", "clientes", "clientes"},
    .clave_cursor = CLAVE_SINCRONIZACION_FICHAS_CLIENTES_HASTA,
    .url = url_de_clientes_armar,
    .pendientes = "SELECT id, nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, activo, "
                  "brasvolen_actualizado_at, actualizado_at FROM clientes WHERE sync_estado = 'pendiente' AND id > ?1 "
                  "ORDER BY id LIMIT ?2",
    .aceptar = "UPDATE clientes SET brasvolen_id = ?1, brasvolen_actualizado_at = ?2, sync_estado = ?3 "
               "WHERE id = ?4 AND actualizado_at = ?5 AND sync_estado = 'pendiente'",
    .por_id = "SELECT id FROM clientes WHERE id = ?1",
    .por_cuenta = "SELECT id FROM clientes WHERE brasvolen_id = ?1",
    .por_documento = "SELECT id FROM clientes WHERE doc_tipo = ?1 AND doc_nro = ?2 LIMIT 1",
    .pisar = con_campos<campos_de_cliente, cliente_fila_escribir>,
    .insertar = con_campos<campos_de_cliente, cliente_fila_insertar>,
};

constexpr Dominio PROVEEDORES{
    .dominio = DominioDeFichas::Proveedores,
    .singular = "proveedor",
    .palabras = {"proveedores", "proveedores", "proveedores"},
    .clave_cursor = CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_HASTA,
    .url = url_de_proveedores_armar,
    .pendientes = "SELECT id, nombre, nombre_fantasia, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, "
                  "notas, cbu, alias_cbu, activo, brasvolen_actualizado_at, actualizado_at FROM proveedores "
                  "WHERE sync_estado = 'pendiente' AND id > ?1 ORDER BY id LIMIT ?2",
    .aceptar = "UPDATE proveedores SET brasvolen_id = ?1, brasvolen_actualizado_at = ?2, sync_estado = ?3 "
               "WHERE id = ?4 AND actualizado_at = ?5 AND sync_estado = 'pendiente'",
    .por_id = "SELECT id FROM proveedores WHERE id = ?1",
    .por_cuenta = "SELECT id FROM proveedores WHERE brasvolen_id = ?1",
    .por_documento = "SELECT id FROM proveedores WHERE doc_tipo = ?1 AND doc_nro = ?2 LIMIT 1",
    .pisar = con_campos<campos_de_proveedor, proveedor_fila_escribir>,
    .insertar = con_campos<campos_de_proveedor, proveedor_fila_insertar>,
};

constexpr std::string_view SINCRONIZADO = "sincronizado";

const Dominio& dominio_de(DominioDeFichas d) { return d == DominioDeFichas::Clientes ? CLIENTES : PROVEEDORES; }
bool es_proveedor(const Dominio& d) { return d.dominio == DominioDeFichas::Proveedores; }

// Una fila pendiente tal como se la leyó: la ficha, la versión de la cuenta que se manda
// de vuelta y el actualizado_at que guarda la marca.
struct FilaPendiente {
  Ficha ficha;
  std::optional<std::string> versionCuenta;
  std::string actualizado_at;
};

FilaPendiente fila_pendiente_leer(const Dominio& d, const Sentencia& st) {
  FilaPendiente f;
  int i = 0;
  f.ficha.id = st.texto(i++);
  f.ficha.nombre = st.texto(i++);
  if (es_proveedor(d)) f.ficha.nombreFantasia = st.texto_opcional(i++);
  f.ficha.docTipo = st.entero(i++);
  f.ficha.docNro = st.texto(i++);
  f.ficha.condicionIva = st.texto(i++);
  f.ficha.email = st.texto_opcional(i++);
  f.ficha.telefono = st.texto_opcional(i++);
  f.ficha.domicilio = st.texto_opcional(i++);
  f.ficha.notas = st.texto_opcional(i++);
  if (es_proveedor(d)) {
    f.ficha.cbu = st.texto_opcional(i++);
    f.ficha.aliasCbu = st.texto_opcional(i++);
  }
  f.ficha.activo = st.entero(i++) != 0;
  f.versionCuenta = st.texto_opcional(i++);
  f.actualizado_at = st.texto(i);
  return f;
}

json texto_o_nulo(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

// json ordena sus claves por bytes: cada objeto sale con sus claves en orden ascendente.
json ficha_subida(const Dominio& d, const FilaPendiente& f) {
  json j = {{"id", f.ficha.id},
            {"nombre", f.ficha.nombre},
            {"docTipo", f.ficha.docTipo},
            {"docNro", f.ficha.docNro},
            {"condicionIva", f.ficha.condicionIva},
            {"email", texto_o_nulo(f.ficha.email)},
            {"telefono", texto_o_nulo(f.ficha.telefono)},
            {"domicilio", texto_o_nulo(f.ficha.domicilio)},
            {"notas", texto_o_nulo(f.ficha.notas)},
            {"activo", f.ficha.activo},
            {"versionCuenta", texto_o_nulo(f.versionCuenta)}};
  if (es_proveedor(d)) {
    j["nombreFantasia"] = texto_o_nulo(f.ficha.nombreFantasia);
    j["cbu"] = texto_o_nulo(f.ficha.cbu);
    j["aliasCbu"] = texto_o_nulo(f.ficha.aliasCbu);
  }
  return j;
}

// Lo que la cuenta manda de más en una ficha: el nombre, el de fantasía, el domicilio y las
// notas se cortan, con su línea del log, y la ficha baja igual; un id, un documento, un
// email, un teléfono, un CBU o un alias que no entran no se cortan (cortados serían otros)
// y la ficha no baja: vuelve el motivo, para el log.
std::optional<std::string> ficha_acotar(const Dominio& d, Ficha& f, const std::optional<std::string>& local_id) {
  if (auto excedido = primer_largo_excedido({{Largo::CuentaId, f.id},
                                             {Largo::CuentaId, local_id},
                                             {Largo::FichaDocumento, f.docNro},
                                             {Largo::ComprobanteDato, f.condicionIva},
                                             {Largo::FichaEmail, f.email},
                                             {Largo::FichaTelefono, f.telefono},
                                             {Largo::FichaCbu, f.cbu},
                                             {Largo::FichaAliasCbu, f.aliasCbu}}))
    return excedido;
  largo_cortar_y_anotar(Largo::FichaNombre, d.singular, f.id, f.nombre);
  largo_cortar_y_anotar(Largo::FichaNombreFantasia, d.singular, f.id, f.nombreFantasia);
  largo_cortar_y_anotar(Largo::FichaDomicilio, d.singular, f.id, f.domicilio);
  largo_cortar_y_anotar(Largo::FichaNotas, d.singular, f.id, f.notas);
  return std::nullopt;
}

// La escritura de una ficha de la cuenta: una restricción rota (otra fila ya tiene ese
// documento, ese id o ese id de la cuenta) vuelve como su texto, para que quien llama la
// anote y siga; otra falla corta.
template <class T>
Resultado<std::optional<std::string>> choque_o_falla(Conexion& c, const Resultado<T>& r) {
  if (r) return std::optional<std::string>{};
  if (!c.restriccion_violada()) return fallo(r.error());
  return std::optional<std::string>(c.mensaje_de_sqlite());
}

// La ficha pisa la fila `id` y la deja vinculada y sincronizada.
Resultado<std::optional<std::string>> fila_pisar(Conexion& c, const Dominio& d, const Ficha& f,
                                                 const std::string& cuenta_id, const std::string& version,
                                                 const std::string& ahora, const std::string& id, bool& escrita) {
  auto r = d.pisar(c, id, f, Procedencia::de_la_cuenta(ahora, {cuenta_id, f.activo, version}));
  escrita = r && *r;
  return choque_o_falla(c, r);
}

const ResultadoDeUnaFicha* resultado_de(const std::vector<ResultadoDeUnaFicha>& resultados, const std::string& id) {
  auto it = std::ranges::find(resultados, id, &ResultadoDeUnaFicha::localId);
  return it == resultados.end() ? nullptr : &*it;
}

constexpr std::string_view SIN_RESULTADO = "Brasvolen no devolvió un resultado para esta ficha.";
constexpr std::string_view SIN_CUENTA = "Brasvolen no devolvió la cuenta para esta ficha.";
constexpr std::string_view NO_ACEPTADA = "Brasvolen no aceptó esta ficha.";

Resultado<void> resultado_aplicar(Corrida& k, Conexion& c, const Dominio& d, const FilaPendiente& fila,
                                  const ResultadoDeUnaFicha* r, const std::string& ahora) {
  const auto& id = fila.ficha.id;
  auto rechazar = [&](std::string_view motivo) {
    k.resumen.rechazadas.push_back({fila.ficha.nombre, std::string(motivo)});
  };
  if (!r) {
    error_anotar(fmt::format("no vino resultado para el {} {}", d.singular, id));
    rechazar(SIN_RESULTADO);
    return {};
  }
  const std::string version = r->actualizadoAt.value_or(ahora);
  switch (r->resultado) {
    case ResultadoDeFicha::Creado:
    case ResultadoDeFicha::Actualizado:
      if (!r->cuentaId || texto_recortar(*r->cuentaId).empty()) {
        error_anotar(fmt::format("{} sin cuentaId para el {} {}", resultado_de_ficha_nombre(r->resultado), d.singular, id));
        rechazar(SIN_CUENTA);
        return {};
      }
      // Sólo si la fila sigue como la leyó el lote: un cambio de mientras tanto la deja
      // pendiente, y sube en la próxima corrida.
      TRY(c.ejecutar(d.aceptar, *r->cuentaId, version, SINCRONIZADO, id, fila.actualizado_at));
      if (c.cambios() > 0) sumar(k.resumen.subidas, 1);
      return {};
    case ResultadoDeFicha::Vinculado: {
      if (!r->cuentaId || !r->ficha) {
        error_anotar(fmt::format("vinculado sin ficha o sin cuenta para el {} {}", d.singular, id));
        rechazar(SIN_CUENTA);
        return {};
      }
      auto ficha = *r->ficha;
      if (auto excedido = ficha_acotar(d, ficha, r->cuentaId)) {
        error_anotar(fmt::format("el {} {} no se pudo pisar con el de la cuenta: {}", d.singular, id, *excedido));
        return {};
      }
      bool escrita = false;
      auto choque = TRY(fila_pisar(c, d, ficha, *r->cuentaId, version, ahora, id, escrita));
      if (choque)
        error_anotar(fmt::format("el {} {} no se pudo pisar con el de la cuenta {}: {}", d.singular, id, *r->cuentaId,
                                 *choque));
      if (escrita) sumar(k.resumen.subidas, 1);
      return {};
    }
    case ResultadoDeFicha::Rechazado: {
      auto motivo = r->motivo ? largo_cortar(Largo::CuentaMensaje, texto_recortar(*r->motivo)) : std::string();
      rechazar(motivo.empty() ? NO_ACEPTADA : std::string_view(motivo));
      return {};
    }
  }
  return {};
}

Resultado<std::vector<FilaPendiente>> lote_leer(EstadoCompartido& estado, const Dominio& d, const std::string& despues) {
  auto c = conexion_tomar(estado);
  auto st = TRY(c->preparar(d.pendientes));
  st.con(despues, LOTE_DE_FICHAS);
  std::vector<FilaPendiente> filas;
  while (TRY(st.paso())) filas.push_back(fila_pendiente_leer(d, st));
  return filas;
}

// Una ficha bajada, adentro de la transacción de su paso: 1 si escribió una fila.
Resultado<std::uint64_t> ficha_de_la_cuenta_aplicar(Conexion& c, const Dominio& d, const FichaDeLaCuenta& r,
                                                    const std::string& ahora) {
  auto f = r.ficha;
  f.nombre = texto_recortar(f.nombre);
  if (texto_recortar(f.id).empty() || f.nombre.empty()) {
    error_anotar(fmt::format("vino un {} de la cuenta sin id o sin nombre", d.singular));
    return 0;
  }
  if (auto excedido = ficha_acotar(d, f, r.localId)) {
    error_anotar(fmt::format("el {} {} de la cuenta no se bajó: {}", d.singular, f.id, *excedido));
    return 0;
  }
  std::optional<std::string> local;
  if (r.localId && !r.localId->empty()) local = TRY(c.texto_opcional(d.por_id, *r.localId));
  if (!local) local = TRY(c.texto_opcional(d.por_cuenta, f.id));
  if (!local && !f.docNro.empty()) local = TRY(c.texto_opcional(d.por_documento, f.docTipo, f.docNro));
  bool escrita = false;
  std::optional<std::string> choque;
  if (local) {
    choque = TRY(fila_pisar(c, d, f, f.id, r.actualizadoAt, ahora, *local, escrita));
  } else {
    // La fila nueva lleva el id de la cuenta como id y como vínculo.
    auto alta = d.insertar(c, f.id, f, Procedencia::de_la_cuenta(ahora, {f.id, f.activo, r.actualizadoAt}));
    escrita = alta.has_value();
    choque = TRY(choque_o_falla(c, alta));
  }
  if (choque) error_anotar(fmt::format("el {} {} de la cuenta no se bajó: {}", d.singular, f.id, *choque));
  return escrita ? 1 : 0;
}

}  // namespace

Resultado<void> fichas_subir(Corrida& k, DominioDeFichas dominio) {
  const auto& d = dominio_de(dominio);
  auto t = TRY(tramo_empezar(k.s));
  const auto url = d.url(k.s.urls().gateway, t.caja);
  std::string despues;
  for (;;) {
    auto lote = TRY(lote_leer(k.estado, d, despues));
    if (lote.empty()) return {};
    // El cursor avanza antes de apartar filas: una que queda pendiente no se relee en la corrida.
    despues = lote.back().ficha.id;
    if (!k.incluir_sin_documento)
      std::erase_if(lote, [](const FilaPendiente& f) { return ficha_sin_documento(f.ficha.docTipo, f.ficha.docNro); });
    if (lote.empty()) continue;
    json fichas = json::array();
    for (const auto& f : lote) fichas.push_back(ficha_subida(d, f));
    auto data = TRY(lote_enviar(k, t, url, json{{std::string(d.palabras.lista), std::move(fichas)}}, d.palabras));
    std::vector<ResultadoDeUnaFicha> resultados;
    try {
      resultados = respuesta_de_fichas_leer(data, dominio);
    } catch (const ErrorDeDecodificacion& e) {
      return fallo(respuesta_inesperada_reportar(d.palabras.lista, e.what()));
    }
    TRY(escribir_si_vinculada(k, t, [&](Conexion& c, const std::string& ahora) -> Resultado<void> {
      for (const auto& fila : lote) TRY(resultado_aplicar(k, c, d, fila, resultado_de(resultados, fila.ficha.id), ahora));
      return {};
    }));
  }
}

Resultado<void> fichas_bajar(Corrida& k, DominioDeFichas dominio) {
  const auto& d = dominio_de(dominio);
  auto t = TRY(tramo_empezar(k.s));
  LectorDePagina leer = [&](const json& data) {
    auto pagina = std::make_shared<PaginaDeFichas>(pagina_de_fichas_leer(data, dominio));
    return PaginaLeida{
        .aplicar = [&d, pagina](Conexion& c, const std::string& ahora, std::size_t desde,
                                std::size_t hasta) -> Resultado<std::uint64_t> {
          std::uint64_t escritas = 0;
          for (auto i = desde; i < hasta; ++i)
            escritas += TRY(ficha_de_la_cuenta_aplicar(c, d, pagina->fichas[i], ahora));
          return escritas;
        },
        .registros = pagina->fichas.size(),
        .siguienteCursor = pagina->siguienteCursor,
        .hasta = pagina->hasta,
    };
  };
  return bajada_correr(k, t, d.url(k.s.urls().gateway, t.caja), d.clave_cursor, d.palabras, leer, k.resumen.bajadas);
}

}  // namespace zoq::fichas
