#include "controller/embedded_rclone_manager.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/settings_controller.h"
#include "controller/rc_credentials.h"
#include "controller/usage_data_collector.h"
#include "platform/local_machine.h"
#include "platform/preference_store.h"
#include "platform/private_files.h"
#include "platform/process_info.h"
#include "util/common.h"
#include "util/dprint.h"
#include "util/secure_shared_preferences.h"
#include "util/shell_words.h"
#include "util/windows_drive.h"

#ifdef Q_OS_WIN
#else
#include <cerrno>
#include <csignal>
#endif

namespace {
const QString kDirectoryMarkers = QStringLiteral("--s3-directory-markers");
// How often one start launches the engine again, each time having learnt something of its flags from the
// launch before (a flag it does not know, one that takes a value).
constexpr int kFlagRelaunches = 4;

std::unique_ptr<EmbeddedRcloneManager>& kept() {
    static std::unique_ptr<EmbeddedRcloneManager> manager;
    return manager;
}
EmbeddedRcloneManager::Launcher& testLauncher() {
    static EmbeddedRcloneManager::Launcher launcher;
    return launcher;
}
std::chrono::milliseconds& pollInterval() {
    static std::chrono::milliseconds interval{1000};
    return interval;
}
int& portPolls() {
    static int polls = EmbeddedRcloneManager::kPortPolls;
    return polls;
}

QString executableName() {
#ifdef Q_OS_WIN
    return QStringLiteral("rclone.exe");
#else
    return QStringLiteral("rclone");
#endif
}

std::optional<qint64> startDetached(const QString& program, const QStringList& arguments, const QString& folder,
                                    const QProcessEnvironment& environment, const QString& outputFile, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile, QIODevice::Append);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        if (error) *error = process.errorString();
        return std::nullopt;
    }
    return pid;
}

bool isSecretFlag(const QString& name) {
    static const QRegularExpression secret(QStringLiteral("pass|secret|key|token"),
                                           QRegularExpression::CaseInsensitiveOption);
    return name.startsWith(QLatin1Char('-')) && secret.match(name).hasMatch();
}

// The running engine's credentials; empty when the encrypted store is not open.
std::optional<rc_credentials::Credentials> engineCredentials() {
    SecureSharedPreferences* secure = SecureSharedPreferences::instanceIfOpened();
    if (!secure) return std::nullopt;
    return rc_credentials::localEngineCredentials(*secure);
}

PreferenceStore* preferenceStore() {
    if (SettingsController* settings = SettingsController::instanceIfMade()) return &settings->preferences();
    if (SecureSharedPreferences* secure = SecureSharedPreferences::instanceIfOpened()) return secure->preferenceStore();
    return nullptr;
}

struct OutputBounds {
    qint64 limit = EmbeddedRcloneManager::kOutputLimit;
    qint64 keep = EmbeddedRcloneManager::kOutputKeep;
    std::chrono::milliseconds interval{30000};
};
OutputBounds& outputBounds() {
    static OutputBounds bounds;
    return bounds;
}

// Cuts the file back to its last whole lines within `keep` bytes once it is longer than `limit`. The engine
// appends (its error output is opened for appending), so what it writes next lands after the kept tail.
void trimEngineOutput(const QString& path) {
    QFile file(path);
    const OutputBounds& bounds = outputBounds();
    if (file.size() <= bounds.limit || !file.open(QIODevice::ReadWrite)) return;
    file.seek(file.size() - bounds.keep);
    QByteArray tail = file.readAll();
    const qsizetype lineStart = tail.indexOf('\n');
    tail = lineStart < 0 ? QByteArray() : tail.mid(lineStart + 1);
    file.resize(0);
    file.seek(0);
    file.write(tail);
}

// The output file of the engine that runs now is kept in bounds while it runs.
void keepEngineOutputBounded() {
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        QObject::connect(t, &QTimer::timeout, [] {
            const int running = EmbeddedRcloneManager::instance().port;
            if (running != -1) trimEngineOutput(EmbeddedRcloneManager::outputFilePath(running));
        });
        return t;
    }();
    timer->setInterval(outputBounds().interval);
    if (!timer->isActive()) timer->start();
}

void removeEngineOutput(int port) {
    if (port > 0) QFile::remove(EmbeddedRcloneManager::outputFilePath(port));
}

// The file that takes what an engine started on `port` writes to its error output, new and empty (for this
// user only); empty when it cannot be made. Files of engines that no longer listen go.
QString freshOutputFile(int port) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !private_files::makeFolder(folder)) return {};
    static const QRegularExpression name(QStringLiteral("^engine-output-(\\d+)\\.txt$"));
    const QStringList others = QDir(folder).entryList({QStringLiteral("engine-output-*.txt")}, QDir::Files);
    for (const QString& other : others) {
        const QRegularExpressionMatch m = name.match(other);
        const int itsPort = m.hasMatch() ? m.captured(1).toInt() : -1;
        if (itsPort > 0 && itsPort != port && !EmbeddedRcloneManager::_isPortInUse(itsPort)) removeEngineOutput(itsPort);
    }
    const QString path = EmbeddedRcloneManager::outputFilePath(port);
    QFile::remove(path);  // an engine still writing to the old one keeps its own
    return private_files::createEmpty(path) ? path : QString();
}

// Why an engine did not start, in its own words: the last line of its error output that tells of an error
// (without its time stamp), else its last lines.
QString engineOutputTail(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const qint64 keep = 4000;
    if (file.size() > keep) file.seek(file.size() - keep);
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    static const QRegularExpression failure(QStringLiteral("error|fatal|failed"), QRegularExpression::CaseInsensitiveOption);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) lines << line.trimmed().remove(stamp);
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (failure.match(lines[i]).hasMatch()) return lines[i];
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char('\n'));
}

