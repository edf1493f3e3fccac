/*
 * Cuts a text into words by shell quoting rules, or into items at a separator that stands outside
 * quotes. Both functions walk the text with a quote state of their own. split removes quotes and
 * escapes, while splitItems copies each item raw, so an item can still be given to split
 * afterwards.
 */
#include "util/shell_words.h"

namespace shell_words {

Split split(const QString& text) {
    Split out;
    QString word;
    bool inWord = false;  // a word has begun (also an empty one made of quotes)
    enum class Quote { none, single, twice } quote = Quote::none;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (quote) {
            case Quote::single:
                // A backslash has no meaning here; only the next single quote ends the part.
                if (c == QLatin1Char('\'')) quote = Quote::none;
                else word += c;
                continue;
            case Quote::twice:
                if (c == QLatin1Char('"')) {
                    quote = Quote::none;
                } else if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                           QStringLiteral("$`\"\\\n").contains(text.at(i + 1))) {
                    // The backslash goes and the escaped character stays, except a line break,
                    // which vanishes too. Before other characters the backslash is kept: "\$x"
                    // gives $x, but "\d" stays \d.
                    if (text.at(i + 1) != QLatin1Char('\n')) word += text.at(i + 1);
                    // Steps over the escaped character, so that an escaped quote does not close
                    // the part.
                    ++i;
                } else {
                    word += c;
                }
                continue;
            case Quote::none:
                break;
        }
        // The blanks of a shell; a line break ends a command there, and a word here. A carriage return is a
        // character like any other.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            // Tests the flag, not the text: a "" b gives three words with an empty one in the
            // middle, while a run of blanks adds none.
            if (inWord) out.words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('\'')) {
            quote = Quote::single;
            inWord = true;
        } else if (c == QLatin1Char('"')) {
            quote = Quote::twice;
            inWord = true;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                // A line continuation: the pair disappears, and begins no word.
                ++i;
            } else if (i + 1 < text.size()) {
                word += text.at(++i);
                inWord = true;
            } else {
                // A backslash at the very end has nothing to escape and stands for itself.
                word += c;
                inWord = true;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    // The text after the open quote is still returned as part of the last word.
    if (quote != Quote::none) out.unclosedQuote = true;
    if (inWord) out.words << word;
    return out;
}

QStringList splitItems(const QString& text, QChar separator) {
    QStringList items;
    qsizetype begin = 0;
    // Includes the position just past the end, so "a," gives "a" and an empty item, and an empty
    // text gives one empty item.
    while (begin <= text.size()) {
        enum class Quote { none, single, twice } quote = Quote::none;
        qsizetype end = begin;
        for (; end < text.size(); ++end) {
            const QChar c = text.at(end);
            if (quote == Quote::single) {
                if (c == QLatin1Char('\'')) quote = Quote::none;
            } else if (quote == Quote::twice) {
                if (c == QLatin1Char('"')) quote = Quote::none;
                else if (c == QLatin1Char('\\') && end + 1 < text.size()) ++end;
            } else if (c == separator) {
                break;
            } else if (c == QLatin1Char('\'')) {
                quote = Quote::single;
            } else if (c == QLatin1Char('"')) {
                quote = Quote::twice;
            } else if (c == QLatin1Char('\\') && end + 1 < text.size()) {
                ++end;
            }
        }
        // With a comma as separator, a'b,c first runs to the end of the text, then falls back to
        // the comma and gives a'b and c. The search restarts at the item's beginning, so
        // separators inside earlier, closed quotes count as well.
        if (quote != Quote::none) {
            // Never closed: the item ends at its first separator after all.
            const qsizetype plain = text.indexOf(separator, begin);
            end = plain < 0 ? text.size() : plain;
        }
        items << text.mid(begin, end - begin);
        begin = end + 1;
    }
    return items;
}

}  // namespace shell_words
