/*
 * Turns file actions (copy, move, delete, new folder, rename, upload, download) into engine
 * requests and has the resulting jobs followed. Most actions share one path: build the engine's
 * form of the source and target, start a request through API, then pass its job number to handOver
 * with the folders to reload when the job ends. Requests for several items run side by side as
 * detached tasks, and a move's requests share a MoveRound to know which answers last. The
 * StateScope can go away during a wait, so the coroutines that hand jobs over keep it in a
 * QPointer.
 */
#include "controller/file_operation.h"

#include <QFileInfo>
#include <QPointer>
#include <memory>
#include <optional>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "model/job_group_type.h"
#include "l10n/app_localizations.h"
#include "platform/file_picker.h"
#include "util/dprint.h"
#include "util/rclone_path.h"
#include "util/user_notice.h"

namespace {

bool engineIsWindows() { return ConnectionController::instance().isWindows(); }
QString engineOs() { return ConnectionController::instance().selectedOs(); }

QString remoteOf(const FileItem& item) { return item.Remote.value_or(QString()); }

// The engine's fs and the path within it.
std::pair<QString, QString> fsPath(const QString& remote, const QString& path) {
    return rclone_path::getFsPath(remote, path, engineOs());
}
// The transfer list's text of a place: the folder as every screen names it.
QString fsString(const QString& remote, const QString& path) { return rclone_path::shownLocation(remote, path); }

// `name` inside the folder `parent` ("" is the root).
QString joinPath(const QString& parent, const QString& name) {
    // The root adds no "/": "" and "a.txt" give "a.txt", while "docs" and "a.txt" give
    // "docs/a.txt".
    return parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
}

// A folder as "sync/copy" and "sync/move" address it: a local root joined directly to the path.
QString folderFs(const QString& remote, const QString& path) {
    // "box" and "docs" give "box:docs"; a local root already ends in its separator, so "C:/" and
    // "docs" give "C:/docs".
    return rclone_path::isLocalFs(remote) ? remote + path : remote + QLatin1Char(':') + path;
}

// A folder to reload when a job ends.
QString reloadText(const QString& remote, const QString& path) { return remote + QLatin1Char(':') + path; }

// The path of the folder that holds `item`.
QString parentFolderPath(const FileItem& item) {
    // The linked parent wins over the text of the path; the text is used when the item has no
    // parent set.
    return item.parent ? item.parent->Path : rclone_path::getParentPath(item.Path);
}

// A local path as the engine takes it: a Windows engine gets "/" separators, any other engine the path as
// it is (a "\" is part of a POSIX name).
QString engineLocalPath(QString path) {
    if (engineIsWindows()) path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// A local path split into its root ("C:/" on a Windows engine, else "/") and the path below it.
std::pair<QString, QString> localRootAndRest(const QString& localPath) {
    const QString path = engineLocalPath(localPath);
    // The first three characters are taken as the drive root, so the path must be absolute with a
    // drive letter: "C:\pics\a.png" becomes "C:/" and "pics/a.png". On other engines the rest
    // keeps its leading "/".
    if (engineIsWindows()) return {path.left(3), path.mid(3)};
    return {QStringLiteral("/"), path};
}

// Without a "/" lastIndexOf gives -1, so mid(0) returns the whole text. The path must already have
// the engine's separators, because "\" is not split here.
QString baseName(const QString& enginePath) { return enginePath.mid(enginePath.lastIndexOf(QLatin1Char('/')) + 1); }

// The engine reads a local name that is not valid UTF-8 with U+FFFD in place of each byte it cannot read, and
// reaches no file by that name: an operation on it would do nothing and report no error. Such entries are
// left out, and the user is told which and why.
// A remote known to be of another kind (a cloud store) may hold U+FFFD in a name as it stands.
bool unreachableLocalName(const QString& path, const std::shared_ptr<RemoteItem>& remote = nullptr) {
    if (!path.contains(QChar(0xFFFD))) return false;
    // A place without a known remote counts as local; _upload relies on this, as it passes paths
    // alone.
    if (!remote || remote->isLocal) return true;
    const QString type = remote->remoteType.toLower();
    // The type "alias" does not tell what it points to, which may be a local folder, so it is held
    // to the local rule.
    return type == QLatin1String("local") || type == QLatin1String("alias");
}
void tellUnreachable(const QStringList& names) {
    if (names.isEmpty()) return;
    dprint::appLogWarning(QStringLiteral("Left out, the local name is not valid UTF-8: ") + names.join(QStringLiteral(", ")));
    // The log line above holds the full list; the alert is kept short. Seven names show as the
    // first five and "…".
    QStringList shown = names.mid(0, 5);
    if (names.size() > shown.size()) shown << QStringLiteral("…");
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    dlg_util::showAlert(nullptr, l.error(), l.localNameNotUtf8(shown.join(QStringLiteral(", "))));
}
// Keeps the order of the items and shows one alert for the whole call. The result can be empty, so
// callers test it again before they use its first or last item.
QList<FileItemRef> reachableItems(const QList<FileItemRef>& items) {
    QList<FileItemRef> out;
    QStringList unreachable;
    for (const FileItemRef& item : items) {
        if (item && unreachableLocalName(item->Path, item->remoteItem)) unreachable << item->Path;
        else out << item;
    }
    tellUnreachable(unreachable);
    return out;
}

// The settings in effect now: the process's settings controller, or the defaults before it is made.
SettingsState settingsNow() {
    if (SettingsController* controller = SettingsController::instanceIfMade()) return controller->state();
    return SettingsState{};
}

QCoro::Task<void> handOver(QPointer<StateScope> scope, qint64 jobId, QStringList folders, QString dst,
                           JobGroupType type, QString src, JobFinishedCallback onFinished = nullptr) {
    // The job has already been started in the engine; without a scope it is simply not followed
    // here, and `onFinished` is not registered.
    if (!scope) co_return;
    JobStatusNotifier* holder = scope->read(jobStatusProvider);
    JobStatusFetchOptions options;
    options.onJobFinished = std::move(onFinished);
    co_await holder->addJobStatusFetch(jobId, std::move(folders), std::move(dst), type, std::move(src),
                                       std::move(options));
}

// Removes the folder that a move or a bucket rename has emptied, when it is still there: the engine's move
// removes emptied source folders itself on most remotes, and removing a folder that is gone would report a
// failure after a move that succeeded. A failure is reported by the client.
QCoro::Task<void> removeEmptiedFolder(QString remote, QString path, QPointer<StateScope> scope) {
    const FileItemRef left = co_await file_item_provider::checkFolderExists(remote, path);
    if (!left) co_return;
    const auto [fs, rel] = fsPath(remote, path);
    co_await API::deleteEmptyDirectoryJob(fs, rel, scope.data());
}
JobFinishedCallback emptiedFolderRemoval(const QString& remote, const QString& path, QPointer<StateScope> scope) {
    // Captures copies, because it runs when the job ends, when the coroutine that made it may long
    // have returned.
    return [remote, path, scope](JobGroupInfoRef) { return removeEmptiedFolder(remote, path, scope); };
}

// Whether the two remotes have a hash in common, by their capabilities; false when either is not known.
QCoro::Task<bool> haveCommonHash(QString srcRemote, QString dstRemote) {
    const std::optional<RemoteFsInfo> src = co_await API::getFsInfo(srcRemote);
    const std::optional<RemoteFsInfo> dst = co_await API::getFsInfo(dstRemote);
    if (!src || !dst || !src->hashes || !dst->hashes) co_return false;
    // An empty hash name is not a match. Remotes listing {md5, sha1} and {sha1} share one; {md5}
    // and {sha1} do not.
    for (const QString& hash : *src->hashes)
        if (!hash.isEmpty() && dst->hashes->contains(hash)) co_return true;
    co_return false;
}

// The engine options of one item's transfer between the two remotes.
QCoro::Task<API::TransferOptions> transferOf(FileOperation::SameNames sameNames, bool folder, QString srcRemote,
                                             QString dstRemote) {
    using S = FileOperation::SameNames;
    // With `replace`, a file is always sent, while a folder is compared by hash if the remotes
    // share one and sent whole if not. Capabilities are therefore asked for in the folder case
    // alone, which adds a wait before that transfer starts.
    switch (sameNames) {
        case S::engineDefault: co_return API::TransferOptions{};
        case S::replace:
            if (!folder) co_return API::TransferOptions{.replace = true};
            // A folder is merged: its files that hold what the source holds are not copied again, told by a
            // hash both remotes have. Without one the engine's hash check goes by size alone and would keep an
            // old file of the same size, so every file is sent.
            if (co_await haveCommonHash(srcRemote, dstRemote)) co_return API::TransferOptions{.byHash = true};
            co_return API::TransferOptions{.replace = true};
        case S::byHash: co_return API::TransferOptions{.byHash = true};
    }
    co_return API::TransferOptions{};
}

// ---- copy -----------------------------------------------------------------------------------------------

QCoro::Task<qint64> copyOne(QPointer<StateScope> scope, FileItemRef item, FileItemRef target,
                            FileOperation::SameNames sameNames) {
    const QString srcRemote = remoteOf(*item);
    const QString dstRemote = remoteOf(*target);
    const API::TransferOptions transfer = co_await transferOf(sameNames, item->IsDir, srcRemote, dstRemote);
    // The engine copies the contents of a folder, not the folder itself, so the item's name is
    // added to the target. Copying "docs/photos" into "backup" addresses "backup/photos"; without
    // the name the photos would land loose in "backup".
    const QString targetPath = joinPath(target->Path, item->Name);
    qint64 jobId = -1;
    if (item->IsDir) {
        jobId = co_await API::syncCopyJob(folderFs(srcRemote, item->Path), folderFs(dstRemote, targetPath),
                                          JobGroupType::copy, scope.data(), transfer);
    } else {
        jobId = co_await API::copyFileJob(srcRemote, item->Path, dstRemote, targetPath, true, JobGroupType::copy,
                                          scope.data(), transfer);
    }
    if (jobId < 0) co_return jobId;
    // A folder is shown as its own source, a file by the folder that holds it.
    const QString src = fsString(srcRemote, item->IsDir ? item->Path : parentFolderPath(*item));
    const QString dst = fsString(dstRemote, target->Path);
    // A copy leaves its source as it was, so only the target folder needs a reload.
    const QStringList reloads{reloadText(dstRemote, target->Path)};
    co_await handOver(scope, jobId, reloads, dst, JobGroupType::copy, src);
    co_return jobId;
}

// ---- move -----------------------------------------------------------------------------------------------

// What the requests of one move share until the last one has answered.
struct MoveRound {
    // Requests that have not answered yet. It must hold the full count before the first request
    // starts.
    int remaining = 0;
    qint64 lastStarted = -1;     // the job number of the last request that succeeded
    QStringList sourceFolders;   // the folders that items were moved out of, without repeats
    QString src;
    QString dst;
};

QCoro::Task<void> moveOne(QPointer<StateScope> scope, FileItemRef item, FileItemRef target,
                          std::shared_ptr<MoveRound> round, FileOperation::SameNames sameNames) {
    const QString srcRemote = remoteOf(*item);
    const QString dstRemote = remoteOf(*target);
    const API::TransferOptions transfer = co_await transferOf(sameNames, item->IsDir, srcRemote, dstRemote);
    const QString targetPath = joinPath(target->Path, item->Name);
    qint64 jobId = -1;
    if (item->IsDir) {
        jobId = co_await API::syncMoveJob(folderFs(srcRemote, item->Path), folderFs(dstRemote, targetPath),
                                          JobGroupType::move, scope.data(), transfer);
    } else {
        jobId = co_await API::moveFileJob(srcRemote, item->Path, dstRemote, targetPath, JobGroupType::move,
                                          scope.data(), transfer);
    }
    const QString src = fsString(srcRemote, item->IsDir ? item->Path : parentFolderPath(*item));
    const QString dst = fsString(dstRemote, target->Path);
    if (jobId >= 0) {
        // Only a folder can leave an empty shell behind, so a file's move has no follow-up.
        JobFinishedCallback onFinished =
            item->IsDir ? emptiedFolderRemoval(srcRemote, item->Path, scope) : JobFinishedCallback{};
        const QStringList reloads{reloadText(dstRemote, target->Path)};
        co_await handOver(scope, jobId, reloads, dst, JobGroupType::move, src,
                          std::move(onFinished));
        // Noted after handOver has returned, so the job is already being followed when the last
        // answer hands it over again with the source folders.
        round->lastStarted = jobId;
        round->src = src;
        round->dst = dst;
        const QString source = reloadText(srcRemote, rclone_path::getParentPath(item->Path));
        if (!round->sourceFolders.contains(source)) round->sourceFolders << source;
    }
    // A refused request counts as well, or the round would never reach zero. For three files out
    // of "docs" answering 7, -1 and 9 in that order, job 9 gets the one reload of "docs". If every
    // request is refused, lastStarted stays -1 and nothing is reloaded.
    round->remaining -= 1;
    // The folders the items left reload with the last job that was started, whichever request answered last.
    if (round->remaining == 0 && round->lastStarted >= 0)
        co_await handOver(scope, round->lastStarted, round->sourceFolders, round->dst, JobGroupType::move,
                          round->src);
}

// ---- delete ---------------------------------------------------------------------------------------------

QCoro::Task<qint64> deleteFolder(QPointer<StateScope> scope, FileItemRef folder, QStringList reloads) {
    const QString remote = remoteOf(*folder);
    const auto [fs, path] = fsPath(remote, folder->Path);
    const qint64 jobId = co_await API::deleteDirectoryJob(fs, path, scope.data());
    if (jobId > 0) {
        // A delete has one place, so the same text serves as source and destination.
        const QString text = fsString(remote, folder->Path);
        co_await handOver(scope, jobId, std::move(reloads), text, JobGroupType::delete_, text);
    }
    co_return jobId;
}

// ---- rename ---------------------------------------------------------------------------------------------

bool isBucketRemote(const QString& remote) {
    // Reads the loaded list of remotes, so a remote that is not in it counts as no bucket remote.
    // An alias has the type "alias" and gives false whatever it points to.
    const RemoteItemRef item = FetchRemoteList::instance().getRemoteItem(remote);
    return item && (item->remoteType == QLatin1String("s3") || item->remoteType == QLatin1String("swift"));
}

// ---- download -------------------------------------------------------------------------------------------

QCoro::Task<void> downloadOne(QPointer<StateScope> scope, FileItemRef item, QString localFolder) {
    const QString remote = remoteOf(*item);
    const QString target = localFolder + QLatin1Char('/') + item->Name;
    qint64 jobId = -1;
    if (item->IsDir) {
        // The folder's contents go to a target that includes its name, as in copyOne; the target
        // is a plain local path with no remote before it.
        jobId = co_await API::syncCopyJob(folderFs(remote, item->Path), target, JobGroupType::download, scope.data());
    } else {
        const QString localRoot = QStringLiteral("/");
        jobId = co_await API::copyFileJob(remote, item->Path, localRoot, target, true, JobGroupType::download,
                                          scope.data());
    }
    // With the setting off the download still runs, but it is not handed over, so no reload of the
    // local folder is asked for either.
    if (jobId < 0 || !settingsNow().showDownloadJobs) co_return;
    const QString src = fsString(remote, parentFolderPath(*item));
    // The same form as reloadText gives for the root "/".
    const QStringList reloads{QStringLiteral("/:") + localFolder};
    co_await handOver(scope, jobId, reloads, target, JobGroupType::download, src);
}

QCoro::Task<void> pickAndDownload(QPointer<StateScope> scope, QList<FileItemRef> items) {
    const QString folder = settingsNow().defaultDownloadFolder;
    // A default folder that still exists is used without asking; one that was removed or never set
    // leads to the picker.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        FileOperation::_download(scope.data(), std::move(items), folder);
        co_return;
    }
    const std::optional<QString> picked = co_await file_picker::pickFolder(root_state::rootViewContext());
    if (!picked || picked->isEmpty()) co_return;
    // The scope may have gone while the picker was open; data() then gives null, which _download
    // wraps in a QPointer again.
    FileOperation::_download(scope.data(), std::move(items), *picked);
}

// ---- upload ---------------------------------------------------------------------------------------------

QCoro::Task<void> uploadOne(QPointer<StateScope> scope, QString localFile, FileItemRef currentFolder) {
    // Converted before baseName, which splits at "/" only: for a Windows engine "C:\pics\a.png"
    // becomes "C:/pics/a.png", and the name is "a.png".
    const QString sourcePath = engineLocalPath(localFile);
    const QString remote = remoteOf(*currentFolder);
    const QString targetPath = joinPath(currentFolder->Path, baseName(sourcePath));
    const QString localRoot = QStringLiteral("/");
    const qint64 jobId = co_await API::copyFileJob(localRoot, sourcePath, remote, targetPath, true,
                                                   JobGroupType::upload, scope.data());
    // As with downloads, the setting hides the job from the list and with it drops the reload of
    // the target folder; the upload itself goes on.
    if (jobId < 0 || !settingsNow().showUploadJobs) co_return;
    const QString src = rclone_path::getParentPath(sourcePath);
    const QString dst = fsString(remote, currentFolder->Path);
    const QStringList reloads{reloadText(remote, currentFolder->Path)};
    co_await handOver(scope, jobId, reloads, dst, JobGroupType::upload, src);
}

}  // namespace

