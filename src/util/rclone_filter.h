#pragma once
// Engine-style filter rules applied in the application: an ordered list of glob rules ("- *.jpg" excludes,
// "+ docs/**" includes), each turned once into a regular expression, that decides for one file path whether it
// is left out. The last rule that matches decides; without a match a file is included, unless an include rule
// exists, in which case it is excluded. Folders are never excluded.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <stdexcept>

// An invalid glob; the message names the glob.
class FilterFormatError : public std::runtime_error {
public:
    explicit FilterFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

struct FilterRule {
    QString pattern;  // the glob as written after the sign, trimmed
    QRegularExpression regex;
    bool include = false;

    // "+ <pattern>" or "- <pattern>".
    QString toString() const;
};

class RcloneFilter {
public:
    // Adds each line in order; stops at the first invalid glob (the rules added before it stay).
    void addRules(const QStringList& lines);
    // One line: blank lines and "#" comments add nothing; "-" starts an exclude rule, "+" an include rule,
    // anything else is an include rule of the whole line. Throws FilterFormatError for an invalid glob.
    void addRule(const QString& line);
    void clearRules();

    // The expression of a glob: anchored at the base folder when it starts with "/", else at the start of any
    // path segment; "*" stays within a segment, "**" crosses segments, "?" is one character other than "/",
    // "[...]" is a character class, "{a,b}" alternatives and "{{...}}" a raw expression. Throws
    // FilterFormatError.
    static QRegularExpression globToRegExp(const QString& glob);

    // Is the file `fullPath` left out? The path is tested relative to `basePath` when it lies below it (by
    // whole segments), always with a leading "/".
    bool shouldExclude(const QString& fullPath, const QString& basePath, bool isDir) const;

    const QList<FilterRule>& rules() const { return rules_; }
    bool hasIncludeRules() const { return hasIncludeRules_; }

private:
    QList<FilterRule> rules_;
    bool hasIncludeRules_ = false;
};
