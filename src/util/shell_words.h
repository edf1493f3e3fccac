#pragma once
// Splits a text into words the way a POSIX shell splits a command line, without running one: blanks separate
// words; single quotes keep everything up to the next single quote; double quotes keep everything up to the
// next unescaped double quote, where a backslash escapes only $, `, ", \ and a line break; outside quotes a
// backslash takes the next character as it stands. A backslash before a line break, outside single quotes, is
// a line continuation: both go, and alone they make no word. Nothing is expanded: no variables, globs or
// commands.

#include <QString>
#include <QStringList>

namespace shell_words {

struct Split {
    QStringList words;
    // A quote was still open at the end of the text; its word then runs to the end.
    bool unclosedQuote = false;
};

Split split(const QString& text);

// The items of a text separated by `separator` where it stands outside quotes, as a shell separates commands
// at ";": a quoted or escaped separator stays in its item. A quote that is never closed is taken to end at its
// item's next separator, so one open quote does not swallow the items after it. Items are returned unsplit,
// quotes and all.
QStringList splitItems(const QString& text, QChar separator);

}  // namespace shell_words