// The last words of the engine's error output in `path`.
QString outputEnd(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const qint64 keep = 16000;
    if (file.size() > keep) file.seek(file.size() - keep);
    return QString::fromUtf8(file.readAll());
}

// The flag that the engine stopped at as unknown to it ("Error: unknown flag: --name"); empty when it named none.
QString unknownFlagIn(const QString& output) {
    static const QRegularExpression unknown(QStringLiteral("unknown flag: (--[A-Za-z0-9][\\w.-]*)"));
    QString flag;
    for (QRegularExpressionMatchIterator it = unknown.globalMatch(output); it.hasNext();) flag = it.next().captured(1);
    return flag;
}

bool processIsGone(qint64 pid) {
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    return false;
#else
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}
}  // namespace

EmbeddedRcloneManager::~EmbeddedRcloneManager() = default;

namespace {
std::chrono::milliseconds& watchInterval() {
    static std::chrono::milliseconds interval{2000};
    return interval;
}
}  // namespace

EngineEvents* EmbeddedRcloneManager::events() {
    static EngineEvents* events = new EngineEvents;
    return events;
}
void EmbeddedRcloneManager::setWatchIntervalForTests(std::chrono::milliseconds interval) { watchInterval() = interval; }

void EmbeddedRcloneManager::watch(qint64 pid) {
    stopWatching();
    keepEngineOutputBounded();
    watch_ = std::make_unique<QTimer>();
    watch_->setInterval(watchInterval());
    const auto check = [this, pid] {
        if (process_info::isAlive(pid)) return;
        const int was = port;
        dprint::appLogError(QStringLiteral("The local engine on port %1 has ended").arg(was));
        removeEngineOutput(was);
        stopWatching();
        if (process == pid) process.reset();
        port = -1;
        emit events()->engineEnded(was);
    };
    QObject::connect(watch_.get(), &QTimer::timeout, check);
    // Where the system tells when a process ends, nothing wakes while the engine runs; elsewhere it is polled.
#ifndef Q_OS_WIN
    const int endNotice = process_info::openEndNotice(pid);
    if (endNotice >= 0) {
        QTimer* timer = watch_.get();
        auto* notifier = new QSocketNotifier(endNotice, QSocketNotifier::Read, timer);
        QObject::connect(notifier, &QObject::destroyed, [endNotice] { ::close(endNotice); });
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, timer, notifier, check] {
            notifier->setEnabled(false);
            check();
            if (watch_.get() == timer) timer->start();  // still alive after all: polled from now on
        });
        return;
    }
#endif
    watch_->start();
}

void EmbeddedRcloneManager::stopWatching() {
    // Not deleted here: this may run inside the timer's own signal.
    if (watch_) {
        watch_->stop();
        watch_.release()->deleteLater();
    }
}

EmbeddedRcloneManager& EmbeddedRcloneManager::instance() {
    if (!kept()) kept().reset(new EmbeddedRcloneManager());
    return *kept();
}

void EmbeddedRcloneManager::resetForTests() { kept().reset(); }
void EmbeddedRcloneManager::setLauncherForTests(Launcher launcher) { testLauncher() = std::move(launcher); }
void EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds interval) {
    pollInterval() = interval;
    const auto productWait = std::chrono::milliseconds(std::chrono::seconds(1)) * kPortPolls;
    portPolls() = int(std::max<qint64>(kPortPolls, productWait / std::max(interval, std::chrono::milliseconds(1))));
}
void EmbeddedRcloneManager::setPortPollsForTests(int polls) { portPolls() = polls; }

namespace {
std::chrono::milliseconds& jobExpiryValue() {
    static std::chrono::milliseconds expiry = EmbeddedRcloneManager::kJobExpiry;
    return expiry;
}
}  // namespace

std::chrono::milliseconds EmbeddedRcloneManager::jobExpiry() { return jobExpiryValue(); }
void EmbeddedRcloneManager::setJobExpiryForTests(std::chrono::milliseconds expiry) { jobExpiryValue() = expiry; }
void EmbeddedRcloneManager::setOutputBoundsForTests(qint64 limit, qint64 keep, std::chrono::milliseconds interval) {
    outputBounds() = OutputBounds{limit, keep, interval};
}
QString EmbeddedRcloneManager::outputFilePath(int port) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("engine-output-%1.txt").arg(port));
}

QCoro::Task<bool> EmbeddedRcloneManager::start(QString configPath_, QString globalFlags_, QString logFilePath_,
                                               QString rclonePath_, StartOptions options) {
    const QString passedConfig = configPath_;
    passedConfigPath_ = configPath_;
    logEnabled = options.logEnabled;
    logFilePath = logFilePath_;
    logLevel = options.logLevel;
    globalFlags = globalFlags_;
    configPath = configPath_;
    rclonePath = rclonePath_;
    if (!QFileInfo(configPath).isFile()) {
        dprint::appLogError(QStringLiteral("Config file not found: ") + configPath);
        configPath.clear();
        dprint::appLogInfo(QStringLiteral("Using default config file location"));
    }
    const bool started = co_await _start();
    // The executable's location is recorded by _start: the one it used. An engine of the previous settings,
    // started again after a failed restart, leaves the settings as edited.
    if (started && !fallingBack_) {
        if (SettingsController* settings = SettingsController::instanceIfMade())
            settings->updateLocalRcloneConfigLocation(passedConfig);
    }
    co_return started;
}

