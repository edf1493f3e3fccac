// Byte counts, ANSI colour spans, extension codes, the JSON object splitter and names as screens show them.
#include <QTest>
#include <cmath>
#include <limits>

#include "util/ansi_parser.h"
#include "util/extension_codec.h"
#include "util/file_size_formatter.h"
#include "util/json_util.h"
#include "util/visible_name.h"

namespace {
// As a QString it lets the ANSI rows join sequences with +, since two bare string literals cannot
// be added.
const QString esc = QString(QChar(27));
}

// Test tables keep their cells by metatype, so a column of QList<AnsiSpan> needs the element type
// known to Qt. The macro specialises a global template and therefore stands outside the
// namespaces.
Q_DECLARE_METATYPE(AnsiSpan)
namespace QTest {
// QCOMPARE calls this for the first differing element when two span lists are unequal. The
// specialisation has to come before the code that uses it, or the general template would be
// chosen.
template <>
inline char* toString(const AnsiSpan& s) {
    // Qt Test frees the result with delete[], so the text is copied with qstrdup; a pointer into
    // the temporary byte array would dangle. The three-argument arg() replaces in one pass, so a
    // "%2" inside the span text is left alone.
    return qstrdup(QStringLiteral("(%1 fg=%2 bg=%3)")
                       .arg(s.text.toHtmlEscaped(), QString::number(s.foregroundColor, 16), QString::number(s.backgroundColor, 16))
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

// Qt Test first runs a slot ending in _data to fill a table, then runs the slot of the same name
// once per row. QFETCH finds a cell by column name, and the type it asks for must be the one given
// to addColumn. Slots without a table run once.
class TestFormatting : public QObject {
    Q_OBJECT
private slots:
    // Every character that steers the direction of text is written as its code; letters of right-to-left
    // scripts, other marks and plain names stay as they are.
    void directionControlsInNamesShow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Makes a string of a single UTF-16 unit, which is enough here because the codes used all
        // lie below 0x10000.
        const auto u = [](char16_t c) { return QString(QChar(c)); };
        QTest::newRow("plain") << "report 2020.txt" << "report 2020.txt";
        // Drawn raw, the override would turn the tail around and the name would look like
        // "rtltxt.exe"; with the code written out, the real ending .txt stays readable.
        QTest::newRow("right-to-left override") << "rtl" + u(0x202E) + "exe.txt" << "rtl<U+202E>exe.txt";
        QTest::newRow("embeddings and pop") << u(0x202A) + "a" + u(0x202B) + "b" + u(0x202C) + u(0x202D)
                                            << "<U+202A>a<U+202B>b<U+202C><U+202D>";
        QTest::newRow("isolates") << u(0x2066) + u(0x2067) + "x" + u(0x2068) + u(0x2069)
                                  << "<U+2066><U+2067>x<U+2068><U+2069>";
        // The code is padded to four hex digits, hence 061C and not 61C.
        QTest::newRow("marks") << "a" + u(0x200E) + u(0x200F) + u(0x061C) << "a<U+200E><U+200F><U+061C>";
        QTest::newRow("Arabic and Hebrew letters") << QString::fromUtf8("ملف שלום.txt") << QString::fromUtf8("ملف שלום.txt");
        // U+200D is the direct neighbour of U+200E, the left-to-right mark, so this row pins the
        // lower edge of what gets replaced.
        QTest::newRow("a zero-width joiner") << "a" + u(0x200D) + "b" << "a" + u(0x200D) + "b";
        QTest::newRow("empty") << QString() << QString();
    }
    void directionControlsInNamesShow() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(visible_name::of(name), shown);
    }

    void readableFileSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // These are qint64 because a cell must have exactly the column's type; that is also why
        // the small literals below are wrapped in qint64().
        const qint64 kb = 1024, mb = kb * kb, gb = mb * kb, tb = gb * kb, pb = tb * kb;
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("one byte") << qint64(1) << "1 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << kb << "1 KB";
        // 1536 / 1024 is 1.5. KB values carry no decimals, so the half goes up to 2.
        QTest::newRow("1536 rounds half up") << qint64(1536) << "2 KB";
        QTest::newRow("1535 rounds down") << qint64(1535) << "1 KB";
        // The unit is picked before rounding: 1048575 bytes are still KB, and 1023.999 then rounds
        // to 1024 rather than moving on to 1 MB.
        QTest::newRow("just below a MB") << mb - 1 << "1024 KB";
        QTest::newRow("1 MB") << mb << "1 MB";
        QTest::newRow("1.5 MB") << mb * 3 / 2 << "1.5 MB";
        // From MB on there is one decimal. 1.25 goes up to 1.3, where rounding halves to the even
        // digit would give 1.2.
        QTest::newRow("1.25 MB half up") << mb * 5 / 4 << "1.3 MB";
        // The exact border, 1.45 MB, is 1520435.2 bytes, so no whole count hits it. The integer
        // division gives 1520435; one more lies above the border and shows 1.5, one less (next
        // row) shows 1.4.
        QTest::newRow("1.45 MB half up") << mb * 29 / 20 + 1 << "1.5 MB";
        QTest::newRow("just below 1.45 MB") << mb * 29 / 20 - 1 << "1.4 MB";
        // 1.02 rounds to 1.0, and a decimal of 0 is not written.
        QTest::newRow("decimal rounding to 0 left out") << mb + mb / 50 << "1 MB";
        QTest::newRow("2.96 MB rounds to 3") << mb * 296 / 100 << "3 MB";
        QTest::newRow("1 GB") << gb << "1 GB";
        QTest::newRow("1 TB") << tb << "1 TB";
        // TB is the largest unit, so bigger counts just get a bigger number.
        QTest::newRow("1 PB stays in TB") << pb << "1024 TB";
        // 2^63 - 1 bytes divided by 2^40 is a hair under 2^23 = 8388608 and rounds up to it.
        QTest::newRow("largest value") << std::numeric_limits<qint64>::max() << "8388608 TB";
        // Negative counts come back as the plain number, with neither unit nor scaling.
        QTest::newRow("-1") << qint64(-1) << "-1";
        QTest::newRow("-5000") << qint64(-5000) << "-5000";
    }
    void readableFileSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileSizeFormatter::readableFileSize(bytes), text);
        // The same rows also go through the overload for reals. Below 9e15, just under 2^53, a
        // double holds each whole number exactly; the largest qint64 would not survive the
        // conversion and is skipped.
        if (std::abs(double(bytes)) < 9e15) QCOMPARE(FileSizeFormatter::readableFileSize(double(bytes)), text);
    }

    void readableFileSizeOfReals_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        // Fractions of a byte round half up as well: 0.5 gives 1, while 0.1 gives 0.
        QTest::newRow("half a byte") << 0.5 << "1 B";
        QTest::newRow("a tenth of a byte") << 0.1 << "0 B";
        QTest::newRow("1.5 KB real") << 1536.4 << "2 KB";
        QTest::newRow("1.55 MB real") << 1048576.0 * 1.55 << "1.6 MB";
        QTest::newRow("negative real") << -1.5 << "-1.5";
        // 1.5 * 2^50 bytes are 1536 * 2^40; the extra half byte disappears in the rounding.
        QTest::newRow("beyond TB real") << std::ldexp(1.5, 50) + 0.5 << "1536 TB";
    }
    void readableFileSizeOfReals() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileSizeFormatter::readableFileSize(bytes), text);
    }

    void ansi_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<AnsiSpan>>("spans");
        // A background of 0 means that none is set. Plain text is expected in black in both modes.
        const quint32 black = 0xFF000000u, none = 0u;
        for (bool dark : {false, true}) {
            const char* mode = dark ? "dark" : "light";
            // Streams the mode into the first column, so a row goes on with text and spans. The
            // mode in the row name keeps the names of the two passes apart.
            auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", mode, name) << dark; };
            row("red after plain") << "ab" + esc + "[31mcd"
                                   << QList<AnsiSpan>{{"ab", black, none}, {"cd", 0xFFF44336u, none}};
            // The 1 has no effect on the span; only 33 picks the colour, and its shade depends on
            // the mode.
            row("bold yellow") << esc + "[1;33mx"
                               << QList<AnsiSpan>{{"x", dark ? 0xFFFFEB3Bu : 0xFFFF9800u, none}};
            row("magenta") << esc + "[35mm" << QList<AnsiSpan>{{"m", dark ? 0xFFFF00FFu : 0xFF9C27B0u, none}};
            row("white or black") << esc + "[37mw" << QList<AnsiSpan>{{"w", dark ? 0xFFFFFFFFu : black, none}};
            row("background green, 40 is transparent")
                << esc + "[42mg" + esc + "[40mh"
                << QList<AnsiSpan>{{"g", black, 0xFF4CAF50u}, {"h", black, none}};
            row("background 47") << esc + "[47mq" << QList<AnsiSpan>{{"q", black, dark ? 0xFFFFFFFFu : black}};
            // A sequence without parameters resets both colours, whereas 39 and 49 in the next
            // rows reset one each.
            row("empty reset") << esc + "[31;44mr" + esc + "[ms"
                               << QList<AnsiSpan>{{"r", 0xFFF44336u, 0xFF2196F3u}, {"s", black, none}};
            row("39 after red") << esc + "[31;46mr" + esc + "[39ms"
                                << QList<AnsiSpan>{{"r", 0xFFF44336u, 0xFF00BCD4u}, {"s", black, 0xFF00BCD4u}};
            row("49 clears background") << esc + "[46mr" + esc + "[49ms"
                                        << QList<AnsiSpan>{{"r", black, 0xFF00BCD4u}, {"s", black, none}};
            // Four codes without effect leave the earlier green in place. Two sequences in a row
            // produce no empty span between them.
            row("other codes change nothing") << esc + "[32m" + esc + "[1;38;48;50mz"
                                              << QList<AnsiSpan>{{"z", 0xFF4CAF50u, none}};
            // A sequence that does not end in m is kept in the text as it came, escape character
            // included.
            row("unknown final becomes text") << esc + "[2Ky" << QList<AnsiSpan>{{esc + "[2Ky", black, none}};
            row("escape without bracket") << "a" + esc + "b" << QList<AnsiSpan>{{"a" + esc + "b", black, none}};
            // Input that ends inside a sequence loses the unfinished part, but the text before it
            // is still delivered.
            row("open sequence dropped") << "keep" + esc + "[31" << QList<AnsiSpan>{{"keep", black, none}};
            row("lone escape dropped") << "keep" + esc << QList<AnsiSpan>{{"keep", black, none}};
            row("empty") << "" << QList<AnsiSpan>{};
        }
    }
    void ansi() {
        QFETCH(bool, dark);
        QFETCH(QString, text);
        QFETCH(QList<AnsiSpan>, spans);
        AnsiParser parser(dark);
        parser.parse(text);
        QCOMPARE(parser.spans(), spans);
    }

    // Spans and the current colour live in the parser, not in a call. Blue from the first parse()
    // still holds for "two"; addText() with a colour makes that colour current, so "four" is red
    // too. Equal colours do not merge spans: each call here adds its own.
    void ansiAppendsAcrossCallsAndAddText() {
        AnsiParser parser(false);
        parser.parse(esc + "[34mone");
        parser.parse("two");
        parser.addText("three", 0xFFF44336u);
        parser.addText("four");
        const QList<AnsiSpan> expected{{"one", 0xFF2196F3u, 0}, {"two", 0xFF2196F3u, 0}, {"three", 0xFFF44336u, 0},
                                       {"four", 0xFFF44336u, 0}};
        QCOMPARE(parser.spans(), expected);
    }

    // The expected ids fit a base-37 number with 0-9 as 1 to 10 and a-z as 11 to 36. For mp3: 23 *
    // 1369 + 26 * 37 + 4 = 32453. Upper and lower case count the same.
    void extToId_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("id");
        QTest::newRow("mp3") << "mp3" << 32453;
        QTest::newRow("JPEG") << "JPEG" << 1049226;
        QTest::newRow("jpeg") << "jpeg" << 1049226;
        QTest::newRow("docx") << "docx" << 743882;
        QTest::newRow("empty") << "" << 0;
        // Four times the highest digit gives 37^4 - 1, the largest id.
        QTest::newRow("zzzz") << "zzzz" << 1874160;
        // Ids are not unique: whatever follows the fourth character is ignored.
        QTest::newRow("only first four count") << "docxyz" << 743882;
        QTest::newRow("a digit") << "7" << 8;
    }
    void extToId() {
        QFETCH(QString, ext);
        QFETCH(int, id);
        QCOMPARE(ExtensionCodec::extToId(ext), id);
        QCOMPARE(ExtensionCodec::extToIdString(ext), QString::number(id));
    }

    void extToIdRejects_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("message");
        // The dot is the fourth character and so still among those that count.
        QTest::newRow("dot") << "tar.gz" << "Invalid character in extension: .";
        QTest::newRow("dash") << "a-b" << "Invalid character in extension: -";
        QTest::newRow("umlaut") << "mä" << "Invalid character in extension: ä";
    }
    void extToIdRejects() {
        QFETCH(QString, ext);
        QFETCH(QString, message);
        try {
            ExtensionCodec::extToId(ext);
            // Reached only when the call returns normally; without it a missing exception would
            // pass unnoticed.
            QFAIL("no error");
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void extractJsonStrings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("objects");
        // Only braces are matched, so "{1}" counts although it is not valid JSON. Text between
        // objects is dropped, and a nested object stays inside its outer one.
        QTest::newRow("two with nesting") << "x{1}y{2{3}}z" << QStringList{"{1}", "{2{3}}"};
        // A closing brace with nothing open is passed over; counting it would put the depth at -1
        // and spoil the object after it.
        QTest::newRow("leading close") << "}{1}" << QStringList{"{1}"};
        QTest::newRow("unclosed") << "{1" << QStringList{};
        // Braces inside string values do not count. Otherwise the first object would end early at
        // the "}" in its value, and the "{" of "we{ird.txt" would never be closed.
        QTest::newRow("braces in strings") << "{\"a\":\"}\"}{\"object\":\"we{ird.txt\",\"b\":1}"
                                           << QStringList{"{\"a\":\"}\"}", "{\"object\":\"we{ird.txt\",\"b\":1}"};
        // An escaped quote does not end the string, so the brace after it is still text.
        QTest::newRow("escaped quote") << "{\"m\":\"say \\\"{\\\" x\"}{2}" << QStringList{"{\"m\":\"say \\\"{\\\" x\"}", "{2}"};
        QTest::newRow("pretty-printed reply") << "{\"level\":\"error\"}\nFailed\n{\n\t\"error\": \"exit status 3\"\n}\n"
                                              << QStringList{"{\"level\":\"error\"}", "{\n\t\"error\": \"exit status 3\"\n}"};
        QTest::newRow("log lines") << "2024 {\"level\":\"error\"}\n{\"msg\":{\"x\":1}}\n"
                                   << QStringList{"{\"level\":\"error\"}", "{\"msg\":{\"x\":1}}"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void extractJsonStrings() {
        QFETCH(QString, text);
        QFETCH(QStringList, objects);
        QCOMPARE(json_util::extractJsonStrings(text), objects);
    }
};

// Starts the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFormatting)
#include "test_formatting.moc"
