/*
 * Splits text into coloured spans with a state machine that reads one character at a time. Plain
 * characters collect in a buffer, and a finished sequence first closes that buffer as a span and
 * then changes the current colours. Colours and spans belong to the parser, so a later parse or
 * addText continues with the colours the last one left.
 */
#include "util/ansi_parser.h"

#include <array>

namespace {
// Both tables are indexed by the last digit of the colour code. They differ at 3, 5 and 7; index 7
// is black here and white in the dark table.
constexpr std::array<quint32, 8> kLight = {0xFF000000u, 0xFFF44336u, 0xFF4CAF50u, 0xFFFF9800u,
                                           0xFF2196F3u, 0xFF9C27B0u, 0xFF00BCD4u, 0xFF000000u};
constexpr std::array<quint32, 8> kDark = {0xFF000000u, 0xFFF44336u, 0xFF4CAF50u, 0xFFFFEB3Bu,
                                          0xFF2196F3u, 0xFFFF00FFu, 0xFF00BCD4u, 0xFFFFFFFFu};
constexpr QChar kEscape(27);
}  // namespace

// The index must be 0 to 7; at() throws std::out_of_range otherwise.
quint32 AnsiParser::colorOf(int index, bool darkMode) { return (darkMode ? kDark : kLight).at(index); }

AnsiSpan AnsiParser::createSpan(const QString& text) const { return AnsiSpan{text, foregroundColor, backgroundColor}; }

// The colour stays in effect for later spans too. Unlike parse, this adds a span even for empty
// text and does not look for escape sequences.
void AnsiParser::addText(const QString& text, std::optional<quint32> color) {
    if (color) foregroundColor = *color;
    spans_.append(createSpan(text));
}

// Codes apply in order and unknown ones are skipped: {1, 31} ignores 1, then 31 takes index 1,
// 0xFFF44336 in both modes. Codes 0 and 39 give black in dark mode as well, and 40 clears the
// background instead of painting it black.
void AnsiParser::handleCodes(const QList<int>& codes) {
    const QList<int> applied = codes.isEmpty() ? QList<int>{0} : codes;
    for (int code : applied) {
        if (code == 0) {
            foregroundColor = kBlack;
            backgroundColor = kTransparent;
        } else if (code == 39) {
            foregroundColor = kBlack;
        } else if (code == 49 || code == 40) {
            backgroundColor = kTransparent;
        } else if (code >= 30 && code <= 37) {
            foregroundColor = colorOf(code - 30, darkMode);
        } else if (code >= 41 && code <= 47) {
            backgroundColor = colorOf(code - 40, darkMode);
        }
    }
}

void AnsiParser::parse(const QString& text) {
    enum class State { text, escape, codes } state = State::text;
    QString buffer;
    QString escape;
    QList<int> codes;
    int number = 0;
    // Runs before new codes are applied, so the text before a sequence keeps its old colours.
    // Empty text makes no span.
    auto flush = [&] {
        if (!buffer.isEmpty()) {
            spans_.append(createSpan(buffer));
            buffer.clear();
        }
    };
    for (const QChar c : text) {
        switch (state) {
        case State::text:
            if (c == kEscape) {
                escape = QString(c);
                codes.clear();
                number = 0;
                state = State::escape;
            } else {
                buffer += c;
            }
            break;
        case State::escape:
            escape += c;
            if (c == QLatin1Char('[')) {
                state = State::codes;
            } else {
                // The character after ESC was not "[", so both go back into the text.
                buffer += escape;
                state = State::text;
            }
            break;
        case State::codes:
            escape += c;
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                // Saturate instead of overflowing on absurdly long numbers; such a code changes nothing.
                number = number > 100000000 ? number : number * 10 + (c.unicode() - '0');
            } else if (c == QLatin1Char(';')) {
                codes.append(number);
                number = 0;
            } else {
                flush();
                if (c == QLatin1Char('m')) {
                    // The last number has no semicolon after it and is added here. "1;31" gives
                    // {1, 31}; no digits at all give {0}, a reset.
                    codes.append(number);
                    handleCodes(codes);
                } else {
                    // Another final character means this is no colour sequence: it is kept whole
                    // as text, at the start of a new span.
                    buffer += escape;
                }
                state = State::text;
            }
            break;
        }
    }
    flush();
}
