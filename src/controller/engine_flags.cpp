#include "controller/engine_flags.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/local_machine.h"
#include "util/dprint.h"

namespace engine_flags {

namespace {
QHash<QString, Table>& tablesRead() {
    static QHash<QString, Table> tables;
    return tables;
}

QString executableKey(const QString& executable) {
    const QFileInfo info(executable);
    const QString path = info.canonicalFilePath().isEmpty() ? executable : info.canonicalFilePath();
    return path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

// On/off and counting flags take no word after them (a value goes after "=").
bool typeTakesValue(const QString& type) { return !type.isEmpty() && type != QLatin1String("count"); }

enum class Expects { nothing, value, valueUnlessFlag };

Expects longFlagExpects(const QString& word, const Table& table) {
    if (word.contains(QLatin1Char('='))) return Expects::nothing;
    const QString name = word.mid(2);
    const QString dashed = QString(name).replace(QLatin1Char('_'), QLatin1Char('-'));
    if (table.valued.contains(name) || table.valued.contains(dashed)) return Expects::value;
    if (table.plain.contains(name) || table.plain.contains(dashed)) return Expects::nothing;
    // Not in the listing: left out, with a word of its item after it. Without a listing nothing says that it
    // takes a value, and a word after it would reach the engine as the folder to serve.
    return table.listed ? Expects::valueUnlessFlag : Expects::nothing;
}

// A cluster of one-letter flags ("-vP"); a letter that takes a value takes the rest of the word, or the next one.
Expects shortFlagsExpect(const QString& word, const Table& table) {
    if (word.contains(QLatin1Char('='))) return Expects::nothing;
    for (qsizetype i = 1; i < word.size(); ++i) {
        const QChar letter = word.at(i);
        const bool last = i + 1 == word.size();
        if (table.shortValued.contains(letter)) return last ? Expects::value : Expects::nothing;
        if (!table.shortPlain.contains(letter))
            return last && table.listed ? Expects::valueUnlessFlag : Expects::nothing;
    }
    return Expects::nothing;
}
}  // namespace

Table parseHelp(const QString& helpText) {
    static const QRegularExpression line(
        QStringLiteral("^\\s+(?:-([^\\s,-]), )?--([A-Za-z0-9][\\w.-]*)(?: ([A-Za-z][\\w.]*))?(?:\\s{2,}|\\s*$)"));
    Table table;
    for (const QString& text : helpText.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue;
        const bool valued = typeTakesValue(m.captured(3));
        (valued ? table.valued : table.plain).insert(m.captured(2));
        if (m.capturedLength(1) == 1) (valued ? table.shortValued : table.shortPlain).insert(m.captured(1).at(0));
    }
    table.listed = !table.isEmpty();
    return table;
}

bool knows(const Table& table, const QString& word) {
    if (!table.listed || !word.startsWith(QLatin1Char('-'))) return true;
    QString name = word.section(QLatin1Char('='), 0, 0);
    if (name.startsWith(QLatin1String("--"))) {
        name = name.mid(2);
        const QString dashed = QString(name).replace(QLatin1Char('_'), QLatin1Char('-'));
        return table.valued.contains(name) || table.plain.contains(name) || table.valued.contains(dashed) ||
               table.plain.contains(dashed);
    }
    // One-letter flags: up to the first that takes a value, which takes the rest of the word.
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar letter = name.at(i);
        if (table.shortValued.contains(letter)) return true;
        if (!table.shortPlain.contains(letter)) return false;
    }
    return name.size() > 1;
}

std::optional<Table> cached(const QString& executable) {
    const auto found = tablesRead().constFind(executableKey(executable));
    if (found == tablesRead().constEnd()) return std::nullopt;
    return *found;
}

void forgetTablesForTests() { tablesRead().clear(); }

constexpr int kHelpTimeoutMs = 10000;

namespace {
// Where the listing that the executable file `key` gave is kept for the runs after this one.
QString rememberedListingPath(const QString& key) {
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("engine-flags/") + name + QStringLiteral(".txt"));
}

void rememberListing(const QString& key, const QString& helpText) {
    const QString path = rememberedListingPath(key);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == helpText.toUtf8()) return;
    existing.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(helpText.toUtf8());
    file.commit();
}

QString rememberedListing(const QString& key) {
    QFile file(rememberedListingPath(key));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}  // namespace

QCoro::Task<Table> forExecutable(QString executable) {
    if (const std::optional<Table> known = cached(executable)) co_return *known;
    const QString key = executableKey(executable);
    Table table;
    QString why;
    try {
        const QStringList arguments{QStringLiteral("help"), QStringLiteral("flags")};
        // An executable that does not answer (a hanging wrapper, say) must not hold up the engine's start.
        const CommandResult result = co_await LocalMachine::instance().run(executable, arguments, kHelpTimeoutMs);
        if (result.exitCode == 0) table = parseHelp(result.standardOutput);
        if (table.listed) rememberListing(key, result.standardOutput);
        else why = QStringLiteral("\"help flags\" ended with %1 and listed no flag").arg(result.exitCode);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    if (!table.listed) {
        table = parseHelp(rememberedListing(key));
        if (table.listed)
            dprint::appLogWarning(QStringLiteral("The engine's flags cannot be listed now (%1); the listing it gave "
                                                 "before is used")
                                      .arg(why));
        else
            dprint::appLogWarning(QStringLiteral("The engine's flags are not known (%1): a word after a flag reaches "
                                                 "it only when the flag is known to take a value")
                                      .arg(why));
    }
    // Not kept without a listing: the next start asks again.
    if (table.listed) tablesRead().insert(key, table);
    co_return table;
}

QString flagNeedingValueIn(const QString& output, const QStringList& arguments) {
    static const QRegularExpression needs(QStringLiteral("flag needs an argument: (--[A-Za-z0-9][\\w.-]*)"));
    static const QRegularExpression invalid(
        QStringLiteral("invalid argument \"((?:[^\"\\\\]|\\\\.)*)\" for \"(?:-\\S, )?(--[A-Za-z0-9][\\w.-]*)\" flag"));
    QString flag;
    for (QRegularExpressionMatchIterator it = needs.globalMatch(output); it.hasNext();) flag = it.next().captured(1);
    if (!flag.isEmpty()) return flag;
    for (QRegularExpressionMatchIterator it = invalid.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only a word that we put after the flag proves that it took one: a value of its own after "=" is no sign.
        const qsizetype at = arguments.indexOf(m.captured(2));
        if (at >= 0 && arguments.value(at + 1) == m.captured(1)) flag = m.captured(2);
    }
    return flag;
}

QList<Role> roles(const QStringList& words, const Table& table, const QList<bool>& startsItem) {
    QList<Role> out;
    out.reserve(words.size());
    Expects expects = Expects::nothing;
    bool flagsEnded = false;  // after "--" every word is an argument of the command
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        const bool looksLikeFlag = word.size() > 1 && word.startsWith(QLatin1Char('-'));
        const bool ownItem = startsItem.value(i, false);
        if (expects == Expects::value || (expects == Expects::valueUnlessFlag && !looksLikeFlag && !ownItem)) {
            out << Role::value;
            expects = Expects::nothing;
            continue;
        }
        expects = Expects::nothing;
        if (flagsEnded || !looksLikeFlag || word == QLatin1String("--")) {
            flagsEnded = flagsEnded || word == QLatin1String("--");
            out << Role::stray;
            continue;
        }
        out << Role::flag;
        expects = word.startsWith(QLatin1String("--")) ? longFlagExpects(word, table) : shortFlagsExpect(word, table);
    }
    return out;
}

}  // namespace engine_flags
