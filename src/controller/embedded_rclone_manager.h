#pragma once
// The local engine: the rclone executable run as a remote-control daemon ("rcd") on 127.0.0.1. The manager
// reuses an engine that still answers at the stored internal address with our credentials, else picks the
// first free port from 5582, starts the engine detached (its remote-control user and password in its
// environment, never on its command line) and waits until the port is taken. It stops only what it started
// (by process id) or asks a reused engine to quit ("core/quit").

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "controller/engine_flags.h"
#include "controller/rc_credentials.h"

class PreferenceStore;

// Tells that the local engine ended without being stopped (it crashed or was ended from outside), and that a
// restart brought one back.
class EngineEvents : public QObject {
    Q_OBJECT
signals:
    void engineEnded(int port);
    // A restart left an engine running on `port`, and the internal connection follows it.
    void engineRestarted(int port);
};

struct EmbeddedRcloneStartOptions {
    bool logEnabled = false;
    QString logLevel;
};

class EmbeddedRcloneManager {
public:
    using StartOptions = EmbeddedRcloneStartOptions;
public:
    static constexpr int kFirstPort = 5582;
    // Where the search for a free port begins: kFirstPort unless set (start-up takes it from
    // TIDEWELL_ENGINE_PORT, tests from a free port).
    static int firstPort();
    static void setFirstPort(int port);
    static constexpr int kPortPolls = 10;
    // Ports tried when another program takes the chosen one before the engine listens on it.
    static constexpr int kPortAttempts = 3;
    // Polls that find the port held by another program while the engine still runs, before it is given up.
    static constexpr int kForeignListenerPolls = 3;

    static EmbeddedRcloneManager& instance();
    // A fresh manager; the engine of the old one is not touched (tests stop it first).
    static void resetForTests();

    int port = -1;                      // the engine started or reused; -1 when none is known
    std::optional<qint64> process;      // process id of the engine started last; none for a reused one
    bool logEnabled = false;
    QString logFilePath;
    QString logLevel;
    QString globalFlags;
    QString configPath;                 // emptied when the file does not exist
    QString rclonePath;                 // configured executable; empty for the default
    // Why the last start attempt failed: the engine's own last words when it wrote any, else what went wrong.
    QString lastStartError;
    // The last restart runs the engine with the settings from before it, the new ones having failed.
    bool restartFellBack = false;
    // The words of the global flags that the engine of the last start was started without because it does not
    // know them (the flags, each with the word after it that went with it), as written; empty when none.
    QStringList unknownFlagsLeftOut;
    // Whether this process starts the engine when none of its own answers (the main instance). A further
    // window only takes the engine that runs, with the credentials the main instance stored for it: one
    // process starts the engine, so no window's engine or credentials replace another's.
    bool startsEngine = true;
    // The ports that another program took from the engine in the last start, each after the engine was
    // started on it; the no-connection screen names them when no engine came up.
    QList<int> portsTakenByOthers;

