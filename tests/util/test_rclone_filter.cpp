// Engine-style filter rules: globs turned into expressions (worked conversions and every error), the verdict
// of the rules for paths, and, against the real engine's own filter ("rclone lsf"), which files the rules leave
// out of a tree and on which files they knowingly part from the engine.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/rclone_engine.h"
#include "util/rclone_filter.h"

using namespace test_support;

// Expressions, errors and verdicts are checked against fixed tables. The last test needs the
// rclone program on the path: it lists one real tree with the engine's filter, judges the same
// files with RcloneFilter and compares what each leaves out.
class TestRcloneFilter : public QObject {
    Q_OBJECT
private slots:
    void globToRegExp_data() {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<QString>("expression");
        // Without a leading slash a rule may start at the beginning or after any slash, hence
        // (^|/). A single star stays within one name, so it becomes [^/]*.
        QTest::newRow("star") << "*.jpg" << "(^|/)[^/]*\\.jpg$";
        // A leading slash ties the rule to the base folder. It stays in the expression, so tested
        // paths must begin with one too.
        QTest::newRow("anchored") << "/file.txt" << "^/file\\.txt$";
        // A trailing slash stands for everything below the folder, at any depth.
        QTest::newRow("folder") << "dir/" << "(^|/)dir/.*$";
        QTest::newRow("double star") << "**/tmp/*" << "(^|/).*/tmp/[^/]*$";
        QTest::newRow("question") << "file?.txt" << "(^|/)file[^/]\\.txt$";
        QTest::newRow("alternatives") << "*.{jpg,png}" << "(^|/)[^/]*\\.(jpg|png)$";
        // Text in double braces is taken over as an expression: its + still repeats, whereas the +
        // in the last row lies outside and is escaped.
        QTest::newRow("raw") << "{{[0-9]+}}.log" << "(^|/)([0-9]+)\\.log$";
        QTest::newRow("raw after stars") << "**/{{x}}" << "(^|/)[^/]*/(x)$";
        QTest::newRow("dash") << "*.dvr-ms" << "(^|/)[^/]*\\.dvr\\-ms$";
        // Of three closing braces the last two end the raw part, and the first belongs to it.
        QTest::newRow("third brace") << "{{a}}}" << "(^|/)(a})$";
        QTest::newRow("raw dot star") << "{{.*}}.log" << "(^|/)([^/]*)\\.log$";
        QTest::newRow("class") << "[a-c]x" << "(^|/)[a-c]x$";
        // The glob is a\*, the expression a\\*. The backslash is made literal and the star is
        // copied behind it, where it repeats that backslash.
        QTest::newRow("escaped star") << "a\\*" << "(^|/)a\\\\*$";
        QTest::newRow("class escape") << "\\d+x" << "(^|/)\\d\\+x$";
    }
    void globToRegExp() {
        QFETCH(QString, glob);
        QFETCH(QString, expression);
        // Compares the text of the expression, so a different but equivalent spelling would also
        // fail.
        QCOMPARE(RcloneFilter::globToRegExp(glob).pattern(), expression);
    }

    void invalidGlobs_data() {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<QString>("message");
        QTest::newRow("stars") << "***" << "Too many stars in glob: ***";
        QTest::newRow("bracket") << "a]" << "Mismatched ']' in glob a]";
        QTest::newRow("open bracket") << "[a" << "Mismatched '[' and ']' in glob [a";
        QTest::newRow("open brace") << "{a" << "Mismatched '{' and '}' in glob {a";
        // Single braces hold a flat list of alternatives; a second opening brace inside is
        // refused.
        QTest::newRow("nested") << "{a{b}}" << "Can't nest '{' '}' in glob {a{b}}";
        QTest::newRow("raw") << "x{{abc" << "Mismatched '{{' and '}}' in glob x{{abc";
    }
    void invalidGlobs() {
        QFETCH(QString, glob);
        QFETCH(QString, message);
        RcloneFilter filter;
        // A good rule goes in first, so the size check at the end can tell "unchanged" from
        // "emptied".
        filter.addRule(QStringLiteral("- *.ok"));
        try {
            filter.addRule(QStringLiteral("- ") + glob);
            QFAIL("no error");
        } catch (const FilterFormatError& e) {
            QCOMPARE(e.text(), message);
        }
        QCOMPARE(filter.rules().size(), 1);  // the rule before stays, the failing one is not added
    }

