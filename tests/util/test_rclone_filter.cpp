// Engine-style filter rules: globs turned into expressions (worked conversions and every error), the verdict
// of the rules for paths, and, against the real engine, that the files the rules leave out of a tree are the
// files that the engine's own filter leaves out of a listing of the same tree.
#include <QDir>
#include <QTest>

#include "support/rclone_engine.h"
#include "util/rclone_filter.h"

using namespace test_support;

class TestRcloneFilter : public QObject {
    Q_OBJECT
private slots:
    void globToRegExp_data() {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<QString>("expression");
        QTest::newRow("star") << "*.jpg" << "(^|/)[^/]*\\.jpg$";
        QTest::newRow("anchored") << "/file.txt" << "^/file\\.txt$";
        QTest::newRow("folder") << "dir/" << "(^|/)dir/.*$";
        QTest::newRow("double star") << "**/tmp/*" << "(^|/).*/tmp/[^/]*$";
        QTest::newRow("question") << "file?.txt" << "(^|/)file[^/]\\.txt$";
        QTest::newRow("alternatives") << "*.{jpg,png}" << "(^|/)[^/]*\\.(jpg|png)$";
        QTest::newRow("raw") << "{{[0-9]+}}.log" << "(^|/)([0-9]+)\\.log$";
        QTest::newRow("raw after stars") << "**/{{x}}" << "(^|/)[^/]*/(x)$";
        QTest::newRow("dash") << "*.dvr-ms" << "(^|/)[^/]*\\.dvr\\-ms$";
        QTest::newRow("third brace") << "{{a}}}" << "(^|/)(a})$";
        QTest::newRow("raw dot star") << "{{.*}}.log" << "(^|/)([^/]*)\\.log$";
        QTest::newRow("class") << "[a-c]x" << "(^|/)[a-c]x$";
        QTest::newRow("escaped star") << "a\\*" << "(^|/)a\\*$";
    }
    void globToRegExp() {
        QFETCH(QString, glob);
        QFETCH(QString, expression);
        QCOMPARE(RcloneFilter::globToRegExp(glob).pattern(), expression);
    }

    void invalidGlobs_data() {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<QString>("message");
        QTest::newRow("stars") << "***" << "Too many stars in glob: ***";
        QTest::newRow("bracket") << "a]" << "Mismatched ']' in glob a]";
        QTest::newRow("open bracket") << "[a" << "Mismatched '[' and ']' in glob [a";
        QTest::newRow("open brace") << "{a" << "Mismatched '{' and '}' in glob {a";
        QTest::newRow("nested") << "{a{b}}" << "Can't nest '{' '}' in glob {a{b}}";
        QTest::newRow("raw") << "x{{abc" << "Mismatched '{{' and '}}' in glob x{{abc";
    }
    void invalidGlobs() {
        QFETCH(QString, glob);
        QFETCH(QString, message);
        RcloneFilter filter;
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
        filter.addRules({"# a comment", "   ", "-*.tmp", "- *.bak", "*.keep"});
        QCOMPARE(filter.rules().size(), 3);
        QCOMPARE(filter.rules()[0].toString(), QStringLiteral("- *.tmp"));
        QCOMPARE(filter.rules()[1].toString(), QStringLiteral("- *.bak"));
        QCOMPARE(filter.rules()[2].toString(), QStringLiteral("+ *.keep"));
        QVERIFY(filter.hasIncludeRules());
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
        QTest::newRow("anchored at base") << QStringList{"- /x.jpg"} << "base/x.jpg" << "base" << false << true;
        QTest::newRow("anchored not deeper") << QStringList{"- /x.jpg"} << "base/photos/x.jpg" << "base" << false << false;
        QTest::newRow("include only") << QStringList{"+ a*"} << "b.txt" << "" << false << true;
        QTest::newRow("later include wins") << QStringList{"- *.txt", "+ a*"} << "a.txt" << "" << false << false;
        QTest::newRow("later exclude wins") << QStringList{"+ a*", "- *.txt"} << "a.txt" << "" << false << true;
        QTest::newRow("folder never") << QStringList{"- *"} << "photos" << "" << true << false;
        QTest::newRow("base itself is /") << QStringList{"- /"} << "base" << "base" << false << true;
        QTest::newRow("double star at the top") << QStringList{"- **/deep/*"} << "deep/in.txt" << "" << false << false;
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

    // The rules leave out of a tree exactly what the engine's own filter leaves out of its listing.
    void agreesWithTheEngine_data() {
        QTest::addColumn<QString>("pattern");
        for (const char* p : {"*.jpg", "/top.txt", "sub/", "**/deep/*.txt", "file?.dat", "*.{jpg,png}", "{{[0-9]+}}.log",
                              "*.dvr-ms", "deep/**", "[ab]*.txt", "/sub/*.txt"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void agreesWithTheEngine() {
        QFETCH(QString, pattern);
        static RcloneEngine engine;
        static QString root;
        if (root.isEmpty()) {
            engine.start();
            root = engine.addFolderRemote(QStringLiteral("tree"));
            for (const char* f : {"top.txt", "a.jpg", "b.png", "sub/top.txt", "sub/x.jpg", "sub/deep/y.txt",
                                  "sub/deep/z/w.txt", "file1.dat", "file12.dat", "123.log", "x123.log", "v.dvr-ms",
                                  "deep/in.txt", "sub/bee.txt", "sub/aa.txt", "cat.txt"})
                RcloneEngine::writeFile(root + "/" + f, "data");
        }
        auto listing = [&](const QStringList& rules) {
            Json body{{"fs", "tree:"}, {"remote", ""}, {"opt", {{"recurse", true}, {"filesOnly", true}}}};
            if (!rules.isEmpty()) {
                Json list = Json::array();
                for (const QString& r : rules) list.push_back(r.toStdString());
                body["_filter"] = Json{{"FilterRule", list}};
            }
            const auto [status, reply] = engine.call(QStringLiteral("operations/list"), body);
            if (status != 200) throw std::runtime_error(reply.dump());
            QStringList out;
            for (const Json& e : reply["list"]) out << QString::fromStdString(e["Path"].get<std::string>());
            out.sort();
            return out;
        };
        const QStringList all = listing({});
        const QStringList engineKept = listing({QStringLiteral("- ") + pattern});
        RcloneFilter filter;
        filter.addRule(QStringLiteral("- ") + pattern);
        QStringList ours;
        for (const QString& path : all)
            if (!filter.shouldExclude(path, QString(), false)) ours << path;
        QCOMPARE(ours, engineKept);
        QVERIFY(all.size() == 16);
    }
};

QTEST_GUILESS_MAIN(TestRcloneFilter)
#include "test_rclone_filter.moc"
