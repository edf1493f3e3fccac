// The local engine through EmbeddedRcloneManager with the real rclone: ports, reuse (also through a script or a
// link), configuration file, logging, the flags the engine does not know, restart, stop and self-update.
// It takes some 40 s: it launches the engine some seventy times (each start reads the engine's flags and
// version first, then looks for its port every 200 ms), and each reused engine that is asked to quit
// ("core/quit") ends only 1.5 s after it answered, a delay of the engine's own that the reuse cases wait out.
// ctest-cost: 37
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <csignal>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <signal.h>

#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/engine_flags.h"
#include "controller/provider/settings_controller.h"
#include "controller/rc_credentials.h"
#include "controller/rclone_settings.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "platform/local_machine.h"
#include "platform/process_info.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/free_port.h"
#include "support/other_user.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
bool logged(const QString& text) {
    for (const LogLine& line : Global::logger().lines())
        if (line.message.contains(text)) return true;
    return false;
}

QString writeScript(const QTemporaryDir& dir, const QString& name, const QString& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
// An engine that never listens: "rcd" runs on without a port. Its other commands ("help flags", read before
// a start) answer at once, so that the test waits only on what it is about.
const QString kSleeper = QStringLiteral("[ \"$1\" = rcd ] && exec sleep 30\nexit 0");
constexpr int kStartPolls = 150;
// The longest wait for something an engine or another process has to do (end, write its log, be noticed).
constexpr int kProcessWaitMs = 30000;

// The port a start of the engine was told to listen on.
int portOf(const ChildLauncher::Start& start) {
    return start.arguments.filter(QRegularExpression("^--rc-addr=")).value(0).section(':', -1).toInt();
}
}  // namespace

// Puts a stored internal connection in place the way loading it does, without probing or selecting it.
class ConnectionControllerTestAccess {
public:
    static void setInternal(ConnectionController& controller, ConnectionRef internal) {
        controller.internalConnection_ = std::move(internal);
    }
};

class TestEmbeddedRclone : public QObject {
    Q_OBJECT
    MemoryPreferenceStore prefs;
    QTemporaryDir dir;
    std::unique_ptr<ChildLauncher> launcher;
    QString rclone;