QCoro::Task<bool> EmbeddedRcloneManager::_start() {
    // The engine as stored now: another window may have started it again (new port, new credentials) since
    // this process read the connections.
    ConnectionController::instance().followStoredInternalConnection();
    unknownFlagsLeftOut.clear();
    if (co_await checkCurrentRcloneProcess()) {
        dprint::appLogInfo(QStringLiteral("Rclone is already running on port ") + QString::number(port));
        co_return true;
    }
    if (!startsEngine) {
        lastStartError = QStringLiteral("the main window's engine does not answer; only the main window starts it");
        dprint::appLogWarning(QStringLiteral("No engine of the main window answers: this window starts none of its own"));
        co_return false;
    }
    removeLogFile();
    const QString used = co_await executeEmbeddedRclone(logEnabled, logFilePath, logLevel, globalFlags, configPath, rclonePath);
    // Through the settings controller, so that the settings show what is stored and restoring the defaults
    // clears it. The engine of the previous settings after a failed restart leaves the edited location.
    if (fallingBack_) {
    } else if (SettingsController* settings = SettingsController::instanceIfMade()) {
        settings->updateLocalRcloneLocation(used);
    } else if (PreferenceStore* preferences = preferenceStore()) {
        preferences->setString(settings_keys::rcloneLocation, used);
    }
    co_return port != -1;
}

QStringList EmbeddedRcloneManager::jobExpiryArguments() {
    const qint64 ms = jobExpiry().count();
    const QString expiry = ms % 1000 == 0 ? QStringLiteral("%1s").arg(ms / 1000) : QStringLiteral("%1ms").arg(ms);
    return {QStringLiteral("--rc-job-expire-duration=") + expiry,
            QStringLiteral("--rc-job-expire-interval=%1ms").arg(kJobExpireInterval.count())};
}

void EmbeddedRcloneManager::addEngineEnvironment(QProcessEnvironment& environment) {
    // The engine reads a setting of its remote control from RCLONE_RC_ and the flag's name: like the flags that
    // begin with "--rc", none comes from the user's environment (the credentials are set after this).
    for (const QString& name : environment.keys()) {
        if (!name.toUpper().startsWith(QLatin1String("RCLONE_RC"))) continue;
        environment.remove(name);
        dprint::appLogWarning(QStringLiteral("Left out of the engine's environment, it would change the engine's "
                                             "remote control: ") +
                              name);
    }
    const QString gc = QStringLiteral("GOGC");
    if (!environment.contains(gc)) environment.insert(gc, QString::number(kEngineGcPercent));
    const QString threads = QStringLiteral("GOMAXPROCS");
    if (const int n = engineThreads(QThread::idealThreadCount()); n > 0 && !environment.contains(threads))
        environment.insert(threads, QString::number(n));
}

int EmbeddedRcloneManager::engineThreads(int cores) { return cores >= 6 ? cores - 2 : 0; }

QStringList EmbeddedRcloneManager::buildArguments(int port, bool logEnabled, const QString& logFilePath,
                                                  const QString& logLevel, const QString& globalFlags,
                                                  const QString& configPath, const QString& configPassword,
                                                  const QString& applicationPath,
                                                  const engine_flags::Table& engineFlags, const QStringList& leaveOut,
                                                  QStringList* leftOut) {
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port)};
    args << jobExpiryArguments();
    if (!configPath.trimmed().isEmpty()) args << QStringLiteral("--config") << configPath;
    if (logEnabled) {
        if (!logLevel.trimmed().isEmpty()) args << QStringLiteral("--log-level") << logLevel;
        if (!logFilePath.trimmed().isEmpty()) args << QStringLiteral("--log-file") << logFilePath;
    }
    args << globalFlagArguments(globalFlags, engineFlags, leaveOut, leftOut);
    if (!configPassword.isEmpty()) {
        // The engine splits this text at blanks; the quotes keep a path with blanks in one piece.
        args << QStringLiteral("--password-command")
             << QLatin1Char('"') + applicationPath + QStringLiteral("\" --password-command");
    }
    return args;
}

namespace {
// A flag's name as the engine reads it: without its value, lower case, dashes for underscores, two dashes.
QString normalisedFlagName(const QString& flag) {
    QString name = flag.trimmed();
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    if (eq >= 0) name.truncate(eq);
    name = name.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
    return QStringLiteral("--") + name;
}

// Every flag of the engine's remote control begins with "--rc": they open it, publish it, change who may use
// it or what it serves, so none is taken from the settings, whatever its spelling.
bool isRemoteControlFlag(const QString& word) {
    return word.startsWith(QLatin1Char('-')) && normalisedFlagName(word).startsWith(QLatin1String("--rc"));
}

// The words of the items separated by ";" outside quotes, each item split as a shell would split it.
// `startsItem`, when given, tells for each word whether it is the first of its item.
QStringList flagWords(const QString& globalFlags, bool* unclosedQuote = nullptr, QList<bool>* startsItem = nullptr) {
    QStringList words;
    for (const QString& item : shell_words::splitItems(globalFlags, QLatin1Char(';'))) {
        const shell_words::Split split = shell_words::split(item);
        if (split.unclosedQuote && unclosedQuote) *unclosedQuote = true;
        if (startsItem)
            for (qsizetype i = 0; i < split.words.size(); ++i) *startsItem << (i == 0);
        words << split.words;
    }
    return words;
}
}  // namespace

