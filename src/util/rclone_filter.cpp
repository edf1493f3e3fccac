/*
 * Translates glob rules into regular expressions and decides with them whether a file is left out.
 * addRule parses the sign and has globToRegExp compile the pattern once; shouldExclude then runs
 * each file's normalized path through the rules in order. The list and hasIncludeRules_ belong
 * together, since the flag sets the verdict for a file that no rule matches.
 */
#include "util/rclone_filter.h"

#include <QDir>

QString FilterRule::toString() const { return (include ? QStringLiteral("+ ") : QStringLiteral("- ")) + pattern; }

void RcloneFilter::addRules(const QStringList& lines) {
    for (const QString& line : lines) addRule(line);
}

void RcloneFilter::addRule(const QString& lineIn) {
    const QString line = lineIn.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) return;
    bool include = true;
    QString pattern = line;
    if (line.startsWith(QLatin1Char('-'))) {
        include = false;
        pattern = line.mid(1).trimmed();
    } else if (line.startsWith(QLatin1Char('+'))) {
        pattern = line.mid(1).trimmed();
    }
    // Compiled before anything is stored, so an invalid glob throws while the list and the flag
    // are still unchanged.
    FilterRule rule{pattern, globToRegExp(pattern), include};
    rules_.append(std::move(rule));
    if (include) hasIncludeRules_ = true;
}

void RcloneFilter::clearRules() {
    rules_.clear();
    // Reset with the list: a flag left true over an empty list would exclude every file.
    hasIncludeRules_ = false;
}

namespace {
// Every ".*" that no backslash escapes becomes "[^/]*".
QString confineDotStars(const QString& re) {
    QString out;
    out.reserve(re.size() + 8);
    for (qsizetype i = 0; i < re.size(); ++i) {
        if (re[i] == QLatin1Char('.') && i + 1 < re.size() && re[i + 1] == QLatin1Char('*') &&
            (i == 0 || re[i - 1] != QLatin1Char('\\'))) {
            out += QStringLiteral("[^/]*");
            ++i;
        } else {
            out += re[i];
        }
    }
    return out;
}
}  // namespace

