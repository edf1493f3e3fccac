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
    // The sets are the engine's whole listing. Without it they hold at most the flags known otherwise to take
    // a value (the engine said so when it refused a start), and every other flag is the engine's to judge.
    bool listed = false;
    bool isEmpty() const { return valued.isEmpty() && plain.isEmpty(); }
};

// The table in the text of "rclone help flags" (lines such as "  -v, --verbose count   Print ..."); listed when
// the text holds at least one flag.
Table parseHelp(const QString& helpText);

// The table of `executable`, read once per executable file (its path, size and time of change). A listing that
// cannot be read now (the command fails, or takes longer than 10 s) is the one this same file gave before,
// kept in the program's cache; without one the table is not listed, and it is not kept for the run: the next
// call reads again.
QCoro::Task<Table> forExecutable(QString executable);
// The table already read for `executable`, none when it has not been read.
std::optional<Table> cached(const QString& executable);
// Forgets the tables read in this run (not the listings kept for later runs), as a new run starts (tests).
void forgetTablesForTests();

// Whether the engine knows the flag `word` ("--name", "--name=value", or one-letter flags together as "-vP");
// true for every flag when the table is not listed (nothing is known then).
bool knows(const Table& table, const QString& word);

enum class Role { flag, value, stray };
// The role of each word, in order. `startsItem`, when given, tells for each word whether it begins an item of its
// own (the global flags are items separated by ";"). A word after a flag that the listing lacks is that flag's
// value only within its item (the flag is left out with it); without a listing, a word after a flag is a value
// only when the flag is known to take one, and a stray word otherwise.
QList<Role> roles(const QStringList& words, const Table& table, const QList<bool>& startsItem = {});

// The flag that the engine's error output says needs a value: "flag needs an argument: --name", or "invalid
// argument "X" for "--name" flag" where X is the word that `arguments` hold right after --name (the flag then
// took the next word for its value). "--name", or empty.
QString flagNeedingValueIn(const QString& output, const QStringList& arguments);

}  // namespace engine_flags