std::optional<QString> EmbeddedRcloneManager::refusedGlobalFlag(const QString& globalFlags) {
    for (const QString& word : flagWords(globalFlags))
        if (isRemoteControlFlag(word)) {
            const qsizetype eq = word.indexOf(QLatin1Char('='));
            return eq < 0 ? word : word.left(eq);
        }
    return std::nullopt;
}

bool EmbeddedRcloneManager::globalFlagsHaveUnclosedQuote(const QString& globalFlags) {
    bool unclosed = false;
    flagWords(globalFlags, &unclosed);
    return unclosed;
}

std::optional<QString> EmbeddedRcloneManager::strayGlobalFlagWord(const QString& globalFlags,
                                                                  const engine_flags::Table& engineFlags) {
    QList<bool> startsItem;
    const QStringList words = flagWords(globalFlags, nullptr, &startsItem);
    const QList<engine_flags::Role> roles = engine_flags::roles(words, engineFlags, startsItem);
    for (qsizetype i = 0; i < words.size(); ++i)
        if (roles[i] == engine_flags::Role::stray) return words[i];
    return std::nullopt;
}

QStringList EmbeddedRcloneManager::unknownGlobalFlags(const QString& globalFlags, const engine_flags::Table& engineFlags) {
    QList<bool> startsItem;
    const QStringList words = flagWords(globalFlags, nullptr, &startsItem);
    const QList<engine_flags::Role> roles = engine_flags::roles(words, engineFlags, startsItem);
    QStringList unknown;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (roles[i] != engine_flags::Role::flag || isRemoteControlFlag(words[i]) || engine_flags::knows(engineFlags, words[i]))
            continue;
        const QString flag = words[i].section(QLatin1Char('='), 0, 0);
        if (!unknown.contains(flag)) unknown << flag;
    }
    return unknown;
}

QStringList EmbeddedRcloneManager::globalFlagArguments(const QString& globalFlags, const engine_flags::Table& engineFlags,
                                                       const QStringList& leaveOut, QStringList* leftOut) {
    bool unclosed = false;
    QList<bool> startsItem;
    const QStringList words = flagWords(globalFlags, &unclosed, &startsItem);
    if (unclosed) dprint::appLogWarning(QStringLiteral("A quote in the global flags is not closed: it is taken to run to the end of its flag"));
    const QList<engine_flags::Role> roles = engine_flags::roles(words, engineFlags, startsItem);
    QStringList refused;
    for (const QString& flag : leaveOut) refused << normalisedFlagName(flag);
    QStringList out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (roles[i] == engine_flags::Role::stray) {
            // Left alone it would reach the engine as the folder to serve, or stop it.
            dprint::appLogWarning(QStringLiteral("Global flag word left out, it is neither a flag nor the value of one: ") +
                                  words[i]);
            continue;
        }
        if (roles[i] == engine_flags::Role::flag && isRemoteControlFlag(words[i])) {
            dprint::appLogWarning(QStringLiteral("Global flag left out, it would expose the engine's remote control: ") +
                                  normalisedFlagName(words[i]));
            // Its value goes with it.
            while (i + 1 < words.size() && roles[i + 1] == engine_flags::Role::value) ++i;
            continue;
        }
        if (roles[i] == engine_flags::Role::flag &&
            (!engine_flags::knows(engineFlags, words[i]) ||
             (words[i].startsWith(QLatin1String("--")) && refused.contains(normalisedFlagName(words[i]))))) {
            // The engine would stop at it. A word after it that is no flag goes too: whether the engine would take
            // it as the flag's value is not known, and alone it would be a stray word.
            QStringList gone{words[i]};
            while (i + 1 < words.size() && roles[i + 1] == engine_flags::Role::value) gone << words[++i];
            if (leftOut) *leftOut << gone;
            continue;
        }
        out << words[i];
    }
    return out;
}

QString EmbeddedRcloneManager::shownWords(const QStringList& words) {
    return loggableArguments(words).mid(1).chopped(1).replace(QStringLiteral(", "), QStringLiteral(" "));
}

