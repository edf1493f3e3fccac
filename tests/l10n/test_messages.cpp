// The English messages with arguments: how each is built, the text forms of its arguments and the plural
// choice.

#include <QObject>
#include <QTest>

#include "controller/provider/api_call_log_provider.h"
#include "l10n/app_localizations_en.h"
#include "l10n/localization_scope.h"

// Checks the English catalogue against whole literal sentences, so a swapped argument, a lost line
// break or a wrong plural shows up as a differing string. The plain messages are built while the
// data rows are made, and the test body merely compares two finished strings. The plural rows
// carry a key and a count instead, and there the message is built in the test body. The last test
// asks for its text through the locale in effect rather than from a catalogue made on the spot.
class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void messages_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        const AppLocalizationsEn en;
        // The row takes over both finished strings, so the local catalogue may go out of scope
        // before the test body runs. The name is what a failing run reports.
        const auto row = [](const char* name, const QString& built, const QString& expected) {
            QTest::newRow(name) << built << expected;
        };
        row("allDataRetrieved", en.allDataRetrieved(7, 12), "All data retrieved (7 / 12 compared)");
        // The second argument leaves no trace in the text: "INFO" is passed here and "ERROR" in
        // the next row, yet both sentences say ERROR. The status appears with its type name in
        // front, as in OperationStatus.failed.
        row("apiCallError", en.apiCallError("Status Code: 500", "INFO", "sync/copy", OperationStatus::failed),
            "API Call: ERROR for sync/copy with status OperationStatus.failed.\n\nDetails: Status Code: 500");
        row("apiCallError exception",
            en.apiCallError("connection refused", "ERROR", "operations/purge", OperationStatus::exception),
            "API Call: ERROR for operations/purge with status OperationStatus.exception.\n\n"
            "Details: connection refused");
        // The destination comes first in the call and last in the sentence: ("b:", "a:") reads
        // "from a: to b:".
        row("completedSyncFromTo", en.completedSyncFromTo("b:", "a:"), "Completed sync from a: to b:");
        row("confirmDeleteItems", en.confirmDeleteItems(4), "Are you sure you want to delete 4 item(s)?");
        row("confirmDeleteThisJob", en.confirmDeleteThisJob("Nightly"),
            "Are you sure you want to delete Nightly?");
        row("confirmDragAndDropCopyText", en.confirmDragAndDropCopyText(2, "Photos"),
            "Are you sure you want to copy 2 item(s) to Photos?");
        row("confirmDragAndDropMoveText", en.confirmDragAndDropMoveText(3, "s3:bucket"),
            "Are you sure you want to move 3 item(s) to s3:bucket?");
        row("copyItemsLeft", en.copyItemsLeft(5), "Copy 5 items to left.");
        row("copyItemsRight", en.copyItemsRight(6), "Copy 6 items to right.");
        // The count is passed as text here, unlike the number that copyItemsLeft and
        // copyItemsRight take.
        row("copyMultipleItems", en.copyMultipleItems("12"), "Copy 12 item(s)");
        row("copyingItems", en.copyingItems(2, 5), "Copying 2/5 items.");
        row("createDirectoryUnder", en.createDirectoryUnder("Documents"), "Create directory under Documents");
        row("cutMultipleItems", en.cutMultipleItems("3"), "Cut 3 item(s)");
        row("dataRetrieved", en.dataRetrieved(0, 40), "Data retrieved (0 / 40 compared)");
        row("deleteAllHistory", en.deleteAllHistory("Backup"),
            "Are you sure you want to delete all history of Backup?");
        row("deleteItems", en.deleteItems(8), "Delete 8 items.");
        row("deleteMultipleItems", en.deleteMultipleItems("1"), "Delete 1 item(s)");
        row("differIdenticalFiles", en.differIdenticalFiles(3, 97),
            "Different Files: 3 files\nIdentical Files: 97 files");
        row("historyOfJobName", en.historyOfJobName("Backup"), "History of Backup");
        row("itemsSelected", en.itemsSelected(3), "3 item(s) selected.");
        row("jobError", en.jobError(4711), "Job 4711 encountered error(s). Please check the logs.");
        // The call gives file, path, remote, while the text shows the remote before the path, so
        // "/exports" must end up on the last line.
        row("jobExportSuccessMsg", en.jobExportSuccessMsg("jobs.json", "/exports", "local"),
            "Current job configs saved successfully.\n\nFile Name: jobs.json\nRemote: local\nPath: /exports");
        row("jobImportSuccessMsg", en.jobImportSuccessMsg("jobs.json", "/imports", "gdrive"),
            "Job imported successfully.\n\nFile Name: jobs.json\nRemote: gdrive\nPath: /imports");
        row("jobStartedMessage", en.jobStartedMessage("Nightly"), "Job Nightly started.");
        // Each of the two counts picks its own plural within one message: 1 gives "1 file" and 2
        // gives "2 files".
        row("leftRightOnlyFiles", en.leftRightOnlyFiles(1, 2), "Left Only: 1 file\nRight Only: 2 files");
        row("operationError", en.operationError("sync/copy"), "Error during sync/copy request.");
        row("operationFail", en.operationFail("sync/move"), "Failed to complete sync/move request.");
        row("operationSuccess", en.operationSuccess("sync/sync"),
            "sync/sync request completed successfully.");
        row("pasteMultipleItems", en.pasteMultipleItems("7"), "Paste 7 item(s)");
        row("rcloneSelfUpdateFailed", en.rcloneSelfUpdateFailed(1), "Rclone selfupdate failed: 1");
        row("remoteDeleteAliasWarning", en.remoteDeleteAliasWarning("photos, docs"),
            "This remote is used to create the Alias remote(s): photos, docs.\n\n"
            "Please delete the Alias remote(s) first before deleting this remote.");
        row("sureToDelete", en.sureToDelete("gdrive"), "Are you sure you want to delete gdrive?");

        // Text forms: integers as plain digits, texts unchanged (nothing escaped, trimmed or quoted).
        row("negative integer", en.rcloneSelfUpdateFailed(-2), "Rclone selfupdate failed: -2");
        // The number does not fit in 32 bits, so the row fails if the argument is narrowed on its
        // way. It also shows that no digit grouping is put in.
        row("large integer", en.jobError(1234567890123),
            "Job 1234567890123 encountered error(s). Please check the logs.");
        // A value that looks like a placeholder must not be filled in a second time. Its own
        // trailing space stays, hence the two spaces before "started".
        row("text with braces", en.jobStartedMessage("{title} \"x\" "), "Job {title} \"x\"  started.");
        row("empty text", en.historyOfJobName(""), "History of ");
        row("text with line break", en.createDirectoryUnder("a\nb"), "Create directory under a\nb");
    }
    void messages() {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    void plurals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        // Zero has a wording of its own, without a digit.
        QTest::newRow("nFiles 0") << "nFiles" << qint64(0) << "No files";
        QTest::newRow("nFiles 1") << "nFiles" << qint64(1) << "1 file";
        QTest::newRow("nFiles 2") << "nFiles" << qint64(2) << "2 files";
        // English uses the singular for exactly 1. The rows for 11 and 21 guard against a rule
        // that looks at the last digit, as the plural rules of some other languages do.
        QTest::newRow("nFiles 11") << "nFiles" << qint64(11) << "11 files";
        QTest::newRow("nFiles 1000000") << "nFiles" << qint64(1000000) << "1000000 files";
        QTest::newRow("nFolders 0") << "nFolders" << qint64(0) << "No folders";
        QTest::newRow("nFolders 1") << "nFolders" << qint64(1) << "1 folder";
        QTest::newRow("nFolders 5") << "nFolders" << qint64(5) << "5 folders";
        QTest::newRow("nFolders 21") << "nFolders" << qint64(21) << "21 folders";
    }
    void plurals() {
        QFETCH(QString, key);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        const AppLocalizationsEn en;
        // A key other than "nFiles" falls through to the folders, so a misspelt key in a new row
        // would test nFolders.
        QCOMPARE(key == "nFiles" ? en.nFiles(count) : en.nFolders(count), expected);
    }

    // The network-error dialog's text after a failed engine call comes from the catalogue in effect.
    void apiCallErrorText() {
        // The text is looked up through the shared scope, so the locale is set first instead of
        // relying on whatever is in effect. The tag with a region must lead to the same English
        // text.
        LocalizationScope::instance().setLocale(AppLocale("en", "US"));
        QCOMPARE(api_call_log_provider::apiCallErrorText(nullptr, "Status Code: 500", "ERROR", "sync/copy",
                                                         OperationStatus::failed),
                 QString("API Call: ERROR for sync/copy with status OperationStatus.failed.\n\n"
                         "Details: Status Code: 500"));
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "test_messages.moc"