QCoro::Task<qint64> FileOperation::copyFileItems(StateScope* scope, QList<FileItemRef> items, FileItemRef target,
                                                 SameNames sameNames) {
    if (items.isEmpty() || !target) co_return -1;
    items = reachableItems(items);
    if (items.isEmpty()) co_return -1;
    QPointer<StateScope> guard(scope);
    std::optional<QCoro::Task<qint64>> last;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // A QCoro task runs up to its first wait as soon as it is called, so the copies overlap.
        // All but the last are detached, and the caller gets the last item's job number, which
        // says nothing about how the others fared.
        QCoro::Task<qint64> started = copyOne(guard, items[i], target, sameNames);
        if (i + 1 < items.size()) task::startDetached(std::move(started), "a copy");
        else last.emplace(std::move(started));
    }
    // `last` always holds a task here, because the list was found not empty after the unreachable
    // names were taken out.
    const qint64 jobId = co_await std::move(*last);
    co_return jobId;
}

void FileOperation::moveFileItems(StateScope* scope, QList<FileItemRef> items, FileItemRef target, SameNames sameNames) {
    if (items.isEmpty() || !target) return;
    items = reachableItems(items);
    if (items.isEmpty()) return;
    QPointer<StateScope> guard(scope);
    auto round = std::make_shared<MoveRound>();
    // Set for the whole list before the loop: a request may answer while later ones are still to
    // be started, and a count raised item by item could reach zero early. It counts the items left
    // after filtering, since those left out never answer.
    round->remaining = int(items.size());
    for (const FileItemRef& item : items) task::startDetached(moveOne(guard, item, target, round, sameNames), "a move");
}

