/*
 * Checks the rules for users, PIN cashiers, permission profiles and the activity log by calling
 * the real operations on a fresh database and then reading the rows, messages and session they
 * leave. Nearly every case starts by creating the first administrator, whose session stays in the
 * shared state, so the calls that follow run with that person's rights until a logout or another
 * login replaces it. Direct SQL is used to plant rows that the operations would not write and to
 * count what was stored. The cases on cashiers sent by the account also need production mode and a
 * link whose caja id matches the one passed in.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "apoyo/base.hpp"
#include "base/config.hpp"
#include "base/espejo_vinculacion.hpp"
#include "base/permisos.hpp"
#include "bitacora/bitacora.hpp"
#include "cajeros/cajeros.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "introduccion/introduccion.hpp"
#include "perfiles/perfiles.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture object for each test, so rows, session and settings never carry
// over from one case to the next.
struct Caja : ::testing::Test {
  EstadoCompartido estado{pruebas::base_nueva()};

  // Returns the first column of the query as an integer, so it also serves to read a single value
  // such as a flag or a counter. The connection is held only until the end of the statement.
  std::int64_t contar(const std::string& sql) { return conexion_tomar(estado)->entero(sql).value(); }
  // Has to return void because ASSERT_TRUE leaves the function with a bare return. A failed
  // statement ends this helper only; the calling test is marked failed but keeps running.
  void sql(const std::string& s) { ASSERT_TRUE(conexion_tomar(estado)->lote(s)) << s; }

  // Leaves the administrator logged in within the state, which the later calls depend on. The
  // login name is given with blanks and mixed case on purpose: "  DueNa " must end up as "duena".
  // On failure the error is reported and an empty JSON comes back, so the test can go on without
  // reading a missing value.
  JsonOrdenado primer_admin() {
    auto r =
        usuario_crear_primer_admin(estado, PrimerAdmin{"Dueña", "  DueNa ", "clave-segura"}, introduccion_empezar);
    EXPECT_TRUE(r) << (r ? "" : error_depurar(r.error()));
    return r ? *r : JsonOrdenado();
  }
  std::string cajero_con_pin(const std::string& nombre, const std::string& pin,
                             std::optional<std::string> perfil = std::nullopt) {
    auto r = cajero_local_crear(estado, DatosCajeroLocal{nombre, pin, perfil});
    EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
    return (*r)["id"].get<std::string>();
  }
  // Un día de margen a cada lado por la diferencia entre la hora local y UTC.
  FiltroBitacora hoy() const {
    // Truncates to the UTC day. At 01:00 UTC on 2 January it is still the 1st in Buenos Aires, and
    // the range from the 1st to the 3rd covers both readings.
    auto d = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    // Pads month and day with zeros, so 2 January 2030 gives 2030-01-02.
    auto dia = [](std::chrono::sys_days x) {
      std::chrono::year_month_day f{x};
      return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(f.year()),
                         static_cast<unsigned>(f.month()), static_cast<unsigned>(f.day()));
    };
    return FiltroBitacora{dia(d - std::chrono::days{1}), dia(d + std::chrono::days{1}), {}, {}, {}};
  }
};

}  // namespace

TEST_F(Caja, PrimerAdministradorYSegundoIntento) {
  auto s = primer_admin();
  EXPECT_EQ(s["rol"], "admin");
  EXPECT_EQ(s["usuario"], "duena");
  // The administrator carries no list of actions: the rights come from the role, as the other
  // tests show when this same session creates profiles and cashiers.
  EXPECT_EQ(s["acciones"], JsonOrdenado::array());
  EXPECT_EQ(s["modo"], "prueba");
  EXPECT_EQ(config_leer(*conexion_tomar(estado), CLAVE_PRIMEROS_PASOS_ASISTENTE).value(), "1");
  EXPECT_EQ(config_leer(*conexion_tomar(estado), CLAVE_INTRODUCCION_PASO).value(), "primer_producto");
  // En práctica no se encola la persona.
  EXPECT_EQ(contar("SELECT count(*) FROM cola_sync"), 0);

  // Name and password would be acceptable by themselves, so the refusal can only come from the
  // user that already exists.
  auto otra = usuario_crear_primer_admin(estado, PrimerAdmin{"Otro", "otro", "clave-segura"}, introduccion_empezar);
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error().codigo, CodigoDeError::YaHayUsuarios);
  EXPECT_EQ(otra.error().mensaje, "La caja ya tiene su usuario administrador.");
  EXPECT_EQ(contar("SELECT count(*) FROM usuarios"), 1);
}

// The creation is all or nothing: a rejected password must leave neither the user, nor the
// introduction's progress in config, nor anything pending in the channel.
TEST_F(Caja, PrimerAdministradorConClaveCortaNoDejaNada) {
  auto r = usuario_crear_primer_admin(estado, PrimerAdmin{"Dueña", "duena", "corta"}, introduccion_empezar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().campo, "clave");
  EXPECT_EQ(contar("SELECT count(*) FROM usuarios"), 0);
  EXPECT_EQ(contar("SELECT count(*) FROM config WHERE clave LIKE 'introduccion.%'"), 0);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente"), 0);
}

TEST_F(Caja, IngresoConOtrasMayusculasYBlancos) {
  primer_admin();
  usuario_logout(estado);
  struct Caso {
    const char* usuario;
    const char* clave;
    bool entra;
  };
  // The user name is matched without surrounding blanks or case, while the password is taken
  // literally: one trailing space is enough to refuse it.
  const Caso casos[] = {
      {"  DUENA\t", "clave-segura", true},
      {"duena", "clave-segura ", false},
      {"nadie", "clave-segura", false},
  };
  for (const auto& c : casos) {
    auto r = usuario_login(estado, c.usuario, c.clave);
    EXPECT_EQ(r.has_value(), c.entra) << c.usuario;
    if (!r) {
      // An unknown user and a wrong password get the same text, so the answer does not reveal
      // whether the name exists.
      EXPECT_EQ(r.error().mensaje, "El usuario o la contraseña no coinciden.");
      EXPECT_EQ(r.error().ayuda, "Revisá que no esté activado el bloqueo de mayúsculas.");
    }
  }
}

TEST_F(Caja, BloqueoDelPinAlQuintoErrorYRolDeCajero) {
  primer_admin();
  auto id = cajero_con_pin("Beto", "7890");
  // Una fila con PIN que dice admin igual entra como cajero, y así sigue al refrescar.
  sql("UPDATE usuarios SET rol = 'admin' WHERE id = '" + id + "'");
  auto t0 = std::chrono::system_clock::now();
  // Captures t0 by reference, so moving t0 forward later moves the time the login sees, without
  // waiting.
  auto reloj = [&t0] { return t0; };
  usuario_logout(estado);

  // Four wrong PINs only count; the fifth one sets the lock.
  for (int i = 1; i <= 4; ++i) {
    auto r = usuario_login_pin(estado, id, "1357", reloj);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje, "PIN incorrecto.");
  }
  auto quinto = usuario_login_pin(estado, id, "1357", reloj);
  ASSERT_FALSE(quinto);
  EXPECT_EQ(quinto.error().codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(quinto.error().mensaje, "Demasiados intentos. Probá de nuevo en 5 minutos.");
  EXPECT_EQ(quinto.error().campo, "pin");
  // The counter goes back to zero when the lock is set, so once the lock expires the count starts
  // again from nothing.
  EXPECT_EQ(contar("SELECT intentos_fallidos FROM usuarios WHERE id = '" + id + "'"), 0);

  // Durante el bloqueo el PIN correcto tampoco entra.
  t0 += 299s;
  EXPECT_EQ(usuario_login_pin(estado, id, "7890", reloj).error().mensaje,
            "Demasiados intentos. Probá de nuevo en 5 minutos.");
  // The lock lasts 300 seconds. At 299 it still refuses the right PIN, and these two more bring
  // the clock to 301, when it enters.
  t0 += 2s;
  auto s = usuario_login_pin(estado, id, "7890", reloj);
  ASSERT_TRUE(s) << s.error().mensaje;
  EXPECT_EQ((*s)["rol"], "cajero");
  auto c = conexion_tomar(estado);
  // Obtains the session again while the row still says admin. The role must remain cashier here
  // too, or the planted value would grant rights after the login had withheld them.
  auto refrescada = sesion_exigir(estado, *c);
  ASSERT_TRUE(refrescada);
  EXPECT_EQ(refrescada->rol, RolZoq::Cajero);
  EXPECT_FALSE(permiso_exigir(*refrescada, "usuario_crear"));
}

// Comparing the stored text as it stands would fail here: "12:00:00-03:00" sorts before
// "14:59:59", so the lock would look expired a second too early. Both sides have to be turned into
// instants first.
TEST_F(Caja, UnBloqueoConOtraZonaHorariaSeComparaEnUtc) {
  primer_admin();
  auto id = cajero_con_pin("Beto", "7890");
  // 12:00 en Buenos Aires son las 15:00 UTC.
  sql("UPDATE usuarios SET bloqueado_hasta = '2030-01-01T12:00:00-03:00' WHERE id = '" + id + "'");
  // Builds a fixed clock from a UTC text. timegm reads the fields as UTC, where mktime would shift
  // them by the zone of the machine running the test. Keeping the bare pointer works because the
  // arguments are string literals.
  auto hora = [](const char* t) {
    return [t] {
      std::tm tm{};
      strptime(t, "%Y-%m-%dT%H:%M:%S", &tm);
      return std::chrono::system_clock::from_time_t(timegm(&tm));
    };
  };
  EXPECT_FALSE(usuario_login_pin(estado, id, "7890", hora("2030-01-01T14:59:59")));
  // The end of the lock is exclusive: at exactly 15:00:00 UTC the cashier already enters.
  EXPECT_TRUE(usuario_login_pin(estado, id, "7890", hora("2030-01-01T15:00:00")));
  // A lock date that can't be parsed counts as no lock. The clock is set 15 hours before the
  // earlier lock would end, so a leftover of it would be noticed.
  sql("UPDATE usuarios SET bloqueado_hasta = 'mañana' WHERE id = '" + id + "'");
  EXPECT_TRUE(usuario_login_pin(estado, id, "7890", hora("2030-01-01T00:00:00")));
}

TEST_F(Caja, CajeroNoVeLaActividadYElAdministradorSi) {
  primer_admin();
  auto id = cajero_con_pin("Beto", "9012");
  // Logging in by PIN replaces the administrator's session without a logout in between.
  ASSERT_TRUE(usuario_login_pin(estado, id, "9012"));
  auto r = bitacora_listar(estado, hoy());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "Sólo un administrador puede ver la actividad de la caja (quién hizo qué).");
  EXPECT_EQ(r.error().ayuda, "Pedile al dueño o al encargado que lo haga desde su usuario.");

  ASSERT_TRUE(usuario_login(estado, "duena", "clave-segura"));
  auto l = bitacora_listar(estado, hoy());
  ASSERT_TRUE(l) << l.error().mensaje;
  // Only the cashier's creation is listed; creating the first administrator and the logins add no
  // entry to this list.
  ASSERT_EQ((*l)["entradas"].size(), 1u);
  EXPECT_EQ((*l)["entradas"][0]["accion"], "cajero_alta");
  EXPECT_EQ((*l)["entradas"][0]["detalle"], "Beto");
  // The entry shows the display name of whoever acted, not the login name "duena".
  EXPECT_EQ((*l)["entradas"][0]["usuarioNombre"], "Dueña");
  EXPECT_EQ((*l)["categorias"].size(), 7u);
}

TEST_F(Caja, TextoDeBitacoraDeUnCambioDePerfil) {
  primer_admin();
  auto p = perfil_crear(estado, NuevoPerfil{"Caja", {"venta_descuento", "stock_ajustar"}, 1500});
  ASSERT_TRUE(p) << p.error().mensaje;
  auto id = (*p)["id"].get<std::string>();
  struct Caso {
    NuevoPerfil datos;
    std::optional<std::string> despues;  // ninguno: sin renglón nuevo
  };
  // The cases run in order on the same profile, so each is compared with what the previous one
  // left. Equal data writes no entry, but a mere reordering of the actions does, with nothing
  // added or removed. 1500 basis points read as 15 %. The last case sends 700 without
  // venta_descuento, so the limit is dropped and the text doesn't mention a discount.
  const Caso casos[] = {
      {{"Caja", {"venta_descuento", "stock_ajustar"}, 1500}, std::nullopt},
      {{"Caja", {"stock_ajustar", "venta_descuento"}, 1500}, "Suma: — · Saca: —"},
      {{"Caja", {"stock_ajustar"}, std::nullopt},
       "Descuento hasta: 15 % → no descuenta · Suma: — · Saca: Hacer descuentos y recargos"},
      {{"caja", {"stock_ajustar", "informe_ver"}, 700},
       "Nombre: Caja → caja · Suma: Ver los informes de la caja · Saca: —"},
  };
  for (const auto& c : casos) {
    auto antes = contar("SELECT count(*) FROM bitacora");
    auto r = perfil_editar(estado, id, c.datos);
    ASSERT_TRUE(r) << r.error().mensaje;
    if (!c.despues) {
      EXPECT_EQ(contar("SELECT count(*) FROM bitacora"), antes);
      continue;
    }
    // Takes the last inserted row by rowid, since the earlier cases leave entries with the same
    // action.
    auto texto = conexion_tomar(estado)->texto_opcional(
        "SELECT despues FROM bitacora WHERE accion = 'perfil_cambio' ORDER BY rowid DESC LIMIT 1");
    EXPECT_EQ(texto.value(), c.despues);
  }
  // Confirms that the 700 of the last case was not stored, because the profile can't give
  // discounts.
  EXPECT_EQ(contar("SELECT count(*) FROM perfiles_permisos WHERE descuento_max_bp IS NULL"), 1);
}

TEST_F(Caja, PerfilBorradoNoSeEdita) {
  primer_admin();
  auto id = (*perfil_crear(estado, NuevoPerfil{"Caja", {"stock_ajustar"}, {}}))["id"].get<std::string>();
  ASSERT_TRUE(perfil_baja(estado, id));
  auto r = perfil_editar(estado, id, NuevoPerfil{"Caja", {}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::NoEncontrado);
  EXPECT_EQ(r.error().mensaje, "Ese perfil ya no está en la caja.");
  // Removing a profile only switches it off: the row is still there with activo in 0, and editing
  // treats it as not found.
  EXPECT_EQ(contar("SELECT activo FROM perfiles_permisos"), 0);
}

TEST_F(Caja, UnPerfilConAccionesDeAdministradorNoLasDa) {
  primer_admin();
  auto perfil = (*perfil_crear(estado, NuevoPerfil{"Caja", {"stock_ajustar"}, {}}))["id"].get<std::string>();
  auto id = cajero_con_pin("Beto", "2580", perfil);
  // Plants a list that mixes an administrator's action, a valid one and one with the wrong case.
  // The session must filter it when it is loaded, keeping only exact names that a profile may
  // grant.
  sql(R"(UPDATE perfiles_permisos SET acciones = '["usuario_crear","stock_ajustar","Stock_ajustar"]')");
  ASSERT_TRUE(usuario_login_pin(estado, id, "2580"));
  auto s = sesion_leer(estado).value();
  EXPECT_EQ(s.acciones, std::vector<std::string>{"stock_ajustar"});
  EXPECT_TRUE(permiso_exigir(s, "stock_ajustar"));
  // There are three different refusals: an action a profile could include names the profile, one
  // reserved for administrators says so with its own description, and an unknown name falls back
  // to the generic administrator text.
  auto r = permiso_exigir(s, "turno_resumen");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "Tu perfil no incluye ver el resumen de un turno.");
  EXPECT_EQ(permiso_exigir(s, "usuario_crear").error().mensaje,
            "Sólo un administrador puede dar de alta usuarios de la caja.");
  EXPECT_EQ(permiso_exigir(s, "no_existe").error().mensaje, "Sólo un administrador puede hacer eso.");
}

TEST_F(Caja, UnPerfilDeLaCuentaNoPisaUnoLocalConElMismoId) {
  primer_admin();
  auto local = (*perfil_crear(estado, NuevoPerfil{"Caja", {"stock_ajustar"}, {}}))["id"].get<std::string>();
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion"));
  auto pin = clave_hashear("4826").value();
  // The account's profile deliberately reuses the id of the local one, with another name and other
  // actions, and the cashier points to that id.
  RespuestaCajeros r{"suc", {{"c1", "Cajera de la cuenta", pin, 1, true, local}},
                     {{local, "Todo", {"venta_anular"}}}, "v1"};
  // Validation returns the problem as text, so an empty result means the response is acceptable.
  // The clash of ids is not a reason to reject it.
  ASSERT_FALSE(cajeros_validar_respuesta(r));
  ServicioDeVinculacion vinculacion{"", "1.0.0", {}};
  // Sets a link in which only the caja id is filled in, which is what these cases compare.
  auto vincular = [&](std::string caja) {
    DatosDeLaBoveda datos;
    datos.espejo.caja.id = std::move(caja);
    vinculacion.vinculo_reemplazar(datos);
  };
  // Sin vínculo vivo no se escribe nada.
  EXPECT_FALSE(cajeros_aplicar_de_la_cuenta(vinculacion, estado, "caja-1", r)->aplicado);
  vincular("caja-1");
  auto aplicado = cajeros_aplicar_de_la_cuenta(vinculacion, estado, "caja-1", r);
  ASSERT_TRUE(aplicado) << aplicado.error().mensaje;
  EXPECT_TRUE(aplicado->aplicado);
  EXPECT_TRUE(aplicado->hubo_cambio);
  auto p = perfil_cargar(*conexion_tomar(estado), local).value();
  EXPECT_EQ(p.nombre, "Caja");
  EXPECT_EQ(p.origen, OrigenPerfil::Local);
  // The cashier is brought in but without a profile. Keeping the id would give them the rights of
  // the local profile, which the account never described.
  EXPECT_EQ(contar("SELECT count(*) FROM usuarios WHERE id = 'c1' AND perfil_id IS NULL"), 1);
  // Con el vínculo de otra caja no se escribe nada.
  vincular("caja-2");
  auto otra = cajeros_aplicar_de_la_cuenta(vinculacion, estado, "caja-1", r);
  EXPECT_FALSE(otra->aplicado);
}

// Un PIN de la cuenta que la caja no puede verificar (m = 131073, uno más que el tope) dejaba
// al cajero con "PIN incorrecto." a cada intento, y uno que cuesta más de medio segundo
// frenaba cada ingreso que esperaba turno detrás: no se bajan, con su línea en el log, y uno
// que ya estaba queda dado de baja con su PIN de antes guardado.
TEST_F(Caja, UnCajeroDeLaCuentaConUnPinQueLaCajaNoVerificaNoSeBaja) {
  primer_admin();
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion"));
  ServicioDeVinculacion vinculacion{"", "1.0.0", {}};
  DatosDeLaBoveda datos;
  datos.espejo.caja.id = "caja-1";
  vinculacion.vinculo_reemplazar(datos);
  const auto de_ana = clave_hashear("4826").value(), de_beto = clave_hashear("3691").value();
  // Rewrites only the cost written in the hash, leaving salt and digest as they were. If the
  // default cost stopped being m=19456, find would return npos and replace would throw, so the
  // test can't pass by accident.
  auto desmedido = [](std::string h) { return h.replace(h.find("m=19456"), 7, "m=131073"); };
  // Memory stays exactly at the limit, but three passes add up to 131072 × 3 = 393216 KiB, over
  // the 262144 allowed in total.
  auto caro = [](std::string h) { return h.replace(h.find("m=19456,t=2"), 11, "m=131072,t=3"); };
  RespuestaCajeros r{"suc", {{"c1", "Ana", de_ana, 1, true, {}}, {"c2", "Beto", de_beto, 1, true, {}}}, {}, "v1"};
  // The first round stores both cashiers with PINs the caja can verify, so that c2 has a previous
  // hash to keep.
  ASSERT_TRUE(cajeros_aplicar_de_la_cuenta(vinculacion, estado, "caja-1", r));

  r.cajeros[1] = {"c2", "Beto", desmedido(de_beto), 2, true, {}};
  r.cajeros.push_back({"c3", "Carla", desmedido(de_ana), 1, true, {}});
  r.cajeros.push_back({"c4", "Dani", caro(de_ana), 1, true, {}});
  // An unverifiable PIN does not invalidate the response. It is decided cashier by cashier when
  // applying, so Ana isn't affected by the others.
  ASSERT_FALSE(cajeros_validar_respuesta(r));
  testing::internal::CaptureStderr();
  auto aplicado = cajeros_aplicar_de_la_cuenta(vinculacion, estado, "caja-1", r);
  const auto anotado = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(aplicado) << aplicado.error().mensaje;
  EXPECT_TRUE(aplicado->hubo_cambio);
  for (const char* id : {"c2", "c3"})
    EXPECT_NE(anotado.find(fmt::format("el cajero {} vino con un PIN que la caja no puede verificar (pide 131073 KiB "
                                       "de memoria y la caja verifica con hasta 131072); no se baja",
                                       id)),
              std::string::npos)
        << anotado;
  EXPECT_NE(anotado.find("el cajero c4 vino con un PIN que la caja no puede verificar (pide 131072 KiB en 3 pasadas "
                         "(393216 sumando las pasadas) y la caja verifica hasta 262144); no se baja"),
            std::string::npos)
      << anotado;
  auto c = conexion_tomar(estado);
  // c3 and c4 never got a row, and c2 remains switched off. The inner query sorts by id before the
  // concatenation so the text comes out in a fixed order.
  EXPECT_EQ(c->texto_opcional("SELECT group_concat(x, ', ') FROM (SELECT id || ' ' || activo AS x FROM usuarios "
                              "WHERE brasvolen_cajero_id IS NOT NULL ORDER BY id)")
                .value(),
            "c1 1, c2 0");
  EXPECT_EQ(c->texto_opcional("SELECT clave_hash FROM usuarios WHERE id = 'c2'").value(), de_beto);
}

TEST(CajerosDeLaCuenta, UnaRespuestaConMasCajerosOPerfilesDeLosQueTomaLaCajaNoSeBaja) {
  auto pin = clave_hashear("4826").value();
  RespuestaCajeros r{"suc", {}, {}, std::nullopt};
  // Fills both lists exactly to the limit, which must still be accepted. A single hash is shared
  // because computing one per cashier would be slow, and the repeated cashier name is not a
  // problem.
  for (std::size_t i = 0; i < CAJEROS_POR_RESPUESTA; ++i) {
    r.cajeros.push_back({fmt::format("c{}", i), "Cajero", pin, 1, true, {}});
    r.perfiles.push_back({fmt::format("p{}", i), fmt::format("Perfil {}", i), {}});
  }
  EXPECT_EQ(cajeros_validar_respuesta(r), std::nullopt);
  r.perfiles.push_back({"otro", "Otro", {}});
  EXPECT_EQ(cajeros_validar_respuesta(r), "vinieron 501 perfiles y la caja toma hasta 500");
  r.cajeros.push_back({"otro", "Otro", pin, 1, true, {}});
  // The profiles are still one over at this point, so getting the cashiers' message shows that
  // cashiers are checked first.
  EXPECT_EQ(cajeros_validar_respuesta(r), "vinieron 501 cajeros y la caja toma hasta 500");
}

TEST_F(Caja, ExportarArmaElNombreConLasFechasLeidas) {
  // The process id in the folder name keeps two simultaneous runs from mixing their files, which
  // would spoil the count at the end.
  auto carpeta = std::filesystem::temp_directory_path() / ("zoq-bitacora-" + std::to_string(getpid()));
  std::filesystem::create_directories(carpeta);
  primer_admin();
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_CARPETA_DE_ARCHIVOS, carpeta.string()));
  cajero_con_pin("Beto", "9012");
  auto filtro = hoy();
  // The blanks must disappear before the date becomes part of the file name, hence the trimmed
  // text expected below.
  filtro.desde = " " + filtro.desde + " ";
  auto r = bitacora_exportar_excel(estado, filtro);
  ASSERT_TRUE(r) << r.error().mensaje;
  auto nombre = "Actividad Brasvolen ZOQ " + texto_recortar(filtro.desde) + " a " + filtro.hasta + ".xlsx";
  EXPECT_EQ((*r)["ruta"], (carpeta / nombre).string());
  EXPECT_EQ((*r)["filas"], 1);
  auto segunda = bitacora_exportar_excel(estado, filtro);
  ASSERT_TRUE(segunda);
  // Repeating the export does not overwrite the first file; the new one gets a number.
  EXPECT_NE((*segunda)["ruta"].get<std::string>().find("(2).xlsx"), std::string::npos);
  // Un rango inválido no escribe archivo.
  filtro.hasta = "../../x";
  auto mala = bitacora_exportar_excel(estado, filtro);
  ASSERT_FALSE(mala);
  EXPECT_EQ(mala.error().campo, "hasta");
  // Two files, one per successful export: the invalid date was refused before anything was
  // written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta), {}), 2);
  std::filesystem::remove_all(carpeta);
}
