#include <framework/core/configsource.h>
#include <framework/core/logincontext.h>
#include <framework/data/dbgeral.h>

#include <QTemporaryDir>
#include "sharedclients.h"

#include <QTest>

using namespace fw;

class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void precedence()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("backoffice.ini");
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[login]\nfilial=0003\noperador=INI\nserver-port=5000\n");
        file.close();

        QProcessEnvironment env;
        env.insert("BACKOFFICE_OPERADOR", "ENV");
        env.insert("BACKOFFICE_SERVER_PORT", "6000");
        const ConfigSource config({"backoffice", "--server-port=7000", "--config=" + ini},
                                  env, "BACKOFFICE", "login");
        const LoginContext context = LoginContext::fromConfig(config);
        QCOMPARE(context.filial, QStringLiteral("0003"));          // ini only
        QCOMPARE(context.operador, QStringLiteral("ENV"));         // environment over ini
        QCOMPARE(context.webPort, quint16(7000));                  // command line over all
        QCOMPARE(context.webUrl, QStringLiteral("127.0.0.1"));     // default
    }

    void badNumberIsAnError_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("port text") << "--server-port=abc";
        QTest::newRow("port zero") << "--server-port=0";
        QTest::newRow("port too large") << "--server-port=70000";
        QTest::newRow("timeout zero") << "--server-timeout=0";
        QTest::newRow("timeout fraction") << "--server-timeout=1.5";
        QTest::newRow("timeout negative") << "--server-timeout=-5";
    }
    void badNumberIsAnError()
    {
        QFETCH(QString, argument);
        const ConfigSource config({argument}, {}, "BACKOFFICE", "login");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LoginContext::fromConfig(config));
    }

    void serverTimeoutInSeconds()
    {
        QCOMPARE(LoginContext::fromConfig(ConfigSource({}, {}, "BACKOFFICE", "login")).serverTimeoutMs, 30000);
        QCOMPARE(LoginContext::fromConfig(ConfigSource({"--server-timeout=5"}, {}, "BACKOFFICE", "login")).serverTimeoutMs, 5000);
    }

    // The context is the one source of the shared database: setting it opens the database.
    void settingTheDatabaseOpensIt()
    {
        QTemporaryDir dir;
        LoginContext context;
        context.database = dir.filePath("shared.db");
        writeShared(context.database, {"CREATE TABLE T (A INTEGER)"}); // the server creates it; screens only read it
        setLoginContext(context);
        QVERIFY(dtmDBGeral().isOpen());
        QCOMPARE(dtmDBGeral().url(), context.database);

        // A database that does not open is thrown, with the rest of the context set.
        context.database = "postgresql://nobody@127.0.0.1:1/none";
        context.filial = "0009";
        QVERIFY_THROWS_EXCEPTION(DatabaseError, setLoginContext(context));
        QCOMPARE(FiliProc(), QStringLiteral("0009"));
        QVERIFY(!dtmDBGeral().isOpen());
        dtmDBGeral().close();
    }

    // What a log or a message shows of a database: never the password.
    void aDatabaseIsShownWithoutItsPassword_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("password") << "postgresql://ledger:s3cr3t@db.loja:5432/acc" << "postgresql://ledger@db.loja:5432/acc";
        QTest::newRow("an @ in the password") << "postgres://ledger:a@b:c@db/acc" << "postgres://ledger@db/acc";
        QTest::newRow("no password") << "postgresql://ledger@db/acc" << "postgresql://ledger@db/acc";
        QTest::newRow("nobody") << "postgresql://db/acc" << "postgresql://db/acc";
        QTest::newRow("a SQLite file") << "/var/lib/acc00420/ledger.db" << "/var/lib/acc00420/ledger.db";
    }
    void aDatabaseIsShownWithoutItsPassword()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(DatabaseUrl::shown(url), shown);
    }

    void contextReadAfresh()
    {
        LoginContext context;
        context.webUrl = "10.0.0.1";
        context.webPort = 1234;
        setLoginContext(context);
        QCOMPARE(WebURL(), QStringLiteral("10.0.0.1"));
        context.webPort = 4321;
        setLoginContext(context);
        QCOMPARE(WebPort(), quint16(4321));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
