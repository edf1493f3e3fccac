// Dependencies run one way: base < platform < model < util < db < l10n < controller (with controller/provider)
// < view (with util/ui) < start-up (the files at the root of src/: main.cpp, the application class tidewell.*
// and start-up's links). Every #include "..." of src/ is read; an include of a folder later in that order than
// the including file's own fails, naming both. Within view's level the dialog helpers (util/ui) may use the
// shared controls (view/components), not the other way round.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "support/build_paths.h"

#ifndef TIDEWELL_SOURCE_DIR
#error "TIDEWELL_SOURCE_DIR must name the src/ folder"
#endif

namespace {
// The level of a path relative to src/; none for a path in no known folder.
std::optional<int> levelOf(const QString& path) {
    if (!path.contains(QLatin1Char('/'))) return 8;  // start-up: main.cpp, tidewell.*, app_links.*
    if (path.startsWith(QLatin1String("util/ui/")) || path.startsWith(QLatin1String("view/"))) return 7;
    static const QStringList order{"base", "platform", "model", "util", "db", "l10n", "controller"};
    const qsizetype index = order.indexOf(path.section(QLatin1Char('/'), 0, 0));
    if (index < 0) return std::nullopt;
    return int(index);
}

QString folderOf(const QString& path) {
    if (path.startsWith(QLatin1String("util/ui/"))) return QStringLiteral("util/ui");
    if (!path.contains(QLatin1Char('/'))) return QStringLiteral("start-up");
    return path.section(QLatin1Char('/'), 0, 0);
}

// Every include of the tree at `root` against the order, as "file:line: includes "x" (...)" lines.
QStringList arrowsAgainstTheOrder(const QString& root, int* filesRead = nullptr) {
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    QStringList found;
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        const QString file = QDir(root).relativeFilePath(full);
        const std::optional<int> own = levelOf(file);
        QFile f(full);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            found << file + QStringLiteral(": cannot be read");
            continue;
        }
        ++files;
        int lineNumber = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine());
            ++lineNumber;
            const QRegularExpressionMatch m = include.match(line);
            if (!m.hasMatch()) continue;
            const QString target = m.captured(1);
            if (target.endsWith(QLatin1String(".moc"))) continue;
            const QString where = QStringLiteral("%1:%2: includes \"%3\"").arg(file).arg(lineNumber).arg(target);
            const std::optional<int> theirs = levelOf(target);
            if (!own || !theirs) {
                found << where + QStringLiteral(" (a folder outside the order)");
            } else if (*theirs > *own) {
                found << where + QStringLiteral(" (%1 comes after %2)").arg(folderOf(target), folderOf(file));
            } else if (file.startsWith(QLatin1String("view/components/")) && target.startsWith(QLatin1String("util/ui/"))) {
                found << where + QStringLiteral(" (the shared controls do not use the dialog helpers)");
            }
        }
    }
    if (filesRead) *filesRead = files;
    return found;
}

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

class TestIncludeOrder : public QObject {
    Q_OBJECT
private slots:
    void sourcesFollowTheOrder() {
        int files = 0;
        const QStringList found = arrowsAgainstTheOrder(test_support::besideTestExecutable(TIDEWELL_SOURCE_DIR), &files);
        QVERIFY2(files > 100, qPrintable(QStringLiteral("only %1 source files under %2").arg(files).arg(test_support::besideTestExecutable(TIDEWELL_SOURCE_DIR))));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The reader itself: each wrong arrow is named with its file and include, the allowed ones pass.
    void arrowsAgainstTheOrderAreNamed_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("include");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("base to util") << "base/task.cpp" << "util/dprint.h" << false;
        QTest::newRow("model to controller") << "model/remote_item.cpp" << "controller/api.h" << false;
        QTest::newRow("util to db") << "util/x.h" << "db/job.h" << false;
        QTest::newRow("l10n to controller/provider") << "l10n/x.cpp" << "controller/provider/y.h" << false;
        QTest::newRow("controller to view") << "controller/x.cpp" << "view/components/y.h" << false;
        QTest::newRow("util (drawing nothing) to util/ui") << "util/x.cpp" << "util/ui/dlg_util.h" << false;
        QTest::newRow("view to the application class") << "view/components/x.cpp" << "tidewell.h" << false;
        QTest::newRow("shared controls to dialog helpers") << "view/components/x.cpp" << "util/ui/y.h" << false;
        QTest::newRow("unknown folder") << "util/x.cpp" << "elsewhere/y.h" << false;
        QTest::newRow("same folder") << "controller/x.cpp" << "controller/y.h" << true;
        QTest::newRow("controller to its providers") << "controller/x.cpp" << "controller/provider/y.h" << true;
        QTest::newRow("providers to controller") << "controller/provider/x.cpp" << "controller/api.h" << true;
        QTest::newRow("dialog helpers to shared controls") << "util/ui/x.cpp" << "view/components/y.h" << true;
        QTest::newRow("util/ui to util") << "util/ui/x.cpp" << "util/dprint.h" << true;
        QTest::newRow("start-up to view") << "main.cpp" << "view/main_page/main_page.h" << true;
        QTest::newRow("db to model") << "db/x.cpp" << "model/y.h" << true;
        QTest::newRow("moc output") << "controller/x.cpp" << "x.moc" << true;
        QTest::newRow("controller to start-up") << "controller/x.cpp" << "app_links.h" << false;
        QTest::newRow("start-up to start-up") << "main.cpp" << "app_links.h" << true;
    }
    void arrowsAgainstTheOrderAreNamed() {
        QFETCH(QString, file);
        QFETCH(QString, include);
        QFETCH(bool, allowed);
        QTemporaryDir dir;
        write(dir.filePath(file), "// a file\n#include <QString>\n\n#include \"" + include.toUtf8() + "\"\n");
        const QStringList found = arrowsAgainstTheOrder(dir.path());
        if (allowed) {
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(found.size(), 1);
            QVERIFY2(found[0].startsWith(file + QStringLiteral(":4: includes \"") + include + QLatin1Char('"')),
                     qPrintable(found[0]));
        }
    }
};

QTEST_GUILESS_MAIN(TestIncludeOrder)
#include "test_include_order.moc"
