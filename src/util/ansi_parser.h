#pragma once
// Turns text with ANSI colour escape sequences (ESC "[" codes "m") into coloured text spans, for the engine's
// coloured output and the global alert. Colours are 32-bit ARGB values.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

struct AnsiSpan {
    QString text;
    quint32 foregroundColor = 0xFF000000u;
    quint32 backgroundColor = 0x00000000u;
    bool operator==(const AnsiSpan&) const = default;
};

class AnsiParser {
public:
    static constexpr quint32 kBlack = 0xFF000000u;
    static constexpr quint32 kTransparent = 0x00000000u;

    explicit AnsiParser(bool darkMode) : darkMode(darkMode) {}

    // Appends the spans of `text`. Never fails: a malformed sequence becomes plain text, and a sequence
    // still open at the end is dropped.
    void parse(const QString& text);
    // Appends `text` as one span; a given colour first becomes the current text colour.
    void addText(const QString& text, std::optional<quint32> color = std::nullopt);
    AnsiSpan createSpan(const QString& text) const;
    // Applies the codes of one escape sequence; an empty list is a reset.
    void handleCodes(const QList<int>& codes);
    const QList<AnsiSpan>& spans() const { return spans_; }

    // The colour of code 30-37 (index 0-7) in the given mode.
    static quint32 colorOf(int index, bool darkMode);

    const bool darkMode;
    quint32 foregroundColor = kBlack;
    quint32 backgroundColor = kTransparent;

private:
    QList<AnsiSpan> spans_;
};