QRegularExpression RcloneFilter::globToRegExp(const QString& globIn) {
    QString glob = globIn;
    QString re;
    if (glob.startsWith(QLatin1Char('/'))) {
        glob.remove(0, 1);
        re = QStringLiteral("^/");
    } else {
        re = QStringLiteral("(^|/)");
    }
    if (glob.endsWith(QLatin1Char('/'))) glob += QStringLiteral("**");

    int stars = 0;
    int depth = 0;
    bool brace = false, escape = false, raw = false, closed = false;
    // Stars are only counted as they are read, because "*" and "**" translate differently; the run
    // is written once its length is known.
    auto writeStars = [&] {
        if (stars == 0) return;
        if (stars == 1)
            re += QStringLiteral("[^/]*");
        else if (stars == 2)
            re += QStringLiteral(".*");
        else
            throw FilterFormatError(QStringLiteral("Too many stars in glob: ") + glob);
        stars = 0;
    };
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob[i];
        const QChar before = i > 0 ? glob[i - 1] : QChar();
        if (escape) {
            re += c;
            escape = false;
            continue;
        }
        // A third "}" means the raw expression itself ended in a brace. For "{{a{2}}}" the second
        // "}" has already produced "(a{2)"; here the ")" is taken off and "})" added, giving
        // "(a{2})".
        if (closed && c == QLatin1Char('}')) {
            re.chop(1);
            re += QStringLiteral("})");
            closed = false;
            continue;
        }
        if (raw) {
            // The first "}" of the closing pair was already copied as raw text, so it is chopped
            // off before the group is closed: "{{.*\.jpg}}" ends as "([^/]*\.jpg)".
            if (c == QLatin1Char('}') && before == QLatin1Char('}')) {
                re = confineDotStars(re);
                re.chop(1);
                re += QLatin1Char(')');
                raw = false;
                closed = true;
            } else {
                re += c;
            }
            continue;
        }
        if (c != QLatin1Char('*')) writeStars();
        // Inside a class characters are copied unchanged, and nested brackets are counted so that
        // "[[:alpha:]]" ends at its last "]".
        if (depth > 0) {
            re += c;
            if (c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char(']'))
                --depth;
        } else {
            switch (c.unicode()) {
                case '\\':
                    // Class escapes such as \d pass through to the expression, and the letter is
                    // consumed along with the backslash.
                    if (i + 1 < glob.size() && QStringLiteral("dDsSwW").contains(glob[i + 1])) {
                        re += QLatin1Char('\\');
                        re += glob[i + 1];
                        ++i;
                    } else {
                        // A literal backslash, and the next character is copied as it stands.
                        re += QStringLiteral("\\\\");
                        escape = true;
                    }
                    break;
                case '*': ++stars; break;
                case '?': re += QStringLiteral("[^/]"); break;
                case '[':
                    re += QLatin1Char('[');
                    depth = 1;
                    break;
                case ']': throw FilterFormatError(QStringLiteral("Mismatched ']' in glob ") + glob);
                case '{':
                    // The first "{" already wrote "(" and set brace; a second one directly after
                    // it turns that same group into a raw section.
                    if (brace && before == QLatin1Char('{')) {
                        raw = true;
                        brace = false;
                    } else if (brace) {
                        throw FilterFormatError(QStringLiteral("Can't nest '{' '}' in glob ") + glob);
                    } else {
                        re += QLatin1Char('(');
                        brace = true;
                    }
                    break;
                case '}':
                    if (!brace) throw FilterFormatError(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
                    re += QLatin1Char(')');
                    brace = false;
                    break;
                // A comma separates alternatives only inside braces; elsewhere it is an ordinary
                // character.
                case ',': re += brace ? QLatin1Char('|') : QLatin1Char(','); break;
                case '.':
                case '+':
                case '(':
                case ')':
                case '|':
                case '^':
                case '$':
                case '-':
                    re += QLatin1Char('\\');
                    re += c;
                    break;
                default: re += c;
            }
        }
        // Only a "}" directly after the raw section may extend it, so any other character handled
        // here ends that chance.
        closed = false;
    }
    // Stars at the very end have no following character to trigger the write.
    writeStars();
    if (depth > 0) throw FilterFormatError(QStringLiteral("Mismatched '[' and ']' in glob ") + glob);
    if (brace) throw FilterFormatError(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
    if (raw) throw FilterFormatError(QStringLiteral("Mismatched '{{' and '}}' in glob ") + glob);
    re += QLatin1Char('$');
    QRegularExpression compiled(re);
    if (!compiled.isValid())
        throw FilterFormatError(QStringLiteral("Bad glob pattern '") + glob + QStringLiteral("' (regexp '") + re +
                                QStringLiteral("'): ") + compiled.errorString());
    // The same expression is matched against many paths, so the pattern is prepared once up front.
    compiled.optimize();
    return compiled;
}

bool RcloneFilter::shouldExclude(const QString& fullPath, const QString& basePath, bool isDir) const {
    if (isDir) return false;
    QString path = fullPath;
    if (fullPath.startsWith(basePath)) {
        // With the base "docs", "docs/a.txt" leaves "/a.txt"; a path equal to the base becomes
        // "/".
        const QString rest = fullPath.mid(basePath.size());
        // Only a base that ends at a segment boundary of the path counts: "ab/x" does not lie below "a".
        if (basePath.isEmpty() || basePath.endsWith(QLatin1Char('/')) || rest.isEmpty() ||
            rest.startsWith(QLatin1Char('/')))
            path = rest.isEmpty() ? QStringLiteral("/") : rest;
    }
    path = QDir::cleanPath(path);
#ifdef Q_OS_WIN
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    while (path.contains(QStringLiteral("//"))) path.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    // Every rule sees the path with its leading "/": "**/x" also matches an "x" directly in the base folder.
    bool excluded = hasIncludeRules_;
    // No early exit, because a later match overrides an earlier one. With "- *.jpg" then "+
    // a.jpg", "/a.jpg" is first excluded and then included, while "/b.txt" matches neither and
    // stays excluded because an include rule exists.
    for (const FilterRule& rule : rules_)
        if (rule.regex.match(path).hasMatch()) excluded = !rule.include;
    return excluded;
}