    // Stores the settings and starts (or reuses) the engine; answers whether one runs.
    QCoro::Task<bool> start(QString configPath, QString globalFlags, QString logFilePath, QString rclonePath,
                            StartOptions options);
    QCoro::Task<bool> start(QString configPath, QString globalFlags, QString logFilePath, QString rclonePath) {
        return start(std::move(configPath), std::move(globalFlags), std::move(logFilePath), std::move(rclonePath),
                     StartOptions{});
    }
    // Reuses an engine that answers on the port, else starts one with the stored settings; true when one runs.
    QCoro::Task<bool> _start();
    // Starts the engine with these settings; returns the executable path it used.
    QCoro::Task<QString> executeEmbeddedRclone(bool logEnabled, QString logFilePath, QString logLevel,
                                               QString globalFlags, QString configPath, QString rclonePath);
    // One attempt to start the engine process on `port`, with a new pair of credentials; true when it started
    // and its own process listens on the port. When another program holds the port instead, false, and
    // portTakenByAnother() tells so.
    QCoro::Task<bool> _tryStartProcess(QString executable, QStringList arguments, int port);
    bool portTakenByAnother() const { return portTaken_; }
    // The credentials of the engine this run started; none for a reused engine (it keeps its own).
    std::optional<rc_credentials::Credentials> startedCredentials() const;
    // Does binding a listening socket on 127.0.0.1:<port> fail?
    static bool _isPortInUse(int port);
    static int getAvailablePort();
    // Reuses the engine at the stored internal address when it is the engine process this application
    // started (isOwnEngineAt) and it answers the version probe with status 200. Another program on that
    // port is not sent the credentials.
    QCoro::Task<bool> checkCurrentRcloneProcess();
    // Whether the engine listening on `port` is the one this application started, by what another program
    // cannot fake: the recorded process (this run's, else the one recorded by an earlier run or by the main
    // instance, the same process by its start mark, not a later one given its id) is alive, belongs to this
    // user and holds that port. Which executable it runs does not matter: a configured location may be a
    // script or a launcher that runs the engine. Whether it answers with the stored credentials is asked
    // after this (checkCurrentRcloneProcess).
    bool isOwnEngineAt(int port) const;
    // Where the engine started last is recorded (the preferences): its process id, port and start mark.
    static inline const QString kRecordedPidKey = QStringLiteral("embeddedRclonePid");
    static inline const QString kRecordedPortKey = QStringLiteral("embeddedRclonePort");
    static inline const QString kRecordedMarkKey = QStringLiteral("embeddedRcloneStartMark");
    // Records the engine process `pid`, listening on `port`, as the one this application started.
    static void recordEngine(PreferenceStore& preferences, qint64 pid, int port);
    // The flags that an engine refused when its own listing of flags could not be read: its version line,
    // then the flags. That version is started without them from then on.
    static inline const QString kRefusedFlagsKey = QStringLiteral("rcloneRefusedFlags");
    // Likewise the flags that such an engine said take a value ("flag needs an argument"): its version line,
    // then the flags. For that version the word after one of them is its value.
    static inline const QString kValuedFlagsKey = QStringLiteral("rcloneFlagsTakingValues");
    // Words of the global flags as the log shows them: blank-separated, secrets masked.
    static QString shownWords(const QStringList& words);
    // The first line of "<executable> version"; empty when it cannot be run.
    static QCoro::Task<QString> engineVersion(QString executable);
    // The configured executable when it exists, else the one beside the application, else the one on PATH;
    // never empty.
    static QString getRcloneExecutablePath(const QString& configured);
    // A log file that an earlier start of ours made begins afresh; a file that was there before (the user's) is
    // left for the engine to append to.
    void removeLogFile();
    static inline const QString kWrittenLogKey = QStringLiteral("embeddedRcloneLogWritten");
    // The file that takes an engine's error output ("engine-output-<port>.txt" in the cache folder). While the
    // engine runs it is cut back to its last `keep` bytes whenever it passes `limit`; it is removed when the
    // engine ends, and the files of engines that ended unseen are removed at the next start.
    static QString outputFilePath(int port);
    static constexpr qint64 kOutputLimit = 4 * 1024 * 1024;
    static constexpr qint64 kOutputKeep = 1024 * 1024;
    static void setOutputBoundsForTests(qint64 limit, qint64 keep, std::chrono::milliseconds interval);
    // Ends the process started last (by its id) and forgets the engine.
    QCoro::Task<void> stop();
    // Ends the engine this run started, or asks a reused engine to quit; forgets the engine. The jobs on it
    // are stopped first (beforeEngineEnds), whatever ends it: a restart, its fall-back, a self-update, the
    // quit.
    QCoro::Task<void> kill();
    // Runs before kill ends the engine: stops every job on it through the engine, so that the engine removes
    // the files they had begun. The wiring sets it; empty: nothing is stopped.
    static std::function<QCoro::Task<void>()>& beforeEngineEnds();
    // Runs once kill has ended the engine process this run started and it is gone: the files that jobs whose
    // stop it did not answer were writing are removed. The wiring sets it; empty: nothing is done.
    static std::function<void()>& afterEngineEnded();
    // kill, then start with the new settings; true when the engine runs with them. When it does not start, the
    // engine of the previous settings is started again (restartFellBack, and lastStartError says why the new one
    // failed); when that fails too, no engine runs and engineEnded tells so. Whenever an engine runs
    // afterwards the internal connection follows its port.
    QCoro::Task<bool> restart(bool logEnabled, QString logFilePath, QString logLevel, QString globalFlags,
                              QString configPath, QString rclonePath);
    // Records the engine on `port` as the internal connection, with the credentials it was started with; it
    // becomes the selection when none is selected.
    static QCoro::Task<void> recordInternalConnection(int port);
    // Runs the engine's "selfupdate" and starts the engine again: the update's exit code, -2 when the update
    // could not start, -6 when no engine came back.
    QCoro::Task<int> selfUpdate(QString configuredPath);