QCoro::Task<qint64> FileOperation::deleteFileItems(StateScope* scope, QList<FileItemRef> items) {
    if (items.isEmpty()) co_return -1;
    items = reachableItems(items);
    if (items.isEmpty()) co_return -1;
    QPointer<StateScope> guard(scope);
    const FileItemRef first = items.first();
    const QString remote = remoteOf(*first);
    // All files go in one request with the fs and parent folder of the first item, so the files of
    // one call must lie in the same folder of the same remote.
    const QString fs = fsPath(remote, first->Path).first;
    const QString parentPath = rclone_path::getParentPath(first->Path);
    QStringList files;
    for (const FileItemRef& item : items)
        if (!item->IsDir) files << fsPath(remoteOf(*item), item->Path).second;

    // Holds the newest folder delete, already running, until it is known whether its number is the
    // one to return. For folders A and B alone, A is detached and B's number is returned. With
    // files beside them both are detached, and the files' job number is returned.
    std::optional<QCoro::Task<qint64>> lastFolder;
    for (const FileItemRef& item : items) {
        if (!item->IsDir) continue;
        // Each folder reloads with its own path; without a file delete, the folder it lay in too.
        QStringList reloads{reloadText(remoteOf(*item), item->Path)};
        if (files.isEmpty()) {
            const QString holder = reloadText(remoteOf(*item), rclone_path::getParentPath(item->Path));
            if (!reloads.contains(holder)) reloads << holder;
        }
        if (lastFolder) task::startDetached(std::move(*lastFolder), "a folder delete");
        lastFolder.emplace(deleteFolder(guard, item, reloads));
    }
    if (files.isEmpty()) {
        // No files and a list that is not empty mean at least one folder, so lastFolder is set.
        const qint64 jobId = co_await std::move(*lastFolder);
        co_return jobId;
    }
    if (lastFolder) task::startDetached(std::move(*lastFolder), "a folder delete");
    const qint64 jobId = co_await API::deleteMultipleFilesJob(fs, parentPath, files, scope);
    if (jobId > 0) {
        const QString text = fsString(remote, parentPath);
        // The folder deletes left their holding folder out when there are files, so this job
        // brings the reload of the shared parent.
        const QStringList reloads{reloadText(remote, parentPath)};
        co_await handOver(guard, jobId, reloads, text, JobGroupType::delete_, text);
    }
    co_return jobId;
}

