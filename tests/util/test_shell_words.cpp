// The words of an engine flag text against a POSIX shell's own: each text of the table is given to dash (the
// machine's /bin/sh) as the arguments of printf, and the words it prints are the words the splitter must give.
// Only texts that a shell reads as one command with nothing to expand are in the table.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <optional>

#include "util/shell_words.h"

namespace {
// The words the shell makes of `text`, or none when it could not run or refused the text.
std::optional<QStringList> shellWords(const QString& text) {
    QString shell = QStandardPaths::findExecutable(QStringLiteral("dash"));
    if (shell.isEmpty()) shell = QStringLiteral("/bin/sh");
    QProcess sh;
    // A first word of our own: printf prints its format once even without arguments.
    sh.start(shell, {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' first ") + text});
    if (!sh.waitForFinished(10000) || sh.exitStatus() != QProcess::NormalExit || sh.exitCode() != 0) return std::nullopt;
    QList<QByteArray> out = sh.readAllStandardOutput().split('\0');
    out.removeLast();  // after the last terminator
    QStringList words;
    for (const QByteArray& w : out) words << QString::fromUtf8(w);
    if (words.value(0) != QLatin1String("first")) return std::nullopt;
    return words.mid(1);
}
}  // namespace

class TestShellWords : public QObject {
    Q_OBJECT
private slots:
    void wordsAsTheShellMakesThem_data() {
        QTest::addColumn<QString>("text");
        const QList<std::pair<const char*, QString>> rows{
            {"one flag", "--fast-list"},
            {"a flag and its value", "--checkers 8"},
            {"blanks and tabs around", "  --checkers\t 8  "},
            {"nothing", ""},
            {"blanks only", " \t "},
            {"a line continuation between flag and value", "--checkers \\\n8"},
            {"a line continuation alone", "\\\n"},
            {"line continuations before a flag", "\\\n\\\n--fast-list"},
            {"a line continuation at the end", "--fast-list \\\n"},
            {"a line continuation inside a word", "--check\\\ners=8"},
            {"a line continuation in double quotes", "\"a\\\nb\""},
            {"a backslash and a line break in single quotes", "'a\\\nb'"},
            {"a line break in double quotes", "\"two\nlines\""},
            {"a line break in single quotes", "'two\nlines'"},
            {"an empty word of double quotes", "--x \"\""},
            {"an empty word of single quotes", "''"},
            {"quotes inside a word", "a'b c'd\"e f\"g"},
            {"an escaped double quote in double quotes", "\"a \\\" b\""},
            {"a backslash kept in double quotes", "\"a\\b\""},
            {"escapes of double quotes", "\"\\$x \\` \\\\\""},
            {"an escaped blank", "a\\ b \\a"},
            {"a single quote between single quotes", "'it'\\''s'"},
            {"a value with blanks", "--user-agent \"Tidewell 1.0\""},
            {"a backslash at the end", "a\\"},
            {"two backslashes", "\\\\"},
            {"a carriage return is a character", "a\rb"},
            {"dollar and backquote in single quotes", "'$x `y`'"},
        };
        for (const auto& [name, text] : rows) QTest::newRow(name) << text;
    }
    void wordsAsTheShellMakesThem() {
        QFETCH(QString, text);
        const std::optional<QStringList> expected = shellWords(text);
        QVERIFY2(expected, "the shell did not read the text");
        const shell_words::Split split = shell_words::split(text);
        QCOMPARE(split.words, *expected);
        QVERIFY(!split.unclosedQuote);
    }
};

QTEST_GUILESS_MAIN(TestShellWords)
#include "test_shell_words.moc"