    void readingLines() {
        RcloneFilter filter;
        // Comment and blank lines are skipped, which leaves three rules out of five lines. The
        // space after the minus is optional, and a line without a sign is an include.
        filter.addRules({"# a comment", "   ", "-*.tmp", "- *.bak", "*.keep"});
        QCOMPARE(filter.rules().size(), 3);
        QCOMPARE(filter.rules()[0].toString(), QStringLiteral("- *.tmp"));
        QCOMPARE(filter.rules()[1].toString(), QStringLiteral("- *.bak"));
        QCOMPARE(filter.rules()[2].toString(), QStringLiteral("+ *.keep"));
        QVERIFY(filter.hasIncludeRules());
        // Clearing also resets the include state; if it stayed set, files that match nothing would
        // go on being left out.
        filter.clearRules();
        QVERIFY(!filter.hasIncludeRules());
        QVERIFY(filter.rules().isEmpty());
    }

    void verdicts_data() {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("no rules") << QStringList{} << "a/x.jpg" << "" << false << false;
        QTest::newRow("exclude matches") << QStringList{"- *.jpg"} << "photos/x.jpg" << "" << false << true;
        QTest::newRow("exclude at root") << QStringList{"- *.jpg"} << "x.jpg" << "" << false << true;
        QTest::newRow("not a suffix") << QStringList{"- *.jpg"} << "x.jpg.bak" << "" << false << false;
        // The base is removed and the slash kept, so "/x.jpg" is tested and matches. In the next
        // row "/photos/x.jpg" is tested and does not.
        QTest::newRow("anchored at base") << QStringList{"- /x.jpg"} << "base/x.jpg" << "base" << false << true;
        QTest::newRow("anchored not deeper") << QStringList{"- /x.jpg"} << "base/photos/x.jpg" << "base" << false << false;
        // As soon as there is an include rule, a file that matches nothing is left out. With
        // excludes only, such a file is kept.
        QTest::newRow("include only") << QStringList{"+ a*"} << "b.txt" << "" << false << true;
        // Both rules match a.txt and the later one decides; the next row swaps them and gets the
        // opposite verdict.
        QTest::newRow("later include wins") << QStringList{"- *.txt", "+ a*"} << "a.txt" << "" << false << false;
        QTest::newRow("later exclude wins") << QStringList{"+ a*", "- *.txt"} << "a.txt" << "" << false << true;
        // Folders are never left out themselves, even by a rule that matches any name.
        QTest::newRow("folder never") << QStringList{"- *"} << "photos" << "" << true << false;
        // When path and base are equal, what remains to be tested is "/".
        QTest::newRow("base itself is /") << QStringList{"- /"} << "base" << "base" << false << true;
        QTest::newRow("double star at the top") << QStringList{"- **/deep/*"} << "deep/in.txt" << "" << false << true;
        // The rule names the root folder R, but R is the base and is removed; "/x" is tested and
        // does not match.
        QTest::newRow("each side's own root") << QStringList{"- /R/x"} << "R/x" << "R" << false << false;
        QTest::newRow("remote root as base") << QStringList{"- /x"} << "x" << "" << false << true;
        // The text "ab/b.txt" starts with "a", yet folder a does not contain it. A base counts
        // only in whole path segments.
        QTest::newRow("base by segments") << QStringList{"- /b.txt"} << "ab/b.txt" << "a" << false << false;
    }
    void verdicts() {
        QFETCH(QStringList, rules);
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(bool, isDir);
        QFETCH(bool, excluded);
        RcloneFilter filter;
        filter.addRules(rules);
        QCOMPARE(filter.shouldExclude(path, base, isDir), excluded);
    }

