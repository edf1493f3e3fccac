#pragma once
// Splits a text into words the way a POSIX shell splits a command line, without running one: blanks separate
// words; single quotes keep everything up to the next single quote; double quotes keep everything up to the
// next unescaped double quote, where a backslash escapes only $, `, ", \ and a line break; outside quotes a
// backslash takes the next character as it stands. Nothing is expanded: no variables, globs or commands.

#include <QString>
#include <QStringList>

namespace shell_words {

struct Split {
    QStringList words;
    // A quote was still open at the end of the text; its word then runs to the end.
    bool unclosedQuote = false;
};

Split split(const QString& text);

}  // namespace shell_words
