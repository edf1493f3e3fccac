// The English catalogue: its key set and the plain texts whose exact characters matter.

#include <QObject>
#include <QSet>
#include <QTest>

#include "l10n/app_localizations_en.h"

// Checks the generated English catalogue in two ways: rules that hold for the whole key list, read
// from the static lists of AppLocalizations, and exact comparisons for chosen texts. For the
// latter, texts_data() calls the catalogue and stores each result beside its literal, and Qt Test
// then runs texts() once for each stored row, so one wrong text does not hide the others.
class TestEnglish : public QObject {
    Q_OBJECT
private slots:
    void keySet() {
        const auto plain = AppLocalizations::plainTexts();
        const auto messages = AppLocalizations::messageKeys();
        // The catalogue's own texts are all there; screens may add texts of their own.
        QVERIFY(plain.size() >= 446u);
        // Lower bounds and not exact counts, so that adding a text does not break the test while
        // losing many does.
        QVERIFY(messages.size() >= 34u);
        QSet<QString> keys;
        for (const auto& text : plain) keys.insert(QString::fromLatin1(text.key));
        for (const char* key : messages) keys.insert(QString::fromLatin1(key));
        // A set drops duplicates, so the sizes agree only if no key occurs twice, be it within one
        // list or in both. With 446 plain texts and 34 messages the set must hold 480 keys.
        QCOMPARE(keys.size(), qsizetype(plain.size() + messages.size()));
        // The sample mixes both lists: nFiles, for one, takes a count and is a message, while
        // cancel is a plain text.
        for (const char* key : {"about", "cancel", "delete", "export", "elapsedTime", "yesterday",
                                "jobStartedMessage", "nFiles", "nFolders", "apiCallError"})
            QVERIFY2(keys.contains(QString::fromLatin1(key)), key);
        QVERIFY(!keys.contains("of"));
    }

    // Line breaks are line breaks: no text holds a backslash, and none is empty.
    void everyPlainTextIsSet() {
        const AppLocalizationsEn en;
        for (const auto& text : AppLocalizations::plainTexts()) {
            // Each entry pairs a key with a pointer to a member function, which is called here on
            // the English object. A new plain text is therefore covered without a change to this
            // test.
            const QString value = (en.*text.text)();
            QVERIFY2(!value.isEmpty() && !value.contains(QLatin1Char('\\')), text.key);
        }
    }