    // The engine keeps every finished remote-control call, with its whole reply, for this long, and looks for
    // expired ones this often, so that a call is forgotten between 15 and 15.25 s after its end: a window,
    // or a database, busy for ten seconds still finds a finished job's status. Measured on the optimised
    // build (engine peak, GOGC 40): a comparison of 2 x 100 000 files 141 MB, the comparison benchmark's five
    // rounds in a row 437 MB (905 MB with the engine's own default of a minute, which then holds every
    // listing of the run), the listing benchmark's twelve listings of 100 000 entries in a row 566 MB (585 MB
    // with a minute).
    static constexpr std::chrono::seconds kJobExpiry{15};
    static constexpr std::chrono::milliseconds kJobExpireInterval{250};
    // The engine arguments that set them.
    static QStringList jobExpiryArguments();
    // The engine's collector lets its heap grow to this many percent above what is still in use before it
    // collects again. The collector's work goes with the inverse of it, the engine's peak with one plus it: a
    // comparison of 2 x 100 000 files makes the engine collect 59 times at 40, 31 times at 70 and 23 times at
    // the engine's own default of 100 (three rounds of its listings), and at 40 a third of the engine's time
    // went to collecting while the replies kept for the job expiry stay alive; one round's peak was 122-131 MB
    // at 40, 130-152 MB at 70, 143-170 MB at 100, five rounds in a row 417, 443 and 505 MB. 70 gave back most
    // of that time for a fifth more memory. Once listings came back faster (the plain client, the engine's
    // threads below), more of them fell within the job expiry: five rounds in a row took 992-1 070 MB at 70,
    // 936-1 030 MB at 60 and 901-974 MB at 50, at the same speed within the rounds' spread (the comparison
    // 0.80-0.92 times "rclone check" at 70, 0.80-0.85 at 60, 0.76-0.91 at 50). A GOGC of the user's own
    // environment is kept.
    static constexpr int kEngineGcPercent = 50;
    // How many threads the engine runs its work on at once (GOMAXPROCS) on a machine of `cores`: two fewer
    // than the cores from six on, so that the engine leaves two to this program's window and decoding; 0 (the
    // engine's own default, every core) below. When the engine takes every core, its threads and ours wait on
    // each other: on 8 cores a comparison of 2 x 100 000 files took 0.95 times "rclone check" with 8 and
    // 0.84-0.91 with 6, the comparison window 1.19-1.22 and 1.03-1.07, and the engine's processor time fell by
    // a seventh; the engine alone listing the same folders was a tenth slower. A GOMAXPROCS of the user's own
    // environment is kept.
    static int engineThreads(int cores);
    // Makes `environment` what the engine that Tidewell starts runs with: the collector's pace and the engine's
    // threads added, every
    // setting of the engine's remote control (RCLONE_RC_ and more, in any case) taken out with a warning that
    // names it. The caller adds the remote-control credentials afterwards.
    static void addEngineEnvironment(QProcessEnvironment& environment);
    // The engine's command line (without the remote-control credentials, which go in its environment).
    // `leaveOut` and `leftOut` as for globalFlagArguments.
    static QStringList buildArguments(int port, bool logEnabled, const QString& logFilePath, const QString& logLevel,
                                      const QString& globalFlags, const QString& configPath,
                                      const QString& configPassword, const QString& applicationPath,
                                      const engine_flags::Table& engineFlags = {}, const QStringList& leaveOut = {},
                                      QStringList* leftOut = nullptr);
    // The global flags are items separated by ";" outside quotes, each split into words as a shell would split
    // it (quotes keep a value with blanks or ";" together; no shell runs). The first word that is a flag of the engine's remote control
    // (any flag beginning with "--rc", also written with one dash, underscores, in any case or in its "=" form),
    // as written without its value; none when the flags hold none.
    static std::optional<QString> refusedGlobalFlag(const QString& globalFlags);
    // A quote of the global flags is left open.
    static bool globalFlagsHaveUnclosedQuote(const QString& globalFlags);
    // The first word of the global flags that is neither a flag nor the value of one (by the engine's flags in
    // `engineFlags`); none when every word is one of those.
    static std::optional<QString> strayGlobalFlagWord(const QString& globalFlags, const engine_flags::Table& engineFlags);
    // The flags of the global flags that the engine's listing in `engineFlags` lacks, as written without a value
    // after "="; none without a listing. The engine is started without them.
    static QStringList unknownGlobalFlags(const QString& globalFlags, const engine_flags::Table& engineFlags);
    // The global flags as engine arguments: the words of every item, the remote-control flags (and a value that
    // follows one as its own word) and stray words left out, each with a warning. Flags that the engine does not
    // know (by `engineFlags`, when it was read) and the flags named in `leaveOut` (which the engine refused) are
    // left out too, with the word after one when that is no flag: it is the flag's value, or a stray word.
    // Those go to `leftOut` as written, for the caller's one line in the log.
    static QStringList globalFlagArguments(const QString& globalFlags, const engine_flags::Table& engineFlags = {},
                                           const QStringList& leaveOut = {}, QStringList* leftOut = nullptr);

