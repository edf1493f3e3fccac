// File entries of folder listings and the engine's path strings, with a Windows and a Linux engine selected.
#include <QDir>
#include <QFile>
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "model/file_item.h"
#include "support/rclone_engine.h"
#include "util/rclone_path.h"

using namespace test_support;

// Covers the text rules of rclone_path and the decoding of FileItem. The tests of getFsPath and
// makeFsString pass the engine's system as an argument, so the Windows rules run on any host. Most
// tests are tables of input and expected text; realListing is the one that starts an engine.
class TestFileEntries : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no row starts with
    // application state left by the one before.
    void init() { app_wiring::resetForTests(); }

    void isLocalFs_data() {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<bool>("local");
        // A local fs is exactly "/" or one character followed by ":/". The rows below vary one
        // part of that shape at a time.
        QTest::newRow("root") << "/" << true;
        QTest::newRow("drive root") << "D:/" << true;
        // The first character is not checked to be a letter, so "1:/" passes as a drive root.
        QTest::newRow("any first character") << "1:/" << true;
        QTest::newRow("drive without slash") << "D:" << false;
        // Just the root itself counts: with anything after the slash the text is no longer a local
        // fs.
        QTest::newRow("path on a drive") << "D:/x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("remote") << "gdrive:" << false;
    }
    void isLocalFs() {
        QFETCH(QString, fs);
        QFETCH(bool, local);
        QCOMPARE(rclone_path::isLocalFs(fs), local);
        // A missing fs is not local, the same answer as for an empty one. The check does not
        // depend on the row and simply repeats.
        QCOMPARE(rclone_path::isLocalFs(std::nullopt), false);
    }

    void getFsPath_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("outFs");
        QTest::addColumn<QString>("outPath");
        // Two changes at once: the remote gets the colon it lacks, and the path loses its leading
        // slash. The next row has neither to change and gives the same pair.
        QTest::newRow("remote gets its colon") << "linux" << "gdrive" << "/docs" << "gdrive:" << "docs";
        QTest::newRow("remote keeps its colon") << "linux" << "gdrive:" << "docs" << "gdrive:" << "docs";
        QTest::newRow("root, linux") << "linux" << "/" << "/home/u" << "/" << "home/u";
        QTest::newRow("root, windows") << "windows" << "/" << "/home/u" << "/" << "home/u";
        // A drive at the start of the path replaces the given fs, so C:/ gives way to D:/ and
        // "data" remains as the path.
        QTest::newRow("drive in path wins on windows") << "windows" << "C:/" << "D:/data" << "D:/" << "data";
        // For a Linux engine "D:/data" is an ordinary relative path and stays whole under the
        // given fs.
        QTest::newRow("not on linux") << "linux" << "C:/" << "D:/data" << "C:/" << "D:/data";
        // An empty fs is treated like a remote name without its colon, so the result is a lone
        // ":".
        QTest::newRow("empty fs") << "linux" << "" << "x" << ":" << "x";
    }
    void getFsPath() {
        QFETCH(QString, os);
        QFETCH(QString, fs);
        QFETCH(QString, path);
        QFETCH(QString, outFs);
        QFETCH(QString, outPath);
        // The result is the pair of fs and path, in the order in which the engine's calls take
        // them.
        QCOMPARE(rclone_path::getFsPath(fs, path, os), std::make_pair(outFs, outPath));
    }

    void makeFsString_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("local");
        QTest::newRow("remote") << "windows" << "gdrive" << "a/b" << "gdrive:a/b" << false;
        QTest::newRow("remote with colon gets a second") << "linux" << "gdrive:" << "a" << "gdrive::a" << false;
        // On Windows the path loses its leading slash before it is joined, because the drive root
        // already ends in one. With a Linux engine, in the next row, both slashes stay.
        QTest::newRow("drive, windows") << "windows" << "C:/" << "/x" << "C:/x" << true;
        QTest::newRow("drive, linux") << "linux" << "C:/" << "/x" << "C://x" << true;
        QTest::newRow("root, windows") << "windows" << "/" << "/x" << "/:/x" << true;
        QTest::newRow("root, linux") << "linux" << "/" << "/home/me" << "/home/me" << true;
        // An empty system name follows the same rule as "linux" for the root.
        QTest::newRow("no engine selected") << "" << "/" << "/home/me" << "/home/me" << true;
        // a folder of the explorer's local disk, held without its leading "/": not the engine's working folder
        QTest::newRow("root, path held without its slash") << "linux" << "/" << "tmp/x/src" << "/tmp/x/src" << true;
        // An empty path under the root gives a single "/", neither an empty text nor a doubled
        // slash.
        QTest::newRow("root itself") << "linux" << "/" << "" << "/" << true;
    }
    void makeFsString() {
        QFETCH(QString, os);
        QFETCH(QString, fs);
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(bool, local);
        // The flag beside the text tells whether the place is local. In the rows above it follows
        // from the fs alone and is the same for both systems.
        QCOMPARE(rclone_path::makeFsString(fs, path, os), std::make_pair(text, local));
    }

    void getFsAndPath_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("path");
        // The split is at the last colon, so the drive root keeps its own colon and slash: "C:/"
        // and "Users/me". Compare the row "windows path", where the only colon is the drive's and
        // the fs is a bare "C".
        QTest::newRow("drive root joined") << "C:/:Users/me" << "C:/" << "Users/me";
        QTest::newRow("dropbox business") << "dbx:/:Team" << "dbx:/" << "Team";
        // The separating colon belongs to neither part, so the fs comes back as "gdrive" without
        // it.
        QTest::newRow("remote") << "gdrive:Photos/2024" << "gdrive" << "Photos/2024";
        QTest::newRow("remote root") << "gdrive:" << "gdrive" << "";
        QTest::newRow("windows path") << "C:/Users" << "C" << "Users";
        // A colon inside the name stays in the fs, as everything before the last colon belongs to
        // it.
        QTest::newRow("last colon splits") << "a:b:c" << "a:b" << "c";
        QTest::newRow("root joined") << "/:home" << "/" << "home";
        // Without a colon there is nothing to split: the whole text is returned as the fs, and
        // again as the path without its leading slash.
        QTest::newRow("no colon") << "/home/me" << "/home/me" << "home/me";
        QTest::newRow("empty") << "" << "" << "";
    }
    void getFsAndPath() {
        QFETCH(QString, text);
        QFETCH(QString, fs);
        QFETCH(QString, path);
        QCOMPARE(rclone_path::getFsAndPath(text), std::make_pair(fs, path));
    }

    // Combined texts read back into the place they were made from.
    void combinedTextsRoundTrip() {
        // The text is joined here with an extra colon after the drive root, giving "C:/:Users/me".
        // That second colon is what lets the split find the end of the fs.
        QCOMPARE(rclone_path::getFsAndPath(QStringLiteral("C:/") + QLatin1Char(':') + QStringLiteral("Users/me")),
                 std::make_pair(QStringLiteral("C:/"), QStringLiteral("Users/me")));
        // This makes "work:a/b", which splits back into the same name and path. The name is given
        // without a colon, since getFsAndPath returns it that way.
        const auto [text, local] = rclone_path::makeFsString(QStringLiteral("work"), QStringLiteral("a/b"), QStringLiteral("windows"));
        QVERIFY(!local);
        QCOMPARE(rclone_path::getFsAndPath(text), std::make_pair(QStringLiteral("work"), QStringLiteral("a/b")));
    }

    void smallHelpers_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("parent") << "getParentPath" << "a/b/c" << "a/b";
        // The trailing slash goes first, so the parent of "a/b/" is "a" and not "a/b".
        QTest::newRow("parent, trailing slash") << "getParentPath" << "a/b/" << "a";
        // The parent of a top-level entry is an empty text, not "/", with or without a leading
        // slash.
        QTest::newRow("parent of /a") << "getParentPath" << "/a" << "";
        QTest::newRow("parent of a") << "getParentPath" << "a" << "";
        QTest::newRow("parent of empty") << "getParentPath" << "" << "";
        QTest::newRow("parent, absolute") << "getParentPath" << "/x/y" << "/x";
        QTest::newRow("colon") << "deleteColonInString" << "gdrive:" << "gdrive";
        // At most one colon is taken from the end, so "a::" keeps its first one.
        QTest::newRow("colon, once") << "deleteColonInString" << "a::" << "a:";
        QTest::newRow("colon, empty") << "deleteColonInString" << "" << "";
        QTest::newRow("slash") << "removeTrailingSlash" << "a/b/" << "a/b";
        QTest::newRow("slash, none") << "removeTrailingSlash" << "a" << "a";
        QTest::newRow("slash, empty") << "removeTrailingSlash" << "" << "";
        QTest::newRow("leading") << "addLeadingSlash" << "x/y" << "/x/y";
        // A slash that is already there is not doubled, so the helper can be applied twice without
        // changing the result.
        QTest::newRow("leading, present") << "addLeadingSlash" << "/x" << "/x";
    }
    void smallHelpers() {
        QFETCH(QString, function);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QString got;
        // The row names the helper to run. Names other than the first three end in
        // addLeadingSlash, so a further helper needs its own branch before the last else.
        if (function == "getParentPath") got = rclone_path::getParentPath(in);
        else if (function == "deleteColonInString") got = rclone_path::deleteColonInString(in);
        else if (function == "removeTrailingSlash") got = rclone_path::removeTrailingSlash(in);
        else got = rclone_path::addLeadingSlash(in);
        QCOMPARE(got, out);
    }

    // Every screen names a place the same way: a local folder from its disk's root, a remote's as name:path.
    void shownLocation_data() {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        // This row and the next hold the same folder with and without its leading slash and must
        // show one and the same text.
        QTest::newRow("local, held without its slash") << "/" << "tmp/x/src" << "/tmp/x/src";
        QTest::newRow("local, with its slash") << "/" << "/tmp/x/src" << "/tmp/x/src";
        QTest::newRow("local root") << "/" << "" << "/";
        // The drive root already ends in a slash, so the path is joined without adding one: "C:/"
        // and "Users/me" give "C:/Users/me".
        QTest::newRow("drive") << "C:/" << "Users/me" << "C:/Users/me";
        QTest::newRow("drive, path with a slash") << "C:/" << "/Users/me" << "C:/Users/me";
        QTest::newRow("remote") << "gdrive" << "Photos" << "gdrive:Photos";
        // A colon that is already present is not repeated, so both spellings of a remote look
        // alike on screen.
        QTest::newRow("remote with its colon") << "gdrive:" << "Photos" << "gdrive:Photos";
        // The top of a remote keeps its colon, which marks the text as a remote and not as a
        // folder name.
        QTest::newRow("remote's top") << "gdrive" << "" << "gdrive:";
    }
    void shownLocation() {
        QFETCH(QString, fs);
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(rclone_path::shownLocation(fs, path), shown);
        // what a screen shows of a remote reads back as the same place (the jobs area opens a job's
        // folders from its texts)
        if (!rclone_path::isLocalFs(fs)) {
            // "gdrive:Photos" splits into "gdrive" and "Photos", and showing that pair must give
            // the same text again. Local places are left out because a text such as "/tmp/x/src"
            // has no colon at which to split.
            const auto [backFs, backPath] = rclone_path::getFsAndPath(shown);
            QCOMPARE(rclone_path::shownLocation(backFs, backPath), shown);
        }
    }

    void removePrefix_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("out");
        // The part of the base after the colon, "Photos", is removed together with the slash that
        // follows it, leaving a path relative to the base.
        QTest::newRow("below") << "gdrive:Photos" << "Photos/2024/a.jpg" << "2024/a.jpg";
        // A path that does not start with the base's folder comes back unchanged instead of
        // causing an error.
        QTest::newRow("elsewhere") << "gdrive:Photos" << "Music/b.mp3" << "Music/b.mp3";
        QTest::newRow("text prefix") << "gdrive:Photos" << "Photos2/c" << "2/c";
        // With nothing after the colon there is no prefix to remove, but the leading slash still
        // goes, so the result is relative.
        QTest::newRow("empty base") << "gdrive:" << "/a/b" << "a/b";
        QTest::newRow("no colon") << "Photos" << "Photos/x" << "x";
        // The base has a leading slash and the path has none, yet they must match: "tmp/x/src" is
        // removed and "sub/a.txt" remains.
        QTest::newRow("local folder from /") << "/tmp/x/src" << "tmp/x/src/sub/a.txt" << "sub/a.txt";
    }
    void removePrefix() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, out);
        QCOMPARE(rclone_path::removePrefix(base, path), out);
    }

    void defaultLogFolderIsADocumentsFolder() {
        // The folder depends on the machine and its user, so just a non-empty answer is checked.
        QVERIFY(!rclone_path::getDefaultLogFolderPath().isEmpty());
    }

    void fileItemDecoding_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("ok");
        // These are the required keys except Size, without the outer braces, so that a row can
        // append its own Size and close the object.
        const QString base = R"("IsDir":false,"MimeType":"text/plain","ModTime":"2026-01-01T00:00:00Z","Name":"a","Path":"d/a")";
        QTest::newRow("minimal") << "{" + base + R"(,"Size":10})" << true;
        // The size is a strict integer here: 10.0 fails, unlike in TransferringItem, where a
        // fraction is cut.
        QTest::newRow("size 10.0") << "{" + base + R"(,"Size":10.0})" << false;
        QTest::newRow("no size") << "{" + base + "}" << false;
        // Empty texts and a size of -1 are valid values, as the missing Name is what makes this
        // row fail.
        QTest::newRow("no name") << R"({"IsDir":true,"MimeType":"","ModTime":"","Path":"","Size":-1})" << false;
        // The optional hashes are checked when present, and one value of the wrong type fails the
        // whole entry.
        QTest::newRow("hash not a text") << "{" + base + R"(,"Size":1,"Hashes":{"md5":5}})" << false;
        QTest::newRow("IsDir as text") << R"({"IsDir":"false","MimeType":"","ModTime":"","Name":"a","Path":"a","Size":1})" << false;
    }
    void fileItemDecoding() {
        QFETCH(QString, input);
        QFETCH(bool, ok);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(Json::type_error, FileItem::fromJson(parseJson(input)));
            return;
        }
        const FileItemRef item = FileItem::fromJson(parseJson(input));
        // The expected size is fixed at 10, so another row marked ok must use that size too.
        QCOMPARE(item->Size, 10);
        // The keys missing from the minimal entry fall back to defaults: Dirty is false, ID is
        // absent, and the two links to other entries are null.
        QCOMPARE(item->Dirty, false);
        QVERIFY(!item->ID.has_value());
        QVERIFY(!item->parent && !item->remoteItem);
    }

    void errorEntryIsOneSharedObject() {
        // Compares the addresses from two calls, so the function must hand out one object and not
        // build a new one per call.
        QCOMPARE(kErrorFileItem().get(), kErrorFileItem().get());
        QCOMPARE(kErrorFileItem()->Name, QStringLiteral("Error"));
        QCOMPARE(kErrorFileItem()->Size, -1);
        // The copy has the same contents but its own address. An error entry is thus recognised by
        // its pointer, and comparing names would also match a real file called "Error".
        const FileItemRef lookalike = std::make_shared<FileItem>(*kErrorFileItem());
        QVERIFY(lookalike != kErrorFileItem());
    }

    // A real listing decodes entry by entry.
    void realListing() {
        RcloneEngine engine;
        engine.start();
        const QString dir = engine.dataDir() + QStringLiteral("/list");
        // mkpath creates the missing parent folders as well, so the listed folder exists before
        // the file is written into it.
        QDir().mkpath(dir + QStringLiteral("/sub"));
        RcloneEngine::writeFile(dir + QStringLiteral("/a.txt"), "hello");
        // The hashes are asked for explicitly, since the engine leaves them out of a listing by
        // default and the md5 check below needs them.
        auto [status, reply] = engine.call(QStringLiteral("operations/list"),
                                           Json{{"fs", toStd(dir)}, {"remote", ""}, {"opt", {{"showHash", true}}}});
        QCOMPARE(status, 200);
        // Entries are looked up by name, so the test does not depend on the order in which the
        // engine lists them.
        QMap<QString, FileItemRef> byName;
        for (const Json& e : reply["list"]) {
            FileItemRef item = FileItem::fromJson(e);
            byName.insert(item->Name, item);
        }
        // Checked before the lookups, because operator[] on a missing name would insert a null
        // entry and the access through it would crash.
        QCOMPARE(byName.size(), 2);
        QCOMPARE(byName["a.txt"]->Size, 5);
        QCOMPARE(byName["a.txt"]->IsDir, false);
        // The path is relative to the listed fs, so it is the bare file name here and not the full
        // path on disk.
        QCOMPARE(byName["a.txt"]->Path, QStringLiteral("a.txt"));
        QVERIFY(byName["a.txt"]->Hashes && byName["a.txt"]->Hashes->contains(QStringLiteral("md5")));
        QCOMPARE(byName["sub"]->IsDir, true);
        // The engine reports -1 as the size of a folder, so -1 alone does not mark an error entry.
        QCOMPARE(byName["sub"]->Size, -1);
    }
};

// Starts without a GUI, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestFileEntries)
#include "test_file_entries.moc"
