// The catalogue generator refuses data files that would leave a language without a key or drop an argument
// of a message, and names the file, the language and the key.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "support/build_paths.h"

namespace {
// The data files and gen_catalogue.py are both taken from here. faults() copies the data files out
// before it changes one, so the sources stay as they are.
QString sourceDir() { return test_support::besideTestExecutable(TIDEWELL_L10N_DIR); }
// Names both the files to copy and the --languages arguments, so a language whose file was removed
// is still asked for.
const QStringList kLanguages{"de", "en", "es", "fr", "ja", "ko", "zh", "zh_TW"};

using Change = std::function<void(QDir&)>;

// A file that cannot be opened, or does not parse, gives an empty object, and edit() would then
// write back little more than its own change.
QJsonObject read(const QDir& dir, const QString& locale) {
    QFile f(dir.filePath("app_" + locale + ".json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// QVERIFY leaves by a bare return, so this must return void. It ends this helper and not the test
// function, which goes on with the failure recorded.
void write(const QDir& dir, const QString& locale, const QJsonObject& data) {
    QFile f(dir.filePath("app_" + locale + ".json"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(data).toJson());
}

// A change of one key of one language's file.
Change edit(const QString& locale, const std::function<void(QJsonObject&)>& change) {
    // Captured by value, because the returned function runs in faults(), long after the arguments
    // of edit() are gone.
    return [=](QDir& dir) {
        QJsonObject data = read(dir, locale);
        change(data);
        write(dir, locale, data);
    };
}
}  // namespace
// Needed at global scope, outside the unnamed namespace, since the macro specialises a Qt template
// for the column type that faults_data() adds and faults() fetches.
Q_DECLARE_METATYPE(Change)

class TestCatalogueGenerator : public QObject {
    Q_OBJECT
private slots:
    void faults_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        // The control row: an empty message means that the generator must succeed. Without it, a
        // mistake in the real data could pass for the effect of an edit. The lambda is wrapped in
        // Change because the column holds that exact type.
        QTest::newRow("the data as it is") << Change([](QDir&) {}) << QString();
        QTest::newRow("a language lacks a key")
            << edit("fr", [](QJsonObject& d) { d.remove("cancel"); })
            << "app_fr.json (language fr): missing keys: cancel";
        // English sets the keys that the others must have, so the complaint names a language that
        // was not edited.
        QTest::newRow("a key added to English only")
            << edit("en", [](QJsonObject& d) { d.insert("brandNewKey", "Brand new"); })
            << "app_de.json (language de): missing keys: brandNewKey";
        QTest::newRow("a translation drops an argument")
            << edit("es", [](QJsonObject& d) { d.insert("jobError", "El trabajo encontró errores."); })
            << "app_es.json (language es): jobError: the translation lacks {jobId} of the English text";
        QTest::newRow("a plural form drops the count")
            << edit("de",
                    [](QJsonObject& d) {
                        // value() and toObject() give a copy, so the changed forms have to be
                        // inserted again under nFiles to reach the file.
                        QJsonObject forms = d.value("nFiles").toObject();
                        forms.insert("other", "Dateien");
                        d.insert("nFiles", forms);
                    })
            << "app_de.json (language de): nFiles (form other): the translation lacks {count} of the English text";
        // The Japanese text shows no {name}, and the entry with the @ is what excuses it. Removing
        // that entry alone is enough to raise the complaint.
        QTest::newRow("an argument left out without saying so")
            << edit("ja", [](QJsonObject& d) { d.remove("@confirmDeleteThisJob"); })
            << "app_ja.json (language ja): confirmDeleteThisJob: the translation lacks {name} of the English text";
        // The reverse of the row before: an excuse for an argument that the text does show is
        // refused too.
        QTest::newRow("an argument said to be left out that is shown")
            << edit("ko",
                    [](QJsonObject& d) {
                        d.insert("@jobError", QJsonObject{{"leavesOut", QJsonArray{"jobId"}}});
                    })
            << "app_ko.json (language ko): jobError: leavesOut names an argument that the text shows";
        QTest::newRow("a placeholder that is no argument")
            << edit("fr", [](QJsonObject& d) { d.insert("historyOfJobName", "Historique de {nom}"); })
            << "app_fr.json (language fr): historyOfJobName: {nom} is not an argument";
        QTest::newRow("a count form on a text argument")
            << edit("fr", [](QJsonObject& d) { d.insert("historyOfJobName", "Historique de {jobName|# tâche|# tâches}"); })
            << "app_fr.json (language fr): historyOfJobName: {jobName|...} needs an int argument";
        // The count form shows leftOnly through its #, so rightOnly is the one argument reported.
        QTest::newRow("a count form drops the count")
            << edit("de", [](QJsonObject& d) { d.insert("leftRightOnlyFiles", "Nur links: {leftOnly|# Datei|# Dateien}"); })
            << "app_de.json (language de): leftRightOnlyFiles: the translation lacks {rightOnly} of the English text";
        QTest::newRow("Traditional Chinese neither gives nor inherits a key")
            << edit("zh_TW",
                    [](QJsonObject& d) {
                        // The list is rebuilt without "add", which the file does not give as a
                        // text of its own either.
                        QJsonArray inherited;
                        for (const QJsonValue& key : d.value("@@inherited").toArray())
                            if (key.toString() != "add") inherited.append(key);
                        d.insert("@@inherited", inherited);
                    })
            << "app_zh_TW.json (language zh_TW): missing keys: add";
        QTest::newRow("a key both given and inherited")
            << edit("zh_TW", [](QJsonObject& d) { d.insert("add", QString::fromUtf8("新增")); })
            << "app_zh_TW.json (language zh_TW): add is both given and inherited";
        QTest::newRow("a language without a data file")
            << Change([](QDir& dir) { QVERIFY(dir.remove("app_ko.json")); })
            << "language ko: there is no app_ko.json";
    }
    // Runs the generator as a separate process on a changed copy of the data, once for each row of
    // faults_data(). The copies and the output lie in a temporary directory that is deleted at the
    // end of the row.
    void faults() {
        QFETCH(Change, change);
        QFETCH(QString, message);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QDir data(work.filePath("data"));
        QVERIFY(QDir().mkpath(data.path()));
        QStringList files;
        for (const QString& locale : kLanguages) {
            const QString name = "app_" + locale + ".json";
            QVERIFY(QFile::copy(QDir(sourceDir()).filePath(name), data.filePath(name)));
            files << data.filePath(name);
        }
        change(data);
        // A path to a removed file would be a different mistake. Dropping it leaves --languages as
        // the one place that still names the language.
        files.removeIf([](const QString& f) { return !QFile::exists(f); });

        QProcess generator;
        generator.start(QStringLiteral(TIDEWELL_PYTHON),
                        QStringList{QDir(sourceDir()).filePath("gen_catalogue.py"), "--out", work.filePath("out"),
                                    "--languages"} +
                            kLanguages + QStringList{"--data"} + files);
        // False both when the process could not start and when it runs longer than 60 seconds, so
        // exitCode() is read only after a finished run.
        QVERIFY(generator.waitForFinished(60000));
        const QString errors = QString::fromUtf8(generator.readAllStandardError());
        if (message.isEmpty()) {
            QVERIFY2(generator.exitCode() == 0, qPrintable(errors));
            QVERIFY(QFile::exists(work.filePath("out/app_localizations_zh_tw.cpp")));
        } else {
            // The whole error output is compared, so a second complaint or a stack trace fails the
            // row even if the expected line is there.
            QCOMPARE(generator.exitCode(), 1);
            QCOMPARE(errors.trimmed(), "gen_catalogue: " + message);
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogueGenerator)
#include "test_catalogue_generator.moc"