    // The argument list for the log: values of flags whose name holds pass, secret, key or token masked.
    static QString loggableArguments(const QStringList& arguments);

    // Starts a program detached with an environment and working folder; the process id, or none with `error`.
    // `outputFile`, when not empty, takes the program's error output (appended).
    using Launcher = std::function<std::optional<qint64>(const QString& program, const QStringList& arguments,
                                                         const QString& workingFolder,
                                                         const QProcessEnvironment& environment,
                                                         const QString& outputFile, QString* error)>;
    static void setLauncherForTests(Launcher launcher);  // nullptr: the detached start
    // A faster look at the port keeps the product's whole wait for it (kPortPolls looks a second apart), so
    // that an engine slow to start on a busy machine still gets its ten seconds.
    static void setPollIntervalForTests(std::chrono::milliseconds interval);
    // How many polls a started engine has to take its port, set after the interval (tests of an engine that
    // never listens give it the product's count of fast polls, tests of slow starts more).
    static void setPortPollsForTests(int polls);
    // How long the engine started from now on keeps a finished job (kJobExpiry unless a test shortens it, so
    // that what happens once the engine has forgotten a job shows in seconds).
    static std::chrono::milliseconds jobExpiry();
    static void setJobExpiryForTests(std::chrono::milliseconds expiry);

    // The engine started or reused is watched: when its process ends without stop or kill, that is logged,
    // `port` becomes -1 and engineEnded is emitted.
    static EngineEvents* events();
    static void setWatchIntervalForTests(std::chrono::milliseconds interval);

    ~EmbeddedRcloneManager();

private:
    EmbeddedRcloneManager() = default;
    void watch(qint64 pid);
    void stopWatching();
    std::unique_ptr<class QTimer> watch_;
    bool portTaken_ = false;
    QString refusedFlag_;  // the flag that the engine of the last attempt named as unknown, when it did
    QString valuedFlag_;   // the flag that the engine of the last attempt said needs a value, when it did
    QString passedConfigPath_;
    bool fallingBack_ = false;
    std::optional<rc_credentials::Credentials> credentials_;  // of the engine this run started last
    QCoro::Task<void> endProcess(qint64 pid);
    QCoro::Task<bool> quitReusedEngine();
    QCoro::Task<bool> waitForPortFree(int port, std::chrono::milliseconds limit);
};

// Runs the engine's self-update: elevated through PowerShell on Windows, directly elsewhere; no shell. The
// exit code, or -2 when it cannot start.
QCoro::Task<int> runCommandAsAdminWinAsync(QString executablePath);
