// Las cargas de los eventos tal como quedan en la bandeja: claves en orden de bytes en
// todos los niveles, los null presentes, plata en pesos y cantidades en unidades.
#include <gtest/gtest.h>

#include <functional>

#include "apoyo/caja_con_sesion.hpp"
#include "emision/emision.hpp"
#include "emision/negocio.hpp"
#include "facturacion/facturacion.hpp"
#include "introduccion/introduccion.hpp"
#include "medios_pago/medios_pago.hpp"
#include "perfiles/perfiles.hpp"
#include "productos/productos.hpp"
#include "respaldos/respaldos.hpp"
#include "stock/stock.hpp"
#include "telemetria/telemetria.hpp"
#include "turnos/movimientos.hpp"
#include "turnos/turnos.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/vincular.hpp"

using namespace zoq;
using nlohmann::json;
using Textos = std::vector<std::string>;

namespace {

// Each test seeds rows with SQL, calls the emitters through emitido and compares whole strings.
// Key order, present nulls and number formatting such as 1.0 against 1 are therefore part of what
// is checked, and a change in any of them fails the test.
class Cargas : public pruebas::CajaConSesion {
 protected:
  // Lo que dejó en la bandeja `emitir`, como "k d", empezando de una bandeja vacía.
  Textos emitido(const std::function<void(Conexion&)>& emitir) {
    // Emptying the outbox first lets one test call emitido several times and see only the events
    // of the latest call. It also removes earlier rows of state types, which a new event of the
    // same type would otherwise replace.
    sql("DELETE FROM canal_pendiente");
    emitir(*conexion_tomar(estado));
    // The order by s gives the order in which the events were queued, so the expected lists below
    // follow the order of the calls.
    return textos("SELECT k || ' ' || d FROM canal_pendiente ORDER BY s");
  }
};

TEST_F(Cargas, ProductosYAjustesDeStock) {
  config(CLAVE_NEGOCIO_RUBRO, "kiosco");
  // The rows cover the conversions and the tax rates. Cents are divided by 100 and thousandths by
  // 1000: 150050 becomes 1500.5, 99 becomes 0.99 and -1500 becomes -1.5. DIEZ_CINCO gives 10.5 and
  // NO_GRAVADO gives 0.0, while a rate that is not recognised, DOCE, gives null, so an unknown
  // rate is not confused with a zero one.
  sql("INSERT INTO productos (id, codigo, codigo_barras, nombre, unidad, precio_final_cents, "
      "costo_promedio_cents, stock_mili, alicuota_iva, activo, creado_at, actualizado_at) VALUES "
      "('p1', 'A-1', '123', 'Yerba 1 kg', 'unidad', 150050, 0, -1500, 'DIEZ_CINCO', 1, 'x', 'x'), "
      "('p2', NULL, NULL, 'Queso', 'kg', 99, 1234, 2500, 'NO_GRAVADO', 0, 'x', 'x'), "
      "('p3', NULL, NULL, 'Raro', 'unidad', 100, 100, 0, 'DOCE', 1, 'x', 'x')");
  // Four calls yield three events, because the missing id adds no row. The rubro is the same in
  // all three since it comes from the configuration and not from the product row.
  EXPECT_EQ(emitido([](Conexion& c) {
              producto_alta_emitir(c, "p1");
              producto_cambio_emitir(c, "p2");
              producto_alta_emitir(c, "p3");
              producto_alta_emitir(c, "no-existe");  // se anota y no se encola
            }),
            (Textos{
                R"(producto.alta {"activo":true,"codigo":"A-1","codigo_barras":"123","costo":0.0,"departamento":null,"id":"p1","iva":10.5,"nombre":"Yerba 1 kg","origen":"propio","precio":1500.5,"rubro":"kiosco","stock":-1.5,"unidad":"unidad"})",
                R"(producto.cambio {"activo":false,"codigo":null,"codigo_barras":null,"costo":12.34,"departamento":null,"id":"p2","iva":0.0,"nombre":"Queso","origen":"propio","precio":0.99,"rubro":"kiosco","stock":2.5,"unidad":"kg"})",
                R"(producto.alta {"activo":true,"codigo":null,"codigo_barras":null,"costo":1.0,"departamento":null,"id":"p3","iva":null,"nombre":"Raro","origen":"propio","precio":1.0,"rubro":"kiosco","stock":0.0,"unidad":"unidad"})",
            }));
  // Both quantities come from the arguments: -3000 becomes -3.0 and 7000 becomes 7.0. The stored
  // stock of p1 is still -1500, so stock_resultante is not read back from the table.
  EXPECT_EQ(emitido([](Conexion& c) { stock_ajuste_emitir(c, "p1", -3000, "Rotura", 7000); }),
            (Textos{R"(stock.ajuste {"cantidad":-3.0,"motivo":"Rotura","producto_id":"p1","stock_resultante":7.0})"}));
}

TEST_F(Cargas, PersonasYPerfiles) {
  // The origin 'platform' makes sistema true and 'local' makes it false. The second row holds
  // actions that do not parse as JSON, and its event must still go out, with an empty list of
  // permissions.
  sql("INSERT INTO perfiles_permisos (id, nombre, acciones, origen, creado_at, actualizado_at) VALUES "
      "('cuenta', 'Encargado', '[\"venta_anular\",\"turno_cerrar\"]', 'platform', 'x', 'x'), "
      "('roto', 'Roto', '[no es json', 'local', 'x', 'x')");
  // A leave is a deactivation: the row stays with activo at 0, so the usuario.baja event can still
  // read the name and profile by id.
  sql("UPDATE usuarios SET activo = 0 WHERE id = 'u-cajero'");
  // The caller chooses the event type and the emitter fills the data from the row. A user without
  // a profile carries perfil and perfil_id as null, not as missing keys.
  EXPECT_EQ(emitido([](Conexion& c) {
              persona_emitir_evento(c, "usuario.alta", "u-admin");
              persona_emitir_evento(c, "usuario.baja", "u-cajero");
              perfil_emitir_evento(c, "perfil.alta", "perfil");
              perfil_emitir_evento(c, "perfil.cambio", "cuenta");
              perfil_emitir_evento(c, "perfil.baja", "roto");
            }),
            (Textos{
                R"(usuario.alta {"activo":true,"email":null,"es_admin":true,"id":"u-admin","nombre":"u-admin","perfil":null,"perfil_id":null,"usuario":"u-admin"})",
                R"(usuario.baja {"activo":false,"email":null,"es_admin":false,"id":"u-cajero","nombre":"u-cajero","perfil":"Mostrador","perfil_id":"perfil","usuario":"u-cajero"})",
                R"(perfil.alta {"id":"perfil","nombre":"Mostrador","permisos":[],"sistema":false})",
                R"(perfil.cambio {"id":"cuenta","nombre":"Encargado","permisos":["venta_anular","turno_cerrar"],"sistema":true})",
                R"(perfil.baja {"id":"roto","nombre":"Roto","permisos":[],"sistema":false})",
            }));
}

TEST_F(Cargas, TurnosYMovimientosDeCaja) {
  // Un turno de 59 minutos y 59,999 segundos, con una venta con vuelto, una facturada, una
  // devolución (cobrada por QR) y una anulada; y otro sin cierre, de un usuario que ya no está.
  sql(R"(
    INSERT INTO turnos (id, usuario_id, abierto_at, cerrado_at, inicial_cents, contado_cents,
                        esperado_cents, diferencia_cents, estado, creado_at)
    VALUES ('t1', 'u-admin', '2026-03-02T10:00:00.000Z', '2026-03-02T10:59:59.999Z', 0, 150000,
            150050, -50, 'cerrado', 'x'),
           ('t2', NULL, '2026-03-02T11:00:00.000Z', NULL, 250000, NULL, NULL, NULL, 'abierto', 'x');
    PRAGMA foreign_keys = OFF;
    UPDATE turnos SET usuario_id = 'se-fue' WHERE id = 't2';
    PRAGMA foreign_keys = ON;
    INSERT INTO ventas (id, turno_id, numero_local, fecha, total_cents, estado, modo_factura, creado_at) VALUES
      ('v1', 't1', 1, 'x', 800, 'cerrada', 'sin_factura', 'x'),
      ('v2', 't1', 2, 'x', 2500, 'cerrada', 'facturar', 'x'),
      ('v3', 't1', 3, 'x', 300, 'cerrada', 'facturar', 'x'),
      ('v4', 't1', 4, 'x', 999, 'anulada', 'sin_factura', 'x');
    INSERT INTO venta_items (id, venta_id, descripcion, cantidad_mili, precio_cents, alicuota_iva,
                             neto_cents, iva_cents, devuelve_venta_item_id) VALUES
      ('i1', 'v1', 'a', 1000, 800, 'EXENTO', 800, 0, NULL),
      ('i2', 'v2', 'b', 1000, 2500, 'EXENTO', 2500, 0, NULL),
      ('i3', 'v3', 'c', -1000, 800, 'EXENTO', -800, 0, 'i1');
    INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES
      ('g1', 'v1', 'efectivo', 1000), ('g2', 'v2', 'tarjeta_debito', 2500),
      ('g3', 'v3', 'qr', 300), ('g4', 'v4', 'efectivo', 999);
    INSERT INTO movimientos_caja (id, turno_id, tipo, concepto, importe_cents, fecha, creado_at)
      VALUES ('m1', 't1', 'retiro', '  Retiro para el banco ', 2500, 'x', 'x');
  )");
  EXPECT_EQ(emitido([](Conexion& c) {
              turno_abierto_emitir(c, "t1");
              // The id of the vanished user is kept as cajero_id, and only the name becomes null
              // because there is no row to take it from.
              turno_abierto_emitir(c, "t2");
              // Sales v1 and v2 make ventas 2; the return v3 and the cancelled v4 have their own
              // counters. Although v2 and v3 are both marked facturar, con_factura is 1, so the
              // return is left out of it. Cash is 8.0 because v1 received 1000 for a total of 800
              // and the change is taken off, and the 999 of v4 is not added. The 300 of the return
              // stays positive under qr.
              turno_cerrado_emitir(c, "t1");
              // With the shift still open, the figures of the close are null, while the counters
              // are 0 and the totals an empty object.
              turno_cerrado_emitir(c, "t2");
              // The motive is the stored concept with its outer spaces intact, unlike the business
              // name further down, which is trimmed.
              movimiento_caja_emitir(c, "m1");
            }),
            (Textos{
                R"(turno.abierto {"cajero_id":"u-admin","cajero_nombre":"u-admin","fondo_inicial":0.0,"turno_id":"t1"})",
                R"(turno.abierto {"cajero_id":"se-fue","cajero_nombre":null,"fondo_inicial":2500.0,"turno_id":"t2"})",
                R"(turno.cerrado {"anuladas":1,"con_factura":1,"declarado":1500.0,"devoluciones":1,"diferencia":-0.5,"duracion_minutos":59,"esperado":1500.5,"totales_por_medio":{"efectivo":8.0,"qr":3.0,"tarjeta_debito":25.0},"turno_id":"t1","ventas":2})",
                R"(turno.cerrado {"anuladas":0,"con_factura":0,"declarado":null,"devoluciones":0,"diferencia":null,"duracion_minutos":null,"esperado":null,"totales_por_medio":{},"turno_id":"t2","ventas":0})",
                R"(movimiento_caja {"importe":25.0,"motivo":"  Retiro para el banco ","tipo":"retiro","turno_id":"t1"})",
            }));
}

TEST(DuracionDelTurno, MinutosEnterosTruncados) {
  struct Caso {
    std::optional<std::string> cierre;
    std::string apertura;
    std::optional<std::int64_t> minutos;
  };
  // The first case lasts 3,599,999 ms, which divided by 60,000 and truncated gives 59; one
  // millisecond more gives 60. A close earlier than the opening gives 0 instead of -60, and a
  // close that is missing or is not a date gives no value.
  for (const auto& [cierre, apertura, minutos] : std::vector<Caso>{
           {"2026-03-02T10:59:59.999Z", "2026-03-02T10:00:00.000Z", 59},
           {"2026-03-02T11:00:00.000Z", "2026-03-02T10:00:00.000Z", 60},
           {"2026-03-02T09:00:00.000Z", "2026-03-02T10:00:00.000Z", 0},  // reloj atrasado
           {std::nullopt, "2026-03-02T10:00:00.000Z", std::nullopt},
           {"ayer", "2026-03-02T10:00:00.000Z", std::nullopt},
       })
    EXPECT_EQ(turno_duracion_minutos(cierre, apertura), minutos) << cierre.value_or("sin cierre");
}

TEST_F(Cargas, DatosDelNegocioYAjustes) {
  config(CLAVE_NEGOCIO_RUBRO, "almacen");
  // Without stored business data the event still goes out with all its keys, null except for
  // rubro, which has its own configuration key.
  EXPECT_EQ(emitido(comercio_emitir_config),
            (Textos{R"(negocio.datos {"condicion_iva":null,"cuit":null,"domicilio":null,"email":null,"iibb":null,"localidad":null,"nombre":null,"provincia":null,"rubro":"almacen","telefono":null})"}));
  // With no business name configured, nombre falls back to razonSocial and is trimmed. The iibb
  // value passes through with its spaces.
  config(CLAVE_COMERCIO, R"({"razonSocial":"  Almacén Tito  ","cuit":"20123456786","condicionIva":"monotributo","ingresosBrutos":" 901 "})");
  EXPECT_EQ(emitido(comercio_emitir_config),
            (Textos{R"(negocio.datos {"condicion_iva":"monotributo","cuit":"20123456786","domicilio":null,"email":null,"iibb":" 901 ","localidad":null,"nombre":"Almacén Tito","provincia":null,"rubro":"almacen","telefono":null})"}));
  // A name that is present but blank wins over razonSocial and comes out as null; the fallback
  // applies only when the key is absent.
  config(CLAVE_NEGOCIO_NOMBRE, " ");
  EXPECT_EQ(emitido(comercio_emitir_config)[0].find(R"("nombre":null)") != std::string::npos, true);

  // An object travels as it is, but an array or a text is wrapped under "valor", so the payload of
  // these events is an object in each case. The three types differ, so none replaces another.
  EXPECT_EQ(emitido([](Conexion& c) {
              config_emitir_evento(c, "general", json::array({1, 2}));
              config_emitir_evento(c, "respaldos", "texto");
              config_emitir_evento(c, "impuestos_ticket", json{{"lineas", json::array()}});
            }),
            (Textos{R"(config.general {"valor":[1,2]})", R"(config.respaldos {"valor":"texto"})",
                    R"(config.impuestos_ticket {"lineas":[]})"}));
  // Un estado nuevo reemplaza al que todavía no salió.
  EXPECT_EQ(emitido([](Conexion& c) {
              config_emitir_evento(c, "general", json{{"bloqueoMinutos", 5}});
              config_emitir_evento(c, "general", json{{"bloqueoMinutos", 10}});
            }),
            (Textos{R"(config.general {"bloqueoMinutos":10})"}));

  EXPECT_EQ(emitido([](Conexion& c) { sincronizacion_emitir_config(c, true, false, true); }),
            (Textos{R"(config.sincronizacion {"aportesDeCatalogo":false,"clientes":true,"proveedores":false,"receptor":true})"}));
  // This flag is not an argument: it is read from the configuration, false while the key is absent
  // and true with "1".
  config(CLAVE_CATALOGO_APORTES, "1");
  EXPECT_EQ(emitido([](Conexion& c) { sincronizacion_emitir_config(c, false, true, false); }),
            (Textos{R"(config.sincronizacion {"aportesDeCatalogo":true,"clientes":false,"proveedores":true,"receptor":false})"}));

  // The list is compared whole, so payment methods already in the table would show up in it.
  sql("DELETE FROM medios_pago");
  // The rows go in reversed to show that the list does not follow insertion order. The inactive
  // method is included too, and the discount stays in integer basis points, 500 and not 5.0.
  sql("INSERT INTO medios_pago (id, nombre, tipo, descuento_bp, orden, activo, creado_at, actualizado_at) VALUES "
      "('m2', 'Débito', 'tarjeta_debito', 500, 1, 0, 'x', 'x'), ('m1', 'Efectivo', 'efectivo', 0, 0, 1, 'x', 'x')");
  EXPECT_EQ(emitido(medios_pago_emitir_config),
            (Textos{R"(config.medios_pago {"medios":[{"activo":true,"descuentoBp":0,"id":"m1","nombre":"Efectivo","orden":0,"tipo":"efectivo"},{"activo":false,"descuentoBp":500,"id":"m2","nombre":"Débito","orden":1,"tipo":"tarjeta_debito"}]})"}));
}

TEST_F(Cargas, VidaDeLaCaja) {
  config(CLAVE_TELEMETRIA_VERSION, "0.2.0");
  // Invoices already counted are remembered outside the outbox, so emptying the table is not
  // enough for v1 and v2 to count as new.
  facturas_no_emitidas_olvidar();
  const auto so = R"("so":"linux")";
  auto instalacion = emitido([](Conexion& c) { instalacion_emitir_evento(c, std::string("0.1.0")); });
  // The lines below index the first element, so the test must stop here if the list is empty.
  ASSERT_EQ(instalacion.size(), 1u);
  // The architecture depends on the machine running the test, so only the text before and after it
  // is compared.
  EXPECT_TRUE(instalacion[0].starts_with(R"(instalacion {"arquitectura":")")) << instalacion[0];
  EXPECT_TRUE(instalacion[0].ends_with(std::string(R"(","modo":"pruebas",)") + so +
                                       R"(,"version":"0.2.0","version_anterior":"0.1.0"})"))
      << instalacion[0];

  EXPECT_EQ(emitido([](Conexion& c) {
              respaldo_hecho_emitir(c, DestinoDeRespaldo::DiscoLocal);
              respaldo_fallido_emitir(c, DestinoDeRespaldo::CopiaExterna);
              // The flag picks the path, false for pkce and true for qr. No error code means
              // completed; with one the event becomes vinculacion.fallida, and a code without its
              // own motive goes out as "otro".
              vinculacion_emitir_resultado(c, false, std::nullopt);
              vinculacion_emitir_resultado(c, true, CodigoDeError::VinculacionCancelada);
              vinculacion_emitir_resultado(c, false, CodigoDeError::Base);
              desvinculacion_emitir(c, false);
              desvinculacion_emitir(c, true);
              factura_no_emitida_emitir(c, "v1", "error", std::string("rechazo_arca"));
              factura_no_emitida_emitir(c, "v1", "error", std::string("rechazo_arca"));  // ya contada
              // The same sale counts again because its category and motive changed. The motive is
              // matched with case, so "Rechazo_ARCA" is not recognised and becomes "otro"; a
              // missing one becomes "sin_motivo".
              factura_no_emitida_emitir(c, "v1", "vencida", std::string("Rechazo_ARCA"));
              factura_no_emitida_emitir(c, "v2", "pendiente", std::nullopt);
              onboarding_emitir_paso(c, EstadoDeIntroduccion::EnCurso, PasoDeIntroduccion::PrimeraVenta);
              // The finished state changes the event type to onboarding.completado and fills
              // resultado, which is null while the introduction is under way.
              onboarding_emitir_paso(c, EstadoDeIntroduccion::Terminada, PasoDeIntroduccion::Listo);
            }),
            (Textos{
                R"(respaldo.hecho {"destino":"disco_local","motivo":null})",
                R"(respaldo.fallido {"destino":"copia_externa","motivo":"no_se_pudo"})",
                R"(vinculacion.completada {"camino":"pkce","motivo":null})",
                R"(vinculacion.fallida {"camino":"qr","motivo":"cancelada"})",
                R"(vinculacion.fallida {"camino":"pkce","motivo":"otro"})",
                R"(desvinculacion {"origen":"caja"})",
                R"(desvinculacion {"origen":"platform"})",
                R"(factura.no_emitida {"categoria":"error","comando":null,"motivo":"rechazo_arca"})",
                R"(factura.no_emitida {"categoria":"vencida","comando":null,"motivo":"otro"})",
                R"(factura.no_emitida {"categoria":"pendiente","comando":null,"motivo":"sin_motivo"})",
                R"(onboarding.paso {"paso":"primera_venta","resultado":null})",
                R"(onboarding.completado {"paso":"listo","resultado":"terminada"})",
            }));
}

}  // namespace