void FileOperation::createDirectory(StateScope* scope, FileItemRef parent, QString name) {
    if (!parent) return;
    QPointer<StateScope> guard(scope);
    // Captures nothing and takes its values as parameters: a coroutine keeps copies of its
    // parameters, while captures would die with the lambda object when createDirectory returns.
    auto run = [](QPointer<StateScope> scope, FileItemRef parent, QString name) -> QCoro::Task<void> {
        const QString remote = remoteOf(*parent);
        const auto [fs, parentPath] = fsPath(remote, parent->Path);
        const QString newPath = joinPath(parentPath, name);
        const qint64 jobId = co_await API::createDirectoryJob(fs, newPath, JobGroupType::newFolder, scope.data(),
                                                              API::CreateDirectoryOptions{.async = true});
        if (jobId < 0) co_return;
        const QString folderPath = rclone_path::getParentPath(newPath);
        const QString text = fsString(remote, folderPath) + QLatin1Char('/') + name;
        const QStringList reloads{reloadText(remote, folderPath)};
        co_await handOver(scope, jobId, reloads, text, JobGroupType::newFolder, text);
    };
    task::startDetached(run(guard, std::move(parent), std::move(name)), "a new folder");
}

QCoro::Task<void> FileOperation::renameFileItem(StateScope* scope, FileItemRef item, QString newName) {
    // Uses the list filter for a single item, so the user gets the same alert when the name cannot
    // be reached.
    if (!item || reachableItems({item}).isEmpty()) co_return;
    QPointer<StateScope> guard(scope);
    const QString remote = remoteOf(*item);
    const bool bucket = isBucketRemote(remote);
    const QString parentPath = rclone_path::getParentPath(item->Path);
    const QString newPath = joinPath(parentPath, newName);
    // The shown texts follow the linked parent folder, while the paths sent to the engine and the
    // reload use the parent cut from the item's own path.
    const QString holderPath = parentFolderPath(*item);
    const QString src = fsString(remote, holderPath) + QLatin1Char('/') + item->Name;
    const QString dst = fsString(remote, holderPath) + QLatin1Char('/') + newName;
    const QString reload = reloadText(remote, parentPath);

    // Receives a request that is already running, waits for its number and hands the job over. A
    // negative number ends it with no reload.
    auto finish = [](QPointer<StateScope> scope, QCoro::Task<qint64> request, QStringList reloads, QString dst,
                     QString src, JobFinishedCallback onFinished) -> QCoro::Task<void> {
        const qint64 jobId = co_await std::move(request);
        if (jobId < 0) co_return;
        co_await handOver(scope, jobId, std::move(reloads), std::move(dst), JobGroupType::rename, std::move(src),
                          std::move(onFinished));
    };

    if (item->IsDir) {
        if (bucket) {
            const QString bucketFs = remote + QLatin1Char(':');
            // Awaited so that the new place exists before the move starts. Its result is not
            // looked at: the move is requested either way.
            co_await API::createDirectoryJob(bucketFs, newPath, JobGroupType::rename, scope);
        }
        // On a bucket remote the old folder can outlast the move, so it is removed once the job
        // ends, if it is still there.
        JobFinishedCallback onFinished =
            bucket ? emptiedFolderRemoval(remote, item->Path, guard) : JobFinishedCallback{};
        // From here on guard.data() replaces `scope`, which may have been destroyed during the
        // wait above. The rename is detached, so the caller's await ends before the job number is
        // known.
        task::startDetached(finish(guard,
                                   API::syncMoveJob(folderFs(remote, item->Path), folderFs(remote, newPath),
                                                    JobGroupType::rename, guard.data()),
                                   {reload}, dst, src, std::move(onFinished)),
                            "a rename");
    } else {
        task::startDetached(finish(guard,
                                   API::moveFileJob(remote, item->Path, remote, newPath, JobGroupType::rename,
                                                    guard.data()),
                                   {reload}, dst, src, JobFinishedCallback{}),
                            "a rename");
    }
}

