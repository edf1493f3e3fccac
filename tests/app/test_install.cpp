// `cmake --install` of this build into a temporary prefix: the executable, a desktop entry that the desktop's
// menu accepts and that names the icon, and a scalable icon; launch at login then starts the installed program.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "platform/launch_at_login.h"
#include "support/build_paths.h"

// Installs the build once into a temporary folder, then checks the installed files there one by
// one. Qt Test runs initTestCase before the other slots and skips them if it fails, so each check
// can rely on a finished install. The slots share only the prefix folder and read from it without
// changing it, so their order does not matter. The folder is deleted with the test object.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir prefix;

private slots:
    void initTestCase() {
        QVERIFY(prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), test_support::besideTestExecutable(TIDEWELL_BUILD_DIR),
                                               QStringLiteral("--prefix"), prefix.path()});
        // False when cmake cannot be started or needs over two minutes, so the exit code below is
        // read only from a process that ended.
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    void theExecutableIsInstalled() {
        const QFileInfo program(prefix.filePath(QStringLiteral("bin/tidewell")));
        QVERIFY(program.isFile());
        QVERIFY(program.isExecutable());
    }

    void theDesktopEntryStartsItWithItsIcon() {
        const QString path = prefix.filePath(QStringLiteral("share/applications/tidewell.desktop"));
        QVERIFY(QFileInfo::exists(path));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A missing validator fails the test instead of skipping it.
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is not installed (scripts/install-deps installs it)");
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {path});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray said = validate.readAll();
        // The validator can print warnings and still exit with 0, so any output counts as a
        // failure too.
        QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());

        // the keys of its one group, as the desktop reads them
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QMap<QString, QString> entry;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // Splits at the first equals sign: "Exec=tidewell" has it at 4, giving "Exec" and
            // "tidewell". A group header has none (-1) and is left out; a repeated key keeps its
            // last value.
            if (equals > 0) entry.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Tidewell"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tidewell"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("tidewell"));
        // Compares whole items of the list, so a longer name that merely contains this one does
        // not pass.
        QVERIFY(entry.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains(QStringLiteral("FileTransfer")));
    }

    // The icon the entry names, where icon themes look for a scalable one: an SVG document that draws.
    void theScalableIconIsThere() {
        QFile icon(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/tidewell.svg")));
        QVERIFY(icon.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&icon);
        QStringList drawn;
        QString root;
        // atEnd() is also true after a parse error, so malformed XML ends the loop and is reported
        // by the hasError() check below.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            // Still empty only at the first start element, so the viewBox is demanded of the root
            // alone.
            if (root.isEmpty()) {
                root = xml.name().toString();
                QVERIFY(!xml.attributes().value(QStringLiteral("viewBox")).isEmpty());
            }
            drawn << xml.name().toString();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(root, QStringLiteral("svg"));
        QVERIFY(drawn.contains(QStringLiteral("rect")));
        QVERIFY(drawn.contains(QStringLiteral("path")));
    }

    // Launch at login starts the installed program, also when the build in the build folder registers it.
    void launchAtLoginStartsTheInstalledProgram() {
        const QString installed = prefix.filePath(QStringLiteral("bin/tidewell"));
        const QString running = test_support::besideTestExecutable(TIDEWELL_BUILD_DIR) + QStringLiteral("/src/tidewell");
        QCOMPARE(LaunchAtLogin::programPath(running, installed), installed);
        // With no file at the installed path, the running program's own path is expected back.
        QCOMPARE(LaunchAtLogin::programPath(running, prefix.filePath(QStringLiteral("bin/absent"))), running);
        LaunchAtLogin launch;
        launch.setup(QStringLiteral("Tidewell"), LaunchAtLogin::programPath(running, installed));
        QVERIFY(launch.entryText().contains(QStringLiteral("Exec=\"%1\"").arg(installed)));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
