// The explorer's file operations as engine jobs: on the real engine over an alias of a temporary folder
// (and a bucket-style memory remote), each checked on the folder tree afterwards and on the folders that the
// job follower publishes for reloading; on the stub for the hand-overs of failing or unfinished requests.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <unistd.h>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/file_operation.h"
#include "controller/provider/compare_delete_item_provider.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "model/job_group_manager.h"
#include "model/remote_item.h"
#include "platform/file_picker.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/file_tree.h"
#include "support/job_timings.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "support/stub_job_engine.h"
#include "util/secure_shared_preferences.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// Answers the pickers with what the test set; counts the calls.
class ScriptedPicker : public FilePicker {
public:
    // An empty optional plays the cancelled dialog. After reset() both answers are empty, so a
    // test that sets nothing gets a cancelled pick.
    std::optional<QStringList> files;
    std::optional<QString> folder;
    // Gets one entry for each call of pickFiles(), so comparing the whole list checks the number
    // of calls as well as the folder suggested.
    QStringList initialFolders;
    int folderPicks = 0;
    // The same picker stays installed for the whole run, so init() has to clear the answers and
    // counts of the test before.
    void reset() {
        files.reset();
        folder.reset();
        initialFolders.clear();
        folderPicks = 0;
    }
    // Answers without waiting for anything, so the task is already finished when the caller awaits
    // it.
    QCoro::Task<std::optional<QStringList>> pickFiles(QObject*, QString initialFolder) override {
        initialFolders << initialFolder;
        co_return files;
    }
    QCoro::Task<std::optional<QString>> pickFolder(QObject*) override {
        ++folderPicks;
        co_return folder;
    }
};

// Names that must reach the engine and come back exactly as they are.
const QString kQuoted = QStringLiteral("it's \"q\"");
// One backslash in the name itself; the second is only the C++ escape. On Unix it is an ordinary
// character of a file name, not a separator.
const QString kBackslash = QStringLiteral("back\\slash");
// Each special character here has a meaning in rclone's filter patterns, so a name passed on as a
// pattern without escaping would match other files or none.
const QString kGlob = QStringLiteral("g*?[x]{a,b}");
const QString kUnicode = QStringLiteral("Grüße 日本");

// Builds an entry as the explorer would hold it, with one level of parent. "src/a.txt" gets the
// name "a.txt" and the parent "src"; "dst" gets the name "dst" and the remote's root as parent;
// the empty path is the root itself and has no parent. Nothing is looked up, so an item may name a
// file that does not exist.
FileItemRef item(const QString& remote, const QString& path, bool dir) {
    auto f = std::make_shared<FileItem>();
    f->IsDir = dir;
    f->Remote = remote;
    f->Path = path;
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole path as the name.
    f->Name = path.mid(path.lastIndexOf('/') + 1);
    // rclone lists a folder with the size -1. The 1 for files is a fixed value, not read from the
    // disk.
    f->Size = dir ? -1 : 1;
    const qsizetype slash = path.lastIndexOf('/');
    if (!path.isEmpty()) {
        auto parent = std::make_shared<FileItem>();
        parent->IsDir = true;
        parent->Remote = remote;
        parent->Path = slash < 0 ? QString() : path.left(slash);
        f->parent = parent;
    }
    return f;
}

// QCOMPARE compares lists position by position, so expected trees are written in any order and
// sorted here, on a copy.
QStringList sorted(QStringList l) {
    l.sort();
    return l;
}
}  // namespace

