#pragma once
// The flags the engine executable knows, read from its own "help flags" listing, and the roles of the words of
// a command line written for it: a flag, the value of the flag before it, or a stray word that the engine would
// take as something else (for "rcd", the folder to serve).

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace engine_flags {

struct Table {
    QSet<QString> valued;   // long names (without dashes) of flags that take a value
    QSet<QString> plain;    // long names of flags that take none (on/off and counting flags)
    QSet<QChar> shortValued;
    QSet<QChar> shortPlain;
    // Nothing was read: every flag is then taken to take the word after it as its value when that word does
    // not begin with "-".
    bool isEmpty() const { return valued.isEmpty() && plain.isEmpty(); }
};

// The table in the text of "rclone help flags" (lines such as "  -v, --verbose count   Print ...").
Table parseHelp(const QString& helpText);

// The table of `executable`, read once per executable file (its path, size and time of change).
QCoro::Task<Table> forExecutable(QString executable);
// The table already read for `executable`, none when it has not been read.
std::optional<Table> cached(const QString& executable);

// Whether the engine knows the flag `word` ("--name", "--name=value", or one-letter flags together as "-vP");
// true for every flag when the table is empty (nothing is known then).
bool knows(const Table& table, const QString& word);

enum class Role { flag, value, stray };
// The role of each word, in order. `startsItem`, when given, tells for each word whether it begins an item of its
// own (the global flags are items separated by ";"): a word in an item of its own is not taken for the value of
// a flag whose value the table does not tell.
QList<Role> roles(const QStringList& words, const Table& table, const QList<bool>& startsItem = {});

}  // namespace engine_flags