    EmbeddedRcloneManager& manager() { return EmbeddedRcloneManager::instance(); }
    rc_credentials::Credentials credentials() {
        return rc_credentials::localEngineCredentials(*SecureSharedPreferences::instanceIfOpened());
    }
    // The running engine's "options/get", asked with its own credentials.
    ApiReply engineOptions() {
        ApiRequest r;
        r.url = QStringLiteral("http://127.0.0.1:%1/options/get").arg(manager().port);
        r.body = "{}";
        r.headers = {{"Authorization", "Basic " + (credentials().user + ":" + credentials().password).toUtf8().toBase64()},
                     {"Content-Type", "application/json"}};
        return awaitTask(API::send(r));
    }
    ConnectionRef internalAt(int port, const QString& password = QString()) {
        auto c = std::make_shared<ConnectionInfo>();
        c->isInternal = true;
        c->displayName = ConnectionInfo::kInternalDisplayName;
        c->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
        c->userName = credentials().user;
        c->password = password.isEmpty() ? credentials().password : password;
        c->useAccount = true;
        c->resetControllers();
        return c;
    }
    int versionStatus(int port) {
        return awaitTask(API::getVersion(internalAt(port))).statusCode;
    }
    bool startPlain(const QString& flags = QString(), EmbeddedRcloneManager::StartOptions options = {}) {
        return awaitTask(manager().start(QString(), flags, QString(), rclone, options));
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        rclone = RcloneEngine::executable();
        awaitTask(SecureSharedPreferences::getInstance(&prefs));
        // Polled five times a second, a start has 30 s to take its port, as long as a loaded machine may need:
        // only an engine that never listens waits that out.
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(200));
        EmbeddedRcloneManager::setPortPollsForTests(kStartPolls);
        // Beside a running Tidewell or another test: never from the product's 5582.
        EmbeddedRcloneManager::setFirstPort(freePorts(40));
    }
    void init() {
        app_wiring::resetForTests();
        EmbeddedRcloneManager::resetForTests();
        launcher = std::make_unique<ChildLauncher>();
        Global::logger().clear();
    }
    void cleanup() {
        // A start that failed says what the manager last heard of its engine.
        if (QTest::currentTestFailed() && !manager().lastStartError.isEmpty())
            qWarning("the engine manager last heard: %s", qPrintable(manager().lastStartError));
        awaitTask(manager().kill());
        launcher.reset();
    }

    void arguments_data() {
        QTest::addColumn<bool>("logOn");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("logFile");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("tail");  // after "rcd", "--rc-addr=..." and the job expiry
        QTest::newRow("nothing") << false << "" << "" << "" << "" << "" << QStringList{};
        QTest::newRow("config untrimmed") << false << "" << "" << "" << " /c.conf" << "" << QStringList{"--config", " /c.conf"};
        QTest::newRow("blank config") << false << "" << "" << "" << "  " << "" << QStringList{};
        QTest::newRow("logging off ignores level and file") << false << "DEBUG" << "/l.log" << "" << "" << "" << QStringList{};
        QTest::newRow("logging on") << true << "DEBUG" << "/l.log" << "" << "" << ""
                                    << QStringList{"--log-level", "DEBUG", "--log-file", "/l.log"};
        QTest::newRow("logging on, empty level") << true << " " << "/l.log" << "" << "" << ""
                                                 << QStringList{"--log-file", "/l.log"};
        // An empty item gives no argument (an empty one would reach the engine as a folder to serve).
        QTest::newRow("two semicolons, trailing one") << false << "" << "" << "--a;;--b;" << "" << ""
                                                      << QStringList{"--a", "--b"};
        QTest::newRow("blank flags") << false << "" << "" << "   " << "" << "" << QStringList{};
        QTest::newRow("blanks around items") << false << "" << "" << " --a ; --b" << "" << "" << QStringList{"--a", "--b"};
        QTest::newRow("a flag and its value in one item") << false << "" << "" << "--bwlimit 40M;--fast-list" << "" << ""
                                                          << QStringList{"--bwlimit", "40M", "--fast-list"};
        QTest::newRow("several flags typed without ;") << false << "" << "" << "--bwlimit 40M --s3-directory-markers"
                                                       << "" << "" << QStringList{"--bwlimit", "40M", "--s3-directory-markers"};
        QTest::newRow("quotes keep blanks together")
            << false << "" << "" << "--exclude \"my files/**\";--header 'X-Note: a  b';--x=\"q\\\"uote\";--y a\\ b" << "" << ""
            << QStringList{"--exclude", "my files/**", "--header", "X-Note: a  b", "--x=q\"uote", "--y", "a b"};
        QTest::newRow("quotes keep ; too")
            << false << "" << "" << "--user-agent \"a;b\";--exclude 'c;d';--x=e\\;f;--fast-list" << "" << ""
            << QStringList{"--user-agent", "a;b", "--exclude", "c;d", "--x=e;f", "--fast-list"};
        QTest::newRow("an open quote runs to the end of its item")
            << false << "" << "" << "--exclude 'my files;--fast-list" << "" << "" << QStringList{"--exclude", "my files", "--fast-list"};
        QTest::newRow("no shell runs") << false << "" << "" << "--x $HOME;--z `id`;--w *;--y=$(id)" << "" << ""
                                       << QStringList{"--x", "$HOME", "--z", "`id`", "--w", "*", "--y=$(id)"};
        // A word that follows no flag would reach the engine as the folder to serve.
        QTest::newRow("stray words are left out") << false << "" << "" << "stray;--y=1 more;--" << "" << ""
                                                  << QStringList{"--y=1"};
        QTest::newRow("remote-control flags are left out")
            << false << "" << "" << "--fast-list;--rc-addr=0.0.0.0:5572;--rc-no-auth;-rc_serve;--RC-USER=x;--rc-pass;y;--rc-htpasswd=/h"
            << "" << "" << QStringList{"--fast-list"};
        QTest::newRow("every flag beginning with --rc, with its value")
            << false << "" << "" << "--rc-web-gui;--RC_WEB_GUI_NO_OPEN_BROWSER=true;--rc-files /srv --fast-list;"
                                    "--rc-web-fetch-url=https://x.test;--Rc-Job-Expire-Duration 1m;--rc;--checkers 4"
            << "" << "" << QStringList{"--fast-list", "--checkers", "4"};
        QTest::newRow("quoted, it is still a remote-control flag")
            << false << "" << "" << "'--rc-serve' \"--rc-files\"=/srv --fast-list" << "" << "" << QStringList{"--fast-list"};
        QTest::newRow("password command quotes the path") << false << "" << "" << "" << "" << "pw"
                                                          << QStringList{"--password-command", "\"/Program Files/tw\" --password-command"};
    }
    void arguments() {
        QFETCH(bool, logOn);
        QFETCH(QString, level);
        QFETCH(QString, logFile);
        QFETCH(QString, flags);
        QFETCH(QString, config);
        QFETCH(QString, password);
        QFETCH(QStringList, tail);
        // No listing of the engine's flags: the flags of these rows that take a value are known as a refusal of
        // the engine would have told them, and every other flag is the engine's to judge.
        engine_flags::Table known;
        for (const char* flag : {"bwlimit", "exclude", "header", "user-agent", "checkers", "x", "y", "z", "w"})
            known.valued.insert(QString::fromLatin1(flag));
        const QStringList args =
            EmbeddedRcloneManager::buildArguments(5590, logOn, logFile, level, flags, config, password, "/Program Files/tw", known);
        QCOMPARE(args.mid(0, 2), (QStringList{"rcd", "--rc-addr=127.0.0.1:5590"}));
        QCOMPARE(args.mid(2, 2), EmbeddedRcloneManager::jobExpiryArguments());
        QCOMPARE(args.mid(4), tail);
        for (const QString& a : args) QVERIFY(!a.startsWith("--rc-user") && !a.startsWith("--rc-pass"));
    }

    void engineEnvironment_data() {
        QTest::addColumn<QString>("own");  // the user's GOGC and GOMAXPROCS; "-": none
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("threads");
        const int n = EmbeddedRcloneManager::engineThreads(QThread::idealThreadCount());
        const QString ours = n > 0 ? QString::number(n) : QString();
        QTest::newRow("none of the user's") << "-" << QString::number(EmbeddedRcloneManager::kEngineGcPercent) << ours;
        QTest::newRow("the user's pace") << "200" << "200" << "200";
        QTest::newRow("the user's collector off") << "off" << "off" << "off";
    }
    void engineEnvironment() {
        QFETCH(QString, own);
        QFETCH(QString, engine);
        QFETCH(QString, threads);
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin");
        if (own != "-") {
            environment.insert("GOGC", own);
            environment.insert("GOMAXPROCS", own);
        }
        EmbeddedRcloneManager::addEngineEnvironment(environment);
        QCOMPARE(environment.value("GOGC"), engine);
        QCOMPARE(environment.value("GOMAXPROCS"), threads);
        QCOMPARE(environment.contains("GOMAXPROCS"), !threads.isEmpty());
        QCOMPARE(environment.value("PATH"), QStringLiteral("/usr/bin"));
    }

    // Two cores are left to the program from six on; a smaller machine leaves the engine every core.
    void engineThreadsLeaveTwoCores() {
        const QList<std::pair<int, int>> cases{{1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 4}, {8, 6}, {16, 14}, {64, 62}};
        for (const auto& [cores, threads] : cases) QCOMPARE(EmbeddedRcloneManager::engineThreads(cores), threads);
    }

    // Settings of the engine's remote control in the user's environment reach no engine that Tidewell starts,
    // whatever their case; the engine's other settings do. Each one left out is named in the log, never its value.
    void remoteControlSettingsOfTheEnvironmentStayOut_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("serving the remotes") << QStringList{"RCLONE_RC_SERVE"} << QStringList{"RCLONE_RC_SERVE"};
        QTest::newRow("no auth, the user's own credentials")
            << QStringList{"RCLONE_RC_NO_AUTH", "RCLONE_RC_USER", "RCLONE_RC_PASS"}
            << QStringList{"RCLONE_RC_NO_AUTH", "RCLONE_RC_USER", "RCLONE_RC_PASS"};
        QTest::newRow("any case") << QStringList{"rclone_rc_addr", "Rclone_Rc_Web_Gui"}
                                  << QStringList{"rclone_rc_addr", "Rclone_Rc_Web_Gui"};
        QTest::newRow("the engine's other settings")
            << QStringList{"RCLONE_CONFIG_PASS", "RCLONE_FAST_LIST", "RC_SERVE", "MY_RCLONE_RC_SERVE"} << QStringList{};
    }
    void remoteControlSettingsOfTheEnvironmentStayOut() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, leftOut);
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin");
        for (const QString& name : names) environment.insert(name, "secret-value");
        EmbeddedRcloneManager::addEngineEnvironment(environment);
        for (const QString& name : names) QCOMPARE(environment.contains(name), !leftOut.contains(name));
        QCOMPARE(environment.value("PATH"), QStringLiteral("/usr/bin"));
        for (const QString& name : leftOut) QVERIFY2(logged("environment, it would change the engine's remote control: " + name), qPrintable(name));
        for (const LogLine& line : Global::logger().lines()) QVERIFY(!line.message.contains("secret-value"));
    }
    // A started engine gets the credentials of its own run, not the user's, and no other remote-control setting
    // of the user's environment.
    void theEngineGetsNoRemoteControlSettingOfTheUsersEnvironment() {
        qputenv("RCLONE_RC_SERVE", "true");
        qputenv("RCLONE_RC_USER", "someone-else");
        const auto restore = qScopeGuard([] {
            qunsetenv("RCLONE_RC_SERVE");
            qunsetenv("RCLONE_RC_USER");
        });
        QVERIFY(startPlain());
        const QProcessEnvironment environment = launcher->starts.last().environment;
        QVERIFY(!environment.contains("RCLONE_RC_SERVE"));
        QCOMPARE(environment.value("RCLONE_RC_USER"), credentials().user);
        QVERIFY(logged("remote control: RCLONE_RC_SERVE"));
        QCOMPARE(versionStatus(manager().port), 200);
    }

    void refusedGlobalFlag_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("refused");  // empty: none
        QTest::newRow("default") << "--s3-directory-markers" << "";
        QTest::newRow("address") << "--fast-list;--rc-addr=0.0.0.0:1" << "--rc-addr";
        QTest::newRow("no auth, spaced") << " --rc-no-auth " << "--rc-no-auth";
        QTest::newRow("underscores and one dash") << "-rc_htpasswd=/x" << "-rc_htpasswd";
        QTest::newRow("serve") << "--rc-serve=true" << "--rc-serve";
        QTest::newRow("the web interface") << "--rc-web-gui" << "--rc-web-gui";
        QTest::newRow("any --rc name, any case") << "--fast-list;--RC_Web_Fetch_URL=https://x.test" << "--RC_Web_Fetch_URL";
        QTest::newRow("a word of an item") << "--bwlimit 1M --rc-files /srv" << "--rc-files";
        QTest::newRow("quoted") << "\"--rc-no-auth\"" << "--rc-no-auth";
        QTest::newRow("a value that names rc is no flag") << "--exclude rc*;--include=--rc-x" << "";
    }
    void refusedGlobalFlag() {
        QFETCH(QString, flags);
        QFETCH(QString, refused);
        const std::optional<QString> found = EmbeddedRcloneManager::refusedGlobalFlag(flags);
        QCOMPARE(found.value_or(QString()), refused);
    }

    void unclosedQuotes_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("open");
        QTest::newRow("none") << "--exclude 'a b';--x \"c d\"" << false;
        QTest::newRow("single") << "--exclude 'a b" << true;
        QTest::newRow("double, in a later item") << "--fast-list;--x \"c d" << true;
        QTest::newRow("an escaped quote closes nothing") << "--x \"c\\\"" << true;
        QTest::newRow("an escaped quote opens nothing") << "--x \\'c" << false;
    }
    void unclosedQuotes() {
        QFETCH(QString, flags);
        QFETCH(bool, open);
        QCOMPARE(EmbeddedRcloneManager::globalFlagsHaveUnclosedQuote(flags), open);
    }

    // Which words are flags or their values is the engine's own listing of its flags.
    void strayWords_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("stray");  // the first one; empty: none
        QTest::newRow("an on/off flag takes no word") << "--fast-list true" << "true";
        QTest::newRow("in the next item too") << "--fast-list;true" << "true";
        QTest::newRow("its value after =") << "--fast-list=true;--checkers=4" << "";
        QTest::newRow("a flag's value") << "--bwlimit 40M;--checkers 4;--max-depth -1" << "";
        QTest::newRow("after a value") << "--checkers 4 8" << "8";
        QTest::newRow("a value given with =") << "--checkers=4 8" << "8";
        QTest::newRow("a counting flag") << "-v 2" << "2";
        QTest::newRow("one-letter flags together") << "-vP;-vv" << "";
        QTest::newRow("a one-letter flag with a value") << "-f '+ *.txt'" << "";
        QTest::newRow("a quoted ; stays in its value") << "--user-agent \"a;b\"" << "";
        QTest::newRow("after --") << "--fast-list -- x" << "--";
        QTest::newRow("a word alone") << "folder" << "folder";
        QTest::newRow("an unknown flag is the engine's to judge") << "--no-such-flag 1" << "";
        // Whether an unknown flag takes a value is not known: a word in an item of its own is none.
        QTest::newRow("a word in its own item after an unknown flag") << "--s3-directory-markers;/home" << "/home";
    }
    // The flag listing is read before a start: an executable that never answers is given up on (and killed)
    // after the time-out, so that it cannot hold the start up for good.
    void aCommandThatHangsIsGivenUp() {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("hanging.pid");
        const QString hanging = writeScript(dir, "hanging", "echo $$ > '" + pidFile + "'\nexec sleep 600");
        SystemLocalMachine machine;
        // The test's own far longer limit: it ends the command, which then has not been given up on.
        QTimer testLimit;
        testLimit.setSingleShot(true);
        QObject::connect(&testLimit, &QTimer::timeout, [&] {
            QFile f(pidFile);
            if (f.open(QIODevice::ReadOnly)) ::kill(pid_t(f.readAll().trimmed().toLongLong()), SIGKILL);
        });
        testLimit.start(20000);
        bool gaveUp = false;
        try {
            awaitTask(machine.run(hanging, {QStringLiteral("help"), QStringLiteral("flags")}, 300));
        } catch (const CommandStartError& e) {
            gaveUp = QString::fromUtf8(e.what()).contains("did not end within 300 ms");
        }
        QVERIFY2(testLimit.isActive(), "the command ran until the test ended it");
        testLimit.stop();
        QVERIFY(gaveUp);
        // A command that ends in time is not touched by its time-out.
        const CommandResult quick = awaitTask(machine.run(rclone, {QStringLiteral("version")}, 20000));
        QCOMPARE(quick.exitCode, 0);
    }
    void strayWords() {
        QFETCH(QString, flags);
        QFETCH(QString, stray);
        const engine_flags::Table table = awaitTask(engine_flags::forExecutable(rclone));
        QVERIFY(table.valued.contains("bwlimit") && table.plain.contains("fast-list"));
        QCOMPARE(EmbeddedRcloneManager::strayGlobalFlagWord(flags, table).value_or(QString()), stray);
    }

    // Stored flags with stray words start the engine without them, each with a warning; a quoted ";" reaches
    // the engine inside its value.
    void theStartLeavesStrayWordsOut() {
        QVERIFY(startPlain(QStringLiteral("--fast-list true;--user-agent \"a;b\";--bwlimit 40M extra")));
        const QStringList args = launcher->starts.last().arguments;
        QCOMPARE(args.mid(4), (QStringList{"--fast-list", "--user-agent", "a;b", "--bwlimit", "40M"}));
        QVERIFY(logged("Global flag word left out, it is neither a flag nor the value of one: true"));
        QVERIFY(logged("Global flag word left out, it is neither a flag nor the value of one: extra"));
        const ApiReply reply = engineOptions();
        QCOMPARE(reply.statusCode, 200);
        QCOMPARE(QString::fromStdString(reply.jsonObject().at("main").at("UserAgent").get<std::string>()), QStringLiteral("a;b"));
    }

    void loggedArgumentsHideSecrets() {
        const QString shown = EmbeddedRcloneManager::loggableArguments(
            {"rcd", "--rc-pass=hunter2", "--s3-secret-access-key=abcd", "--drive-token", "tok", "--fast-list", "--API-KEY=xy"});
        QCOMPARE(shown, QStringLiteral("[rcd, --rc-pass=, --s3-secret-access-key=****, --drive-token, ***, --fast-list, --API-KEY=**]"));
    }

    void settingsForTheStart() {
        MemoryPreferenceStore p;
        RcloneSettings s = rclone_settings::loadRcloneSettings(p);
        QCOMPARE(s.logEnabled, false);
        QCOMPARE(s.logFilePath, QString());
        QCOMPARE(s.globalFlags, QStringLiteral("--s3-directory-markers"));
        p.setBool("kelvo.rcloneLogEnabled", true);
        p.setString("kelvo.rcloneLogFolder", "");
        p.setString("kelvo.rcloneLogLevel", "INFO");
        p.setString("kelvo.rcloneGlobalFlags", "");
        p.setString("kelvo.rcloneConfigLocation", "/c.conf");
        p.setString("kelvo.rcloneLocation", "/bin/rclone");
        s = rclone_settings::loadRcloneSettings(p);
        QVERIFY(s.logFilePath.endsWith("/rclone.log"));
        QCOMPARE(s.logLevel, QStringLiteral("INFO"));
        QCOMPARE(s.globalFlags, QString());
        QCOMPARE(s.configPath, QStringLiteral("/c.conf"));
        QCOMPARE(s.rclonePath, QStringLiteral("/bin/rclone"));
    }

    // The executable the start used is a setting like any other: the settings show it, and restoring the
    // defaults clears it from the store.
    void theStartRecordsTheExecutableAsASetting() {
        SettingsController::resetForTests();
        prefs.remove(QStringLiteral("kelvo.rcloneLocation"));
        SettingsController& settings = SettingsController::factory(prefs, *SecureSharedPreferences::instanceIfOpened());
        awaitTask(settings.loadSettings());
        QVERIFY(startPlain());
        const QString used = launcher->starts.last().program;
        QVERIFY(!used.isEmpty());
        QCOMPARE(settings.state().localRcloneLocation, used);
        QCOMPARE(prefs.getString(QStringLiteral("kelvo.rcloneLocation")), std::optional<QString>(used));
        settings.restoreAll();
        QCOMPARE(prefs.getString(QStringLiteral("kelvo.rcloneLocation")).value_or(QStringLiteral("absent")), QString());
        SettingsController::resetForTests();
    }

    void busyPortMovesTheEngineAndTheConnection() {
        QTcpServer blocker;
        const int first = EmbeddedRcloneManager::getAvailablePort();
        QVERIFY(blocker.listen(QHostAddress::LocalHost, quint16(first)));
        const int expected = EmbeddedRcloneManager::getAvailablePort();
        QVERIFY(expected > first);

        QVERIFY(startPlain());
        QCOMPARE(manager().port, expected);
        QCOMPARE(versionStatus(expected), 200);
        // The credentials travel in the environment, not on the command line.
        const ChildLauncher::Start& s = launcher->starts.last();
        QCOMPARE(s.environment.value("RCLONE_RC_USER"), credentials().user);
        QCOMPARE(s.environment.value("RCLONE_RC_PASS"), credentials().password);
        // The engine's collector keeps its heap near what it holds, unless the user's environment sets its pace.
        QCOMPARE(s.environment.value("GOGC"), qEnvironmentVariableIsSet("GOGC") ? qEnvironmentVariable("GOGC") : QString::number(EmbeddedRcloneManager::kEngineGcPercent));
        QVERIFY(!s.arguments.join(' ').contains(credentials().password));
        QVERIFY(!s.arguments.contains("--config"));
        QVERIFY(logged("Config file not found: "));
        QVERIFY(logged("Using default config file location"));
        QCOMPARE(prefs.getString("kelvo.rcloneLocation"), std::optional<QString>(rclone));
        for (const LogLine& line : Global::logger().lines()) QVERIFY(!line.message.contains(credentials().password));

        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(manager().port)));
        QCOMPARE(ConnectionController::instance().internalConnection()->remoteAddress,
                 QStringLiteral("http://127.0.0.1:%1").arg(expected));

        const qint64 pid = *manager().process;
        awaitTask(manager().kill());
        QCOMPARE(manager().port, -1);
        QVERIFY(!launcher->running(pid));
        QVERIFY(!EmbeddedRcloneManager::_isPortInUse(expected));
    }

    void existingConfigFileAndLogging_data() {
        QTest::addColumn<bool>("logOn");
        QTest::newRow("logging on") << true;
        QTest::newRow("logging off") << false;
    }
    void existingConfigFileAndLogging() {
        QFETCH(bool, logOn);
        const QString config = dir.filePath("rclone.conf");
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[mem]\ntype = memory\n");
        f.close();
        const QString logFile = dir.filePath("engine.log");
        QFile::remove(logFile);
        prefs.remove(EmbeddedRcloneManager::kWrittenLogKey);
        QFile old(logFile);  // a file that was there before is the user's: the engine appends to it
        if (logOn) {
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD RUN\n");
            old.close();
        }
        QVERIFY(awaitTask(manager().start(config, QString(), logFile, rclone, {.logEnabled = logOn, .logLevel = "DEBUG"})));
        const QStringList args = launcher->starts.last().arguments;
        QCOMPARE(args.mid(args.indexOf("--config"), 2), (QStringList{"--config", config}));
        QCOMPARE(args.contains("--log-file"), logOn);
        QCOMPARE(args.contains("--log-level"), logOn);
        const auto [status, remotes] = [&] {
            RcloneEngine::Options none;
            Q_UNUSED(none);
            ApiRequest r;
            r.url = QStringLiteral("http://127.0.0.1:%1/config/listremotes").arg(manager().port);
            r.body = "{}";
            r.headers = {{"Authorization", "Basic " + (credentials().user + ":" + credentials().password).toUtf8().toBase64()},
                         {"Content-Type", "application/json"}};
            const ApiReply reply = awaitTask(API::send(r));
            return std::pair{reply.statusCode, reply.jsonObject()};
        }();
        QCOMPARE(status, 200);
        QCOMPARE(dumpJson(remotes.at("remotes")), QStringLiteral("[\"mem\"]"));
        if (logOn) {
            QVERIFY(waitUntil([&] { return QFileInfo(logFile).size() > 0; }, kProcessWaitMs));
            QFile log(logFile);
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray text = log.readAll();
            QVERIFY(text.startsWith("OLD RUN\n"));
            QVERIFY(text.size() > 8);
        } else {
            QVERIFY(!QFileInfo::exists(logFile));
        }
    }

    // The log file that our own start made begins afresh at the next start; one chosen in the settings that
    // was there before is never deleted.
    void onlyALogOfOursStartsAfresh() {
        prefs.remove(EmbeddedRcloneManager::kWrittenLogKey);
        const QString ours = dir.filePath("ours.log"), users = dir.filePath("users.log");
        QFile::remove(ours);
        QFile user(users);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("KEEP ME\n");
        user.close();
        const auto startWith = [&](const QString& logFile) {
            return awaitTask(manager().start(QString(), QString(), logFile, rclone, {.logEnabled = true, .logLevel = "DEBUG"}));
        };
        const auto content = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(startWith(ours));
        QVERIFY(waitUntil([&] { return QFileInfo(ours).size() > 0; }, kProcessWaitMs));
        awaitTask(manager().kill());
        QFile mark(ours);
        QVERIFY(mark.open(QIODevice::Append));
        mark.write("EARLIER RUN\n");
        mark.close();
        for (int round = 0; round < 2; ++round) {
            QVERIFY(startWith(ours));
            QVERIFY(waitUntil([&] { return QFileInfo(ours).size() > 0; }, kProcessWaitMs));
            QVERIFY(!content(ours).contains("EARLIER RUN"));
            awaitTask(manager().kill());
            QVERIFY(startWith(users));
            QVERIFY(waitUntil([&] { return content(users).size() > 8; }, kProcessWaitMs));
            QVERIFY(content(users).startsWith("KEEP ME\n"));
            awaitTask(manager().kill());
        }
    }

    // The engine's error output, all of "-vv" here, stays within its bound while the engine runs, and its file
    // goes when the engine ends, also one of an engine that ended while nothing watched it.
    void theEngineOutputIsBoundedAndRemoved() {
        EmbeddedRcloneManager::setOutputBoundsForTests(16 * 1024, 4 * 1024, std::chrono::milliseconds(50));
        const int unseen = EmbeddedRcloneManager::getAvailablePort() + 30;
        QFile left(EmbeddedRcloneManager::outputFilePath(unseen));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("an engine that ended unseen\n");
        left.close();
        QVERIFY(startPlain(QStringLiteral("-vv")));
        QVERIFY(!QFileInfo::exists(EmbeddedRcloneManager::outputFilePath(unseen)));
        const QString output = EmbeddedRcloneManager::outputFilePath(manager().port);
        qint64 largest = 0;
        for (int i = 0; i < 400; ++i) {
            QCOMPARE(versionStatus(manager().port), 200);
            largest = std::max(largest, QFileInfo(output).size());
        }
        QVERIFY2(largest < 64 * 1024, qPrintable(QString::number(largest)));
        // cut back at the next look
        QVERIFY2(waitUntil([&] { return QFileInfo(output).size() <= 16 * 1024 + 8 * 1024; }),
                 qPrintable(QString::number(QFileInfo(output).size())));
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray text = kept.readAll();
        QVERIFY(text.contains("rc: \"core/version\""));  // still written to after it was cut
        QVERIFY(!text.contains('\0'));
        kept.close();
        awaitTask(manager().kill());
        QVERIFY(!QFileInfo::exists(output));
        // An engine that ends from outside takes its file with it too.
        EmbeddedRcloneManager::setWatchIntervalForTests(std::chrono::milliseconds(50));
        QVERIFY(startPlain());
        const QString second = EmbeddedRcloneManager::outputFilePath(manager().port);
        QVERIFY(QFileInfo::exists(second));
        ::kill(pid_t(*manager().process), SIGKILL);
        QVERIFY(waitUntil([&] { return manager().port == -1; }, kProcessWaitMs));
        QVERIFY(!QFileInfo::exists(second));
        EmbeddedRcloneManager::setOutputBoundsForTests(EmbeddedRcloneManager::kOutputLimit, EmbeddedRcloneManager::kOutputKeep,
                                                       std::chrono::milliseconds(30000));
    }

    // Which flags of the stored ones the engine (by its own listing) does not know, or refused before: they are
    // left out, each with the word after it that is no flag.
    void flagsTheEngineDoesNotKnow_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("passed");
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("the default flag, a stray word after it") << "--s3-directory-markers;/home;--fast-list" << QStringList{}
                                                                << QStringList{"--fast-list"} << QStringList{"--s3-directory-markers"};
        QTest::newRow("a word after it in its item") << "--s3-directory-markers /home;--checkers 8" << QStringList{}
                                                    << QStringList{"--checkers", "8"}
                                                    << QStringList{"--s3-directory-markers", "/home"};
        QTest::newRow("with its value after =") << "--no-such-flag=1;-v" << QStringList{} << QStringList{"-v"}
                                               << QStringList{"--no-such-flag=1"};
        QTest::newRow("a one-letter flag it does not know") << "-vZ;--fast-list" << QStringList{} << QStringList{"--fast-list"}
                                                           << QStringList{"-vZ"};
        QTest::newRow("refused before, however written") << "--S3_Directory_Markers;--fast-list"
                                                        << QStringList{"--s3-directory-markers"} << QStringList{"--fast-list"}
                                                        << QStringList{"--S3_Directory_Markers"};
    }
    void flagsTheEngineDoesNotKnow() {
        QFETCH(QString, flags);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, passed);
        QFETCH(QStringList, leftOut);
        const engine_flags::Table table = awaitTask(engine_flags::forExecutable(rclone));
        QVERIFY(!table.isEmpty());
        QStringList gone;
        QCOMPARE(EmbeddedRcloneManager::globalFlagArguments(flags, table, refused, &gone), passed);
        QCOMPARE(gone, leftOut);
    }

    // The engine is launched once per start when it lacks a flag that can be known beforehand (its own listing
    // of flags, else a refusal of this version remembered), with one line in the log; and a stray word reaches
    // it on no launch: the first, the one after a refusal, a restart's.
    void flagsTheEngineLacksAreKnownBeforeTheLaunch_data() {
        QTest::addColumn<bool>("listed");        // the engine's flags can be listed; else a wrapper refuses "help"
        QTest::addColumn<QString>("remembered"); // a refusal remembered: "", "this version", "another version"
        QTest::addColumn<bool>("restart");       // launched by a restart of a running engine
        QTest::addColumn<int>("launches");
        QTest::newRow("listed") << true << "" << false << 1;
        QTest::newRow("listed, a restart") << true << "" << true << 1;
        QTest::newRow("not listed, refused before by this version") << false << "this version" << false << 1;
        QTest::newRow("not listed, refused now") << false << "" << false << 2;
        QTest::newRow("not listed, refused before by another version") << false << "another version" << false << 2;
        QTest::newRow("not listed, refused now, a restart") << false << "" << true << 2;
    }
    void flagsTheEngineLacksAreKnownBeforeTheLaunch() {
        QFETCH(bool, listed);
        QFETCH(QString, remembered);
        QFETCH(bool, restart);
        QFETCH(int, launches);
        const QString flags = QStringLiteral("--s3-directory-markers;/home;--fast-list");
        const QString engine =
            listed ? rclone : writeScript(dir, "unlisted", "case \"$1\" in help) exit 1;; esac\nexec '" + rclone + "' \"$@\"");
        const QString version = awaitTask(EmbeddedRcloneManager::engineVersion(engine));
        QVERIFY2(version.startsWith(QLatin1String("rclone v")), qPrintable(version));
        prefs.remove(EmbeddedRcloneManager::kRefusedFlagsKey);
        if (remembered == "this version")
            prefs.setStringList(EmbeddedRcloneManager::kRefusedFlagsKey, {version, "--s3-directory-markers"});
        if (remembered == "another version")
            prefs.setStringList(EmbeddedRcloneManager::kRefusedFlagsKey, {"rclone v0.0.1", "--s3-directory-markers"});
        if (restart) QVERIFY(awaitTask(manager().start(QString(), QStringLiteral("--checkers 4"), QString(), engine)));
        const qsizetype before = launcher->starts.size();
        Global::logger().clear();

        if (restart) QVERIFY(awaitTask(manager().restart(false, QString(), QString(), flags, QString(), engine)));
        else QVERIFY(awaitTask(manager().start(QString(), flags, QString(), engine)));
        QCOMPARE(launcher->starts.size() - before, launches);
        for (qsizetype i = before; i < launcher->starts.size(); ++i)
            QVERIFY2(!launcher->starts[i].arguments.contains("/home"), qPrintable(launcher->starts[i].arguments.join(' ')));
        const QStringList last = launcher->starts.last().arguments;
        QVERIFY(!last.contains("--s3-directory-markers"));
        QVERIFY(last.contains("--fast-list"));
        QCOMPARE(versionStatus(manager().port), 200);
        QVERIFY(logged("Global flag word left out, it is neither a flag nor the value of one: /home"));
        if (launches == 1) {
            QVERIFY(logged("Starting rclone without --s3-directory-markers, which "));
            QVERIFY(!logged("Retrying without"));
        } else {
            QVERIFY(logged("Retrying without --s3-directory-markers"));
            // Remembered for this version: the next start launches it once.
            QCOMPARE(prefs.getStringList(EmbeddedRcloneManager::kRefusedFlagsKey),
                     std::optional<QStringList>(QStringList{version, "--s3-directory-markers"}));
            awaitTask(manager().kill());
            QVERIFY(awaitTask(manager().start(QString(), flags, QString(), engine)));
            QCOMPARE(launcher->starts.size() - before, launches + 1);
            QVERIFY(!launcher->starts.last().arguments.contains("--s3-directory-markers"));
            QVERIFY(!launcher->starts.last().arguments.contains("/home"));
        }
        prefs.remove(EmbeddedRcloneManager::kRefusedFlagsKey);
        prefs.remove(EmbeddedRcloneManager::kValuedFlagsKey);
    }

    // Without a listing of the engine's flags (its "help" fails), a word after a flag reaches the engine only as
    // the value of a flag known to take one: this version said so when it refused a start ("flag needs an
    // argument", or it took the next flag for the value), now or before. No launch gets a stray word, and the
    // log names each one left out. What the engine makes of the flags is read from the engine.
    void withoutAListingAWordAfterAFlagIsAValueOnlyWhenKnown_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("rememberedValued");  // this version said before that --checkers takes a value
        QTest::addColumn<int>("launches");
        QTest::addColumn<QStringList>("passed");    // the global flags of the last launch
        QTest::addColumn<QStringList>("stray");     // words left out as stray at the first launch
        QTest::newRow("an on/off flag and a folder") << "--fast-list /home" << false << 1 << QStringList{"--fast-list"}
                                                     << QStringList{"/home"};
        QTest::newRow("a value after = and a folder") << "--checkers=8 /home" << false << 1 << QStringList{"--checkers=8"}
                                                      << QStringList{"/home"};
        QTest::newRow("a value, the next flag taken for it") << "--checkers 8;--fast-list" << false << 2
                                                             << QStringList{"--checkers", "8", "--fast-list"} << QStringList{"8"};
        QTest::newRow("a value, none after the flag") << "--fast-list;--checkers 8" << false << 2
                                                      << QStringList{"--fast-list", "--checkers", "8"} << QStringList{"8"};
        QTest::newRow("a value this version asked for before") << "--checkers 8;--fast-list" << true << 1
                                                               << QStringList{"--checkers", "8", "--fast-list"} << QStringList{};
        QTest::newRow("a value known, a folder after it") << "--checkers 8 /home" << true << 1
                                                          << QStringList{"--checkers", "8"} << QStringList{"/home"};
    }
    void withoutAListingAWordAfterAFlagIsAValueOnlyWhenKnown() {
        QFETCH(QString, flags);
        QFETCH(bool, rememberedValued);
        QFETCH(int, launches);
        QFETCH(QStringList, passed);
        QFETCH(QStringList, stray);
        const QString engine = writeScript(dir, "unlisted", "case \"$1\" in help) exit 1;; esac\nexec '" + rclone + "' \"$@\"");
        const QString version = awaitTask(EmbeddedRcloneManager::engineVersion(engine));
        prefs.remove(EmbeddedRcloneManager::kValuedFlagsKey);
        if (rememberedValued) prefs.setStringList(EmbeddedRcloneManager::kValuedFlagsKey, {version, "--checkers"});
        const auto forget = qScopeGuard([&] { prefs.remove(EmbeddedRcloneManager::kValuedFlagsKey); });
        QVERIFY(awaitTask(manager().start(QString(), flags, QString(), engine)));
        QCOMPARE(launcher->starts.size(), launches);
        QCOMPARE(launcher->starts.last().arguments.mid(4), passed);
        for (const ChildLauncher::Start& start : launcher->starts)
            QVERIFY2(!start.arguments.contains("/home"), qPrintable(start.arguments.join(' ')));
        for (const QString& word : stray)
            QVERIFY2(logged("Global flag word left out, it is neither a flag nor the value of one: " + word), qPrintable(word));
        QVERIFY(logged("The engine's flags are not known"));
        // The engine took the value, and serves no folder.
        const ApiReply reply = engineOptions();
        QCOMPARE(reply.statusCode, 200);
        if (flags.contains("checkers")) QCOMPARE(reply.jsonObject().at("main").at("Checkers").get<int>(), 8);
        if (launches > 1)
            QCOMPARE(prefs.getStringList(EmbeddedRcloneManager::kValuedFlagsKey),
                     std::optional<QStringList>(QStringList{version, "--checkers"}));
    }

    // The engine's listing of its flags is read again at the next start when it could not be read; a listing
    // that this executable gave before stands in for one it cannot give now.
    void aListingThatCannotBeReadNow() {
        const QString marker = dir.filePath("no-listing-now");
        const QString engine = writeScript(dir, "sometimes-listed",
                                           "[ -e '" + marker + "' ] && [ \"$1\" = help ] && exit 1\nexec '" + rclone + "' \"$@\"");
        const QString never = writeScript(dir, "never-listed", "case \"$1\" in help) exit 1;; esac\nexec '" + rclone + "' \"$@\"");
        QFile::remove(marker);
        const auto cleanUp = qScopeGuard([&] { QFile::remove(marker); });

        QVERIFY(!awaitTask(engine_flags::forExecutable(never)).listed);
        QVERIFY(!engine_flags::cached(never));  // not kept for the run: asked again next time
        QVERIFY(logged("The engine's flags are not known (\"help flags\" ended with 1 and listed no flag)"));

        const engine_flags::Table listed = awaitTask(engine_flags::forExecutable(engine));
        QVERIFY(listed.listed && listed.valued.contains("checkers") && listed.plain.contains("fast-list"));
        QVERIFY(QFile(marker).open(QIODevice::WriteOnly));
        engine_flags::forgetTablesForTests();
        Global::logger().clear();
        const engine_flags::Table remembered = awaitTask(engine_flags::forExecutable(engine));
        QVERIFY(logged("the listing it gave before is used"));
        QVERIFY(remembered.listed);
        QCOMPARE(remembered.valued, listed.valued);
        QCOMPARE(remembered.plain, listed.plain);
    }

    // The words of the stored flags that name a flag this rclone does not know (by its listing).
    void unknownGlobalFlags_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("unknown");
        QTest::newRow("none") << "--fast-list;--checkers 8;-vP" << QStringList{};
        QTest::newRow("one, with its value") << "--fast-list;--no-such-flag=1;--checkers 8" << QStringList{"--no-such-flag"};
        QTest::newRow("two, once each") << "--nope;-Z;--nope 2" << QStringList{"--nope", "-Z"};
        QTest::newRow("a flag of the remote control is refused, not unknown") << "--rc-nope" << QStringList{};
        QTest::newRow("a value that looks like a flag") << "--exclude=--nope;--user-agent --nope" << QStringList{};
    }
    void unknownGlobalFlags() {
        QFETCH(QString, flags);
        QFETCH(QStringList, unknown);
        const engine_flags::Table table = awaitTask(engine_flags::forExecutable(rclone));
        QCOMPARE(EmbeddedRcloneManager::unknownGlobalFlags(flags, table), unknown);
        // Without a listing nothing is known not to exist.
        QCOMPARE(EmbeddedRcloneManager::unknownGlobalFlags(flags, engine_flags::Table{}), QStringList{});
    }

    void anEngineThatNeverTakesItsPortIsStopped() {
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(30));
        EmbeddedRcloneManager::setPortPollsForTests(EmbeddedRcloneManager::kPortPolls);
        const QString sleeper = writeScript(dir, "sleeper", kSleeper);
        const bool started = awaitTask(manager().start(QString(), "--s3-directory-markers", QString(), sleeper));
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(200));
        EmbeddedRcloneManager::setPortPollsForTests(kStartPolls);
        QVERIFY(!started);
        QCOMPARE(launcher->starts.size(), 2);
        QCOMPARE(launcher->starts[1].arguments.mid(0, 2), launcher->starts[0].arguments.mid(0, 2));  // same port
        QVERIFY(!launcher->starts[1].arguments.contains("--s3-directory-markers"));
        QVERIFY(waitUntil(
            [&] { return !launcher->running(launcher->starts[0].pid) && !launcher->running(launcher->starts[1].pid); },
            kProcessWaitMs));
        QCOMPARE(manager().port, -1);
        QVERIFY(logged("Failed to start rclone on port "));
        QCOMPARE(prefs.getString("kelvo.rcloneLocation"), std::optional<QString>(sleeper));
    }

    void aRunningEngineIsReusedAndAskedToQuit() {
        QVERIFY(startPlain());
        const int port = manager().port;
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(port)));
        const qint64 pid = *manager().process;

        EmbeddedRcloneManager::resetForTests();  // as a new run of the application
        QVERIFY(startPlain());
        QCOMPARE(manager().port, port);
        QVERIFY(!manager().process.has_value());
        QCOMPARE(launcher->starts.size(), 1);
        QVERIFY(logged("Rclone is already running on port "));

        awaitTask(manager().kill());  // "core/quit", not a signal
        QVERIFY(waitUntil([&] { return !launcher->running(pid); }, kProcessWaitMs));
        QVERIFY(!EmbeddedRcloneManager::_isPortInUse(port));
    }

    // A further window takes the main instance's engine and never ends it: its kill (what a restart, a
    // self-update or an end of that window would call) leaves the engine running and answering, and stops no
    // job on it.
    void aFurtherWindowsKillNeverEndsTheEngine() {
        QVERIFY(startPlain());
        const int port = manager().port;
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(port)));
        const qint64 pid = *manager().process;

        EmbeddedRcloneManager::resetForTests();  // the further window's
        manager().startsEngine = false;
        QVERIFY(startPlain());
        QCOMPARE(manager().port, port);
        QCOMPARE(launcher->starts.size(), 1);
        int stops = 0;
        EmbeddedRcloneManager::beforeEngineEnds() = [&stops]() -> QCoro::Task<void> {
            ++stops;
            co_return;
        };
        awaitTask(manager().kill());
        QTest::qWait(500);
        QVERIFY(launcher->running(pid));
        QCOMPARE(versionStatus(port), 200);
        QCOMPARE(stops, 0);
        QVERIFY(logged("A further window does not end the main window's engine"));
    }

    // The configured location runs the engine through a script or a link (a launcher, as snap's is): the engine
    // is still the process this application started, and the next run reuses it.
    void anEngineStartedThroughAScriptOrALinkIsReused_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("a script that becomes the engine") << "script";
        QTest::newRow("a script that runs the engine as its child") << "parent script";
        QTest::newRow("a link to rclone") << "link";
        QTest::newRow("a link to a launcher") << "link to a launcher";
    }
    void anEngineStartedThroughAScriptOrALinkIsReused() {
        QFETCH(QString, location);
        QString path;
        if (location == "script") path = writeScript(dir, "via-script", "exec '" + rclone + "' \"$@\"");
        if (location == "parent script") path = writeScript(dir, "via-parent", "'" + rclone + "' \"$@\"");
        if (location == "link") {
            path = dir.filePath("rclone-link");
            QFile::remove(path);
            QVERIFY(QFile::link(rclone, path));
        }
        if (location == "link to a launcher") {
            path = dir.filePath("launcher-link");
            QFile::remove(path);
            QVERIFY(QFile::link(writeScript(dir, "launcher", "exec '" + rclone + "' \"$@\""), path));
        }
        QVERIFY(awaitTask(manager().start(QString(), QString(), QString(), path)));
        const int port = manager().port;
        const qint64 engine = *manager().process;
        QVERIFY(process_info::listensOn(engine, port));
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(port)));

        EmbeddedRcloneManager::resetForTests();  // as a new run of the application
        QVERIFY(manager().isOwnEngineAt(port));
        QVERIFY(awaitTask(manager().start(QString(), QString(), QString(), path)));
        QCOMPARE(manager().port, port);
        QCOMPARE(launcher->starts.size(), 1);
        QVERIFY(logged("Rclone is already running on port "));
        awaitTask(manager().kill());  // asked to quit: the engine ends, and a script waiting for it
        QVERIFY(waitUntil([&] { return !process_info::isAlive(engine); }, kProcessWaitMs));
        QVERIFY(waitUntil([&] { return !launcher->running(launcher->starts[0].pid); }, kProcessWaitMs));
    }

    // Another program that answers on the stored port never sees the credentials, whatever the record says:
    // a new engine starts on a free port.
    void anImpostorOnTheStoredPortGetsNoCredentials_data() {
        QTest::addColumn<QString>("recorded");
        QTest::newRow("nothing recorded") << "none";
        // The recorded id, given since to another process (without the recorded start mark), that listens there.
        QTest::newRow("a process of another executable on that port") << "this test";
        QTest::newRow("our engine, on another port") << "engine elsewhere";
        QTest::newRow("a process that has ended") << "ended";
    }
    void anImpostorOnTheStoredPortGetsNoCredentials() {
        QFETCH(QString, recorded);
        StubEngine impostor;
        StubResponse version;
        version.body = "{\"version\":\"v1.60.1\",\"os\":\"linux\"}";
        impostor.on("core/version", version);
        qint64 pid = 0;
        if (recorded == "this test") {
            pid = QCoreApplication::applicationPid();
        } else if (recorded == "engine elsewhere") {
            QVERIFY(startPlain());
            pid = *manager().process;
            EmbeddedRcloneManager::resetForTests();
        } else if (recorded == "ended") {
            QProcess ended;
            ended.start(QStringLiteral("true"));
            QVERIFY(ended.waitForFinished(5000));
            pid = ended.processId() ? ended.processId() : 999999;
        }
        prefs.remove(EmbeddedRcloneManager::kRecordedPidKey);
        prefs.remove(EmbeddedRcloneManager::kRecordedPortKey);
        if (pid) {
            prefs.setInt(EmbeddedRcloneManager::kRecordedPidKey, pid);
            prefs.setInt(EmbeddedRcloneManager::kRecordedPortKey, impostor.port());
        }
        // As a new run of the application finds it: stored, not yet selected.
        auto& connections = ConnectionController::instance();
        ConnectionControllerTestAccess::setInternal(connections, internalAt(impostor.port()));
        const qsizetype startsBefore = launcher->starts.size();

        QVERIFY(startPlain());
        QVERIFY(manager().port != impostor.port());
        QCOMPARE(launcher->starts.size(), startsBefore + 1);
        QCOMPARE(versionStatus(manager().port), 200);
        for (const StubRequest& request : impostor.requests())
            QVERIFY2(!request.headers.contains("authorization"), request.path.constData());
        QVERIFY(impostor.requests().isEmpty());
    }

    // Another local user runs an engine that accepts our credentials, and the record names its process, its
    // start and its port, which it holds: the system shows it listening there to a test run as root, so only
    // its owner tells it apart. It is not taken for ours; a new engine starts on another port.
    void anEngineOfAnotherUserOnTheRecordedPortIsNotOurs() {
        if (const QString why = OtherUserProcess::whyNot(); !why.isEmpty()) QSKIP(qPrintable(why));
        QTemporaryDir strangers;
        QVERIFY(QFile::setPermissions(strangers.path(), QFileDevice::Permissions(0x7777)));
        const int port = freePorts(1);
        QProcessEnvironment env;
        env.insert(QStringLiteral("RCLONE_RC_USER"), credentials().user);
        env.insert(QStringLiteral("RCLONE_RC_PASS"), credentials().password);
        OtherUserProcess engine(rclone,
                                {QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port), QStringLiteral("--config"),
                                 strangers.filePath(QStringLiteral("rclone.conf")), QStringLiteral("--cache-dir"),
                                 strangers.filePath(QStringLiteral("cache"))},
                                env);
        QVERIFY(engine.process.waitForStarted(10000));
        QVERIFY2(waitUntil([&] { return versionStatus(port) == 200; }, kProcessWaitMs), "the other user's engine did not answer");
        const qint64 pid = engine.process.processId();
        QVERIFY(!process_info::isOwnedByThisUser(pid));
        QVERIFY(process_info::listensOn(pid, port));
        EmbeddedRcloneManager::recordEngine(prefs, pid, port);
        ConnectionControllerTestAccess::setInternal(ConnectionController::instance(), internalAt(port));

        QVERIFY(!manager().isOwnEngineAt(port));
        QVERIFY(startPlain());
        QVERIFY(manager().port != port);
        QCOMPARE(launcher->starts.size(), 1);
        QVERIFY(logged(QStringLiteral("The program on port %1 is not the engine Tidewell started").arg(port)));
        awaitTask(manager().kill());
        QCOMPARE(engine.process.state(), QProcess::Running);  // left alone
    }

    // Another local user who binds the engine's port in the moment after the engine's process appears: the
    // port is not taken for the engine, that engine is stopped, and the engine starts on another port. The
    // other program never receives a request.
    void aPortTakenRightAfterTheStartIsLeft() {
        QTcpServer thief;
        int taken = -1;
        launcher->afterStart = [&](const ChildLauncher::Start& start) {
            if (taken != -1) return;
            taken = portOf(start);
            QVERIFY(thief.listen(QHostAddress::LocalHost, quint16(taken)));
        };
        QVERIFY(startPlain());
        launcher->afterStart = nullptr;
        QVERIFY(taken > 0);
        QVERIFY(manager().port != taken);
        QCOMPARE(launcher->starts.size(), 2);
        QVERIFY(waitUntil([&] { return !launcher->running(launcher->starts[0].pid); }, kProcessWaitMs));
        QVERIFY(logged(QStringLiteral("Port %1 was taken by another program").arg(taken)));
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(manager().port)));
        QCOMPARE(versionStatus(manager().port), 200);
        QTest::qWait(100);
        QVERIFY(!thief.hasPendingConnections());
        // The engine started is recorded as this application's, on its own port.
        QVERIFY(manager().isOwnEngineAt(manager().port));
        QVERIFY(!manager().isOwnEngineAt(taken));
    }

    // Another program holds the engine's port only for a moment, while the engine tries to listen on it (as a
    // short connection does whose own end took that port number), and has let it go by the manager's next look:
    // the engine ended because the address was in use, and is started once more, no error said.
    void aPortHeldOnlyWhileTheEngineStartsIsTriedAgain() {
        QTcpServer holder;
        int held = -1;
        launcher->afterStart = [&](const ChildLauncher::Start& start) {
            if (held != -1) return;
            held = portOf(start);
            QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(held)));
            // Let go once the engine has given up on the port, before the manager looks again.
            QVERIFY(waitUntil([&] { return !launcher->running(start.pid); }, kProcessWaitMs));
            holder.close();
        };
        QVERIFY2(startPlain(), qPrintable(manager().lastStartError));
        launcher->afterStart = nullptr;
        QVERIFY(held > 0);
        QCOMPARE(launcher->starts.size(), 2);
        QVERIFY(logged(QStringLiteral("Port %1 was taken by another program").arg(held)));
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(manager().port)));
        QCOMPARE(versionStatus(manager().port), 200);
        QVERIFY(manager().isOwnEngineAt(manager().port));
    }

    // Another program takes the port each time the engine is started: no engine runs, and the manager keeps
    // the ports taken, which the no-connection screen names.
    void everyPortTakenLeavesNoEngineAndSaysWhich() {
        std::vector<std::unique_ptr<QTcpServer>> thieves;
        QList<int> taken;
        launcher->afterStart = [&](const ChildLauncher::Start& start) {
            const int port = portOf(start);
            if (taken.contains(port)) return;
            taken << port;
            thieves.push_back(std::make_unique<QTcpServer>());
            QVERIFY(thieves.back()->listen(QHostAddress::LocalHost, quint16(port)));
        };
        QVERIFY(!startPlain());
        launcher->afterStart = nullptr;
        QCOMPARE(manager().port, -1);
        QCOMPARE(taken.size(), EmbeddedRcloneManager::kPortAttempts);
        QCOMPARE(manager().portsTakenByOthers, taken);
        // A later start that succeeds forgets them.
        thieves.clear();
        QVERIFY(startPlain());
        QVERIFY(manager().portsTakenByOthers.isEmpty());
    }

    // A new engine gets a new pair of credentials, which replaces the stored one; the pair of an engine that
    // another program may have seen opens no later engine. A reused engine keeps its own pair.
    void everyNewEngineHasNewCredentials() {
        QVERIFY(startPlain());
        const rc_credentials::Credentials first = credentials();
        QCOMPARE(launcher->starts.last().environment.value("RCLONE_RC_PASS"), first.password);
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(manager().port)));
        awaitTask(manager().kill());

        QVERIFY(startPlain());
        const rc_credentials::Credentials second = credentials();
        QVERIFY(second.user != first.user);
        QVERIFY(second.password != first.password);
        QCOMPARE(launcher->starts.last().environment.value("RCLONE_RC_PASS"), second.password);
        auto old = internalAt(manager().port, first.password);
        old->userName = first.user;
        QCOMPARE(awaitTask(API::getVersion(old)).statusCode, 401);
        QCOMPARE(versionStatus(manager().port), 200);

        // Reused as by a new run of the application: nothing changes.
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(manager().port)));
        EmbeddedRcloneManager::resetForTests();
        QVERIFY(startPlain());
        QVERIFY(!manager().process.has_value());
        QCOMPARE(credentials().password, second.password);
        QCOMPARE(versionStatus(manager().port), 200);
    }

    void theEndOfTheEngineIsNoticed() {
        EmbeddedRcloneManager::setWatchIntervalForTests(std::chrono::milliseconds(100));
        QSignalSpy ended(EmbeddedRcloneManager::events(), &EngineEvents::engineEnded);
        QVERIFY(startPlain());
        const int port = manager().port;
        ::kill(pid_t(*manager().process), SIGKILL);
        QVERIFY(ended.wait(kProcessWaitMs));
        QCOMPARE(ended.first().first().toInt(), port);
        QCOMPARE(manager().port, -1);
        QVERIFY(logged(QStringLiteral("The local engine on port %1 has ended").arg(port)));

        // An engine stopped on purpose is no news.
        QVERIFY(startPlain());
        awaitTask(manager().kill());
        QTest::qWait(300);
        QCOMPARE(ended.size(), 1);
        EmbeddedRcloneManager::setWatchIntervalForTests(std::chrono::milliseconds(2000));
    }

    void anEngineWithOtherCredentialsIsNotReused() {
        RcloneEngine other;
        other.start();
        awaitTask(ConnectionController::instance().setInternalConnection(internalAt(other.port(), "not-the-password")));
        QVERIFY(startPlain());
        QVERIFY(manager().port != other.port());
        QCOMPARE(launcher->starts.size(), 1);
        awaitTask(manager().kill());
        QCOMPARE(other.call("core/version").first, 200);  // the other engine was left alone
    }

    void restartFollowsTheNewPort() {
        QTcpServer blocker;
        const int first = EmbeddedRcloneManager::getAvailablePort();
        QVERIFY(blocker.listen(QHostAddress::LocalHost, quint16(first)));
        QVERIFY(startPlain());
        const int before = manager().port;
        QVERIFY(before != first);
        ConnectionController& connections = ConnectionController::instance();
        awaitTask(connections.setInternalConnection(internalAt(before)));
        connections.setSelectedConnection(connections.internalConnection());
        blocker.close();

        QVERIFY(awaitTask(manager().restart(false, QString(), QString(), QString(), QString(), rclone)));
        QCOMPARE(manager().port, first);
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(first);
        QCOMPARE(connections.internalConnection()->remoteAddress, address);
        QVERIFY(waitUntil([&] { return connections.selected() && connections.selected()->remoteAddress == address; },
                          kProcessWaitMs));
        QCOMPARE(versionStatus(first), 200);
        QVERIFY(!EmbeddedRcloneManager::_isPortInUse(before));
    }

    // A restart whose new settings keep the engine from starting leaves the engine of the previous settings
    // running, says why in the engine's own words, and the internal connection follows that engine.
    void aFailedRestartRunsThePreviousEngineAgain() {
        QVERIFY(startPlain(QStringLiteral("--fast-list")));
        ConnectionController& connections = ConnectionController::instance();
        awaitTask(connections.setInternalConnection(internalAt(manager().port)));
        connections.setSelectedConnection(connections.internalConnection());
        QSignalSpy ended(EmbeddedRcloneManager::events(), &EngineEvents::engineEnded);

        const QString broken = writeScript(dir, "broken", "echo 'Fatal error: not today' >&2\nexit 1");
        QVERIFY(!awaitTask(manager().restart(false, QString(), QString(), "--checkers 2", QString(), broken)));
        QVERIFY(manager().restartFellBack);
        QVERIFY2(manager().lastStartError.contains("Fatal error: not today"), qPrintable(manager().lastStartError));
        QVERIFY(manager().port != -1);
        QCOMPARE(launcher->starts.last().program, rclone);
        QVERIFY(launcher->starts.last().arguments.contains("--fast-list"));
        QVERIFY(!launcher->starts.last().arguments.contains("--checkers"));
        QCOMPARE(manager().globalFlags, QStringLiteral("--fast-list"));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(manager().port);
        QCOMPARE(connections.internalConnection()->remoteAddress, address);
        QVERIFY(waitUntil([&] { return connections.selected() && connections.selected()->remoteAddress == address; },
                          kProcessWaitMs));
        QCOMPARE(awaitTask(API::getVersion(connections.selected())).statusCode, 200);
        QCOMPARE(ended.size(), 0);
    }

    // When the previous settings no longer start an engine either, none runs and that is told as the end of
    // the engine, so that no screen goes on showing it as connected.
    void aRestartWithNoEngineToFallBackOnTellsTheEnd() {
        const QString marker = dir.filePath("broken");
        QFile::remove(marker);
        const QString wrapper = writeScript(dir, "wrapper", "[ -e '" + marker + "' ] && { echo 'Fatal error: gone' >&2; exit 1; }\nexec '" + rclone + "' \"$@\"");
        QVERIFY(awaitTask(manager().start(QString(), QString(), QString(), wrapper)));
        const int was = manager().port;
        QSignalSpy ended(EmbeddedRcloneManager::events(), &EngineEvents::engineEnded);
        QFile(marker).open(QIODevice::WriteOnly);
        QVERIFY(!awaitTask(manager().restart(false, QString(), QString(), QString(), QString(), wrapper)));
        QVERIFY(!manager().restartFellBack);
        QCOMPARE(manager().port, -1);
        QCOMPARE(manager().lastStartError, QStringLiteral("Fatal error: gone"));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toInt(), was);
        QFile::remove(marker);
    }

    void selfUpdateRunsTheStandIn_data() {
        QTest::addColumn<bool>("engineRunning");
        QTest::newRow("no engine known") << false;
        QTest::newRow("engine running") << true;
    }
    void selfUpdateRunsTheStandIn() {
        QFETCH(bool, engineRunning);
        const QString record = dir.filePath("update-args");
        QFile::remove(record);
        const QString standIn = writeScript(dir, "updater", "echo \"$@\" > '" + record + "'\nexit 3");
        // The launch after the update follows the same rule for the words of the flags as every other.
        const QString flags = QStringLiteral("--s3-directory-markers;/home;--fast-list");
        if (engineRunning) QVERIFY(startPlain(flags));
        else awaitTask(manager().start(QString(), flags, QString(), rclone, {}));
        if (!engineRunning) awaitTask(manager().kill());
        const qint64 starts = launcher->starts.size();

        // An engine is ended (and its port given time to come free) only when one runs: with none known the
        // stand-in runs at once.
        int endings = 0;
        const auto hookWas = EmbeddedRcloneManager::beforeEngineEnds();
        EmbeddedRcloneManager::beforeEngineEnds() = [&endings]() -> QCoro::Task<void> {
            ++endings;
            co_return;
        };
        const int result = awaitTask(manager().selfUpdate(standIn));
        EmbeddedRcloneManager::beforeEngineEnds() = hookWas;
        QCOMPARE(result, 3);
        QCOMPARE(endings, engineRunning ? 1 : 0);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed(), QByteArray("selfupdate"));
        QCOMPARE(launcher->starts.size(), starts + 1);  // started again with the last settings
        QCOMPARE(launcher->starts.last().program, rclone);
        QVERIFY(launcher->starts.last().arguments.contains("--fast-list"));
        QVERIFY(!launcher->starts.last().arguments.contains("/home"));
        QVERIFY(!launcher->starts.last().arguments.contains("--s3-directory-markers"));
        QCOMPARE(versionStatus(manager().port), 200);
    }

    void selfUpdateThatLeavesNoEngine() {
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(30));
        EmbeddedRcloneManager::setPortPollsForTests(EmbeddedRcloneManager::kPortPolls);
        const QString sleeper = writeScript(dir, "sleeper", kSleeper);
        awaitTask(manager().start(QString(), QString(), QString(), sleeper));
        QCOMPARE(awaitTask(manager().selfUpdate(writeScript(dir, "ok", "exit 0"))), -6);
        QCOMPARE(awaitTask(manager().selfUpdate(dir.filePath("missing"))), -6);
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(200));
        EmbeddedRcloneManager::setPortPollsForTests(kStartPolls);
        QCOMPARE(manager().port, -1);
        QVERIFY(logged("Failed to start rclone after self update"));
    }

    void updateThatCannotStartGivesMinusTwo() {
        QCOMPARE(awaitTask(runCommandAsAdminWinAsync(dir.filePath("missing"))), -2);
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedRclone)
#include "test_embedded_rclone.moc"
