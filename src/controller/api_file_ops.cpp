// File operations: copying and moving files and folders, new folders, deletes, public links and the renaming
// of duplicate names.
#include <exception>

#include "base/error_text.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/api_job_request.h"
#include "controller/connection_controller.h"
#include "controller/provider/api_call_log_provider.h"
#include "model/job_group_type.h"
#include "util/dprint.h"
#include "util/rclone_path.h"

namespace {
using api_job_request::JobRequestForm;
using api_job_request::postJobRequest;

// The three delete starters take no JobGroupType, so they share this fixed name where the copy,
// move and mkdir starters record the display name of their type.
const QString kDeleteOperation = QStringLiteral("Delete");

QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

// The body of a single-file copy or move: each side split into the engine's fs and the path within it.
Json fileTransferBody(const QString& srcRemote, const QString& srcPath, const QString& dstRemote,
                      const QString& dstPath, bool async) {
    // The split below depends on the operating system of the selected connection's engine, not on
    // the one this client runs on.
    const QString os = ConnectionController::instance().selectedOs();
    const auto [srcFs, srcRel] = rclone_path::getFsPath(srcRemote, srcPath, os);
    const auto [dstFs, dstRel] = rclone_path::getFsPath(dstRemote, dstPath, os);
    Json body = Json::object();
    body["srcFs"] = toStd(srcFs);
    // The engine's "srcRemote" and "dstRemote" are the paths within "srcFs" and "dstFs", not
    // remote names: the parameters of the same names end up, after the split, in the fs keys.
    body["srcRemote"] = toStd(srcRel);
    body["dstFs"] = toStd(dstFs);
    body["dstRemote"] = toStd(dstRel);
    // With false the engine answers only once the transfer is over, and its reply has no job
    // number, so the starter returns 0. With true the reply comes at once and carries the number
    // to follow.
    body["_async"] = async;
    return body;
}

QString fileTransferLine(const QString& endpoint, const QString& srcRemote, const QString& srcPath,
                         const QString& dstRemote, const QString& dstPath) {
    return QStringLiteral(">>> API: ") + endpoint + QStringLiteral(": srcRemote=") + srcRemote +
           QStringLiteral(", srcPath=") + srcPath + QStringLiteral(", dstRemote=") + dstRemote +
           QStringLiteral(", dstPath=") + dstPath;
}

// The remote alone decides "fs" here and the path is sent as given, unlike in fileTransferBody(),
// where remote and path are split together.
Json folderBody(const QString& remote, const QString& path, bool async) {
    Json body = Json::object();
    body["fs"] = toStd(API::prepareFs(remote));
    body["remote"] = toStd(path);
    body["_async"] = async;
    return body;
}

// The engine options that make a transfer treat existing destination files as `transfer` asks; none for the
// engine's default.
void addTransferConfig(Json& body, const API::TransferOptions& transfer) {
    // Collected apart from the body so that "_config" is left out when neither flag is set, which
    // keeps the engine's own defaults. Both flags may be set together.
    Json config = Json::object();
    if (transfer.replace) config["IgnoreTimes"] = true;
    if (transfer.byHash) config["CheckSum"] = true;
    // This assigns the whole "_config" object and does not merge, so a body that already has one
    // would lose it. The callers here add no other "_config".
    if (!config.empty()) body["_config"] = std::move(config);
}

// The engine's recursion depth that reaches the files of `folderPath`, counted from the remote's root.
int deleteDepth(const QString& folderPath) {
    // Files directly in the root are at depth 1, and each folder on the way down adds one.
    if (folderPath.isEmpty()) return 1;
    // One level per path part plus one for the files themselves: "a/b/c" has 3 parts and gives 4,
    // the level of "a/b/c/x.txt". A trailing slash counts as one more, empty part, which only lets
    // the walk go a level deeper; the include rules still choose the files.
    if (folderPath.contains(QLatin1Char('/'))) return int(folderPath.split(QLatin1Char('/')).size()) + 1;
    if (folderPath.contains(QLatin1Char('\\'))) return int(folderPath.split(QLatin1Char('\\')).size()) + 1;
    // A single folder name without separators: one part plus one, the same sum as above.
    return 2;
}

// An include rule that matches the file at `path` and nothing else: the characters that the engine's rules
// read as patterns are escaped, and the rule is anchored at the root so that it cannot match deeper down.
QString exactIncludeRule(const QString& path) {
    // The backslash belongs to the set because it is the escape character itself: left alone, one
    // in a file name would change how the next character is read. For example, "docs/a[1].txt"
    // becomes "/docs/a\[1\].txt".
    static const QString special = QStringLiteral("\\*?[]{}");
    QString rule;
    rule.reserve(path.size() + 8);
    // A path that already starts with a slash is anchored as it is; a second slash would make the
    // rule miss the file.
    if (!path.startsWith(QLatin1Char('/'))) rule += QLatin1Char('/');
    for (const QChar c : path) {
        if (special.contains(c)) rule += QLatin1Char('\\');
        rule += c;
    }
    return rule;
}
}  // namespace