// The real engine is started once for the whole class, while init() gives each test and each data
// row a new database, a new state scope and freshly built folders. A stub test makes its own
// StubJobEngine and selects it after resetting the wiring; the next init() selects the real engine
// again. Most checks wait for a condition, because a started job reaches the folders and the
// published state later than the call that started it.
class TestFileOperation : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Installed by address in initTestCase(), so tests clear it by assigning a new value and leave
    // the object where it is.
    NoticeCounter presenter;
    ScriptedPicker picker;
    // Set up before the scope and dropped after it, so that state living in the scope never
    // outlasts the database.
    std::unique_ptr<db_fixture::Folder> db;
    std::unique_ptr<StateScope> scope;
    // Read from the current scope and read again in init() for each new one; it must not be used
    // once cleanup() has reset the scope.
    JobStatusNotifier* holder = nullptr;
    QString root;   // behind the remote "data"
    QString local;  // a local folder outside the remote
    // Declared before the secure preferences opened over it, so it is destroyed after them.
    MemoryPreferenceStore prefs;
    std::unique_ptr<SecureSharedPreferences> secure;

    // The folders waiting to be reloaded, written as "remote:path", in the order in which the
    // follower holds them.
    QStringList published() const {
        QStringList out;
        for (const JobStatusItem& i : holder->state()) out << i.path;
        return out;
    }
    // Asks only whether the given folders are among the published ones; further folders do not
    // make it fail. Tests that need an exact list compare published() itself.
    bool hasPublished(const QStringList& folders) const {
        const QStringList now = published();
        for (const QString& f : folders)
            if (!now.contains(f)) return false;
        return true;
    }
    // Also true before any job has been handed over, so on its own it does not prove that work was
    // done. That is why the waits usually join it with hasPublished() or a look at the folder
    // tree.
    bool idle() const { return holder->activeJobCount() == 0 && holder->queuedJobCount() == 0; }
    SettingsController& settings() { return SettingsController::factory(prefs, *secure); }

    // The wiring made for the last engine is dropped before another is selected; the stub tests
    // keep the same order.
    void useRealEngine() {
        app_wiring::resetForTests();
        engine.select();
    }
    // The memory remote has no folder on the disk to walk, so its tree comes from a recursive
    // listing by the engine. Folders get a trailing slash, "bucket" becoming "bucket/", as in the
    // trees of the disk folders.
    QStringList memTree() {
        const auto [status, reply] =
            engine.call("operations/list", Json{{"fs", "mem:"}, {"remote", ""}, {"opt", {{"recurse", true}}}});
        QStringList out;
        for (const Json& e : reply["list"])
            out << QString::fromStdString(e["Path"].get<std::string>()) + (e["IsDir"].get<bool>() ? "/" : "");
        out.sort();
        return out;
    }

