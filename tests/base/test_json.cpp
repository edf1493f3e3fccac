// Reading JSON texts: the nesting limit that keeps a hostile text from exhausting the stack.
#include <QTest>

#include "base/json.h"

namespace {
// Checks that parseJson refuses texts nested deeper than kMaxJsonDepth and reports them as a
// Json::parse_error that names the limit. nestingLimit_data supplies the texts as rows, several of
// them built with nested(), and nestingLimit runs once for each row, expecting either an array or
// object, or the depth message.
QByteArray nested(int depth, const QByteArray& open = "[", const QByteArray& close = "]") {
    return open.repeated(depth) + close.repeated(depth);
}
}  // namespace

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void nestingLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the limit") << nested(kMaxJsonDepth) << true;
        QTest::newRow("one past the limit") << nested(kMaxJsonDepth + 1) << false;
        QTest::newRow("100 000 arrays") << nested(100000) << false;
        QTest::newRow("100 000 objects") << QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray("}").repeated(100000)
                                         << false;
        // Without closing brackets the text is also malformed, but the message check demands that
        // depth is what gets reported, so counting must stop at the limit.
        QTest::newRow("100 000 unclosed") << QByteArray("[").repeated(100000) << false;
        // Brackets inside strings, also after escaped quotes, are text, not nesting.
        QTest::newRow("brackets in a string") << "{\"a\":\"" + QByteArray("[{").repeated(100000) + "\"}" << true;
        QTest::newRow("after an escaped quote") << "[\"\\\"" + QByteArray("[").repeated(1000) + "\"]" << true;
        // The text begins ["\\", so the string holds one backslash and ends; the outer array plus
        // kMaxJsonDepth more is one level too many.
        QTest::newRow("escaped backslash ends the string")
            << "[\"\\\\\"," + nested(kMaxJsonDepth) + "]" << false;
        // Opens 401 brackets but is at most 1 + 200 = 201 deep.
        QTest::newRow("siblings do not add up") << "[" + nested(200) + "," + nested(200) + "]" << true;
    }
    void nestingLimit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        if (accepted) {
            const Json j = parseJson(text);
            QVERIFY(j.is_array() || j.is_object());
            return;
        }
        try {
            (void)parseJson(text);
            QFAIL("a text nested too deeply was accepted");
        } catch (const Json::parse_error& e) {
            QVERIFY2(QByteArray(e.what()).contains("deeper than 256 levels"), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