// The texts are taken by value because a coroutine's frame keeps its own copies across the
// co_await, where references could outlive the caller's strings. `scope` is a bare pointer, and
// the frame does not keep its target alive.
QCoro::Task<qint64> API::copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath, bool async,
                                     JobGroupType type, StateScope* scope, TransferOptions transfer) {
    const QString endpoint = QStringLiteral("operations/copyfile");
    dprint::appLogDebug(fileTransferLine(endpoint, srcRemote, srcPath, dstRemote, dstPath));
    Json body = fileTransferBody(srcRemote, srcPath, dstRemote, dstPath, async);
    addTransferConfig(body, transfer);
    // Logged after addTransferConfig() and before the body is moved away, so the log shows exactly
    // what is posted.
    dprint::appLogDebug(dumpJson(body));
    // This is the only starter here that sets watchOpenFiles.
    JobRequestForm form{.operation = job_group_type::displayName(type),
                        .refusedLine = QStringLiteral("Failed to copy file"),
                        .name = QStringLiteral("copyFileJob"),
                        .watchOpenFiles = true};
    co_return co_await postJobRequest(endpoint, std::move(body), scope, std::move(form));
}

QCoro::Task<qint64> API::moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                     JobGroupType type, StateScope* scope, TransferOptions transfer) {
    const QString endpoint = QStringLiteral("operations/movefile");
    dprint::appLogDebug(fileTransferLine(endpoint, srcRemote, srcPath, dstRemote, dstPath));
    // A move has no synchronous form here: it is started as an engine job, and the result tells
    // that it started, not that it finished.
    Json body = fileTransferBody(srcRemote, srcPath, dstRemote, dstPath, true);
    addTransferConfig(body, transfer);
    dprint::appLogDebug(dumpJson(body));
    JobRequestForm form{.operation = job_group_type::displayName(type),
                        .refusedLine = QStringLiteral("Failed to move file"),
                        .name = QStringLiteral("moveFileJob")};
    co_return co_await postJobRequest(endpoint, std::move(body), scope, std::move(form));
}

QCoro::Task<qint64> API::syncCopyJob(QString srcFs, QString dstFs, JobGroupType type, StateScope* scope,
                                     TransferOptions transfer) {
    const QString endpoint = QStringLiteral("sync/copy");
    const QString operation = job_group_type::displayName(type);
    dprint::appLogDebug(QStringLiteral(">>> API: ") + endpoint + QStringLiteral(": src=") + srcFs +
                        QStringLiteral(", dst=") + dstFs + QStringLiteral(", job type=") + operation);
    Json body = Json::object();
    // Both sides are sent unchanged, without prepareFs() or getFsPath(), so the caller must pass
    // complete file-system strings.
    body["srcFs"] = toStd(srcFs);
    body["dstFs"] = toStd(dstFs);
    // Without this the engine skips source folders that hold no files, and the copy would lack
    // them.
    body["createEmptySrcDirs"] = true;
    body["_async"] = true;
    addTransferConfig(body, transfer);
    dprint::appLogDebug(dumpJson(body));
    JobRequestForm form{.operation = operation,
                        .refusedLine = QStringLiteral("Failed to ") + endpoint,
                        .name = QStringLiteral("syncCopyJob")};
    co_return co_await postJobRequest(endpoint, std::move(body), scope, std::move(form));
}