QString EmbeddedRcloneManager::loggableArguments(const QStringList& arguments) {
    QStringList shown;
    bool maskNext = false;
    for (const QString& arg : arguments) {
        if (maskNext) {
            shown << common::maskString(arg);
            maskNext = false;
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        if (name.startsWith(QLatin1String("--rc-pass"))) {
            shown << name + QLatin1Char('=');
        } else if (isSecretFlag(name)) {
            if (eq < 0)
                maskNext = true, shown << arg;
            else
                shown << name + QLatin1Char('=') + common::maskString(arg.mid(eq + 1));
        } else {
            shown << arg;
        }
    }
    return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QCoro::Task<QString> EmbeddedRcloneManager::executeEmbeddedRclone(bool logOn, QString logFile, QString level,
                                                                  QString flags, QString config, QString configured) {
    const QString executable = getRcloneExecutablePath(configured);
    // The flags as the words the engine gets, secrets masked (a value may stand in the same item as its flag).
    const QString loggableFlags =
        flags.isEmpty() ? flags : loggableArguments(flagWords(flags)).mid(1).chopped(1).replace(QStringLiteral(", "), QStringLiteral(" "));
    dprint::appLogInfo(QStringLiteral("Embedded Rclone Path = %1, logEnabled = %2, logFilePath = %3, logLevel = %4, "
                                      "globalFlags = %5, configPath = %6")
                           .arg(executable, logOn ? QStringLiteral("true") : QStringLiteral("false"), logFile, level,
                                loggableFlags, config));
    QString configPassword;
    if (SettingsController* settings = SettingsController::instanceIfMade())
        configPassword = settings->state().rcloneConfigPassword;
    PreferenceStore* preferences = preferenceStore();
    engine_flags::Table engineFlags = co_await engine_flags::forExecutable(executable);
    // Where the engine's own listing of its flags could not be read, the flags that this version of it refused,
    // or said to take a value, at an earlier start are known all the same.
    QString version;
    QStringList refused;
    if (!engineFlags.listed && preferences) {
        const QStringList rememberedRefused = preferences->getStringList(kRefusedFlagsKey).value_or(QStringList());
        const QStringList rememberedValued = preferences->getStringList(kValuedFlagsKey).value_or(QStringList());
        if (rememberedRefused.size() > 1 || rememberedValued.size() > 1) {
            version = co_await engineVersion(executable);
            if (!version.isEmpty() && rememberedRefused.value(0) == version) refused = rememberedRefused.mid(1);
            if (!version.isEmpty() && rememberedValued.value(0) == version)
                for (const QString& flag : rememberedValued.mid(1)) engineFlags.valued.insert(normalisedFlagName(flag).mid(2));
        }
    }
    const auto remember = [&](const QString& key, const QString& flag) -> QCoro::Task<void> {
        if (!preferences) co_return;
        if (version.isEmpty()) version = co_await engineVersion(executable);
        if (version.isEmpty()) co_return;
        QStringList remembered = preferences->getStringList(key).value_or(QStringList());
        if (remembered.value(0) != version) remembered = QStringList{version};
        if (!remembered.contains(flag)) remembered << flag;
        preferences->setStringList(key, remembered);
    };

    // Another program may take the chosen port in the moment after the engine is started, before the engine
    // binds it: that engine is then stopped and the next free port tried.
    int chosen = -1;
    bool started = false;
    bool toldLeftOut = false;  // the flags left out are told once per start
    unknownFlagsLeftOut.clear();
    portsTakenByOthers.clear();
    for (int portAttempt = 0; portAttempt < kPortAttempts && !started; ++portAttempt) {
        chosen = getAvailablePort();
        // Every attempt, the first and those after a refusal, is built by the same rule from the flags as
        // stored: a flag the engine does not know goes with the word after it.
        const auto argumentsFor = [&](const QStringList& leaveOut, QStringList* leftOut) {
            const QStringList args = buildArguments(chosen, logOn, logFile, level, flags, config, configPassword,
                                                    QCoreApplication::applicationFilePath(), engineFlags, leaveOut,
                                                    leftOut);
            dprint::appLogDebug(QStringLiteral("args: ") + loggableArguments(args));
            return args;
        };
        const auto portTakenWarning = [this, chosen] {
            portsTakenByOthers << chosen;
            dprint::appLogWarning(QStringLiteral("Port %1 was taken by another program before the engine could listen "
                                                 "on it; the engine is stopped and started on another port")
                                      .arg(chosen));
        };
        QStringList leftOut;
        QStringList args = argumentsFor(refused, &leftOut);
        if (!toldLeftOut && !leftOut.isEmpty()) {
            toldLeftOut = true;
            dprint::appLogInfo(QStringLiteral("Starting rclone without %1, which %2 does not know")
                                   .arg(shownWords(leftOut), version.isEmpty() ? executable : version));
        }
        unknownFlagsLeftOut = leftOut;
        started = co_await _tryStartProcess(executable, args, chosen);
        if (!started && portTaken_) {
            portTakenWarning();
            co_await stop();
            continue;
        }
        // The engine stopped at a flag it does not know: it is started once more without it. An engine that
        // names none is started once more without the default flag that older versions do not know. An engine
        // without a listing that took the next word for a flag's value, or lacked one, is started once more with
        // the word after that flag as its value. Each launch after the first has learnt one thing more.
        bool portLost = false;
        for (int relaunch = 0; !started && relaunch < kFlagRelaunches; ++relaunch) {
            QString without;
            const bool named = !refusedFlag_.isEmpty();
            bool passed = false;
            for (const QString& word : args)
                if (named && word.startsWith(QLatin1Char('-')) && normalisedFlagName(word) == normalisedFlagName(refusedFlag_))
                    passed = true;
            if (passed) without = normalisedFlagName(refusedFlag_);
            else if (!named && args.contains(kDirectoryMarkers)) without = kDirectoryMarkers;
            const QString valued = engineFlags.listed || valuedFlag_.isEmpty() ? QString() : normalisedFlagName(valuedFlag_);
            QString retrying;
            if (!without.isEmpty() && !refused.contains(without)) {
                refused << without;
                if (named) co_await remember(kRefusedFlagsKey, without);
            } else if (!valued.isEmpty() && !engineFlags.valued.contains(valued.mid(2))) {
                engineFlags.valued.insert(valued.mid(2));
                co_await remember(kValuedFlagsKey, valued);
                retrying = QStringLiteral("Retrying with a value for %1, which this rclone says takes one").arg(valued);
                without.clear();
            } else {
                break;
            }
            // The attempt before may still run without its port: end it before the next one.
            if (process) co_await endProcess(*process);
            QStringList againLeftOut;
            const QStringList again = argumentsFor(refused, &againLeftOut);
            if (retrying.isEmpty()) {
                QStringList newlyLeftOut = againLeftOut;
                for (const QString& word : unknownFlagsLeftOut) newlyLeftOut.removeOne(word);
                retrying = QStringLiteral("Retrying without ") + shownWords(newlyLeftOut);
            }
            unknownFlagsLeftOut = againLeftOut;
            dprint::appLogInfo(retrying);
            args = again;
            started = co_await _tryStartProcess(executable, args, chosen);
            if (started && !without.isEmpty() && !named) co_await remember(kRefusedFlagsKey, without);
            if (!started && portTaken_) {
                portTakenWarning();
                co_await stop();
                portLost = true;
                break;
            }
        }
        if (portLost) continue;
        break;
    }
    if (started) portsTakenByOthers.clear();
    if (!started) {
        dprint::appLogError(QStringLiteral("Failed to start rclone on port ") + QString::number(chosen));
        co_await stop();
    }
    co_return executable;
}

QCoro::Task<bool> EmbeddedRcloneManager::_tryStartProcess(QString executable, QStringList arguments, int wanted) {
    QString folder;
    const QFileInfo info(executable);
    if (info.isAbsolute()) {
#ifdef Q_OS_WIN
        folder = executable.left(3);
#else
        folder = QStringLiteral("/");
#endif
    } else {
        const ConnectionRef selected = ConnectionController::instance().selected();
        const QList<WindowsDrive> drives = co_await WindowsDrive::getDrives(selected && selected->isInternal);
        folder = drives.isEmpty() ? QCoreApplication::applicationDirPath()
                                  : QDir::cleanPath(drives.first().driveLetter + QLatin1Char('/'));
    }
    portTaken_ = false;
    refusedFlag_.clear();
    valuedFlag_.clear();
    // Every engine started gets a pair of its own: credentials seen by another program once open no later
    // engine.
    std::optional<rc_credentials::Credentials> credentials;
    if (SecureSharedPreferences* secure = SecureSharedPreferences::instanceIfOpened())
        credentials = rc_credentials::renewEngineCredentials(*secure);
    if (!credentials) {
        dprint::appLogError(QStringLiteral("Failed to start rclone process: the encrypted store is not open"));
        co_return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    addEngineEnvironment(environment);
    environment.insert(QStringLiteral("RCLONE_RC_USER"), credentials->user);
    environment.insert(QStringLiteral("RCLONE_RC_PASS"), credentials->password);

    QString error;
    const Launcher& launcher = testLauncher();
    const QString output = freshOutputFile(wanted);
    const std::optional<qint64> pid = launcher ? launcher(executable, arguments, folder, environment, output, &error)
                                               : startDetached(executable, arguments, folder, environment, output, &error);
    if (!pid) {
        dprint::appLogError(QStringLiteral("Failed to start rclone process: ") + error);
        lastStartError = error;
        co_return false;
    }
    process = pid;
    int foreignPolls = 0;
    for (int poll = 0; poll < portPolls(); ++poll) {
        co_await QCoro::sleepFor(pollInterval());
        if (_isPortInUse(wanted)) {
            // Taken: by the engine, or by another program that would then receive the credentials. Only a
            // listening socket of the process started, or of a process it started (the configured location may
            // be a script or a launcher that runs the engine as its child), counts; that process is the engine.
            const std::optional<qint64> engine =
                process_info::listenersKnown() ? process_info::listenerWithin(*pid, wanted) : pid;
            if (engine) {
                port = wanted;
                process = *engine;
                credentials_ = credentials;
                // A later run, or a further window, takes this engine only after checking that this very
                // process still holds the port.
                if (PreferenceStore* preferences = preferenceStore()) recordEngine(*preferences, *engine, wanted);
                watch(*engine);
                co_return true;
            }
            // The engine cannot bind a port that another program holds; it ends soon, or is given up on.
            if (processIsGone(*pid) || ++foreignPolls >= kForeignListenerPolls) {
                portTaken_ = true;
                break;
            }
            continue;
        }
        if (processIsGone(*pid)) break;  // it ended without taking the port
    }
    const QString said = engineOutputTail(output);
    const QString lastWords = outputEnd(output);
    refusedFlag_ = unknownFlagIn(lastWords);
    valuedFlag_ = engine_flags::flagNeedingValueIn(lastWords, arguments);
    // An engine that ended because its address was in use had the port taken by another program, even when
    // that program let it go before the next look (a short connection whose own end took that port number).
    static const QRegularExpression inUse(QStringLiteral("address already in use|only one usage of each socket address"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (!portTaken_ && processIsGone(*pid) && inUse.match(said).hasMatch()) portTaken_ = true;
    if (portTaken_)
        lastStartError = QStringLiteral("Port %1 was taken by another program").arg(wanted);
    else if (!said.isEmpty())
        lastStartError = said;
    else
        lastStartError = QStringLiteral("rclone did not listen on port %1").arg(wanted);
    co_return false;
}

bool EmbeddedRcloneManager::_isPortInUse(int candidate) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(candidate))) return true;
    server.close();
    return false;
}

namespace {
int& firstPortValue() {
    static int port = EmbeddedRcloneManager::kFirstPort;
    return port;
}
}  // namespace
int EmbeddedRcloneManager::firstPort() { return firstPortValue(); }
void EmbeddedRcloneManager::setFirstPort(int port) { firstPortValue() = port > 0 && port <= 65535 ? port : kFirstPort; }

int EmbeddedRcloneManager::getAvailablePort() {
    int candidate = firstPort();
    while (_isPortInUse(candidate)) ++candidate;
    return candidate;
}

QCoro::Task<QString> EmbeddedRcloneManager::engineVersion(QString executable) {
    try {
        const QStringList arguments{QStringLiteral("version")};
        const CommandResult result = co_await LocalMachine::instance().run(executable, arguments);
        // "rclone v1.60.1-DEV" on the first line
        co_return result.exitCode == 0 ? result.standardOutput.section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("The engine's version is not known: ") + QString::fromUtf8(e.what()));
        co_return QString();
    }
}

void EmbeddedRcloneManager::recordEngine(PreferenceStore& preferences, qint64 pid, int port) {
    preferences.setInt(kRecordedPidKey, pid);
    preferences.setInt(kRecordedPortKey, port);
    preferences.setString(kRecordedMarkKey, process_info::startMark(pid));
}

bool EmbeddedRcloneManager::isOwnEngineAt(int candidate) const {
    if (candidate <= 0) return false;
    std::optional<qint64> pid = process;  // started by this run: ours
    if (!pid) {
        PreferenceStore* preferences = preferenceStore();
        if (!preferences || preferences->getInt(kRecordedPortKey) != std::optional<qint64>(candidate)) return false;
        pid = preferences->getInt(kRecordedPidKey);
        // The recorded process itself, not one that the system gave its id since.
        const QString mark = preferences->getString(kRecordedMarkKey).value_or(QString());
        if (!pid || mark.isEmpty() || process_info::startMark(*pid) != mark) return false;
    }
    if (!process_info::isAlive(*pid) || !process_info::isOwnedByThisUser(*pid)) return false;
    return process_info::listensOn(*pid, candidate);
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess() {
    const ConnectionRef internal = ConnectionController::instance().internalConnection();
    if (!internal) co_return false;
    const int stored = QUrl(internal->remoteAddress).port(-1);
    if (stored <= 0) co_return false;
    if (!isOwnEngineAt(stored)) {
        dprint::appLogInfo(QStringLiteral("The program on port %1 is not the engine Tidewell started: it is not used").arg(stored));
        co_return false;
    }
    const GetVersionResult probe = co_await API::getVersion(internal);
    // Only an engine that accepts our credentials is ours to reuse; a 401 would report a start while every
    // request then fails.
    if (probe.statusCode != 200) co_return false;
    port = stored;
    if (PreferenceStore* preferences = preferenceStore()) {
        if (const std::optional<qint64> recorded = process ? process : preferences->getInt(kRecordedPidKey)) watch(*recorded);
    }
    co_return true;
}

QString EmbeddedRcloneManager::getRcloneExecutablePath(const QString& configured) {
    if (!configured.isEmpty() && QFileInfo(configured).isFile()) return configured;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(executableName());
    if (QFileInfo(beside).isFile()) return beside;
    dprint::appLogDebug(QStringLiteral("rclone path = ") + beside);
    const QString onPath = QStandardPaths::findExecutable(executableName());
    return onPath.isEmpty() ? beside : onPath;
}

void EmbeddedRcloneManager::removeLogFile() {
    if (!logEnabled || logFilePath.isEmpty()) return;
    const QString path = QFileInfo(logFilePath).absoluteFilePath();
    PreferenceStore* preferences = preferenceStore();
    const QString ours = preferences ? preferences->getString(kWrittenLogKey).value_or(QString()) : QString();
    if (QFileInfo::exists(path)) {
        if (ours != path) {
            dprint::appLogInfo(QStringLiteral("The engine log file was there before; the engine appends to it: ") + path);
            return;
        }
        QFile::remove(path);
    }
    // The engine makes it: from now on it is ours.
    if (preferences) preferences->setString(kWrittenLogKey, path);
}

QCoro::Task<void> EmbeddedRcloneManager::endProcess(qint64 pid) {
#ifdef Q_OS_WIN
    try {
        const QStringList arguments{QStringLiteral("/F"), QStringLiteral("/PID"), QString::number(pid)};
        co_await LocalMachine::instance().run(QStringLiteral("taskkill"), arguments);
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Failed to stop rclone: ") + QString::fromUtf8(e.what()));
    }
#else
    if (::kill(pid_t(pid), SIGTERM) != 0) co_return;
    // An engine that was stopped (SIGSTOP) handles the end only once it runs again.
    ::kill(pid_t(pid), SIGCONT);
    for (int i = 0; i < 50 && !processIsGone(pid); ++i) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (processIsGone(pid)) co_return;
    ::kill(pid_t(pid), SIGKILL);
    for (int i = 0; i < 20 && !processIsGone(pid); ++i) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
#endif
}

QCoro::Task<bool> EmbeddedRcloneManager::waitForPortFree(int busy, std::chrono::milliseconds limit) {
    const auto step = std::chrono::milliseconds(100);
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += step) {
        if (!_isPortInUse(busy)) co_return true;
        co_await QCoro::sleepFor(step);
    }
    co_return !_isPortInUse(busy);
}

QCoro::Task<bool> EmbeddedRcloneManager::quitReusedEngine() {
    const ConnectionRef internal = ConnectionController::instance().internalConnection();
    const std::optional<rc_credentials::Credentials> credentials = engineCredentials();
    ApiRequest request;
    request.url = QStringLiteral("http://127.0.0.1:%1/core/quit").arg(port);
    request.body = "{}";
    const QString user = internal ? internal->userName : credentials ? credentials->user : QString();
    const QString password = internal ? internal->password : credentials ? credentials->password : QString();
    request.headers = {{"Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64()},
                       {"Content-Type", "application/json"}};
    request.headTimeout = API::headTimeout();
    try {
        const ApiReply reply = co_await API::send(request);
        co_return reply.ok();
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Failed to ask rclone to quit: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

std::optional<rc_credentials::Credentials> EmbeddedRcloneManager::startedCredentials() const {
    if (!process) return std::nullopt;
    return credentials_;
}

QCoro::Task<void> EmbeddedRcloneManager::stop() {
    stopWatching();
    if (process) co_await endProcess(*process);
    process.reset();
    removeEngineOutput(port);
    port = -1;
}

std::function<QCoro::Task<void>()>& EmbeddedRcloneManager::beforeEngineEnds() {
    static std::function<QCoro::Task<void>()> hook;
    return hook;
}

QCoro::Task<void> EmbeddedRcloneManager::kill() {
    if (port == -1) co_return;
    if (!startsEngine) {
        // The engine is the main instance's; only it ends it (a further window asks it to restart it).
        dprint::appLogWarning(QStringLiteral("A further window does not end the main window's engine"));
        co_return;
    }
    if (const std::function<QCoro::Task<void>()> hook = beforeEngineEnds()) co_await hook();
    if (port == -1) co_return;
    stopWatching();
    const int was = port;
    bool ended = false;
    if (process) {
        const qint64 pid = *process;
        co_await endProcess(pid);
        ended = processIsGone(pid);
        process.reset();
    } else {
        co_await quitReusedEngine();
    }
    co_await waitForPortFree(was, std::chrono::milliseconds(5000));
    removeEngineOutput(was);
    port = -1;
    // Only an engine known to be gone: one that runs on would go on writing (and a move would then remove
    // its source).
    if (ended)
        if (const std::function<void()> hook = afterEngineEnded()) hook();
}

std::function<void()>& EmbeddedRcloneManager::afterEngineEnded() {
    static std::function<void()> hook;
    return hook;
}

QCoro::Task<bool> EmbeddedRcloneManager::restart(bool logOn, QString logFile, QString level, QString flags,
                                                 QString config, QString executable) {
    restartFellBack = false;
    // The settings the running engine was started with, to fall back on.
    const bool hadEngine = port != -1;
    const int was = port;
    StartOptions previousOptions;
    previousOptions.logEnabled = logEnabled;
    previousOptions.logLevel = logLevel;
    const QString previousFlags = globalFlags, previousLog = logFilePath, previousExecutable = rclonePath;
    // The configuration as it was given, not as emptied for a missing file.
    const QString previousConfig = passedConfigPath_;

    co_await kill();
    StartOptions options;
    options.logEnabled = logOn;
    options.logLevel = level;
    bool started = co_await start(config, flags, logFile, executable, options);
    if (!started) {
        dprint::appLogError(QStringLiteral("Failed to restart rclone"));
        const QString reason = lastStartError;
        if (hadEngine) {
            // The user is never left without an engine: the one of the previous settings runs again.
            dprint::appLogInfo(QStringLiteral("Starting rclone again with the previous settings"));
            fallingBack_ = true;
            started = co_await start(previousConfig, previousFlags, previousLog, previousExecutable, previousOptions);
            fallingBack_ = false;
            restartFellBack = started;
        }
        lastStartError = reason;
        if (!started) {
            if (hadEngine) emit events()->engineEnded(was);
            co_return false;
        }
    }
    ConnectionController& connections = ConnectionController::instance();
    if (!connections.internalConnection()) {
        // No engine ran at start-up: the one that runs now is recorded as start-up records it.
        co_await recordInternalConnection(port);
    } else {
        const ConnectionRef selected = connections.selected();
        const ConnectionRef internal = connections.internalConnection();
        const bool selectedIsInternal = selected && internal && *selected == *internal;
        co_await connections.updateInternalConnectionInfo(port, startedCredentials());
        if (selected && !selectedIsInternal) connections.setSelectedConnection(ConnectionInfo::copy(*selected));
    }
    if (port != -1) emit events()->engineRestarted(port);
    co_return !restartFellBack;
}

QCoro::Task<void> EmbeddedRcloneManager::recordInternalConnection(int port) {
    auto connection = std::make_shared<ConnectionInfo>();
    connection->isInternal = true;
    connection->setOs(telemetry::osName());
    connection->displayName = ConnectionInfo::kInternalDisplayName;
    connection->remoteAddress = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    connection->useAccount = true;
    if (const std::optional<rc_credentials::Credentials> credentials = engineCredentials()) {
        connection->userName = credentials->user;
        connection->password = credentials->password;
    }
    connection->resetControllers();
    co_await ConnectionController::instance().setInternalConnection(connection);
}

QCoro::Task<int> EmbeddedRcloneManager::selfUpdate(QString configuredPath) {
    if (port != -1) {
        co_await kill();
        co_await QCoro::sleepFor(std::chrono::seconds(1));
    }
    const QString executable = getRcloneExecutablePath(configuredPath);
    const int result = co_await runCommandAsAdminWinAsync(executable);
    if (!co_await _start()) {
        dprint::appLogError(QStringLiteral("Failed to start rclone after self update"));
        co_return -6;
    }
    co_await ConnectionController::instance().updateInternalConnectionInfo(port, startedCredentials());
    co_return result;
}

QCoro::Task<int> runCommandAsAdminWinAsync(QString executablePath) {
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("powershell.exe");
    const QStringList arguments{QStringLiteral("-Command"), QStringLiteral("Start-Process"), QStringLiteral("-FilePath"),
                                QLatin1Char('"') + executablePath + QLatin1Char('"'), QStringLiteral("-ArgumentList"),
                                QStringLiteral("\"selfupdate\""), QStringLiteral("-Verb"), QStringLiteral("RunAs"),
                                QStringLiteral("-Wait")};
#else
    const QString program = executablePath;
    const QStringList arguments{QStringLiteral("selfupdate")};
#endif
    try {
        const CommandResult result = co_await LocalMachine::instance().run(program, arguments);
        co_return result.exitCode;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Failed to run the self update: ") + QString::fromUtf8(e.what()));
        co_return -2;
    }
}