    // The rules leave out of a tree what the engine's own filter ("rclone lsf --exclude" / "--filter") leaves
    // out of a listing of the same tree, one pattern or several. Where the rules as this system defines them
    // still part from the engine, the row names the files on which they part: a leading "**/" also matches
    // directly in the base folder here (the tested path keeps its leading "/"), and a backslash here stands for
    // a literal backslash followed by the next character as it stands, where the engine reads the next
    // character literally.
    void agreesWithTheEngine_data() {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<bool>("viaFilterFlag");
        // Files on which the two sides part. The check compares lists in order, so several names
        // would have to stand in the order of the sorted listing.
        QTest::addColumn<QStringList>("onlyOursExclude");
        QTest::addColumn<QStringList>("onlyEngineExcludes");
        // A row that names no files claims full agreement with the engine.
        auto row = [](const char* name, QStringList patterns, QStringList ours = {}, QStringList engine = {},
                      bool viaFilter = false) {
            QTest::newRow(name) << patterns << viaFilter << ours << engine;
        };
        row("unanchored star", {"*.jpg"});
        row("anchored", {"/top.txt"});
        row("anchored below", {"/sub/*.txt"});
        row("folder", {"sub/"});
        row("double star inside", {"sub/**/w.txt"});
        row("double star at the end", {"deep/**"});
        row("leading double star", {"**/deep/*.txt"}, {"deep/in.txt"});
        row("leading double star, one name", {"**/x"}, {"x"});
        row("question mark", {"file?.dat"});
        row("character class", {"[ab]*.txt"});
        row("negated class", {"[^c]at.txt"});
        row("range class", {"file[0-9].dat"});
        row("braces", {"*.{jpg,png}"});
        row("raw expression", {"{{[0-9]+}}.log"});
        row("class escape", {"\\d*.log"});
        row("dash", {"*.dvr-ms"});
        // The expression a\\*$ fits none of the files in the tree, while the engine reads the
        // pattern as the name a*.
        row("escaped star", {"a\\*"}, {}, {"a*"});
        // In a\\.b the dot stands for any one character, so a\xb matches: a, backslash, x, b. The
        // file a\b is one character short and stays.
        row("escaped dot", {"a\\.b"}, {"a\\xb"}, {"a.b"});
        row("several patterns", {"*.jpg", "/top.txt", "sub/deep/"});
        row("through --filter", {"*.png", "/cat.txt"}, {}, {}, true);
    }
    void agreesWithTheEngine() {
        QFETCH(QStringList, patterns);
        QFETCH(bool, viaFilterFlag);
        QFETCH(QStringList, onlyOursExclude);
        QFETCH(QStringList, onlyEngineExcludes);
        // The tree is static, so the first row builds it and the later rows reuse it; it is
        // removed when the program ends.
        static QTemporaryDir tree;
        static bool made = false;
        if (!made) {
            for (const char* f : {"top.txt", "a.jpg", "b.png", "sub/top.txt", "sub/x.jpg", "sub/deep/y.txt",
                                  "sub/deep/z/w.txt", "sub/w.txt", "file1.dat", "file12.dat", "123.log", "x123.log",
                                  "7.log", "v.dvr-ms", "deep/in.txt", "sub/bee.txt", "sub/aa.txt", "cat.txt", "bat.txt",
                                  "x", "sub/x", "a*", "a.b", "a\\b", "a\\xb"})
                RcloneEngine::writeFile(tree.path() + "/" + f, "data");
            made = true;
        }
        // Returns the sorted files that the engine keeps under the given patterns. A failed run
        // throws its error output, so it cannot pass for an empty listing.
        auto engineListing = [&](const QStringList& rules) {
            QStringList args{QStringLiteral("lsf"), QStringLiteral("-R"), QStringLiteral("--files-only")};
            for (const QString& r : rules) {
                if (viaFilterFlag) args << QStringLiteral("--filter") << QStringLiteral("- ") + r;
                else args << QStringLiteral("--exclude") << r;
            }
            args << tree.path();
            QProcess lsf;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // An empty configuration keeps the settings of whoever runs the tests out of the
            // result.
            env.insert(QStringLiteral("RCLONE_CONFIG"), QStringLiteral("/dev/null"));
            lsf.setProcessEnvironment(env);
            lsf.start(QStringLiteral("rclone"), args);
            // waitForFinished() is also false when the program could not start, and the exit code
            // is read only after a finished run.
            if (!lsf.waitForFinished(30000) || lsf.exitCode() != 0)
                throw std::runtime_error(lsf.readAllStandardError().toStdString());
            QStringList out = QString::fromUtf8(lsf.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            out.sort();
            return out;
        };
        const QStringList all = engineListing({});
        // The engine must see all 25 files before filtering; otherwise a file that was never
        // written would look like one left out.
        QCOMPARE(all.size(), 25);
        RcloneFilter filter;
        for (const QString& p : patterns) filter.addRule(QStringLiteral("- ") + p);
        QStringList ours;
        // Paths are passed in full with the tree as base, so removing the base is tested as well.
        for (const QString& path : all)
            if (!filter.shouldExclude(tree.path() + "/" + path, tree.path(), false)) ours << path;
        const QStringList engineKept = engineListing(patterns);
        QStringList oursOnly, engineOnly;
        // What the engine kept and the rules did not is left out by the rules alone; the loop
        // after it finds the reverse.
        for (const QString& p : engineKept)
            if (!ours.contains(p)) oursOnly << p;
        for (const QString& p : ours)
            if (!engineKept.contains(p)) engineOnly << p;
        QCOMPARE(oursOnly, onlyOursExclude);
        QCOMPARE(engineOnly, onlyEngineExcludes);
        // The second half is needed for the "escaped star" row, where the rules leave out nothing
        // and only the engine does.
        QVERIFY(ours.size() < all.size() || !onlyEngineExcludes.isEmpty());  // the rules left something out
    }
};

QTEST_GUILESS_MAIN(TestRcloneFilter)
#include "test_rclone_filter.moc"
