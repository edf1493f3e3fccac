#pragma once
// The client of the engine's HTTP remote-control interface.
//
// Every operation posts one JSON object to <selected connection's address>/<endpoint> with a Basic credential.
// The frame below is shared by all operations: buildRequest() reads the selected connection and throws
// NoSelectedConnection before anything is sent (that error reaches the caller); send() waits at most
// headTimeout() for the reply's status line and headers, then reads the body as long as it keeps coming (a
// stretch of stallTimeout() without a byte fails it, and so does a reply that takes longer than its total
// limit), and throws ApiError for a time-out, a stalled body, a
// refused connection, a TLS failure or an unreadable reply. A reply with a status
// other than 200 is not an error of send(): the operation judges it. Operations catch ApiError (and JSON
// decoding errors), log them, record them where they record, and return their neutral value.
//
// The operations live in one source file per concern (api_file_ops.cpp, api_sync.cpp, api_jobs.cpp,
// api_remotes.cpp); their declarations stand below in sections of the same names.

#include <QByteArray>
#include <QDateTime>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <stdexcept>

#include "base/json.h"
#include "controller/provider/api_call_log_provider.h"
#include "model/connection_info.h"
#include "model/get_version_result.h"
#include "model/job_status.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"
#include "model/disk_usage.h"
#include "model/mount_options.h"
#include "model/remote_about.h"
#include "model/remote_fs_info.h"

class StateScope;
enum class JobGroupType;

// No connection is selected: the credential cannot be built.
class NoSelectedConnection : public std::runtime_error {
public:
    NoSelectedConnection() : std::runtime_error("No connection is selected") {}
};

// Sending, waiting for or reading a reply failed.
class ApiError : public std::runtime_error {
public:
    enum class Kind {
        other,
        timeout,  // the head of the reply did not come in time, or its body stopped coming
        socket,   // unreachable, name not resolved, connection dropped
        refused,  // nothing listens at the engine's address: the engine is not running there
        tls,      // the TLS handshake failed (e.g. an untrusted certificate)
    };
    explicit ApiError(const std::string& what, Kind kind = Kind::other) : std::runtime_error(what), kind_(kind) {}
    explicit ApiError(const char* what, Kind kind = Kind::other) : std::runtime_error(what), kind_(kind) {}
    QString text() const { return QString::fromUtf8(what()); }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct ApiReply {
    int statusCode = 0;
    QByteArray reasonPhrase;
    QByteArray body;
    bool streamed = false;  // the body went to the request's body sink, and `body` is empty

    bool ok() const { return statusCode == 200; }
    QString text() const { return QString::fromUtf8(body); }
    // The body as a JSON object; throws Json::exception when it is not valid JSON or not an object.
    Json jsonObject() const { return objectOf(body); }
    static Json objectOf(const QByteArray& body);
    // The engine's own reason for refusing a request: the "error" text of a JSON object body; none when the
    // body has no such text.
    std::optional<QString> engineError() const;
};

// Takes the body of a successful reply (status 200) as it arrives, in place of ApiReply::body, once the body
// is known to be longer than fromBytes() (announced, or received so far): such a reply is never held whole.
class ApiBodySink {
public:
    virtual ~ApiBodySink() = default;
    virtual qsizetype fromBytes() const = 0;
    // Whether the sink takes another slice now; while it does not, the reply is not read further.
    virtual bool hasRoom() const = 0;
    virtual void take(QByteArray slice) = 0;
};

struct ApiRequest {
    QString url;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool disableSSLVerification = false;
    // How long to wait for the head of the reply; nullopt waits without limit.
    std::optional<std::chrono::milliseconds> headTimeout;
    // How long the body may go without a byte once the head came; unset: API::stallTimeout().
    std::optional<std::chrono::milliseconds> stallTimeout;
    // How long the whole reply may take from the moment the request is sent; unset: API::totalTimeout(), or
    // API::longTotalTimeout() for a request without head limit.
    std::optional<std::chrono::milliseconds> totalTimeout;
    QByteArray method = "POST";
    // The client that carries the request: 0, the one of every other request, or one of the listing lanes (1 to
    // API::kListingLanes), so that listings made many at once are not held to one client's six connections
    // to the engine and do not queue the other requests behind them. A listing to an engine on this machine
    // over plain HTTP goes through the plain client of direct_http.h instead, whatever its lane.
    int clientLane = 0;
    // Where a long body of a successful reply goes as it arrives; none: into ApiReply::body.
    std::shared_ptr<ApiBodySink> bodySink;
    // With `cancellable` set, the request ends when `cancelWith` is destroyed: one not yet sent is never sent,
    // one under way is aborted (the engine then stops the work it does for it).
    bool cancellable = false;
    QPointer<QObject> cancelWith;
};

class API {
public:
    // ---- the frame --------------------------------------------------------------------------------------
    static QString serverURL();
    // Base64 of "user:password" of the selected connection when it uses an account, else empty.
    // Throws NoSelectedConnection.
    static QString getCredential();
    // "Authorization" ("Basic " + credential) and "Content-Type" ("application/json"), in this order.
    static QList<QPair<QByteArray, QByteArray>> httpHeader();
    // The HTTP client for one request; with `disableSSLVerification` unset the selected connection decides.
    // The client accepts any certificate when the flag is true. Clients are owned by the API.
    static QNetworkAccessManager* getHttpClient(std::optional<bool> disableSSLVerification = std::nullopt,
                                                int lane = 0);
    static constexpr int kListingLanes = 4;
    // The engine's file-system string of a remote name or a local root.
    static QString prepareFs(const QString& name);
    // Is this remote a Dropbox remote with its business option on? Set by the application's wiring (the remote
    // list answers); empty: no.
    static std::function<bool(const QString&)> isDropboxBusinessHook;