QCoro::Task<qint64> API::syncMoveJob(QString srcFs, QString dstFs, JobGroupType type, StateScope* scope,
                                     TransferOptions transfer) {
    const QString endpoint = QStringLiteral("sync/move");
    dprint::appLogDebug(QStringLiteral(">>> API: ") + endpoint + QStringLiteral(": src=") + srcFs +
                        QStringLiteral(", dst=") + dstFs);
    Json body = Json::object();
    body["srcFs"] = toStd(srcFs);
    body["dstFs"] = toStd(dstFs);
    body["createEmptySrcDirs"] = true;
    // The engine moves files one by one when it cannot move the folder as a whole; without this
    // option the emptied source folders would then stay behind.
    body["deleteEmptySrcDirs"] = true;
    body["_async"] = true;
    addTransferConfig(body, transfer);
    dprint::appLogDebug(dumpJson(body));
    JobRequestForm form{.operation = job_group_type::displayName(type),
                        .refusedLine = QStringLiteral("Failed to ") + endpoint,
                        .name = QStringLiteral("syncMoveJob")};
    co_return co_await postJobRequest(endpoint, std::move(body), scope, std::move(form));
}

QCoro::Task<qint64> API::createDirectoryJob(QString remote, QString path, JobGroupType type, StateScope* scope,
                                            CreateDirectoryOptions options) {
    dprint::appLogDebug(QStringLiteral(">>> API: createDirectoryJob: fs=") + remote + QStringLiteral(", remote=") +
                        path + QStringLiteral(", async=") + flagText(options.async));
    JobRequestForm form{.operation = job_group_type::displayName(type),
                        .refusedLine = QStringLiteral("Failed to create directory"),
                        .name = QStringLiteral("createDirectoryJob")};
    // By default the folder is made before the engine answers, and the result is then 0. Callers
    // must therefore take -1 as the failure, not the lack of a positive number.
    co_return co_await postJobRequest(QStringLiteral("operations/mkdir"), folderBody(remote, path, options.async), scope, std::move(form));
}

QCoro::Task<qint64> API::deleteEmptyDirectoryJob(QString remote, QString path, StateScope* scope) {
    dprint::appLogDebug(QStringLiteral(">>> API: deleteEmptyDirectoryJob: fs=") + remote + QStringLiteral(", remote=") +
                        path);
    JobRequestForm form{.operation = kDeleteOperation,
                        .refusedLine = QStringLiteral("Failed to delete directory"),
                        .name = QStringLiteral("deleteEmptyDirectoryJob")};
    // "operations/rmdir" refuses a folder that still has content, which is what separates this
    // call from the purge in deleteDirectoryJob(). Being synchronous, it reports such a refusal in
    // its own result, as -1.
    co_return co_await postJobRequest(QStringLiteral("operations/rmdir"), folderBody(remote, path, false), scope, std::move(form));
}

QCoro::Task<qint64> API::deleteDirectoryJob(QString remote, QString path, StateScope* scope) {
    dprint::appLogDebug(QStringLiteral(">>> API: deleteDirectoryJob: fs=") + remote + QStringLiteral(", remote=") + path);
    JobRequestForm form{.operation = kDeleteOperation,
                        .refusedLine = QStringLiteral("Failed to delete directory"),
                        .name = QStringLiteral("deleteDirectoryJob")};
    // The purge runs as a job because a large tree can take long. A job number means only that it
    // started; how it ended has to be read from the job's status.
    co_return co_await postJobRequest(QStringLiteral("operations/purge"), folderBody(remote, path, true), scope, std::move(form));
}