    void texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const AppLocalizationsEn en;
        // Both strings are finished when the row is stored, so the local catalogue may go out of
        // scope before texts() runs.
        const auto row = [](const char* name, const QString& text, const QString& expected) {
            QTest::newRow(name) << text << expected;
        };
        // A sample across the key set.
        row("about", en.about(), "About");
        row("cancel", en.cancel(), "Cancel");
        // delete and export are C++ keywords, so their accessors end in an underscore. The keys
        // themselves do not, as keySet() shows.
        row("delete", en.delete_(), "Delete");
        row("export", en.export_(), "Export");
        row("allowedCharacters", en.allowedCharacters(), "Allowed characters: a-z A-Z 0-9 - _ .");
        row("advancedSettings1Title", en.advancedSettings1Title(), "Number of file transfers (1 ~ 64) :");
        row("winFSPNotInstalled", en.winFSPNotInstalled(),
            "WinFSP is not installed. Please check WinFSP Driver.");
        row("unmountFailed", en.unmountFailed(), "Unmount failed.");
        row("unmountSuccess", en.unmountSuccess(), "Unmounted successfully.");
        row("userName", en.userName(), "User name*");
        row("elapsedTime", en.elapsedTime(), "Elapsed Time");
        row("yesterday", en.yesterday(), "Yesterday");
        // Case.
        row("errors", en.errors(), "errors");
        row("minutes", en.minutes(), "minutes");
        row("error", en.error(), "Error");
        // Keys that share one text.
        row("mountManager", en.mountManager(), "Mount Manager");
        row("mountManagerMenuBar", en.mountManagerMenuBar(), "Mount Manager");
        row("remoteManager", en.remoteManager(), "Remote Manager");
        row("remoteManagerMenuBar", en.remoteManagerMenuBar(), "Remote Manager");
        row("newRemote", en.newRemote(), "New Remote");
        row("newRemoteMenuBar", en.newRemoteMenuBar(), "New Remote");
        // Compares two messages given the same argument, so the row holds whatever the wording is,
        // as long as both keys keep the same one.
        row("confirmDeleteThisJob is sureToDelete", en.confirmDeleteThisJob("x"), en.sureToDelete("x"));
        // Blanks at the ends and inside, line breaks in the middle of a sentence.
        row("newRemoteNameMsg", en.newRemoteNameMsg(),
            "Remote name may only contain letters, numbers, _, -, ., +, @, and spaces.\n"
            "It must not start or end with a space, and must not start with a -. ");
        row("advancedSettings2Subtitle", en.advancedSettings2Subtitle(),
            "This option is particularly useful for transferring large files\n"
            "it splits the file into chunks and transfers them in parallel.");
        row("advancedSettings4Subtitle", en.advancedSettings4Subtitle(),
            "Some remotes can be unreliable and a few retries help pick\n"
            "up the files which didn't get transferred because of errors.");
        // The literals are joined by the compiler, and their breaks are no line breaks of the
        // text. The blank before the first \n\n does belong to it.
        row("tryUsingPassword", en.tryUsingPassword(),
            "If you encrypted your rclone config with a password, please set rclone config password in "
            "Settings "
            "and restart rclone. \n\nIf you don't remember the password, please delete the rclone config "
            "file "
            "and create a new one.");
        // The four blanks before "increment" indent the continued line and are part of the text.
        row("schedulingLegends", en.schedulingLegends(),
            "- (Empty value) matches any value\n- n1, n2, ... matches a list of values\n"
            "- n1-n2 matches a range of values\n- n1-n2/n3 matches a range with step\n    increment of n3\n\n"
            "Example)\nMinute=20, Hour=2, Day of Week=1,3,5,\nMonth=3-10/3 will run job at 2:20 AM\n"
            "every Monday, Wednesday, Friday\nin March, June and September.");
        // The third line has two blanks before /.git/ where the others have one, and the
        // comparison is exact.
        row("fileNameOrFileExtensionTooltip", en.fileNameOrFileExtensionTooltip(),
            "Exclude all .iso files: *.iso\n"
            "Exclude only files inside the .git folder in the root, not subfolders: /.git/*\n"
            "Exclude the entire .git folder in the root, including everything inside it:  /.git/\n"
            "Exclude all .git folders and everything inside them, regardless of location: .git/");
        // Typographic and straight quotes.
        row("changeConfirmedFields", en.changeConfirmedFields(),
            QString::fromUtf16(
                u"Only change the fields you\u2019re sure about; leave the rest as they are."));
        // The quotes around Next are the typographic pair, written as escapes because they are
        // easily taken for straight ones in an editor. The row below expects straight quotes
        // around its file names.
        row("noticeRcloneConfigCLI", en.noticeRcloneConfigCLI(),
            QString::fromUtf16(
                u"<< Notice >>\n\nAdding iCloud Drive as a remote requires using the command-line "
                u"interface.\n\n"
                u"The Rclone API used in Tidewell does not support multi-factor authentication (MFA/2FA). To "
                u"configure iCloud Drive, you must manually set it up using the command line.\n\n"
                u"Click \u2018Next\u2019 to launch a terminal or command prompt."));
        row("duplicateNamesAskToRename", en.duplicateNamesAskToRename(),
            "If you choose to rename them, Tidewell will automatically append a number to the end of each "
            "duplicate name to make them unique.\n\nFor example, if you have two files named 'example.txt', "
            "they "
            "will be renamed to 'example-1.txt' and 'example-2.txt'.\n\nFiles with the same size and hash "
            "will be "
            "considered identical and will be removed. Folders with the same name will be merged, and their "
            "contents will be combined.\n\nDo you want to proceed with renaming the duplicate names?");
    }
    void texts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // localeName is a data member and not a function, hence no call.
    void localeName() { QCOMPARE(AppLocalizationsEn().localeName, QString("en")); }
};

QTEST_GUILESS_MAIN(TestEnglish)
#include "test_english.moc"