    struct RequestOptions {
        bool withHeadTimeout = true;  // false: wait without limit
        bool jsonContentType = true;  // false: no "Content-Type" header
    };
    // A POST of `body` to the selected connection's `endpoint`. Throws NoSelectedConnection.
    static ApiRequest buildRequest(const QString& endpoint, const Json& body, RequestOptions options);
    static ApiRequest buildRequest(const QString& endpoint, const Json& body) {
        return buildRequest(endpoint, body, RequestOptions{});
    }
    // Sends the request; throws ApiError.
    static QCoro::Task<ApiReply> send(ApiRequest request);

    // The head time-out of requests: 30 s unless a test shortened it.
    static std::chrono::milliseconds headTimeout();
    static void setHeadTimeoutForTests(std::chrono::milliseconds timeout);
    // The stall time-out of every request's body (each received chunk starts it again): 30 s unless a test
    // shortened it.
    static std::chrono::milliseconds stallTimeout();
    static void setStallTimeoutForTests(std::chrono::milliseconds timeout);
    // The total limit of a reply: 5 min, and 30 min for the requests that wait for the head without limit
    // (listings, remote changes), unless a test shortened them.
    static std::chrono::milliseconds totalTimeout();
    static std::chrono::milliseconds longTotalTimeout();
    static void setTotalTimeoutsForTests(std::chrono::milliseconds total, std::chrono::milliseconds longTotal);

    // ---- decoding replies -----------------------------------------------------------------------------------
    // From this size on a reply's body is decoded on a worker thread: 1 MiB unless a test changed it.
    static qsizetype largeReplyBytes();
    static void setLargeReplyBytesForTests(qsizetype bytes);
    // Runs `work` at once for a body smaller than largeReplyBytes(); otherwise on a worker thread, while the
    // caller waits without holding up the event loop. An error of `work` is thrown here.
    static QCoro::Task<void> runDecoding(qsizetype bodySize, std::function<void()> work);
    // What `decode` makes of the reply's JSON object (an error when the body is not one is thrown). A large
    // body is parsed, decoded and freed on a worker thread: `decode` then must use nothing but its argument
    // (no log, no shared state), and a QObject it makes belongs to that thread until it moves it.
    template <class F>
    static auto decodeReply(const ApiReply& reply, F decode) -> QCoro::Task<std::invoke_result_t<F&, Json>>;