private slots:
    void initTestCase() {
        // Sends the standard paths to Qt's test locations, so the run does not touch the user's
        // own settings and data. It has to come before anything asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        // Set before the first scope is made, so the followers of all tests poll with the short
        // timings.
        JobStatusNotifier::setTimingsForTests(quickJobTimings());
        engine.start();
        root = engine.addFolderRemote(QStringLiteral("data"));
        local = engine.dataDir() + "/local";
        const Json mem{{"name", "mem"}, {"type", "memory"}, {"parameters", Json::object()}};
        QCOMPARE(engine.call("config/create", mem).first, 200);
        user_notice::install(&presenter);
        file_picker::install(&picker);
        // settings() dereferences this pointer, so it must be opened before the first call of
        // settings().
        secure = awaitTask(SecureSharedPreferences::open(prefs));
        SettingsController::resetForTests();
        settings();
    }
    // The notices and the picker were installed as plain pointers to members of this object, so
    // they are taken out before it goes.
    void cleanupTestCase() {
        user_notice::install(nullptr);
        file_picker::install(nullptr);
        SettingsController::resetForTests();
    }
    void init() {
        db = std::make_unique<db_fixture::Folder>();
        // Groups are looked up by "job/<number>", and the numbers start again with each stub, so a
        // group left by an earlier test could be taken for a new one.
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        useRealEngine();
        // Forgets the remotes an earlier test fetched, among them the one that
        // renameOnABucketRemote() marks as "s3" and the one that exists only in a stub.
        FetchRemoteList::resetForTests();
        scope = std::make_unique<StateScope>();
        holder = scope->read(jobStatusProvider);
        presenter = NoticeCounter{};
        picker.reset();
        // The preference store lives as long as the class, so the values changed by the upload and
        // download tests are put back here.
        settings().updateShowUploadJobs(true);
        settings().updateShowDownloadJobs(true);
        settings().updateDefaultDownloadFolder(QString());
        settings().updateDefaultUploadFolder(QString());
        // The engine's alias keeps pointing at this path, so the folder behind it can be removed
        // and built anew without touching the remote.
        QDir(root).removeRecursively();
        QDir(local).removeRecursively();
        // Together with the next lines this gives the tree that the expectations start from: two
        // files directly in src, and the folder named by kGlob holding one file and one empty
        // folder.
        for (const QString& n : {kQuoted, kBackslash})
            RcloneEngine::writeFile(root + "/src/" + n + ".txt", "f");
        RcloneEngine::writeFile(root + "/src/" + kGlob + "/" + kUnicode + ".txt", "g");
        // An empty folder is easily lost in a transfer that only looks at files, so the copy,
        // move, rename and download tests expect it at the target.
        QVERIFY(QDir().mkpath(root + "/src/" + kGlob + "/empty"));
        QVERIFY(QDir().mkpath(root + "/dst"));
        QVERIFY(QDir().mkpath(local));
    }
    // Runs after failed tests too. Jobs still under way are waited for, as they would otherwise
    // report into a scope and a database that are gone.
    void cleanup() {
        QVERIFY(waitUntil([&] { return idle(); }, 20000));
        // Lets events that are already queued run while the scope and the database still exist.
        QTest::qWait(100);
        scope.reset();
        db.reset();
    }

    // ---- the real engine --------------------------------------------------------------------------------
    void copyIntoAnotherFolder() {
        // The folder stands last, so the number returned is that of its job: the group found by it
        // below has the folder as its source, not the file.
        const QList<FileItemRef> items{item("data", "src/" + kQuoted + ".txt", false), item("data", "src/" + kGlob, true)};
        const qint64 last = awaitTask(FileOperation::copyFileItems(scope.get(), items, item("data", "dst", true)));
        QVERIFY(last > 0);
        // The target is published for reloading when the jobs have ended, so this is the signal
        // that the tree can be read.
        QVERIFY(waitUntil([&] { return hasPublished({"data:dst"}) && idle(); }, 20000));
        const QStringList tree = fileTree(root + "/dst");
        QCOMPARE(tree, sorted({kQuoted + ".txt", kGlob + "/", kGlob + "/" + kUnicode + ".txt", kGlob + "/empty/"}));
        // Copying must leave the source where it was.
        QVERIFY(QFile::exists(root + "/src/" + kQuoted + ".txt"));
        const JobGroupInfoRef group = jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(last));
        QVERIFY(group);
        QCOMPARE(group->jobGroupType, JobGroupType::copy);
        QCOMPARE(group->dstRemote, QString("data:dst"));
        QCOMPARE(group->srcRemote, "data:src/" + kGlob);
        QCOMPARE(presenter.networkErrors, 0);
    }

    // A move ends with the emptied source folder removed, the target and the folder the items left reloaded.
    void moveIntoAnotherFolder() {
        // The other file in src is not in the list and must survive the move.
        const QList<FileItemRef> items{item("data", "src/" + kBackslash + ".txt", false), item("data", "src/" + kGlob, true)};
        FileOperation::moveFileItems(scope.get(), items, item("data", "dst", true));
        // The move is not awaited, so its end shows only here. Both folders changed: the target
        // gained the items and src lost them.
        QVERIFY(waitUntil([&] { return hasPublished({"data:dst", "data:src"}) && idle(); }, 20000));
        QCOMPARE(fileTree(root + "/dst"),
                 sorted({kBackslash + ".txt", kGlob + "/", kGlob + "/" + kUnicode + ".txt", kGlob + "/empty/"}));
        QCOMPARE(fileTree(root + "/src"), QStringList{kQuoted + ".txt"});
        // The engine removed the emptied source folder itself: no removal fails after the move.
        QCOMPARE(presenter.networkErrors, 0);
    }

    // "reloads" names folders that must be among the published ones, whereas "left" is the
    // complete tree that remains below src.
    void deleteFilesAndFolders_data() {
        QTest::addColumn<QStringList>("files");    // below src
        QTest::addColumn<QStringList>("folders");  // below src
        QTest::addColumn<QStringList>("reloads");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("a folder and two files") << QStringList{kQuoted + ".txt", kBackslash + ".txt"} << QStringList{kGlob}
                                                << QStringList{"data:src", "data:src/" + kGlob} << QStringList{};
        QTest::newRow("one file") << QStringList{kQuoted + ".txt"} << QStringList{} << QStringList{"data:src"}
                                  << sorted({kBackslash + ".txt", kGlob + "/", kGlob + "/" + kUnicode + ".txt", kGlob + "/empty/"});
        // Each folder reloads with its own path, and the folder they lay in with them.
        QTest::newRow("two folders") << QStringList{} << QStringList{kGlob, kGlob + "/empty"}
                                     << QStringList{"data:src", "data:src/" + kGlob, "data:src/" + kGlob + "/empty"}
                                     << sorted({kQuoted + ".txt", kBackslash + ".txt"});
    }
    void deleteFilesAndFolders() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, reloads);
        QFETCH(QStringList, left);
        QList<FileItemRef> items;
        // Folders go in before files, so the list is mixed in the first row and the files are not
        // simply its beginning.
        for (const QString& f : folders) items << item("data", "src/" + f, true);
        for (const QString& f : files) items << item("data", "src/" + f, false);
        const qint64 jobId = awaitTask(FileOperation::deleteFileItems(scope.get(), items));
        QVERIFY(jobId > 0);
        QVERIFY(waitUntil([&] { return hasPublished(reloads) && idle(); }, 20000));
        QCOMPARE(fileTree(root + "/src"), left);
        // If files were in the list, the returned number leads to a group of the delete type, even
        // with a folder deleted alongside. The row with folders only makes no claim about the
        // group.
        if (!files.isEmpty()) {
            const JobGroupInfoRef group = jobGroupManager().getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(jobId));
            QVERIFY(group);
            QCOMPARE(group->jobGroupType, JobGroupType::delete_);
        }
    }

    // A local name that is not valid UTF-8 reaches the explorer with U+FFFD in place of its bad bytes; the
    // engine can reach no file by that name. Copying, moving, renaming or deleting it tells the user which
    // entry and why and sends nothing for it; the other entries go on.
    void aNameThatIsNotUtf8IsReportedNotSilentlyLost_data() {
        QTest::addColumn<QString>("operation");
        for (const char* op : {"copy", "move", "rename", "delete"}) QTest::newRow(op) << QString(op);
    }
    void aNameThatIsNotUtf8IsReportedNotSilentlyLost() {
        QFETCH(QString, operation);
        // The bytes ff and fe never occur in UTF-8, so the name cannot be built through a QString
        // and stays a byte array up to fopen. The second escape ends before the "n" because that
        // is no hex digit; a letter from a to f there would be read into it.
        const QByteArray raw = QFile::encodeName(root + "/src/") + QByteArray("bad\xff\xfename.txt");
        FILE* file = ::fopen(raw.constData(), "w");
        QVERIFY(file);
        ::fclose(file);
        // As the explorer lists it.
        const auto [status, reply] = engine.call("operations/list", Json{{"fs", "data:"}, {"remote", "src"}});
        QCOMPARE(status, 200);
        // The path is taken from the engine's own listing instead of being spelled out, so the
        // item carries exactly what the explorer would show.
        QString listed;
        for (const Json& e : reply["list"])
            if (QString::fromStdString(e["Name"].get<std::string>()).startsWith("bad")) listed = QString::fromStdString(e["Path"].get<std::string>());
        // Makes sure the case is real: without the replacement character in the listing, the rest
        // would test an ordinary name.
        QVERIFY2(listed.contains(QChar(0xFFFD)), qPrintable(listed));
        // The bad entry is put first in the lists below, so the good one is only reached if the
        // operation goes on after reporting.
        const FileItemRef bad = item("data", listed, false);
        const FileItemRef good = item("data", "src/" + kQuoted + ".txt", false);

        if (operation == "copy") {
            // The number is still above zero because the good file starts a job.
            QVERIFY(awaitTask(FileOperation::copyFileItems(scope.get(), {bad, good}, item("data", "dst", true))) > 0);
        } else if (operation == "move") {
            FileOperation::moveFileItems(scope.get(), {bad, good}, item("data", "dst", true));
        } else if (operation == "rename") {
            // A rename takes a single entry, so here there is no good one beside it.
            awaitTask(FileOperation::renameFileItem(scope.get(), bad, "fixed.txt"));
        } else {
            QVERIFY(awaitTask(FileOperation::deleteFileItems(scope.get(), {bad, good})) > 0);
        }
        QVERIFY(waitUntil([&] { return idle(); }, 20000));
        // Exactly one alert: the bad entry is reported once and the good one not at all. An alert
        // holds its title first and its message last.
        QCOMPARE(presenter.alerts.size(), 1);
        QCOMPARE(presenter.alerts.first().first(), QStringLiteral("Error"));
        QVERIFY2(presenter.alerts.first().last().contains(listed) && presenter.alerts.first().last().contains("UTF-8"),
                 qPrintable(presenter.alerts.first().last()));
        // Asked with the raw bytes, since a path made from the listed name would not lead to this
        // file.
        QCOMPARE(::access(raw.constData(), F_OK), 0);  // still there, under its own name
        if (operation == "copy") QCOMPARE(fileTree(root + "/dst"), QStringList{kQuoted + ".txt"});
        // The move was not awaited and idle() may have held before its job was handed over, so the
        // tree itself is waited for.
        if (operation == "move") QVERIFY(waitUntil([&] { return fileTree(root + "/dst") == QStringList{kQuoted + ".txt"}; }, 20000));
        if (operation == "delete") QVERIFY(!QFile::exists(root + "/src/" + kQuoted + ".txt"));
        ::unlink(raw.constData());
    }

    // An empty list gives -1 and starts nothing. This differs from the 0 of
    // deleteWithoutJobNumber(), where a request was sent but its reply named no job.
    void deleteNothing() {
        QCOMPARE(awaitTask(FileOperation::deleteFileItems(scope.get(), {})), qint64(-1));
        QVERIFY(idle());
    }

    void newFolder() {
        FileOperation::createDirectory(scope.get(), item("data", "dst", true), kQuoted + " " + kGlob);
        // The folder to reload is the one in which the new folder was made, not the new folder
        // itself.
        QVERIFY(waitUntil([&] { return hasPublished({"data:dst"}) && idle(); }, 20000));
        QCOMPARE(fileTree(root + "/dst"), QStringList{kQuoted + " " + kGlob + "/"});
        // At the root of the remote.
        FileOperation::createDirectory(scope.get(), item("data", "", true), kUnicode);
        // The root of a remote is published as its name and the colon with nothing after it.
        QVERIFY(waitUntil([&] { return hasPublished({"data:"}) && idle(); }, 20000));
        QVERIFY(QFileInfo(root + "/" + kUnicode).isDir());
    }

    // Only the last part of the path changes: both entries stay in src, and the renamed folder
    // keeps its file and its empty sub-folder.
    void renameOnAPlainRemote() {
        awaitTask(FileOperation::renameFileItem(scope.get(), item("data", "src/" + kQuoted + ".txt", false), kUnicode + ".txt"));
        awaitTask(FileOperation::renameFileItem(scope.get(), item("data", "src/" + kGlob, true), kBackslash + " dir"));
        QVERIFY(waitUntil([&] { return hasPublished({"data:src"}) && idle(); }, 20000));
        QCOMPARE(fileTree(root + "/src"),
                 sorted({kUnicode + ".txt", kBackslash + ".txt", kBackslash + " dir/", kBackslash + " dir/" + kUnicode + ".txt",
                         kBackslash + " dir/empty/"}));
        QCOMPARE(presenter.networkErrors, 0);
    }

    // The memory backend keeps folders as buckets do, so it stands for an "s3" remote here.
    void renameOnABucketRemote() {
        // The remotes must have been fetched before getRemoteItem() can find one by name.
        QVERIFY(awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails()));
        RemoteItemRef mem = FetchRemoteList::instance().getRemoteItem("mem");
        QVERIFY(mem);
        // Changes the shared entry in the fetched list, not the engine's configuration, so the
        // rename sees an "s3" remote while the engine goes on using its memory backend.
        mem->remoteType = "s3";
        QCOMPARE(engine.call("operations/mkdir", Json{{"fs", "mem:"}, {"remote", "bucket"}}).first, 200);
        // Copies one file from the disk into the memory remote under the given path and returns
        // the HTTP status. The request does not ask for a job, so the file is there when the
        // answer comes.
        const auto put = [&](const QString& path) {
            return engine.call("operations/copyfile", Json{{"srcFs", toStd(root)}, {"srcRemote", toStd("src/" + kQuoted + ".txt")},
                                                          {"dstFs", "mem:"}, {"dstRemote", toStd(path)}}).first;
        };
        QCOMPARE(put("bucket/" + kGlob + "/" + kQuoted + ".txt"), 200);
        // (This engine's memory backend leaves sub-folders behind on a folder move, so the folder holds files only.)
        QCOMPARE(put("bucket/" + kGlob + "/" + kUnicode + ".txt"), 200);
        awaitTask(FileOperation::renameFileItem(scope.get(), item("mem", "bucket/" + kGlob, true), kUnicode));
        QVERIFY(waitUntil([&] { return hasPublished({"mem:bucket"}) && idle(); }, 20000));
        // The old folder must be gone altogether, not merely emptied; a leftover would show as one
        // more entry ending in a slash.
        QCOMPARE(memTree(), sorted({"bucket/", "bucket/" + kUnicode + "/", "bucket/" + kUnicode + "/" + kQuoted + ".txt",
                                    "bucket/" + kUnicode + "/" + kUnicode + ".txt"}));
        QCOMPARE(presenter.networkErrors, 0);
    }

    void upload_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("followed") << true;
        QTest::newRow("not followed") << false;
    }
    // Both rows must transfer the same files; the setting decides only whether the follower hears
    // of the jobs.
    void upload() {
        QFETCH(bool, shown);
        settings().updateShowUploadJobs(shown);
        settings().updateDefaultUploadFolder(local);
        RcloneEngine::writeFile(local + "/" + kBackslash + ".bin", "u1");
        RcloneEngine::writeFile(local + "/" + kUnicode + " " + kGlob, "u2");
        picker.files = QStringList{local + "/" + kBackslash + ".bin", local + "/" + kUnicode + " " + kGlob};
        awaitTask(FileOperation::uploadFilesLocalRclone(scope.get(), item("data", "dst", true)));
        // The default upload folder exists, so it is where the picker opens.
        QCOMPARE(picker.initialFolders, QStringList{local});
        // In the row that is not followed nothing is ever published, so the end of the upload can
        // only be seen in the target folder.
        QVERIFY(waitUntil([&] { return fileTree(root + "/dst").size() == 2; }, 20000));
        QCOMPARE(fileTree(root + "/dst"), sorted({kBackslash + ".bin", kUnicode + " " + kGlob}));
        if (shown) {
            QVERIFY(waitUntil([&] { return hasPublished({"data:dst"}) && idle(); }, 20000));
        } else {
            // Something that must not happen cannot be waited for, so a fixed time is given in
            // which a wrong hand-over would show.
            QTest::qWait(300);
            QVERIFY(idle());
            QVERIFY(!holder->queueTimerRuns());
            QVERIFY(published().isEmpty());
        }
    }

    void uploadCancelledOrFromAMissingDefaultFolder() {
        settings().updateDefaultUploadFolder(local + "/gone");
        awaitTask(FileOperation::uploadFilesLocalRclone(scope.get(), item("data", "dst", true)));
        // One call with an empty string: the picker was still opened, but the missing folder was
        // not suggested to it. As no files were set, the pick counts as cancelled.
        QCOMPARE(picker.initialFolders, QStringList{QString()});
        QTest::qWait(200);
        QVERIFY(fileTree(root + "/dst").isEmpty());
        QVERIFY(!holder->queueTimerRuns());
    }

    void downloadIntoTheDefaultFolder() {
        settings().updateDefaultDownloadFolder(local);
        FileOperation::downloadFilesLocalRclone(
            scope.get(), {item("data", "src/" + kQuoted + ".txt", false), item("data", "src/" + kGlob, true)});
        // A local folder is published with "/" in place of a remote's name, so "/home/me" becomes
        // "/:/home/me".
        const QString reload = "/:" + local;
        QVERIFY(waitUntil([&] { return hasPublished({reload}) && idle(); }, 20000));
        QCOMPARE(fileTree(local), sorted({kQuoted + ".txt", kGlob + "/", kGlob + "/" + kUnicode + ".txt", kGlob + "/empty/"}));
        // With an existing default folder the user is not asked.
        QCOMPARE(picker.folderPicks, 0);
    }

    void downloadAsksForAFolder_data() {
        QTest::addColumn<bool>("picks");
        QTest::newRow("picked") << true;
        QTest::newRow("cancelled") << false;
    }
    void downloadAsksForAFolder() {
        QFETCH(bool, picks);
        // A default folder that does not exist counts as none, so the picker is asked in both
        // rows.
        settings().updateDefaultDownloadFolder(local + "/no longer there");
        if (picks) picker.folder = local;
        FileOperation::downloadFilesLocalRclone(scope.get(), {item("data", "src/" + kBackslash + ".txt", false)});
        // The download is not awaited, so the question may come only after the call has returned.
        QVERIFY(waitUntil([&] { return picker.folderPicks == 1; }));
        if (picks) {
            QVERIFY(waitUntil([&] { return fileTree(local) == QStringList{kBackslash + ".txt"} && idle(); }, 20000));
        } else {
            QTest::qWait(300);
            QVERIFY(fileTree(local).isEmpty());
            QVERIFY(!holder->queueTimerRuns());
        }
    }

    // These two calls end only when the file has been copied, so each result is checked at once
    // without polling, and the follower never hears of them. One reports 0 or -1, the other true
    // or false.
    void singleFileCopiesWait() {
        const QString target = local + "/" + kGlob + " copy.txt";
        QCOMPARE(awaitTask(FileOperation::copyRemoteFileToLocal(scope.get(), item("data", "src/" + kQuoted + ".txt", false), target)), 0);
        QVERIFY(QFile::exists(target));
        // The file keeps its local name in the target folder. The second upload does the same at
        // the remote's root, where the path is empty and no slash may be put before the name.
        QVERIFY(awaitTask(FileOperation::copyLocalFileToRemote(scope.get(), target, item("data", "dst", true))));
        QVERIFY(QFile::exists(root + "/dst/" + kGlob + " copy.txt"));
        QVERIFY(awaitTask(FileOperation::copyLocalFileToRemote(scope.get(), target, item("data", "", true))));
        QVERIFY(QFile::exists(root + "/" + kGlob + " copy.txt"));
        // Counts from zero, so that the 2 below stands for the two failing copies, one error each.
        presenter = NoticeCounter{};
        QCOMPARE(awaitTask(FileOperation::copyRemoteFileToLocal(scope.get(), item("data", "src/missing", false), local + "/m")), -1);
        QVERIFY(!awaitTask(FileOperation::copyLocalFileToRemote(scope.get(), local + "/missing", item("data", "dst", true))));
        QCOMPARE(presenter.networkErrors, 2);
        QVERIFY(!holder->queueTimerRuns());
    }

    // ---- the stub ---------------------------------------------------------------------------------------
    // A failed folder copy hands nothing over.
    void failedCopyIsNotFollowed() {
        // Local to the test: the stub and the replies set on it go at the end of the function, and
        // the next init() returns to the real engine.
        StubJobEngine stub;
        app_wiring::resetForTests();
        stub.stub.select();
        stub.stub.on("sync/copy", StubResponse{.status = 500});
        const qint64 jobId =
            awaitTask(FileOperation::copyFileItems(scope.get(), {item("data", "src/" + kGlob, true)}, item("data", "dst", true)));
        // The refused request yields -1, the same value as an empty list, and the error is counted
        // once.
        QCOMPARE(jobId, qint64(-1));
        QTest::qWait(100);
        QVERIFY(!holder->queueTimerRuns());
        QCOMPARE(presenter.networkErrors, 1);
    }

    // Three files moved, the request that answers last fails: the two started jobs are followed with the
    // target, and the folder they left reloads all the same.
    void moveWhoseLastAnswerFails() {
        StubJobEngine stub;
        app_wiring::resetForTests();
        stub.stub.select();
        int calls = 0;
        // The first request to arrive fails, but only after 300 ms, so its answer comes behind the
        // other two. Those get the job numbers 1 and 2.
        stub.stub.on("operations/movefile", [&](const StubRequest&) {
            ++calls;
            if (calls == 1) return StubResponse{.status = 500, .headDelayMs = 300};
            const qint64 id = stub.nextJobId++;
            // Indexing alone creates the entry, which makes the job known to the stub as
            // unfinished until finish() is called.
            stub.jobs[id];
            return StubResponse{.body = QByteArray::fromStdString(Json{{"jobid", id}}.dump())};
        });
        FileOperation::moveFileItems(scope.get(),
                                     {item("data", "src/" + kQuoted, false), item("data", "src/" + kBackslash, false),
                                      item("data", "src/" + kUnicode, false)},
                                     item("data", "dst", true));
        // Both jobs must be followed while still unfinished; finishing them earlier could let them
        // pass before the check sees them.
        QVERIFY(waitUntil([&] { return holder->isFollowed(1) && holder->isFollowed(2) && calls == 3; }));
        QVERIFY(waitUntil([&] { return presenter.networkErrors == 1; }));  // the failing answer has come
        stub.finish(1);
        stub.finish(2);
        QVERIFY(waitUntil([&] { return hasPublished({"data:dst", "data:src"}) && idle(); }));
        const auto bodies = stub.stub.requestsTo("operations/movefile");
        QCOMPARE(bodies.size(), 3);
        // The first body belongs to the first item, so the request that failed was the one for
        // kQuoted.
        QCOMPARE(QString::fromStdString(parseJson(bodies[0].body)["srcRemote"].get<std::string>()), "src/" + kQuoted);
    }

    // A comparison's deletion whose engine has gone ends as failed after a few polls without an answer, so
    // that its row does not wait for good; one whose engine answers again in time goes on being followed.
    void comparisonDeletionOfAGoneEngineFails() {
        // Held by pointer so that the engine can be ended in the middle of the test.
        auto stub = std::make_unique<StubJobEngine>();
        app_wiring::resetForTests();
        stub->stub.select();
        stub->stub.on("operations/delete", [&](const StubRequest&) {
            const qint64 id = stub->nextJobId++;
            stub->jobs[id];
            return StubResponse{.body = QByteArray::fromStdString(Json{{"jobid", id}}.dump())};
        });
        // Made directly instead of being read from the scope, so its poll interval can be set
        // before the first deletion.
        CompareDeleteItemNotifier deletions;
        deletions.pollIntervalMs = 50;
        // The 7 and the 1 come back below as the index and the owner of the ended deletion.
        awaitTask(deletions.addTransferItem(scope.get(), {item("data", "src/" + kQuoted, false)}, 7, true, 1));
        QVERIFY(deletions.isPolling());
        // At 50 ms a poll this leaves time for about six answered polls, none of which may end the
        // deletion.
        QTest::qWait(300);
        QVERIFY(deletions.state().completedIndices.isEmpty());  // unfinished and answered: still followed

        stub.reset();  // the engine ends: its port refuses
        QVERIFY(waitUntil([&] { return !deletions.state().completedIndices.isEmpty(); }));
        const CompletedDeletion ended = deletions.state().completedIndices.first();
        QCOMPARE(ended.index, quint64(7));
        QCOMPARE(ended.owner, quint64(1));
        QVERIFY(ended.error.has_value() && !ended.error->isEmpty());
        // With its only deletion ended there is nothing left to ask for, so the polling must stop
        // by itself.
        QVERIFY(waitUntil([&] { return !deletions.isPolling(); }));
    }

    // On an "s3" remote: the new folder is made and waited for, then moved into, then the old one removed
    // once the move has ended.
    void bucketRenameRequestsInOrder() {
        StubJobEngine stub;
        app_wiring::resetForTests();
        stub.stub.select();
        // Here the type "s3" comes from the engine's replies, so the rename finds it through the
        // normal fetch of the remotes.
        stub.stub.on("config/listremotes", StubResponse{.body = "{\"remotes\":[\"bucket\"]}"});
        stub.stub.on("config/get", StubResponse{.body = "{\"type\":\"s3\",\"provider\":\"Other\"}"});
        stub.stub.on("operations/mkdir", StubResponse{.body = "{}"});
        stub.stub.on("operations/rmdir", StubResponse{.body = "{}"});
        // The old folder is still there when the move has ended.
        const Json old{{"Path", toStd("b/" + kQuoted)}, {"Name", toStd(kQuoted)}, {"Size", -1}, {"MimeType", "inode/directory"},
                       {"ModTime", "2024-01-02T03:04:05Z"}, {"IsDir", true}};
        // Because the old folder is reported as still present, its removal has to be requested.
        stub.stub.on("operations/stat", StubResponse{.body = QByteArray::fromStdString(Json{{"item", old}}.dump())});
        stub.stub.on("sync/move", [&](const StubRequest&) {
            const qint64 id = stub.nextJobId++;
            stub.jobs[id];
            return StubResponse{.body = QByteArray::fromStdString(Json{{"jobid", id}}.dump())};
        });
        QVERIFY(awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails()));
        awaitTask(FileOperation::renameFileItem(scope.get(), item("bucket", "b/" + kQuoted, true), kGlob));
        QVERIFY(waitUntil([&] { return holder->isFollowed(1); }));
        // The move is followed but unfinished, so the old folder may not be touched yet; it could
        // still hold files.
        QVERIFY(stub.stub.requestsTo("operations/rmdir").isEmpty());
        stub.finish(1);
        QVERIFY(waitUntil([&] { return hasPublished({"bucket:b"}) && idle(); }));
        // Other requests, such as the question whether the old folder exists, are left out; only
        // the order of the three that change something counts.
        QStringList order;
        for (const StubRequest& r : stub.stub.requests())
            if (r.path == "operations/mkdir" || r.path == "sync/move" || r.path == "operations/rmdir")
                order << QString::fromUtf8(r.path) + " " + QString::fromUtf8(r.body);
        // Requests are compared as text, path and whole body, so an additional or missing
        // parameter fails the test too. Of the three only the move asks for a job; the other two
        // are answered when done.
        const auto body = [](const Json& j) { return QString::fromStdString(j.dump()); };
        QCOMPARE(order, (QStringList{
                            "operations/mkdir " + body(Json{{"fs", "bucket:"}, {"remote", toStd("b/" + kGlob)}, {"_async", false}}),
                            "sync/move " + body(Json{{"srcFs", toStd("bucket:b/" + kQuoted)}, {"dstFs", toStd("bucket:b/" + kGlob)},
                                                     {"createEmptySrcDirs", true}, {"deleteEmptySrcDirs", true}, {"_async", true}}),
                            "operations/rmdir " + body(Json{{"fs", "bucket:"}, {"remote", toStd("b/" + kQuoted)}, {"_async", false}})}));
    }

    // A delete whose reply carries no job number is not followed.
    void deleteWithoutJobNumber() {
        // The file goes through "operations/delete" and the folder through "operations/purge",
        // which is why only one delete request is expected although two items are deleted.
        StubJobEngine stub;
        app_wiring::resetForTests();
        stub.stub.select();
        stub.stub.on("operations/delete", StubResponse{.body = "{}"});
        stub.stub.on("operations/purge", StubResponse{.body = "{}"});
        QCOMPARE(awaitTask(FileOperation::deleteFileItems(scope.get(), {item("data", "p/" + kGlob, false)})), qint64(0));
        QCOMPARE(awaitTask(FileOperation::deleteFileItems(scope.get(), {item("data", "p/d", true)})), qint64(0));
        const auto deletes = stub.stub.requestsTo("operations/delete");
        QCOMPARE(deletes.size(), 1);
        // The file is picked by a filter rule, anchored by the leading slash at the remote's root.
        // Each glob character of the name is escaped, the comma is not: g*?[x]{a,b} becomes
        // g\*\?\[x\]\{a,b\}.
        QCOMPARE(QString::fromStdString(parseJson(deletes[0].body)["_filter"]["IncludeRule"][0].get<std::string>()),
                 QString("/p/g\\*\\?\\[x\\]\\{a,b\\}"));
        QTest::qWait(100);
        QVERIFY(!holder->queueTimerRuns());
    }

    // Published folders that no view will take go with their tab or with the engine.
    void publishedFoldersCanBeDropped() {
        StubJobEngine stub;
        app_wiring::resetForTests();
        stub.stub.select();
        // Hands job 1 to the follower directly, without a file operation, with three folders to
        // publish once it has ended.
        awaitTask(holder->addJobStatusFetch(1, {"data:a", "other:b", "/:home/me"}, "d", JobGroupType::copy, "s"));
        stub.finish(1);
        QVERIFY(waitUntil([&] { return published().size() == 3 && idle(); }));
        // The function answers whether a folder is still shown; "other:b" gets false and is
        // dropped, the other two stay in their order.
        holder->removePathsNotShown([](const QString& folder) { return !folder.startsWith("other:"); });
        QCOMPARE(published(), (QStringList{"data:a", "/:home/me"}));
        holder->clearPaths();
        QVERIFY(published().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileOperation)
#include "test_file_operation.moc"