QCoro::Task<void> FileOperation::uploadFilesLocalRclone(StateScope* scope, FileItemRef currentFolder) {
    if (!currentFolder) co_return;
    QPointer<StateScope> guard(scope);
    QString initialFolder = settingsNow().defaultUploadFolder;
    // A stored folder that no longer exists is dropped, and the picker opens without a starting
    // folder.
    if (!initialFolder.isEmpty() && !QFileInfo(initialFolder).isDir()) initialFolder.clear();
    const std::optional<QStringList> picked =
        co_await file_picker::pickFiles(root_state::rootViewContext(), initialFolder);
    if (!picked || picked->isEmpty()) co_return;
    co_await _upload(guard.data(), *picked, std::move(currentFolder));
}

QCoro::Task<void> FileOperation::_upload(StateScope* scope, QStringList localFiles, FileItemRef currentFolder) {
    QPointer<StateScope> guard(scope);
    QStringList unreachable;
    for (const QString& file : localFiles) {
        if (unreachableLocalName(file)) unreachable << file;
        else task::startDetached(uploadOne(guard, file, currentFolder), "an upload");
    }
    // Told after the loop, so several bad names give one alert and do not hold back the other
    // uploads, which are still running when this returns.
    tellUnreachable(unreachable);
    co_return;
}