    // ---- api_file_ops.cpp: copies, moves, folders, deletes, links, dedupe --------------------------------
    // File operations. The job starters return the engine's job number (0 when a 200 reply has none, as a
    // synchronous request answers; -1 on failure), record every call through `scope` under the display name
    // of `type` ("Delete" for the deletes), and ask for the network-error dialog on failure.
    // `srcRemote`/`dstRemote` (and `remote` below) are remote names or local roots; paths are within them.
    // How a copy or move treats a destination file of the same name. By default the engine leaves one that it
    // takes for the same (equal size and modification time) as it is.
    struct TransferOptions {
        bool replace = false;  // every source file is written over its destination, whatever size and time say
        bool byHash = false;   // files are taken for the same only when size and hash agree
    };
    static QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           bool async, JobGroupType type, StateScope* scope,
                                           TransferOptions transfer);
    static QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           bool async, JobGroupType type, StateScope* scope) {
        return copyFileJob(std::move(srcRemote), std::move(srcPath), std::move(dstRemote), std::move(dstPath), async,
                           type, scope, TransferOptions{});
    }
    static QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           JobGroupType type, StateScope* scope, TransferOptions transfer);
    static QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                           JobGroupType type, StateScope* scope) {
        return moveFileJob(std::move(srcRemote), std::move(srcPath), std::move(dstRemote), std::move(dstPath), type,
                           scope, TransferOptions{});
    }
    // Folder copy and move between ready file-system strings ("remote:path").
    static QCoro::Task<qint64> syncCopyJob(QString srcFs, QString dstFs, JobGroupType type, StateScope* scope,
                                           TransferOptions transfer);
    static QCoro::Task<qint64> syncCopyJob(QString srcFs, QString dstFs, JobGroupType type, StateScope* scope) {
        return syncCopyJob(std::move(srcFs), std::move(dstFs), type, scope, TransferOptions{});
    }
    static QCoro::Task<qint64> syncMoveJob(QString srcFs, QString dstFs, JobGroupType type, StateScope* scope,
                                           TransferOptions transfer);
    static QCoro::Task<qint64> syncMoveJob(QString srcFs, QString dstFs, JobGroupType type, StateScope* scope) {
        return syncMoveJob(std::move(srcFs), std::move(dstFs), type, scope, TransferOptions{});
    }
    struct CreateDirectoryOptions {
        bool async = false;
    };
    static QCoro::Task<qint64> createDirectoryJob(QString remote, QString path, JobGroupType type, StateScope* scope,
                                                  CreateDirectoryOptions options);
    static QCoro::Task<qint64> createDirectoryJob(QString remote, QString path, JobGroupType type, StateScope* scope) {
        return createDirectoryJob(std::move(remote), std::move(path), type, scope, CreateDirectoryOptions{});
    }
    // Removes an empty folder synchronously: 0 (or a job number) on success, -1 on failure.
    static QCoro::Task<qint64> deleteEmptyDirectoryJob(QString remote, QString path, StateScope* scope);
    // Deletes a folder with everything in it.
    static QCoro::Task<qint64> deleteDirectoryJob(QString remote, QString path, StateScope* scope);
    // Deletes the chosen files (their paths within the remote) of the folder `folderPath`. Each path is
    // sent as an include rule that matches that one file: anchored at the root and with the characters that
    // the engine's rules read as patterns escaped, so "x*.txt" never deletes "xa.txt".
    static QCoro::Task<qint64> deleteMultipleFilesJob(QString remote, QString folderPath, QStringList files,
                                                      StateScope* scope);
    // The file's public link; none when the reply holds no link; the empty text on failure.
    static QCoro::Task<std::optional<QString>> getPublicLink(QString remote, QString path);
    // Renames duplicate names below `fs` through the engine's command endpoint, run as an engine job and
    // followed to its end however long it takes (runCoreCommandJob): the engine's JSON log of the run, the
    // empty text on failure. `configPath` is the engine's configuration file, which the command is not given
    // otherwise (job_run::commandConfigPath); empty: none is passed.
    static QCoro::Task<QString> dedupeWithCoreCommand(QString fs, QString configPath = QString());

    // ---- api_sync.cpp: sync, bisync and command runs ------------------------------------------------------
    // Lets the caller of a command run stop it: once `requested` is set, the engine is told to stop the
    // command's job ("job/stop", which ends the command's process) as soon as the job has its number.
    struct CommandStop {
        bool requested = false;
    };
    // The options of a sync run, as the job runner reads them from a job's configuration document.
    struct SyncOptions {
        bool checkSum = false;
        int checkers = 8;
        // A job's "_filter" always carries the list (empty when none); a command run gets no "--exclude=" then.
        std::optional<QStringList> excludeRules{};
        bool createEmptySrcDirs = false;
        std::optional<QString> maxAge{};
        std::optional<QString> maxDepth{};
        std::optional<QString> maxSize{};  // mebibytes; "M" is appended
        int multiThreadStreams = 4;
        int retries = 3;
        int transfers = 4;
        bool force = false;   // bidirectional only
        bool resync = false;  // bidirectional only
        // Command runs only:
        QString configPath{};  // the engine's configuration file; empty: none passed
        bool bidirectional = false;
        bool dryRun = false;
        bool infoLog = false;  // the log at level INFO (the planned steps of a bidirectional run) for NOTICE
        // A failed request is shown in the network-error dialog; off where the caller tells the user itself
        // (a scheduled run, which must not open a dialog every minute).
        bool showErrorDialog = true;
        // Job starts only: given the failure's text when the start request fails.
        std::function<void(const QString& failure)> onStartFailure = nullptr;
        std::shared_ptr<CommandStop> stop{};  // none: the command runs to its end
    };
    // One-way sync as an engine job: the job number, 0 when a 200 reply has none, -1 on failure. Records the
    // call through `scope` (operation "Sync"); a failure asks for the network-error dialog.
    static QCoro::Task<qint64> syncSyncJob(QString srcFs, QString dstFs, StateScope* scope, SyncOptions options);
    // Bidirectional sync of path1 and path2 as an engine job; results as syncSyncJob.
    static QCoro::Task<qint64> syncBisyncJob(QString path1, QString path2, StateScope* scope, SyncOptions options);
    // The run done through the engine's command endpoint (runCoreCommandJob): the engine's JSON log, the empty
    // text on failure.
    static QCoro::Task<QString> runSyncJobWithCoreCommand(QString srcFs, QString dstFs, StateScope* scope,
                                                          SyncOptions options);
    // The same run, telling a failed request apart from an empty log: the failure's text (the status and the
    // engine's reply, or the transport's error) and no output when the request failed; `commandFailed` when the
    // command ran and ended with an error (a refused flag, an aborted run), its reason then in `output`.
    // `outcomeUnknown` (with `failure` saying so) when the command's job ended and the engine had forgotten it
    // before its end was read: its output, and how it ended, are not known.
    struct CommandRunResult {
        QString output;
        std::optional<QString> failure;
        bool commandFailed = false;
        bool outcomeUnknown = false;
    };
    static QCoro::Task<CommandRunResult> runSyncCommand(QString srcFs, QString dstFs, StateScope* scope,
                                                        SyncOptions options);
    // Runs the engine command `command` with `args` as an engine job ("core/command" with "_async") and follows
    // its status until it ends, so that a command lasts as long as its work needs: each request keeps its own
    // limits, and the run fails only when the engine stops answering (three status polls in a row without an
    // answer) or no longer knows the job. Records the call through `scope` as operation `operation`; a failure
    // asks for the network-error dialog unless `showErrorDialog` is false.
    static QCoro::Task<CommandRunResult> runCoreCommandJob(QString command, QStringList args, StateScope* scope,
                                                           QString operation, bool showErrorDialog = true,
                                                           std::shared_ptr<CommandStop> stop = nullptr);
    // How often such a command's status is asked for: 250 ms unless a test changed it.
    static std::chrono::milliseconds commandPollInterval();
    static void setCommandPollIntervalForTests(std::chrono::milliseconds interval);
    // The argument list of such a command run. A bidirectional run gets only flags the engine's bisync knows
    // (it has no "--create-empty-src-dirs").
    static QStringList coreCommandSyncArgs(const QString& srcFs, const QString& dstFs, const SyncOptions& options);
    // The engine's configuration file path, the empty text on failure.
    static QCoro::Task<QString> getConfigPath();

    // ---- api_jobs.cpp: statistics, job status, transfers, job stop, size, version probe -------------------
    // Statistics of the group "job/<jobId>"; the empty record on failure.
    static QCoro::Task<StatsItem> coreStatsJob(qint64 jobId);
    // The job's status; on a non-200 reply a finished, failed status, on a failed request an unfinished one
    // whose error is the failure's text.
    static QCoro::Task<JobStatus> getJobStatus(qint64 jobId);
    // The engine's count of the errors it met since it started (its "global_stats" group), none when it does
    // not answer within a short wait.
    static QCoro::Task<std::optional<qint64>> engineErrorCount();
    // The error count of the selected engine just before job `jobId` started on it (every job start of this
    // client notes it), none when it is not known.
    // A folder move ("sync/move") also notes its two folders: moved within one storage as a whole, it leaves
    // nothing in the engine's statistics, and only the folders tell how it ended.
    struct MovedFolder {
        QString srcFs;
        QString dstFs;
    };
    static void noteErrorsBeforeJob(qint64 jobId, qint64 errors, std::optional<MovedFolder> moved = std::nullopt);
    static std::optional<qint64> errorsBeforeJob(qint64 jobId);
    // How a job that the engine no longer knows ended, from what it still holds of it: its statistics group
    // "job/N" and that group's finished transfers, which outlive the job. `errorsBefore` is the engine's error
    // count before the job started; `startedAt` the engine's start time of the job when it is known (its group
    // must have begun then, else the group is another job's). Finished either way; `source` says whether the
    // records told (`statistics`) or not (`lost`, never a success).
    struct ForgottenJobQuery {
        std::optional<qint64> errorsBefore;
        std::optional<QDateTime> startedAt;
    };
    static QCoro::Task<JobStatus> statusOfForgottenJob(qint64 jobId, ForgottenJobQuery query);
    // True when nothing listens at the selected engine's address (the connection is refused): the engine is
    // not running there. False when it answers, or fails in any other way (a time-out, for one).
    static QCoro::Task<bool> isEngineGone();
    // The finished transfers of "job/<jobId>", or of all groups for -1; an empty list on failure.
    static QCoro::Task<QList<TransferredItem>> fetchTransferredJob(qint64 jobId);
    // Stops the job; true on status 200.
    static QCoro::Task<bool> cancelJob(qint64 jobId);
    // Counts the files below `fs` (sent unchanged) and adds the count to the comparison's expected total,
    // reached through `scope`. Nothing is added on failure. With `stopWith`, the count ends (and the engine's
    // walk with it) when that object is destroyed.
    static QCoro::Task<void> getTotalSize(QString fs, StateScope* scope, std::optional<quint64> forRun = std::nullopt,
                                          QObject* stopWith = nullptr);
    // Probes connection `c` (its editable texts and its own certificate choice; the selected connection plays
    // no part) and writes the engine's os and version into it ("N/A" on failure). Records the call through
    // `scope` when given. Never throws.
    static QCoro::Task<GetVersionResult> getVersion(ConnectionRef c, StateScope* scope = nullptr);

    // For requests that watch for exhausted file handles: when `error` mentions "Too many open files", logs
    // "<operation> - Error: Too many open files", opens the dedicated dialog without waiting and returns true;
    // otherwise returns false and does nothing.
    static bool reportTooManyOpenFiles(const QString& operation, const QString& error);

    // ---- api_remotes.cpp: remotes, mounts, options, usage, authorisation server --------------------------
    // The remote names, in the engine's order; empty for a non-200 reply. Throws
    // std::runtime_error("Failed to fetch remote items") on any other failure (a time-out too). With
    // `connection` the request goes to that engine, with its credentials and certificate choice, instead of the
    // selected one's.
    static QCoro::Task<QStringList> fetchRemoteItems(ConnectionRef connection = nullptr);
    // The remote's stored options with "remoteName" set to `name`; an empty object on failure.
    static QCoro::Task<Json> fetchRemoteDetails(QString name);
    static QCoro::Task<std::optional<RemoteFsInfo>> getFsInfo(QString name);
    // free/other/used -1 on failure; throws ApiError("Failed to fetch data for <name> within the given time")
    // when the engine does not answer in time.
    static QCoro::Task<RemoteAbout> fetchRemoteAbout(QString name);
    static QCoro::Task<std::optional<DiskUsage>> getDiskUsage(QString dir);
    // The engine's free bytes of a drive letter ("C:") for the drive list of an engine that is not the
    // internal one: none when the engine has no answer for it, an empty value when it names no "Free".
    static QCoro::Task<std::optional<std::optional<qint64>>> getDriveFreeSpace(QString letter);
    static QCoro::Task<QList<MountPoint>> fetchMountList();
    // The same, with none when the engine could not be asked or did not answer a list.
    static QCoro::Task<std::optional<QList<MountPoint>>> fetchMountListIfAnswered();
    // "options/get" joined with "mount/types"; an empty object when "options/get" fails.
    static QCoro::Task<Json> fetchMountOptions();
    // The "mount/types" reply, always with "mountTypes".
    static QCoro::Task<Json> fetchMountTypes();
    static QCoro::Task<bool> mount(QString fs, QString mountPoint, QString mountType, Json mountOpt, Json vfsOpt,
                                   StateScope* scope);
    static QCoro::Task<bool> unmount(QString mountPoint, StateScope* scope);
    static QCoro::Task<bool> unmountAllActiveMounts(StateScope* scope);
    // One GET to the engine's authorisation web server (cancels a remote set-up that waits for it).
    static QCoro::Task<void> getRequestOnAuthWebServer();
    // Where that server listens; tests point it elsewhere.
    static QString authWebServerUrl();
    static void setAuthWebServerUrlForTests(const QString& url);
};

template <class F>
auto API::decodeReply(const ApiReply& reply, F decode) -> QCoro::Task<std::invoke_result_t<F&, Json>> {
    using Result = std::invoke_result_t<F&, Json>;
    auto out = std::make_shared<std::optional<Result>>();
    std::function<void()> work = [out, body = reply.body, decode = std::move(decode)]() mutable {
        out->emplace(decode(ApiReply::objectOf(body)));
    };
    co_await runDecoding(reply.body.size(), std::move(work));
    co_return std::move(**out);
}
