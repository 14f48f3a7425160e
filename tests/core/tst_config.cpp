#include <framework/core/commandline.h>
#include <framework/core/configsource.h>
#include <framework/core/logincontext.h>
#include <framework/data/dbgeral.h>

#include <QProcess>
#include <QTemporaryDir>
#include "serveroptions.h"
#include "sharedclients.h"

#include <QTest>

using namespace fw;

class TestConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString iniFile(const QString &name, const QByteArray &serverSection)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("[server]\n" + serverSection) < 0)
            qFatal("the settings file could not be written");
        return file.fileName();
    }

private slots:
    // The server's settings, the command line over the ini file: each number within its range,
    // a host name resolved, and a clear refusal for each mistake.
    void theServerReadsItsSettings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<QString>("address");
        QTest::newRow("space form") << QStringList{"--port", "4999"} << QByteArray() << "" << 4999 << 600000 << "127.0.0.1";
        QTest::newRow("from the file") << QStringList{} << QByteArray("port=4997\nidle-timeout=5\n") << "" << 4997 << 5000
                                       << "127.0.0.1";
        QTest::newRow("the command line wins") << QStringList{"--port=4996"} << QByteArray("port=4997\n") << "" << 4996
                                               << 600000 << "127.0.0.1";
        QTest::newRow("a host name") << QStringList{"--listen=localhost"} << QByteArray() << "" << 4420 << 600000 << "127.0.0.1";
        QTest::newRow("plain text allowed in the file")
            << QStringList{"--listen=0.0.0.0"} << QByteArray("insecure-plaintext=true\n") << "" << 4420 << 600000 << "0.0.0.0";
        QTest::newRow("idle timeout past a day") << QStringList{"--idle-timeout=3000000"} << QByteArray()
                                                 << "valor inválido para idle-timeout: \"3000000\" (use de 1 a 86400)" << 0 << 0 << "";
        QTest::newRow("no workers") << QStringList{"--workers=0"} << QByteArray() << "valor inválido para workers" << 0 << 0 << "";
        QTest::newRow("off loopback in clear") << QStringList{"--listen=0.0.0.0"} << QByteArray() << "TLS obrigatório" << 0 << 0 << "";
        QTest::newRow("a flag neither yes nor no") << QStringList{"--listen=0.0.0.0"} << QByteArray("insecure-plaintext=talvez\n")
                                                   << "valor inválido para insecure-plaintext" << 0 << 0 << "";
        QTest::newRow("unknown host") << QStringList{"--listen=nao-existe.invalid"} << QByteArray() << "endereço inválido em listen"
                                      << 0 << 0 << "";
        QTest::newRow("a misspelt option") << QStringList{"--tls-certx=a.pem"} << QByteArray()
                                           << "opção desconhecida: --tls-certx (veja --help)" << 0 << 0 << "";
        QTest::newRow("a value missing") << QStringList{"--port"} << QByteArray() << "falta o valor de --port" << 0 << 0 << "";
        QTest::newRow("a value to a flag") << QStringList{"--insecure-plaintext=1"} << QByteArray()
                                           << "--insecure-plaintext não recebe valor" << 0 << 0 << "";
    }
    void theServerReadsItsSettings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, ini);
        QFETCH(QString, refusal);
        CommandLine commandLine({}, {}, server::serverCommandOptions());
        arguments = QStringList{"acc00420-server", "--config=" + iniFile(QTest::currentDataTag(), ini)} + arguments;
        if (commandLine.parse(arguments)) {
            QVERIFY2(!refusal.isEmpty() && commandLine.error().startsWith(refusal), qPrintable(commandLine.error()));
            return;
        }
        try {
            const server::AppServer::Options options = server::listenOptions(server::serverConfig(commandLine, {}));
            QVERIFY2(refusal.isEmpty(), "taken where it should be refused");
            QTEST(int(options.port), "port");
            QTEST(options.idleTimeoutMs, "idleMs");
            QTEST(options.address.toString(), "address");
        } catch (const std::invalid_argument &e) {
            QVERIFY2(!refusal.isEmpty() && QString::fromUtf8(e.what()).startsWith(refusal), e.what());
        }
    }

    // A value in the settings file is the rest of its line: a password keeps every character.
    void aSettingsFileValueIsTakenAsItStands_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("value");
        QTest::newRow("a password's own characters") << QByteArray("database-password = a,b;c\\d\"e#f\n") << R"(a,b;c\d"e#f)";
        QTest::newRow("quoted, with its spaces") << QByteArray("database-password=\"  s p  \"\n") << "  s p  ";
        QTest::newRow("a comment") << QByteArray("# database-password=x\n; database-password=y\n") << "";
        QTest::newRow("another section") << QByteArray("[login]\ndatabase-password=x\n") << "";
    }
    void aSettingsFileValueIsTakenAsItStands()
    {
        QFETCH(QByteArray, ini);
        const ConfigSource config({"--config=" + iniFile(QTest::currentDataTag(), ini)}, {}, "ACC00420_SERVER", "server");
        QTEST(config.value("database-password"), "value");
    }

    // Each program answers --help and --version, and refuses what it does not know without
    // starting; a PostgreSQL password taken from the settings file is never printed.
    void everyProgramAnswersItsCommandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        const QStringList programs{ACC00420_SERVER_PATH, BACKOFFICE_PATH, RECEIPT_TOOL_PATH, STATEMENT_TOOL_PATH};
        for (const QString &program : programs) {
            const QByteArray name = QFileInfo(program).fileName().toUtf8();
            QTest::newRow(name + " help") << program << QStringList{"--help"} << 0 << "Uso: " + QFileInfo(program).fileName();
            QTest::newRow(name + " version") << program << QStringList{"--version"} << 0 << QStringLiteral(ACC00420_VERSION);
            QTest::newRow(name + " misspelt") << program << QStringList{"--databse=x.db"} << 2 << "opção desconhecida: --databse";
        }
        QTest::newRow("server settings file missing") << QStringLiteral(ACC00420_SERVER_PATH)
                                                      << QStringList{"--config=" + m_dir.filePath("nao-existe.conf")} << 2
                                                      << "o arquivo de configuração " + m_dir.filePath("nao-existe.conf");
        QTest::newRow("server option of another command") << QStringLiteral(ACC00420_SERVER_PATH)
                                                          << QStringList{"--database=" + m_dir.filePath("x.db"), "--to=copia.db"}
                                                          << 2 << "--to vale só para o comando backup";
        QTest::newRow("server password") << QStringLiteral(ACC00420_SERVER_PATH)
                                         << QStringList{"--database=postgresql://ledger@127.0.0.1:1/acc",
                                                        "--config=" + iniFile("password", "database-password=Segr3do\n")}
                                         << 1 << "postgresql://ledger@127.0.0.1:1/acc";
    }
    void everyProgramAnswersItsCommandLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, arguments);
        QVERIFY(run.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        QTEST(run.exitCode(), "exitCode");
        QVERIFY2(output.contains(said), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Segr3do")), qPrintable(output));
    }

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
