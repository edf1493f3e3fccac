#pragma once
// The explorer's file operations as engine jobs. Every operation starts one engine request per item (in item
// order, without waiting for the others) and, as each job number comes back, hands the job to the job status
// holder of `scope` with the folders to reload when it ends, the destination and source texts of the
// transfer list and the job's kind. A request that failed (job number -1) has been reported by the engine
// client; nothing is handed over for it and the other items go on.
//
// Folders to reload are written "<remote name>:<path>"; a local root keeps its own form ("/:home/me").
// Names travel exactly as they are: quotes, backslashes, pattern characters and non-ASCII text included.

#include <QCoroTask>
#include <QList>
#include <QString>

#include "model/file_item.h"

class StateScope;

class FileOperation {
public:
    FileOperation() = delete;

    // What a copy or move does with an entry of the same name in the target.
    enum class SameNames {
        engineDefault,  // a file the engine takes for the same (size and modification time) stays as it is
        replace,        // a file is written over, whatever size and time say; a folder's files are taken for the
                        // same only when size and a hash of both remotes agree, and are all written over where
                        // the remotes have no hash in common
        byHash,         // files are taken for the same only when size and hash agree
    };

    // Copies files and folders into `target`. The task completes with the last item's job number (-1 when
    // its request failed, or for no items); every request is sent before it completes.
    static QCoro::Task<qint64> copyFileItems(StateScope* scope, QList<FileItemRef> items, FileItemRef target,
                                             SameNames sameNames = SameNames::engineDefault);
    // Moves files and folders into `target` and returns once every request is started. A moved folder's
    // emptied source folder is removed when its job ends; the folders the items came from reload once the
    // last request has answered, when any of the requests succeeded.
    static void moveFileItems(StateScope* scope, QList<FileItemRef> items, FileItemRef target,
                              SameNames sameNames = SameNames::engineDefault);
    // Deletes files and folders of one folder: one purge per folder, one delete of all the chosen files
    // (each matched exactly). The job number of the file delete, or without files the last folder's; -1 for
    // no items.
    static QCoro::Task<qint64> deleteFileItems(StateScope* scope, QList<FileItemRef> items);
    // Makes the folder `name` in `parent`; returns once the request is started.
    static void createDirectory(StateScope* scope, FileItemRef parent, QString name);
    // Renames a file or folder within its folder. On "s3" and "swift" remotes a folder is first made under
    // its new name (waited for) and its old folder removed when the move has ended. Completes once the
    // requests are started.
    static QCoro::Task<void> renameFileItem(StateScope* scope, FileItemRef item, QString newName);
    // Lets the user pick local files and copies them into `currentFolder`; completes once they are started.
    // The copies are followed only while the upload jobs are shown.
    static QCoro::Task<void> uploadFilesLocalRclone(StateScope* scope, FileItemRef currentFolder);
    // Copies the items into the default download folder, or into a folder the user picks when that is not
    // set or no longer exists. Returns at once. Followed only while the download jobs are shown.
    static void downloadFilesLocalRclone(StateScope* scope, QList<FileItemRef> items);
    // Copies one remote file to a local path and waits: 0 when copied, -1 on failure. Not followed.
    static QCoro::Task<int> copyRemoteFileToLocal(StateScope* scope, FileItemRef file, QString localPath);
    // Copies one local file into a remote folder and waits: true when copied. Not followed.
    static QCoro::Task<bool> copyLocalFileToRemote(StateScope* scope, QString localPath, FileItemRef folder);

    // The copies of picked files into `currentFolder` (the upload after its picker).
    static QCoro::Task<void> _upload(StateScope* scope, QStringList localFiles, FileItemRef currentFolder);
    // The copies into `localFolder` (the download after its picker).
    static void _download(StateScope* scope, QList<FileItemRef> items, QString localFolder);
};