QCoro::Task<qint64> API::deleteMultipleFilesJob(QString remote, QString folderPath, QStringList files,
                                                StateScope* scope) {
    dprint::appLogDebug(QStringLiteral(">>> API: deleteMultipleFilesJob: fs=") + remote + QStringLiteral(", path=") +
                        folderPath + QStringLiteral(", files=%1").arg(files.size()));
    Json rules = Json::array();
    for (const QString& file : files) rules.push_back(toStd(exactIncludeRule(file)));
    Json body = Json::object();
    // The request addresses the remote as a whole, because the include rules are anchored at its
    // root and deleteDepth() counts from there. Changing one of the three means changing the
    // others.
    body["fs"] = toStd(prepareFs(remote));
    body["remote"] = "";
    // `folderPath` serves only to limit how deep the engine lists; the rules choose what is
    // deleted. For the folder "docs/old" the depth is 3, just enough to reach "docs/old/x.txt".
    // With a smaller value the engine would never see the file and would delete nothing.
    body["_config"] = Json{{"MaxDepth", deleteDepth(folderPath)}};
    body["_async"] = true;
    body["_filter"] = Json{{"IncludeRule", std::move(rules)}};
    JobRequestForm form{.operation = kDeleteOperation,
                        .refusedLine = QStringLiteral("Failed to delete files"),
                        .name = QStringLiteral("deleteMultipleFilesJob")};
    co_return co_await postJobRequest(QStringLiteral("operations/delete"), std::move(body), scope, std::move(form));
}

QCoro::Task<std::optional<QString>> API::getPublicLink(QString remote, QString path) {
    dprint::appLogDebug(QStringLiteral(">>> API: getPublicLink for remote: ") + remote + QStringLiteral(", path: ") +
                        path);
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(remote));
    body["remote"] = toStd(path);
    // Built outside the try block so that NoSelectedConnection reaches the caller; inside, the
    // handler would turn it into the empty text of an ordinary failure.
    ApiRequest request = buildRequest(QStringLiteral("operations/publiclink"), body);
    try {
        const ApiReply reply = co_await send(std::move(request));
        if (!reply.ok()) {
            dprint::appLogError(QStringLiteral("Failed to fetch public link for ") + remote +
                                QStringLiteral(". Status Code: %1").arg(reply.statusCode));
            // This is an optional that holds an empty text, not an empty optional: callers must
            // check both has_value() and the text to tell a failure from a reply without a link.
            co_return QString();
        }
        const Json answer = reply.jsonObject();
        const auto url = answer.find("url");
        // A missing "url" and a null one both count as no link. A value of another type makes
        // get() throw, and the handler below turns that into the failure result.
        if (url == answer.end() || url->is_null()) {
            dprint::appLogError(QStringLiteral("No public link found in the response for ") + remote);
            co_return std::nullopt;
        }
        co_return fromStd(url->get<std::string>());
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("getPublicLink - Error: ") + errorText(e));
    }
    co_return QString();
}

QCoro::Task<QString> API::dedupeWithCoreCommand(QString fs, QString configPath) {
    dprint::appLogDebug(QStringLiteral(">>> API: core/command: path=") + fs);
    // Without a selected connection nothing is sent, and NoSelectedConnection reaches the caller.
    (void)httpHeader();
    // The mode is named because the engine's dedupe is interactive by default and would wait for
    // answers that nobody can give here. Renaming keeps every duplicate.
    QStringList args{fs, QStringLiteral("--dedupe-mode=rename"), QStringLiteral("--use-json-log=true"),
                     QStringLiteral("--log-level=DEBUG")};
    if (!configPath.isEmpty()) args << QStringLiteral("--config=") + configPath;
    // An engine job: a folder with many entries may take longer than any one request may last. Its failures
    // are logged there; nothing is recorded in the engine-call log.
    const CommandRunResult result =
        co_await runCoreCommandJob(QStringLiteral("dedupe"), std::move(args), nullptr, QStringLiteral("Dedupe"), false);
    // Only a failed request, or a run whose end is unknown, gives the empty text. A command that
    // ran and ended with an error sets `commandFailed` instead, and its log is still returned,
    // with the reason in it.
    if (result.failure) co_return QString();
    co_return result.output;
}