void FileOperation::downloadFilesLocalRclone(StateScope* scope, QList<FileItemRef> items) {
    if (items.isEmpty()) return;
    task::startDetached(pickAndDownload(QPointer<StateScope>(scope), std::move(items)), "a download");
}

void FileOperation::_download(StateScope* scope, QList<FileItemRef> items, QString localFolder) {
    QPointer<StateScope> guard(scope);
    // Converted once for all items; downloadOne appends "/" and the item's name to it, and also
    // uses it as the folder to reload.
    const QString folder = engineLocalPath(localFolder);
    for (const FileItemRef& item : items) task::startDetached(downloadOne(guard, item, folder), "a download");
}

QCoro::Task<int> FileOperation::copyRemoteFileToLocal(StateScope* scope, FileItemRef file, QString localPath) {
    if (!file) co_return -1;
    const auto [root, rest] = localRootAndRest(localPath);
    const qint64 result =
        co_await API::copyFileJob(remoteOf(*file), file->Path, root, rest, false, JobGroupType::copy, scope);
    // Zero is the success value here, not a job number: nothing is handed over to the job list,
    // and any other result becomes -1.
    co_return result == 0 ? 0 : -1;
}

QCoro::Task<bool> FileOperation::copyLocalFileToRemote(StateScope* scope, QString localPath, FileItemRef folder) {
    if (!folder) co_return false;
    const auto [root, rest] = localRootAndRest(localPath);
    // The name is taken from the converted path, since baseName would not split "\" for a Windows
    // engine.
    const QString destination = joinPath(folder->Path, baseName(engineLocalPath(localPath)));
    const qint64 result =
        co_await API::copyFileJob(root, rest, remoteOf(*folder), destination, false, JobGroupType::copy, scope);
    co_return result == 0;
}
